/*
 * Creates or opens the named frame section and ties its handle and mapped view to one movable
 * object. open() builds the security descriptor, creates the section with it, then maps the view,
 * undoing the earlier steps when a later one fails. The destructor unmaps and closes, so a span
 * from bytes() is valid only while its owner lives.
 */
#include "source/shared_section.hpp"

#include <sddl.h>

#include <utility>

#include "veilcaster/vcam/shared_frame.hpp"

namespace veilcaster::camera {
namespace {

// Everyone and the local system get all access; the low mandatory label with no-write-up lets
// the program write frames whatever its integrity level.
constexpr wchar_t kSectionSecurity[] = L"D:P(A;;GA;;;WD)(A;;GA;;;SY)S:(ML;;NW;;;LW)";

void close_shared_section(HANDLE handle, void* view) {
  if (view) UnmapViewOfFile(view);
  if (handle) CloseHandle(handle);
}

}  // namespace

std::optional<SharedSection> SharedSection::open() {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kSectionSecurity, SDDL_REVISION_1, &descriptor, nullptr)) {
    return std::nullopt;
  }
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  // INVALID_HANDLE_VALUE backs the section with the paging file. If the name already exists, the
  // existing section is opened with the size and security it already has.
  HANDLE handle = CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0,
                                     static_cast<DWORD>(vcam::kSectionSize), kSharedSectionName);
  // The conversion allocated the descriptor; freeing it before the handle check covers both
  // outcomes.
  LocalFree(descriptor);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return std::nullopt;

  void* view = MapViewOfFile(handle, FILE_MAP_ALL_ACCESS, 0, 0, vcam::kSectionSize);
  if (view == nullptr) {
    CloseHandle(handle);
    return std::nullopt;
  }
  return SharedSection(handle, view);
}

// The source is left with nulls, which close_shared_section skips, so the section is released
// once.
SharedSection::SharedSection(SharedSection&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), view_(std::exchange(other.view_, nullptr)) {}

SharedSection::~SharedSection() { close_shared_section(handle_, view_); }

std::span<std::byte> SharedSection::bytes() const { return {static_cast<std::byte*>(view_), vcam::kSectionSize}; }

}  // namespace veilcaster::camera
