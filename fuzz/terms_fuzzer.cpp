// A watched term as the user typed it, scored against a recognised line's class probabilities.
// The line comes from a model reading the screen, so its numbers are outside input too.
#include <limits>
#include <vector>

#include "fuzz_input.hpp"
#include "veilcaster/detect/term.hpp"
#include "veilcaster/detect/vocabulary.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veilcaster;
  // A small dictionary with look-alikes, so lines of a few time steps cover every class.
  static const detect::Vocabulary vocabulary = detect::Vocabulary::from_dictionary("a\nb\nc\n0\no\nO\n1\nl\nI\né\nß\n");
  fuzz::Input in(data, size);
  const std::size_t term_length = in.byte() % 32;
  std::string text;
  for (std::size_t i = 0; i < term_length; ++i) text.push_back(static_cast<char>(in.byte()));
  (void)detect::lookalikes(vocabulary, static_cast<char32_t>(in.u16()));
  const auto term = detect::Term::compile(text, vocabulary);

  static constexpr float kSpecial[] = {std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(),
                                       -1.0f,
                                       0.0f,
                                       2.0f};
  std::vector<float> probabilities;
  for (std::uint8_t b : in.rest())
    probabilities.push_back(b >= 250 ? kSpecial[b - 250] : static_cast<float>(b) / 249.0f);
  const std::size_t class_count = vocabulary.class_count();
  if (!term) return 0;
  const auto match = term->score(probabilities, class_count, vocabulary.space_index);
  if (!match) return 0;
  const std::size_t steps = probabilities.size() / class_count;
  if (match->start_frame > match->end_frame || match->end_frame >= steps) fuzz::broken("a match outside the line");
  return 0;
}
