/*
 * Tells whether the running copy is an installed one and starts a downloaded installer.
 * run_installer determines the running executable, applies the signature rule to it and the
 * installer, and only then starts a detached process with the silent switches and a log path
 * beside the installer.
 */
#include "veilcaster/updater/installer.hpp"

#include "process.hpp"

namespace veilcaster::updater {

bool is_installed_path(std::string_view executable_path) {
  return executable_path.find("Program Files") != std::string_view::npos;
}

bool is_installed_copy() {
  const auto executable = platform::running_executable();
  return executable && is_installed_path(platform::path_text(*executable));
}

std::filesystem::path installer_log_path(const std::filesystem::path& installer) {
  // Works on a copy because replace_extension changes its object: "a/setup.exe" gives
  // "a/setup.log".
  return std::filesystem::path(installer).replace_extension("log");
}

std::vector<std::string> installer_arguments(const std::filesystem::path& installer) {
  return {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS",
          "/LOG=" + platform::path_text(installer_log_path(installer))};
}

bool is_signed(const std::string& path) { return system_signature_check().is_signed(path); }

core::Status run_installer(const std::filesystem::path& installer, const SignatureCheck& signatures) {
  const auto executable = platform::running_executable();
  if (!executable) return core::fail(executable.error());
  // The installer's signature is looked at only when the running program is signed itself.
  if (signatures.is_signed(platform::path_text(*executable)) && !signatures.is_signed(platform::path_text(installer))) {
    return core::fail("Update ist nicht gültig signiert");
  }
  if (auto started = platform::start_detached(installer, installer_arguments(installer)); !started) {
    return core::fail(std::move(started.error()).context("Installer starten"));
  }
  return {};
}

}  // namespace veilcaster::updater
