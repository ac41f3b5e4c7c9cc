// Linux only: executables carry no code signature that the system could verify.
#include "veilcaster/updater/installer.hpp"

namespace veilcaster::updater {
namespace {

class NoSignatures final : public SignatureCheck {
 public:
  bool is_signed(const std::string&) const override { return false; }
};

}  // namespace

const SignatureCheck& system_signature_check() {
  static const NoSignatures check;
  return check;
}

}  // namespace veilcaster::updater
