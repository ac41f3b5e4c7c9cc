#pragma once
// The frame section "Global\VeilcasterCameraFrames", created or opened and mapped whole.

#include <windows.h>

#include <cstddef>
#include <optional>
#include <span>

namespace veilcaster::camera {

inline constexpr wchar_t kSharedSectionName[] = L"Global\\VeilcasterCameraFrames";

class SharedSection {
 public:
  // Creates the section (or opens it when it exists) and maps it; nothing when any step fails.
  static std::optional<SharedSection> open();

  SharedSection(SharedSection&& other) noexcept;
  SharedSection& operator=(SharedSection&&) = delete;
  ~SharedSection();

  std::span<std::byte> bytes() const;

 private:
  SharedSection(HANDLE handle, void* view) : handle_(handle), view_(view) {}

  HANDLE handle_;
  void* view_;
};

}  // namespace veilcaster::camera
