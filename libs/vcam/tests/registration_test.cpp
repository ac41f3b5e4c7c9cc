/*
 * Checks how register_camera_dll looks for the camera library beside the program and reports what
 * the registration tool returned, and which class key camera_registered asks for. The fixture
 * gives each test a temporary folder and points the fake backend's executable path into it, so
 * real files decide whether the library is found, while the fake records tool runs and returns a
 * preset result. Error texts are compared in full.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "camera_test_support.hpp"
#include "veilcaster/vcam/virtual_camera.hpp"

namespace veilcaster::vcam {
namespace {

namespace fs = std::filesystem;
using testing::FakeCameraBackend;

// A program folder of our own, so the library file can be there or not.
class RegistrationTest : public ::testing::Test {
 protected:
  RegistrationTest() {
    // The process id and test name keep test processes that run side by side out of each other's
    // folders.
    folder = fs::temp_directory_path() / ("veilcaster-vcam-reg-" + std::to_string(getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Nothing is created at this path; the lookup only needs its parent folder.
    backend.executable = folder / "veilcaster";
  }
  ~RegistrationTest() override { fs::remove_all(folder); }

  fs::path library() const { return folder / "veilcaster_camera.dll"; }
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // function returns.
  void place_library() const { std::ofstream(library()) << "MZ"; }
  std::string missing_text() const { return library().string() + " fehlt neben der App"; }

  fs::path folder;
  FakeCameraBackend backend;
};

TEST_F(RegistrationTest, LibraryMustBeAFileBesideTheProgram) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& library);
  };
  const Case cases[] = {
      {"missing", [](const fs::path&) {}},
      {"folder", [](const fs::path& library) { fs::create_directory(library); }},
      {"link to a folder",
       [](const fs::path& library) {
         fs::create_directory(library.parent_path() / "elsewhere");
         fs::create_directory_symlink(library.parent_path() / "elsewhere", library);
       }},
      {"dangling link", [](const fs::path& library) { fs::create_symlink(library.parent_path() / "gone", library); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case may have left an entry at the library path, and creating a link over it
    // would throw.
    fs::remove_all(folder);
    fs::create_directories(folder);
    c.prepare(library());
    auto result = register_camera_dll(backend, "/s");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().full(), missing_text());
    EXPECT_TRUE(backend.tool_runs.empty()) << "no process may start";
  }
}

TEST_F(RegistrationTest, ExecutableWithoutFolderOrPath) {
  // A bare file name has an empty parent path, so there is no folder to look in.
  backend.executable = "veilcaster";
  auto no_folder = register_camera_dll(backend, "/s");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().full(), "App-Ordner");

  backend.executable_error = "No such file or directory";
  auto no_path = register_camera_dll(backend, "/s");
  ASSERT_FALSE(no_path);
  EXPECT_EQ(no_path.error().full(), "No such file or directory");
  EXPECT_TRUE(backend.tool_runs.empty());
}

TEST_F(RegistrationTest, ToolOutcomes) {
  place_library();
  struct Case {
    const char* name;
    // Three outcomes are nested here: an error when the launch was refused, an empty optional when
    // there is no process, otherwise the exit code, where 0 passes and 3 ends up in the message.
    core::Result<std::optional<std::uint32_t>> tool;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"success", std::optional<std::uint32_t>(0), std::nullopt},
      {"declined", core::fail("The operation was canceled by the user."),
       "Administratorrechte abgelehnt: The operation was canceled by the user."},
      {"no process", std::optional<std::uint32_t>(), "regsvr32 nicht gestartet"},
      {"tool failed", std::optional<std::uint32_t>(3), "regsvr32 meldet Fehler 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend.tool_runs.clear();
    backend.tool_result = c.tool;
    auto result = register_camera_dll(backend, "/s");
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().full(), *c.error);
    } else {
      EXPECT_TRUE(result) << result.error().full();
    }
    ASSERT_EQ(backend.tool_runs.size(), 1u);
    // The quotes keep a library path with spaces together as one argument.
    EXPECT_EQ(backend.tool_runs[0], "/s \"" + library().string() + "\"");
  }
}

TEST(CameraRegistered, AsksForTheClassKey) {
  FakeCameraBackend backend;
  EXPECT_TRUE(camera_registered(backend));
  backend.registered = false;
  EXPECT_FALSE(camera_registered(backend));
  EXPECT_EQ(backend.calls.front(), "registered? CLSID\\{2B5C8A31-6F3E-4E1B-9C7A-5645494C434D}\\InprocServer32");
}

}  // namespace
}  // namespace veilcaster::vcam
