// Self-registration under the Wine prefix's registry, through regsvr32 as the program runs it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera_host.hpp"
#include "com/camera_class.hpp"

namespace veilcaster::camera::test {
namespace {

// Registers and unregisters the camera's COM class, through regsvr32 and through the library's own
// entry points, then reads the registry back. Values are read through HKEY_CLASSES_ROOT, the
// merged view COM uses, while the class key itself is looked up under HKEY_LOCAL_MACHINE. The
// tests share that one key: the first two end with it removed, and the last expects to find none.
constexpr wchar_t kClassesRootServerKey[] = L"CLSID\\{2B5C8A31-6F3E-4E1B-9C7A-5645494C434D}\\InprocServer32";

DWORD run_regsvr32(const std::wstring& flags) {
  return run_process(L"regsvr32.exe " + flags + L" \"" + camera_library().path + L"\"");
}

// A null name reads the key's default value, which holds the library path. A missing key or value,
// text too long for the buffer and a type other than REG_SZ all give nullopt.
std::optional<std::wstring> registered_value(const wchar_t* name) {
  wchar_t data[2048];
  // In bytes, not characters: 4096 for the 2048 units.
  DWORD size = sizeof(data);
  DWORD type = 0;
  const LSTATUS status = RegGetValueW(HKEY_CLASSES_ROOT, kClassesRootServerKey, name, RRF_RT_ANY, &type, data, &size);
  if (status != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  return std::wstring(data);
}

// False means that the key could not be opened, for whatever reason.
bool class_key_exists() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCameraClassKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

TEST(Registration, Regsvr32RegistersTheLibraryAndRemovesTheWholeClassKey) {
  ASSERT_EQ(run_regsvr32(L"/s"), 0u);
  ASSERT_EQ(run_regsvr32(L"/s"), 0u);  // registering again overwrites the same values
  EXPECT_EQ(registered_value(nullptr), camera_library().path);
  EXPECT_EQ(registered_value(L"ThreadingModel"), L"Both");

  ASSERT_EQ(run_regsvr32(L"/u /s"), 0u);
  EXPECT_FALSE(class_key_exists());
  EXPECT_EQ(registered_value(nullptr), std::nullopt);
}

TEST(Registration, DirectCallsRegisterAndUnregisterAKeyThatIsGoneAlready) {
  ASSERT_EQ(camera_library().register_server(), S_OK);
  EXPECT_EQ(registered_value(nullptr), camera_library().path);
  // A subkey the library did not write goes with the class key.
  HKEY extra = nullptr;
  // RegCreateKeyExW creates the missing levels in between, so one call nests two keys.
  // RegDeleteKeyW refuses a key with subkeys, so unregistering has to remove the whole tree.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kCameraClassKey) + L"\\Extra\\Deeper").c_str(), 0,
                            nullptr, 0, KEY_WRITE, nullptr, &extra, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(extra);

  EXPECT_EQ(camera_library().unregister_server(), S_OK);
  EXPECT_FALSE(class_key_exists());
  EXPECT_EQ(camera_library().unregister_server(), S_OK);  // not there: nothing to remove
}

// A copy of the library in a folder whose path is longer than the 1024 units the library reads.
class DeeplyPlacedLibrary {
 public:
  DeeplyPlacedLibrary() {
    // The extended-length form: ordinary paths stop at 260 units.
    std::wstring folder = L"\\\\?\\" + host_folder() + L"deep";
    CreateDirectoryW(folder.c_str(), nullptr);
    // CreateDirectoryW makes one level at a time, and each name stays under the 255-unit limit for
    // a path component. The levels (1005 units) plus the separator and file name (22) make 1027,
    // past 1024 wherever the host folder is.
    for (int level = 0; level < 5; ++level) {  // 5 × 201 units
      folder += L"\\" + std::wstring(200, static_cast<wchar_t>(L'a' + level));
      CreateDirectoryW(folder.c_str(), nullptr);
      folders_.push_back(folder);
    }
    path_ = folder + L"\\veilcaster_camera.dll";
    CopyFileW(camera_library().path.c_str(), path_.c_str(), FALSE);
    module_ = LoadLibraryW(path_.c_str());
  }
  // The order matters: a loaded library cannot be deleted, and RemoveDirectoryW takes only empty
  // folders, hence the walk from the deepest level up. The "deep" folder is not in folders_ and
  // goes last.
  ~DeeplyPlacedLibrary() {
    if (module_) FreeLibrary(module_);
    DeleteFileW(path_.c_str());
    for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) RemoveDirectoryW(folder->c_str());
    RemoveDirectoryW((L"\\\\?\\" + host_folder() + L"deep").c_str());
  }
  const std::wstring& path() const { return path_; }
  HMODULE module() const { return module_; }

 private:
  std::vector<std::wstring> folders_;
  std::wstring path_;
  HMODULE module_ = nullptr;
};

TEST(Registration, APathLongerThanTheBufferIsRefusedInsteadOfRegisteredCutShort) {
  DeeplyPlacedLibrary library;
  ASSERT_GT(library.path().size(), 1024u);
  ASSERT_NE(library.module(), nullptr) << "the copy does not load: " << GetLastError();
  using Register = HRESULT(STDAPICALLTYPE*)();
  // The step through void (*)() avoids the compiler's warning about casting between unlike
  // function types.
  auto register_server = reinterpret_cast<Register>(
      reinterpret_cast<void (*)()>(GetProcAddress(library.module(), "DllRegisterServer")));
  ASSERT_NE(register_server, nullptr);
  EXPECT_EQ(register_server(), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  // The refusal must leave no half-written key behind.
  EXPECT_FALSE(class_key_exists());
}

}  // namespace
}  // namespace veilcaster::camera::test
