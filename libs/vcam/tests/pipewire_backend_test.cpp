// The real Linux backend without a PipeWire server (the end-to-end tests in tests/pipewire run
// one): the camera counts as not registered and does not start, there is nothing to register,
// and the camera's section is a POSIX object of this user only.

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "camera_test_support.hpp"
#include "veilcaster/vcam/os/linux_shared_section.hpp"
#include "veilcaster/vcam/os/pipewire_camera_backend.hpp"
#include "veilcaster/vcam/virtual_camera.hpp"

namespace veilcaster::vcam {
namespace {

// Points PipeWire clients at an empty runtime folder, where no server listens.
class NoServer : public ::testing::Test {
 protected:
  // The old values are copied into strings before setenv runs, since a pointer from getenv may not
  // survive a change to the environment.
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char name[] = "/tmp/veilcaster-no-pipewire-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_runtime_ = old;
    if (const char* old = std::getenv("PIPEWIRE_REMOTE")) old_remote_ = old;
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    // This variable can name a server by itself, which would lead clients past the empty folder.
    unsetenv("PIPEWIRE_REMOTE");
  }
  // The environment belongs to the whole process, so later tests would otherwise inherit the empty
  // folder.
  void TearDown() override {
    if (old_runtime_) setenv("XDG_RUNTIME_DIR", old_runtime_->c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    // Needs no else branch: SetUp has already removed the variable.
    if (old_remote_) setenv("PIPEWIRE_REMOTE", old_remote_->c_str(), 1);
    std::filesystem::remove_all(folder_);
  }

  std::filesystem::path folder_;
  // An empty optional means the variable was not set, which differs from being set to an empty
  // string.
  std::optional<std::string> old_runtime_, old_remote_;
};

// The section object supplies a unique name and is not created, so the shm_unlink below would
// succeed only if the backend had made a section. The server is probed twice, directly and again
// inside start().
TEST_F(NoServer, TheCameraIsNotRegisteredAndDoesNotStart) {
  testing::LibrarySection section;
  auto backend = make_pipewire_camera_backend({.section = section.name(), .node = "veilcaster-camera-unit"});
  EXPECT_EQ(backend->camera_setup(), CameraSetup::PipeWireServer);
  EXPECT_FALSE(camera_registered(*backend));
  auto camera = VirtualCamera::start(backend, core::SystemClock::instance());
  ASSERT_FALSE(camera);
  EXPECT_EQ(camera.error().full(), "Veilcaster Camera ist nicht eingerichtet");
  EXPECT_EQ(shm_unlink(section.name().c_str()), -1) << "a camera that did not start leaves no section";
  EXPECT_EQ(platform_camera_backend()->camera_setup(), CameraSetup::PipeWireServer);
}

// Needs no NoServer fixture: finding the program and checking for the library do not involve
// PipeWire. The check fails before run_registration_tool_elevated(), which this backend answers
// with "not supported".
TEST(PipeWireCameraBackend, NothingIsRegisteredBesideTheProgram) {
  auto result = register_camera_dll("/s");
  ASSERT_FALSE(result);
  auto executable = platform_camera_backend()->executable_path();
  ASSERT_TRUE(executable);
  EXPECT_EQ(result.error().full(),
            (executable->parent_path() / "veilcaster_camera.dll").string() + " fehlt neben der App");
}

// Covers the three cases of opening: no object, one that is too short, and one of full size.
TEST(PosixSharedSection, OpensOnlyAnExistingSectionOfFullSize) {
  testing::LibrarySection absent;
  EXPECT_EQ(open_posix_shared_section(absent.name()), nullptr);
  EXPECT_EQ(shm_unlink(absent.name().c_str()), -1) << "opening must not create the object";

  testing::LibrarySection short_section;
  // Below kSectionSize, create() leaves the header uninitialised; the object is there to be found,
  // but must still be refused.
  ASSERT_TRUE(short_section.create(kSectionSize - 4096));
  EXPECT_EQ(open_posix_shared_section(short_section.name()), nullptr);

  testing::LibrarySection full;
  ASSERT_TRUE(full.create());
  auto opened = open_posix_shared_section(full.name());
  ASSERT_NE(opened, nullptr);
  ASSERT_EQ(opened->bytes().size(), kSectionSize);
  const std::vector<std::uint8_t> frame(nv12_length(4, 2), 0xAB);
  // Written through the opened mapping and checked through the creator's, so a private copy would
  // fail the checks below.
  ASSERT_TRUE(write_shared_frame(opened->bytes(), 4, 2, frame, 1));
  EXPECT_EQ(full.header().sequence, 2u) << "both mappings share the memory";
  EXPECT_EQ(full.header().magic, kSharedFrameMagic);
}

// The inner scope is the camera's lifetime: both mappings end with it, and the last line then
// checks that the name is gone. If an assertion returns early, the destructor of LibrarySection
// still unlinks the name.
TEST(PosixSharedSection, TheCamerasSectionIsPrivateSizedAndGoesWithIt) {
  testing::LibrarySection name;  // only for a unique name; the camera's side creates it
  std::string error;
  {
    auto created = create_posix_shared_section(name.name(), error);
    ASSERT_NE(created, nullptr) << error;
    auto opened = open_posix_shared_section(name.name());
    ASSERT_NE(opened, nullptr) << "the program opens what the camera created";
    const auto& header = *reinterpret_cast<const SharedFrameHeader*>(created->bytes().data());
    EXPECT_EQ(header.magic, kSharedFrameMagic);
    EXPECT_EQ(header.requested_width, kInitialRequestedWidth);

    struct stat info{};
    // Opened without O_CREAT, so the mode 0 has no effect and the permissions read below are those
    // the creator set.
    const int fd = shm_open(name.name().c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fstat(fd, &info), 0);
    close(fd);
    // The mask drops the file type bits; 0600 leaves reading and writing to the owner and nothing
    // to group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, static_cast<off_t>(kSectionSize));
  }
  EXPECT_EQ(open_posix_shared_section(name.name()), nullptr) << "the name outlived the camera";
}

// The object has full size and a valid header, so its owner is what sets it apart from a usable
// section of this name. Root could open it in spite of its permissions, so file access alone would
// not stop the creation.
TEST(PosixSharedSection, AnotherUsersObjectIsNeverServedFrom) {
  if (geteuid() != 0) GTEST_SKIP() << "handing an object to another user needs root";
  testing::LibrarySection foreign;
  ASSERT_TRUE(foreign.create());
  const int fd = shm_open(foreign.name().c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchown(fd, 65534, 65534), 0);
  close(fd);
  std::string error;
  EXPECT_EQ(create_posix_shared_section(foreign.name(), error), nullptr);
  // The refusal must also carry a reason, as the null pointer by itself tells the caller nothing.
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace veilcaster::vcam
