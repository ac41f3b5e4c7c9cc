// Windows only: private update folders, created with a security descriptor that lets only the
// current user in.
#include <windows.h>
//
#include <aclapi.h>
#include <sddl.h>

#include <fmt/format.h>

#include <memory>

#include "private_folder.hpp"
#include "veilcaster/core/os/windows_system.hpp"

namespace veilcaster::updater {
namespace {

// Makes a folder that only the current user can enter. The user's identifier is read from the
// process token and turned into a security descriptor, with which the folder is created. If the
// name is taken, the folder there must be a real one owned by the same user, and it then gets the
// same access list. Several Windows calls return memory that LocalFree must release, while other
// pointers only look into such a block, so the owning objects have to outlive them.
struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};
template <class T>
using LocalMemory = std::unique_ptr<T, LocalFreeDeleter>;

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};

// The current user's security identifier, copied out of the process token.
core::Result<std::vector<unsigned char>> current_user_sid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return core::fail(core::windows::last_error());
  const std::unique_ptr<void, HandleCloser> token(raw);
  DWORD size = 0;
  // Called without a buffer, this is expected to fail and only fills in the size needed.
  GetTokenInformation(raw, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(raw, TokenUser, buffer.data(), size, &size)) {
    return core::fail(core::windows::last_error());
  }
  // Sid points into buffer, which ends with this function, so the identifier's bytes are copied
  // out by their own length.
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
  const auto* bytes = static_cast<const unsigned char*>(sid);
  return std::vector<unsigned char>(bytes, bytes + GetLengthSid(sid));
}

// Full access for the user alone, handed down to everything inside; nothing inherited from the
// parent (protected).
core::Result<LocalMemory<void>> user_only_descriptor(PSID user) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(user, &text)) return core::fail(core::windows::last_error());
  const LocalMemory<wchar_t> sid_text(text);
  // D:P starts a protected access list. Its single entry allows (A) full file access (FA) to the
  // user, and OICI passes it on to files and subfolders.
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(text) + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return core::fail(core::windows::last_error());
  }
  return LocalMemory<void>(descriptor);
}

}  // namespace

core::Status make_private_folder(const std::filesystem::path& folder) {
  if (auto parents = make_parent_folders(folder); !parents) return parents;
  auto user = current_user_sid();
  if (!user) return core::fail(std::move(user.error()));
  // Points into the vector held by user, which must stay alive and unchanged until the owner
  // comparison below.
  const PSID sid = user->data();
  auto descriptor = user_only_descriptor(sid);
  if (!descriptor) return core::fail(std::move(descriptor.error()));

  // The descriptor takes effect with the creation itself, so the folder never exists with access
  // inherited from its parent.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor->get(), FALSE};
  if (CreateDirectoryW(folder.c_str(), &attributes)) return {};
  if (const DWORD code = GetLastError(); code != ERROR_ALREADY_EXISTS)
    return core::fail(core::windows::error_text(code));

  // Something of that name is there already: reused only when it is a real folder of ours.
  const auto not_ours = [&] { return core::fail(fmt::format("{} ist kein eigener Ordner", folder.string())); };
  const DWORD kind = GetFileAttributesW(folder.c_str());
  if (kind == INVALID_FILE_ATTRIBUTES) return core::fail(core::windows::last_error());
  // A junction or directory link also has the directory attribute, so the reparse point is tested
  // separately.
  if ((kind & FILE_ATTRIBUTE_DIRECTORY) == 0 || (kind & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return not_ours();
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR held = nullptr;
  if (const DWORD code = GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                               nullptr, nullptr, nullptr, &held);
      code != ERROR_SUCCESS) {
    return core::fail(core::windows::error_text(code));
  }
  // owner points into this block, so it may be freed only after EqualSid has run.
  const LocalMemory<void> held_descriptor(held);
  if (owner == nullptr || !EqualSid(owner, sid)) return not_ours();

  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  // dacl points into descriptor and is not freed on its own.
  GetSecurityDescriptorDacl(descriptor->get(), &present, &dacl, &defaulted);
  std::wstring path = folder.wstring();
  // An existing folder may carry wider access, so its list is replaced by the one a new folder
  // gets. The protected flag keeps the parent's entries from being inherited. The path is a copy
  // because the call takes a non-const pointer.
  if (const DWORD code = SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                               nullptr, dacl, nullptr);
      code != ERROR_SUCCESS) {
    return core::fail(core::windows::error_text(code));
  }
  return {};
}

}  // namespace veilcaster::updater
