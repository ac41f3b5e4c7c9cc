// The update server's "latest.json".
#include "fuzz_input.hpp"
#include "veilcaster/updater/manifest.hpp"

// Feeds the input to the manifest reader and aborts if a refusal has an empty message; accepted
// manifests are not checked further.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veilcaster;
  auto manifest = updater::read_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!manifest && manifest.error().message().empty()) fuzz::broken("a refused manifest without a reason");
  return 0;
}
