/*
 * Turns the steps of a camera registration into one status line that a detached worker writes and
 * the panel reads. A click stores a first status on the calling thread; the worker then takes one
 * of two paths by the backend's setup kind: looking for a PipeWire server, or running the
 * registration and checking its result. Both paths end in a success or a failure status. The mutex
 * in the cell is what lets worker and reader share it.
 */
#include "actions/camera_registration.hpp"

#include <fmt/format.h>

#include <system_error>
#include <thread>

#include "veilcaster/core/fatal.hpp"
#include "veilcaster/core/thread.hpp"
#include "veilcaster/core/translation.hpp"
#include "veilcaster/vcam/virtual_camera.hpp"

namespace veilcaster::actions {

void RegistrationCell::set(RegistrationStatus status) {
  std::lock_guard lock(mutex_);
  status_ = std::move(status);
}

// Returns a copy made under the lock, so the caller can go on using the text while a worker
// overwrites the cell.
std::optional<RegistrationStatus> RegistrationCell::get() const {
  std::lock_guard lock(mutex_);
  return status_;
}

RegistrationStatus registration_status(const CameraRegistration& message) {
  using namespace registration;
  if (std::holds_alternative<Confirming>(message)) {
    return {std::string(core::tr("Confirm the administrator prompt to continue.",
                                 "Bestätige die Administrator-Abfrage, um fortzufahren.")),
            true};
  }
  if (std::holds_alternative<Installed>(message)) {
    return {std::string(core::tr("Installed. The camera is ready.", "Installiert. Die Kamera ist bereit.")), true};
  }
  if (std::holds_alternative<LookingForServer>(message)) {
    return {std::string(core::tr("Looking for PipeWire…", "PipeWire wird gesucht…")), true};
  }
  if (std::holds_alternative<ServerFound>(message)) {
    return {
        std::string(core::tr("PipeWire is running. The camera is ready.", "PipeWire läuft. Die Kamera ist bereit.")),
        true};
  }
  // Failed is the one alternative left after the four tests above, so std::get finds it. A new
  // alternative needs its own branch before this line, or std::get throws.
  return {fmt::format("{}: {}", core::tr("Failed", "Fehlgeschlagen"), std::get<Failed>(message).text), false};
}

void set_camera_registration(RegistrationCell& cell, const CameraRegistration& message) {
  cell.set(registration_status(message));
}

void register_virtual_camera_worker(const std::shared_ptr<RegistrationCell>& cell,
                                    const std::shared_ptr<vcam::VirtualCameraBackend>& backend) {
  if (backend->camera_setup() == vcam::CameraSetup::PipeWireServer) {
    set_camera_registration(*cell, registration::LookingForServer{});
    // A lookup that ends in an error and one that finds no server lead to the same message below;
    // the error's own text is not shown.
    auto found = core::call_guarded([&]() -> core::Result<bool> { return vcam::camera_registered(*backend); });
    if (found && *found) {
      set_camera_registration(*cell, registration::ServerFound{});
    } else {
      set_camera_registration(
          *cell, registration::Failed{std::string(core::tr("No PipeWire server answers for your session.",
                                                           "Für deine Sitzung antwortet kein PipeWire-Server."))});
    }
    return;
  }
  set_camera_registration(*cell, registration::Confirming{});
  // An exception is a failed registration too: the status never stays at the prompt.
  auto outcome = core::call_guarded([&]() -> core::Result<CameraRegistration> {
    // Success of this call alone is not enough: Installed also needs the lookup after it to find
    // the camera.
    if (auto registered = vcam::register_camera_dll(*backend, "/s"); !registered)
      return registration::Failed{fmt::format("{:#}", registered.error())};
    if (vcam::camera_registered(*backend)) return registration::Installed{};
    return registration::Failed{"Registrierung nicht gefunden"};  // the same German text in every language
  });
  // Failures arrive here in two forms: a Failed value returned by the lambda, which is passed on
  // as it is, and an error from the guarded call, whose full text becomes the message.
  set_camera_registration(*cell, outcome ? *outcome : registration::Failed{outcome.error().full()});
}

void start_camera_registration(const std::shared_ptr<RegistrationCell>& cell,
                               std::shared_ptr<vcam::VirtualCameraBackend> backend) {
  // The first status is written before the thread starts. Written afterwards, it could overwrite a
  // result the worker had already stored.
  if (backend->camera_setup() == vcam::CameraSetup::PipeWireServer) {
    set_camera_registration(*cell, registration::LookingForServer{});
  } else {
    cell->set({std::string(core::tr("Requesting…", "Wird angefragt…")), true});
  }
  // A plain detached thread, not a pool task: the registration tool may wait for its prompt
  // for as long as the program runs, and quitting must not wait for it.
  try {
    // The lambda holds its own shared pointers, so the cell and the backend stay alive for the
    // worker even when the view that started it is gone.
    std::thread([cell, backend = std::move(backend)] { register_virtual_camera_worker(cell, backend); }).detach();
  } catch (const std::system_error& error) {
    core::fatal(fmt::format("Registrierungs-Thread: {}", error.what()));
  }
}

}  // namespace veilcaster::actions
