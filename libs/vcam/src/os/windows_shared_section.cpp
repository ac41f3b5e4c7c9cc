// Windows only: the shared frame section as a named file mapping that the camera library made.
#include "veilcaster/vcam/os/windows_shared_section.hpp"

#include <windows.h>

#include <string>

#include "veilcaster/vcam/shared_frame.hpp"

namespace veilcaster::vcam {
namespace {

class FileMappingSection final : public SharedSection {
 public:
  FileMappingSection(HANDLE mapping, void* view) : mapping_(mapping), view_(view) {}
  FileMappingSection(const FileMappingSection&) = delete;
  FileMappingSection& operator=(const FileMappingSection&) = delete;
  ~FileMappingSection() override {
    UnmapViewOfFile(view_);
    CloseHandle(mapping_);
  }

  std::span<std::byte> bytes() override { return {static_cast<std::byte*>(view_), kSectionSize}; }

 private:
  HANDLE mapping_;
  void* view_;
};

}  // namespace

std::unique_ptr<SharedSection> open_file_mapping_section(std::wstring_view name) {
  const std::wstring terminated(name);
  HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, terminated.c_str());
  if (mapping == nullptr) return nullptr;
  // A view of the whole size fails when the section is smaller, so nothing short is ever used.
  void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kSectionSize);
  if (view == nullptr) {
    CloseHandle(mapping);
    return nullptr;
  }
  return std::make_unique<FileMappingSection>(mapping, view);
}

}  // namespace veilcaster::vcam
