// E-mail addresses and phone numbers in a line read off the screen.
#include <vector>

#include "fuzz_input.hpp"
#include "utf8.hpp"
#include "veilcaster/detect/personal_data.hpp"

// Takes the first input byte as two search switches and the rest as UTF-8 text, then aborts if a
// found span leaves the line or is of a switched-off kind.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veilcaster;
  fuzz::Input in(data, size);
  const std::uint8_t kinds = in.byte();
  std::vector<detect::DecodedChar> chars;
  std::size_t frame = 0;
  // Frame numbers strictly rise, by 1 to 3 per character, so gaps vary: 'a' (97) adds 2.
  for (char32_t c : detect::decode_utf8(in.rest_text())) chars.push_back({c, frame += 1 + c % 3});
  const auto spans = detect::find_personal_data(chars, (kinds & 1) != 0, (kinds & 2) != 0);
  for (const auto& span : spans) {
    // The end is inclusive, so an end equal to the character count already fails.
    if (span.start > span.end || span.end >= chars.size()) fuzz::broken("a span outside the line");
    if (span.kind == detect::PersonalDataSpan::email ? (kinds & 1) == 0 : (kinds & 2) == 0)
      fuzz::broken("a span of a kind that was not asked for");
  }
  return 0;
}
