/*
 * Writes and removes the registry entries under HKEY_LOCAL_MACHINE through which COM finds the
 * camera class. Registering turns the module's own path into valid UTF-16 and stores it in the
 * server key, then adds the threading model. It stops at the first failure and leaves what was
 * already written. Unregistering depends on no state from that run and can be repeated.
 */
#include "com/registration.hpp"

#include <string>

#include "com/camera_class.hpp"
#include "utf16.hpp"

namespace veilcaster::camera {
namespace {

constexpr DWORD kModulePathCapacity = 1024;

// Closes the key on every return path once RegCreateKeyExW has filled it through put(). put() does
// not close a key already held, so it serves for one open only.
class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() {
    if (key_) RegCloseKey(key_);
  }
  HKEY* put() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

LSTATUS set_string(HKEY key, const wchar_t* name, const std::u16string& text) {
  // The registry wants bytes, not characters: "Both" takes (4 + 1) * 2 = 10.
  const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));  // with its NUL
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes);
}

}  // namespace

HRESULT register_camera_class(HMODULE module) {
  wchar_t path[kModulePathCapacity];
  const DWORD length = GetModuleFileNameW(module, path, kModulePathCapacity);
  if (length == 0) return E_FAIL;
  // A path that fills the buffer was cut short; registering it would point the class elsewhere.
  if (length >= kModulePathCapacity) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  const std::u16string server = replace_unpaired_surrogates(std::u16string(reinterpret_cast<char16_t*>(path), length));

  RegistryKey key;
  LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kCameraServerKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                   nullptr, key.put(), nullptr);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  // A null name writes the key's default value, where COM looks for the server's path.
  if (status = set_string(key.get(), nullptr, server); status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  if (status = set_string(key.get(), L"ThreadingModel", u"Both"); status != ERROR_SUCCESS) {
    return HRESULT_FROM_WIN32(status);
  }
  return S_OK;
}

HRESULT unregister_camera_class() {
  const LSTATUS status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, kCameraClassKey);
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return S_OK;
  return HRESULT_FROM_WIN32(status);
}

}  // namespace veilcaster::camera
