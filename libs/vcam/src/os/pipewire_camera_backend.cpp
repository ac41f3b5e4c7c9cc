// Linux only: the camera backend over PipeWire. Nothing is registered or installed: the camera
// counts as registered while a PipeWire server answers for this user, and creating it makes the
// program's own "Video/Source" node (pipewire_camera.cpp).

#include "veilcaster/vcam/os/pipewire_camera_backend.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "os/pipewire_camera.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/vcam/os/linux_shared_section.hpp"

namespace veilcaster::vcam {
namespace {

constexpr std::string_view kLogTarget = "veilcaster_vcam::pipewire";

// A server that does not answer within this time counts as missing; the engine asks again 2 s
// later.
constexpr auto kProbeTimeout = std::chrono::milliseconds(1000);

core::Error not_supported() { return core::Error(std::generic_category().message(ENOTSUP)); }

class PipeWireCameraBackend final : public VirtualCameraBackend {
 public:
  explicit PipeWireCameraBackend(PipeWireCameraNames names) : names_(std::move(names)) {}

  bool class_registered(std::string_view) override {
    auto answered = probe_pipewire_server(kProbeTimeout);
    // Logged when the answer changes, not at every retry.
    const int now = answered ? 1 : 0;
    if (last_answer_.exchange(now) != now) {
      if (answered) {
        VC_LOG_INFO(kLogTarget, "PipeWire-Server gefunden");
      } else {
        VC_LOG_INFO(kLogTarget, "Virtuelle Kamera nicht möglich: {:#}", answered.error());
      }
    }
    return answered.has_value();
  }

  CameraSetup camera_setup() const override { return CameraSetup::PipeWireServer; }
  std::string_view framework_name() const override { return "PipeWire"; }
  std::string_view create_failure_context() const override { return "Virtuelle Kamera anlegen"; }

  core::Status startup() override { return {}; }
  void shutdown() override {}

  core::Result<std::unique_ptr<CameraObject>> create_camera(std::string_view friendly_name, std::string_view) override {
    return create_pipewire_camera(names_.section, names_.node, std::string(friendly_name));
  }

  std::unique_ptr<SharedSection> open_section() override { return open_posix_shared_section(names_.section); }

  core::Result<std::filesystem::path> executable_path() override {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return core::fail(error.message());
    return path;
  }

  core::Result<std::optional<std::uint32_t>> run_registration_tool_elevated(std::string_view) override {
    return core::fail(not_supported());
  }

 private:
  PipeWireCameraNames names_;
  std::atomic<int> last_answer_{-1};  // -1 before the first probe
};

}  // namespace

std::shared_ptr<VirtualCameraBackend> make_pipewire_camera_backend(PipeWireCameraNames names) {
  return std::make_shared<PipeWireCameraBackend>(std::move(names));
}

std::shared_ptr<VirtualCameraBackend> platform_camera_backend() {
  static const auto backend = make_pipewire_camera_backend();
  return backend;
}

}  // namespace veilcaster::vcam
