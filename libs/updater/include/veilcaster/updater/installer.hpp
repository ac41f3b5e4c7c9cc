#pragma once
// Whether this copy is an installed one, and starting a verified installer.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "veilcaster/core/error.hpp"

namespace veilcaster::updater {

// Answers whether a file carries a valid code signature.
class SignatureCheck {
 public:
  virtual ~SignatureCheck() = default;
  virtual bool is_signed(const std::string& path) const = 0;
};

// The system's signature check: Authenticode on Windows; Linux has no code signatures, so
// every file is unsigned there.
const SignatureCheck& system_signature_check();
bool is_signed(const std::string& path);

// An installed copy runs from below a "Program Files" folder (exactly this case).
bool is_installed_path(std::string_view executable_path);
// The running executable's path tested as above; false when it cannot be determined.
bool is_installed_copy();

// The installer's log file: its path with the extension replaced by ".log".
std::filesystem::path installer_log_path(const std::filesystem::path& installer);
// The silent-install switches, the log switch last.
std::vector<std::string> installer_arguments(const std::filesystem::path& installer);

// Starts the installer as a process of its own, in a new session, without waiting for it. A
// signed running program starts only signed installers ("Update ist nicht gültig signiert").
core::Status run_installer(const std::filesystem::path& installer,
                           const SignatureCheck& signatures = system_signature_check());

}  // namespace veilcaster::updater
