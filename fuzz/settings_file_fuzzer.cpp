// The settings file as the user (or anything else) may have left it.
#include "fuzz_input.hpp"
#include "veilcaster/core/settings_file.hpp"
#include "veilcaster/core/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veilcaster;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!core::is_valid_utf8(text)) return 0;  // the loader refuses such a file before reading it
  auto settings = core::settings_from_toml(text);
  if (!settings) return 0;
  // Whatever was accepted must be written in a form the reader takes back.
  auto written = core::settings_to_toml(*settings);
  if (!written) return 0;  // a path that is not UTF-8 is refused by the writer, not written
  if (!core::settings_from_toml(*written)) fuzz::broken("the written settings do not read back");
  return 0;
}
