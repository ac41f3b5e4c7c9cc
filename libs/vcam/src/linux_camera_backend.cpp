// Linux only. There is no system camera stack to register a camera library with or to create a
// virtual camera in, so the library never counts as registered and every operation that would
// need that stack fails with "not supported". The shared section is real.

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "veilcaster/vcam/camera_backend.hpp"
#include "veilcaster/vcam/linux_shared_section.hpp"

namespace veilcaster::vcam {
namespace {

core::Error not_supported() { return core::Error(std::generic_category().message(ENOTSUP)); }

class LinuxCameraBackend final : public VirtualCameraBackend {
 public:
  bool class_registered(std::string_view) override { return false; }

  core::Status startup() override { return core::fail(not_supported()); }
  void shutdown() override {}

  core::Result<std::unique_ptr<CameraObject>> create_camera(std::string_view, std::string_view) override {
    return core::fail(not_supported());
  }

  std::unique_ptr<SharedSection> open_section() override { return open_posix_shared_section(kSharedSectionName); }

  core::Result<std::filesystem::path> executable_path() override {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return core::fail(error.message());
    return path;
  }

  core::Result<std::optional<std::uint32_t>> run_registration_tool_elevated(std::string_view) override {
    return core::fail(not_supported());
  }
};

}  // namespace

std::shared_ptr<VirtualCameraBackend> platform_camera_backend() {
  static const auto backend = std::make_shared<LinuxCameraBackend>();
  return backend;
}

}  // namespace veilcaster::vcam
