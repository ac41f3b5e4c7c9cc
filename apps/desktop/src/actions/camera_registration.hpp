#pragma once
// Registering the camera library from the settings panel. The registration waits for the
// system's administrator prompt, so it runs on a detached worker thread that only writes the
// shared status cell; the panel picks the status up at its next redraw.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "veilcaster/vcam/camera_backend.hpp"

namespace veilcaster::actions {

// One line for the panel; ok is true while the registration runs or after it succeeded.
struct RegistrationStatus {
  std::string text;
  bool ok = true;
  friend bool operator==(const RegistrationStatus&, const RegistrationStatus&) = default;
};

// Shared between the user-interface thread and the workers; empty until the first click.
class RegistrationCell {
 public:
  void set(RegistrationStatus status);
  std::optional<RegistrationStatus> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<RegistrationStatus> status_;
};

namespace registration {
struct Confirming {};
struct Installed {};
struct Failed {
  std::string text;
};
// Linux: nothing is registered; the action looks for the PipeWire server the camera needs.
struct LookingForServer {};
struct ServerFound {};
}  // namespace registration

using CameraRegistration = std::variant<registration::Confirming, registration::Installed, registration::Failed,
                                        registration::LookingForServer, registration::ServerFound>;

// The message's status, in the current language.
RegistrationStatus registration_status(const CameraRegistration& message);
void set_camera_registration(RegistrationCell& cell, const CameraRegistration& message);

// Registers the camera library and reports each step into the cell. Where the backend needs a
// PipeWire server instead, it only checks that one answers.
void register_virtual_camera_worker(const std::shared_ptr<RegistrationCell>& cell,
                                    const std::shared_ptr<vcam::VirtualCameraBackend>& backend);

// The click: "Requesting…" at once, then a detached worker. Every click starts its own worker;
// the last write wins.
void start_camera_registration(const std::shared_ptr<RegistrationCell>& cell,
                               std::shared_ptr<vcam::VirtualCameraBackend> backend);

}  // namespace veilcaster::actions
