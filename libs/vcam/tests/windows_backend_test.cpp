// The Windows backend against the real system (Wine here): the registration key, Media
// Foundation, the virtual camera (which Wine does not have), the named section as the camera
// library creates it, and the elevated regsvr32.
#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "source/shared_section.hpp"  // the camera library's own creator of the section
#include "veilcaster/core/clock.hpp"
#include "veilcaster/core/os/windows_system.hpp"
#include "veilcaster/vcam/shared_frame.hpp"
#include "veilcaster/vcam/virtual_camera.hpp"
#include "veilcaster/vcam/os/windows_shared_section.hpp"
#include "writer_clock.hpp"

namespace veilcaster::vcam {
namespace {

using core::windows::wide;

// The class registration key as the camera library's DllRegisterServer writes it; removed again
// at the end.
class ClassRegistration {
 public:
  ClassRegistration() {
    HKEY key = nullptr;
    created_ = RegCreateKeyExW(HKEY_CLASSES_ROOT, wide(registration_key()).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                               &key, nullptr) == ERROR_SUCCESS;
    if (created_) RegCloseKey(key);
  }
  ClassRegistration(const ClassRegistration&) = delete;
  ClassRegistration& operator=(const ClassRegistration&) = delete;
  ~ClassRegistration() { RegDeleteTreeW(HKEY_CLASSES_ROOT, wide("CLSID\\" + std::string(kCameraClassId)).c_str()); }
  bool created() const { return created_; }

 private:
  bool created_ = false;
};

bool system_has_virtual_cameras() {
  HMODULE library = LoadLibraryExW(L"mfsensorgroup.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  const bool found = library != nullptr && GetProcAddress(library, "MFCreateVirtualCamera") != nullptr;
  if (library != nullptr) FreeLibrary(library);
  return found;
}

TEST(WindowsCameraBackend, TheRegistrationKeyDecides) {
  EXPECT_FALSE(camera_registered());
  auto refused = VirtualCamera::start();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().full(), "Veilcaster Camera ist nicht eingerichtet");

  ClassRegistration registration;
  ASSERT_TRUE(registration.created());
  EXPECT_TRUE(camera_registered());
}

TEST(WindowsCameraBackend, MediaFoundationStartsAndStops) {
  auto backend = platform_camera_backend();
  ASSERT_TRUE(backend->startup());
  backend->shutdown();
}

// Wine has no mfsensorgroup.dll, so the system cannot create a virtual camera: the start fails
// with the Windows 11 text over the system's reason and leaves Media Foundation shut down.
TEST(WindowsCameraBackend, AStartWithoutVirtualCamerasFailsWithTheSystemsReason) {
  if (system_has_virtual_cameras()) GTEST_SKIP() << "this system creates virtual cameras";
  ClassRegistration registration;
  ASSERT_TRUE(registration.created());
  auto camera = VirtualCamera::start();
  ASSERT_FALSE(camera);
  ASSERT_EQ(camera.error().chain().size(), 2u);
  EXPECT_EQ(camera.error().message(), "Virtuelle Kamera anlegen (Windows 11 nötig)");
  EXPECT_EQ(camera.error().root_cause(), core::windows::error_text(ERROR_MOD_NOT_FOUND));
}

TEST(WindowsCameraBackend, AVirtualCameraIsCreatedAndStarted) {
  if (!system_has_virtual_cameras())
    GTEST_SKIP() << "Wine does not implement MFCreateVirtualCamera (no mfsensorgroup.dll); the failure path is tested";
  ClassRegistration registration;
  auto camera = VirtualCamera::start();
  EXPECT_TRUE(camera) << camera.error().full();
}

// The system's backend with a stand-in camera object, so the publish road runs into the real
// section although the system cannot make the camera.
class StandInCamera final : public CameraObject {
 public:
  core::Status start() override { return {}; }
  void remove() override {}
};

class SystemBackendWithStandInCamera final : public VirtualCameraBackend {
 public:
  bool class_registered(std::string_view) override { return true; }
  core::Status startup() override { return system_->startup(); }
  void shutdown() override { system_->shutdown(); }
  core::Result<std::unique_ptr<CameraObject>> create_camera(std::string_view, std::string_view) override {
    return std::make_unique<StandInCamera>();
  }
  std::unique_ptr<SharedSection> open_section() override { return system_->open_section(); }
  core::Result<std::filesystem::path> executable_path() override { return system_->executable_path(); }
  core::Result<std::optional<std::uint32_t>> run_registration_tool_elevated(std::string_view p) override {
    return system_->run_registration_tool_elevated(p);
  }

