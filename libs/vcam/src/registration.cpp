/*
 * Tells whether the camera's class is registered and registers the camera library through an
 * elevated tool. Both go through a VirtualCameraBackend; the overloads without one use the
 * platform's. Registration looks for the library beside the running program and starts the tool
 * once the file is known to exist, so a missing file costs no request for rights.
 */
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "veilcaster/vcam/virtual_camera.hpp"

namespace veilcaster::vcam {

std::string registration_key() { return fmt::format("CLSID\\{}\\InprocServer32", kCameraClassId); }

bool camera_registered() { return camera_registered(*platform_camera_backend()); }

bool camera_registered(VirtualCameraBackend& backend) { return backend.class_registered(registration_key()); }

core::Status register_camera_dll(std::string_view arguments) {
  return register_camera_dll(*platform_camera_backend(), arguments);
}

core::Status register_camera_dll(VirtualCameraBackend& backend, std::string_view arguments) {
  auto executable = backend.executable_path();
  if (!executable) return core::fail(std::move(executable.error()));

  const std::filesystem::path folder = executable->parent_path();
  if (folder.empty()) return core::fail("App-Ordner");

  const std::filesystem::path library = folder / kCameraLibraryFile;
  std::error_code error;
  // status() follows links, so a link to a folder counts as a folder.
  const auto status = std::filesystem::status(library, error);
  if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) {
    return core::fail(fmt::format("{} fehlt neben der App", library.string()));
  }

  // The quotes keep a path with spaces in one piece: "/s" and C:\My App\x.dll give /s "C:\My
  // App\x.dll".
  const std::string parameters = fmt::format("{} \"{}\"", arguments, library.string());
  auto ran = backend.run_registration_tool_elevated(parameters);
  if (!ran) return core::fail(std::move(ran.error()).context("Administratorrechte abgelehnt"));
  // The order matters: *ran may be read once there is no error, **ran once there is an exit code.
  if (!*ran) return core::fail("regsvr32 nicht gestartet");
  if (**ran != 0) return core::fail(fmt::format("regsvr32 meldet Fehler {}", **ran));
  return {};
}

}  // namespace veilcaster::vcam
