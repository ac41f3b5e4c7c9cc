// Windows only: the Authenticode check through WinVerifyTrust, without revocation checks or
// any dialog.
#include <windows.h>
//
#include <softpub.h>
#include <wintrust.h>

#include "veilcaster/core/os/windows_system.hpp"
#include "veilcaster/updater/installer.hpp"

namespace veilcaster::updater {
namespace {

class Authenticode final : public SignatureCheck {
 public:
  bool is_signed(const std::string& path) const override {
    // This string must outlive both WinVerifyTrust calls, because file.pcwszFilePath only points
    // into its buffer.
    const std::wstring wide = core::windows::wide(path);
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = wide.c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    // Verifying leaves provider state behind a handle stored in data, so the closing call has to
    // receive the same object and the same action.
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // Kept before the closing call, whose own return value is ignored. Zero is the only success;
    // an unsigned, altered or missing file gives some other code and therefore false.
    const LONG result = WinVerifyTrust(nullptr, &action, &data);
    // Releases the verification state, whatever the verdict.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(nullptr, &action, &data);
    return result == 0;
  }
};

}  // namespace

const SignatureCheck& system_signature_check() {
  static const Authenticode check;
  return check;
}

}  // namespace veilcaster::updater
