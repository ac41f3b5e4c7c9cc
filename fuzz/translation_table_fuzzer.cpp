// A translation catalogue's text.
#include "fuzz_input.hpp"
#include "veilcaster/core/translation.hpp"

// Parses the input as a catalogue, aborts if a key or translation points outside the input buffer,
// and runs placeholder filling on each translation with two fixed arguments, ignoring the result.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veilcaster;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto table = core::parse_translation_table(text);
  for (const auto& [english, translation] : table) {
    // Both sides view the parsed text.
    if (english.data() < text.data() || english.data() + english.size() > text.data() + text.size())
      fuzz::broken("a key outside the text");
    // Ending exactly at the text's end passes, so a translation may include the last byte.
    if (translation.data() < text.data() || translation.data() + translation.size() > text.data() + text.size())
      fuzz::broken("a translation outside the text");
    (void)core::fill_placeholders(translation, {"a", "b"});
  }
  return 0;
}
