// The real Linux backend: nothing can be registered, and the section is a POSIX object that the
// program only ever opens.

#include <sys/mman.h>

#include <gtest/gtest.h>

#include "camera_test_support.hpp"
#include "veilcaster/vcam/linux_shared_section.hpp"
#include "veilcaster/vcam/virtual_camera.hpp"

namespace veilcaster::vcam {
namespace {

// start() refuses at its registration check, before startup() or create_camera() is called, so the
// error is the bare text without a context.
TEST(LinuxCameraBackend, NothingIsRegisteredSoTheCameraDoesNotStart) {
  EXPECT_FALSE(camera_registered());
  auto camera = VirtualCamera::start();
  ASSERT_FALSE(camera);
  EXPECT_EQ(camera.error().full(), "Veilcaster Camera ist nicht eingerichtet");
}

// Fails at the file check, before the registration tool is asked for. The expected path comes from
// the same executable_path(), as the build folder varies.
TEST(LinuxCameraBackend, RegistrationFindsNoLibraryBesideTheTestProgram) {
  auto result = register_camera_dll("/s");
  ASSERT_FALSE(result);
  auto executable = platform_camera_backend()->executable_path();
  ASSERT_TRUE(executable);
  EXPECT_EQ(result.error().full(),
            (executable->parent_path() / "veilcaster_camera.dll").string() + " fehlt neben der App");
}

TEST(PosixSharedSection, OpensOnlyAnExistingSectionOfFullSize) {
  testing::LibrarySection absent;
  EXPECT_EQ(open_posix_shared_section(absent.name()), nullptr);
  EXPECT_EQ(shm_unlink(absent.name().c_str()), -1) << "opening must not create the object";

  testing::LibrarySection short_section;
  // The object exists and is 4096 bytes short, so a null result comes from its size and not from a
  // missing name.
  ASSERT_TRUE(short_section.create(kSectionSize - 4096));
  EXPECT_EQ(open_posix_shared_section(short_section.name()), nullptr);

  testing::LibrarySection full;
  ASSERT_TRUE(full.create());
  auto opened = open_posix_shared_section(full.name());
  ASSERT_NE(opened, nullptr);
  ASSERT_EQ(opened->bytes().size(), kSectionSize);
  // A 4x2 picture in NV12 has 8 luma and 4 chroma bytes, 12 in all; a frame whose length does not
  // match its size is not written.
  const std::vector<std::uint8_t> frame(nv12_length(4, 2), 0xAB);
  ASSERT_TRUE(write_shared_frame(opened->bytes(), 4, 2, frame, 1));
  EXPECT_EQ(full.header().sequence, 2u) << "both mappings share the memory";
  EXPECT_EQ(full.header().magic, kSharedFrameMagic);
}

}  // namespace
}  // namespace veilcaster::vcam