 private:
  std::shared_ptr<VirtualCameraBackend> system_ = platform_camera_backend();
};

TEST(WindowsSharedSection, PublishedFramesReachTheLibrarysSection) {
  core::ManualClock clock;
  auto camera = VirtualCamera::start(std::make_shared<SystemBackendWithStandInCamera>(), clock);
  ASSERT_TRUE(camera) << camera.error().full();
  const std::vector<std::uint8_t> frame(nv12_length(64, 32), 0x5A);
  const CameraFrame nv12{true, 64, 32, frame};
  ASSERT_TRUE(camera->publish(nv12));  // no section yet: nothing happens, nothing is reported

  auto section = camera::SharedSection::open();
  ASSERT_TRUE(section);
  init_shared_header(section->bytes());
  ASSERT_TRUE(camera->publish(nv12));  // within a second of the failed open: not tried again
  std::vector<std::uint8_t> seen;
  EXPECT_FALSE(read_latest_frame(section->bytes(), seen, unix_millis()));

  clock.advance(std::chrono::milliseconds(1001));
  ASSERT_TRUE(camera->publish(nv12));
  auto info = read_latest_frame(section->bytes(), seen, unix_millis());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->width, 64u);
  EXPECT_EQ(info->height, 32u);
  EXPECT_EQ(seen, frame);
}

TEST(WindowsSharedSection, OnlyAnExistingSectionOfFullSizeIsOpened) {
  const std::wstring name = L"Local\\VeilcasterTestSection" + std::to_wstring(GetCurrentProcessId());
  EXPECT_EQ(open_file_mapping_section(name), nullptr);
  HANDLE left = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
  EXPECT_EQ(left, nullptr) << "opening must not create the section";
  if (left != nullptr) CloseHandle(left);

  HANDLE short_section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSectionSize - 4096,
                                            name.c_str());
  ASSERT_NE(short_section, nullptr);
  EXPECT_EQ(open_file_mapping_section(name), nullptr);
  CloseHandle(short_section);

  HANDLE full = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSectionSize, name.c_str());
  ASSERT_NE(full, nullptr);
  auto opened = open_file_mapping_section(name);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->bytes().size(), kSectionSize);
  CloseHandle(full);
}

// The section's writer time is the system's precise wall clock in Unix milliseconds.
TEST(WindowsSharedSection, WriterTimeIsThePreciseSystemTime) {
  const std::uint64_t before = unix_millis();
  const std::uint64_t ours = writer_time_ms();
  const std::uint64_t after = unix_millis();
  // The C++ clock here is the coarse system time, which may lag the precise one by a tick.
  EXPECT_GE(ours + 20, before);
  EXPECT_LE(ours, after + 20);
}

TEST(WindowsRegistration, TheLibraryMustLieBesideTheProgram) {
  auto result = register_camera_dll("/s");
  ASSERT_FALSE(result);
  auto executable = platform_camera_backend()->executable_path();
  ASSERT_TRUE(executable);
  EXPECT_EQ(result.error().full(),
            (executable->parent_path() / "veilcaster_camera.dll").string() + " fehlt neben der App");
}

// regsvr32 runs elevated and its exit code comes back: a library that is not there is its
// failure to load one.
TEST(WindowsRegistration, TheElevatedToolsExitCodeComesBack) {
  auto ran = platform_camera_backend()->run_registration_tool_elevated("/s \"C:\\no-such-folder\\missing.dll\"");
  ASSERT_TRUE(ran) << ran.error().full();
  ASSERT_TRUE(*ran);
  EXPECT_NE(**ran, 0u);
}

}  // namespace
}  // namespace veilcaster::vcam
