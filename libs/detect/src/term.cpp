#include "veilcaster/detect/term.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include <unicode/uchar.h>

#include "utf8.hpp"

namespace veilcaster::detect {
namespace {

struct LookalikeRow {
  char32_t key;
  std::u32string_view lookalikes;
};

// Characters the recogniser easily reads in place of the key. Keys are matched against the
// folded character, so 'O' uses the row of 'o'.
constexpr std::array<LookalikeRow, 21> lookalike_table{{
    {U'0', U"o\u00D8\u00F8"},
    {U'o', U"0"},
    {U'1', U"li|!"},
    {U'l', U"1i|!"},
    {U'i', U"l1|!"},
    {U'5', U"s$"},
    {U's', U"5$"},
    {U'8', U"b"},
    {U'b', U"8"},
    {U'2', U"z"},
    {U'z', U"2"},
    {U'6', U"g"},
    {U'g', U"69q"},
    {U'9', U"gq"},
    {U'\u00DF', U"b"},
    {U'.', U",\u00B7\u2022:"},
    {U',', U".;"},
    {U'-', U"_\u2013\u2014~"},
    {U'_', U"-"},
    {U'@', U"&\u00A9\u00AE"},
    {U'+', U"t\u00B1"},
}};

const LookalikeRow* lookalike_row(const std::string& folded) {
  const auto c = single_code_point(folded);
  if (!c) return nullptr;
  const auto row = std::find_if(lookalike_table.begin(), lookalike_table.end(),
                                [&](const LookalikeRow& r) { return r.key == *c; });
  return row == lookalike_table.end() ? nullptr : &*row;
}

constexpr float min_probability = 1e-12F;
constexpr float min_char_score = -9.2F;
constexpr float minus_infinity = -std::numeric_limits<float>::infinity();

}  // namespace

std::vector<ClassIndex> lookalikes(const Vocabulary& vocabulary, char32_t c) {
  const std::string folded = fold_char(c);
  std::vector<ClassIndex> classes = vocabulary.classes_of(folded);
  if (const LookalikeRow* row = lookalike_row(folded)) {
    for (const char32_t other : row->lookalikes) {
      const auto& more = vocabulary.classes_of(fold_char(other));
      classes.insert(classes.end(), more.begin(), more.end());
    }
  }
  std::sort(classes.begin(), classes.end());
  classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
  return classes;
}

std::optional<Term> Term::compile(std::string_view text, const Vocabulary& vocabulary) {
  std::vector<char32_t> characters;
  for (const char32_t c : decode_utf8(text)) {
    if (!u_isUWhiteSpace(static_cast<UChar32>(c))) characters.push_back(c);
  }
  if (characters.size() < 3) return std::nullopt;

  Term term{std::string(text), {}};
  std::size_t unknown = 0;
  for (const char32_t c : characters) {
    term.sets.push_back(lookalikes(vocabulary, c));
    if (term.sets.back().empty()) ++unknown;
  }
  if (5 * unknown > characters.size()) return std::nullopt;
  return term;
}

// States: 0 is the gap before the first character, 2i+1 character i, 2i+2 the gap after it.
// A gap reads as blank or space. Each step a state keeps its score or takes over a better
// predecessor's; states 0 and 1 may also restart at the current step, which makes the alignment
// local: it can begin wherever the term's first character is read.
std::optional<TermMatch> Term::score(std::span<const float> probabilities, std::size_t class_count,
                                     std::size_t space_index) const {
  const std::size_t m = sets.size();
  if (m == 0 || class_count == 0 || probabilities.size() < class_count || space_index >= class_count) {
    return std::nullopt;
  }
  const std::size_t steps = probabilities.size() / class_count;
  const std::size_t state_count = 2 * m + 1;

  // Two characters with the same classes need a gap between them, or a single long reading of
  // that character would count as both.
  std::vector<bool> may_skip_gap(m, false);
  for (std::size_t i = 1; i < m; ++i) may_skip_gap[i] = sets[i - 1] != sets[i];

  std::vector<float> previous(state_count, minus_infinity), current(state_count);
  std::vector<std::size_t> previous_start(state_count, 0), current_start(state_count);
  std::vector<float> char_score(m);
  std::optional<TermMatch> best;
  const auto divisor = static_cast<float>(m);

  for (std::size_t t = 0; t < steps; ++t) {
    const float* p = probabilities.data() + t * class_count;
    const float gap = std::log(std::max(p[0] + p[space_index], min_probability));
    for (std::size_t i = 0; i < m; ++i) {
      float q = 0.0F;
      bool known = false;
      for (const ClassIndex c : sets[i]) {
        if (c >= class_count) continue;
        q = known ? std::max(q, p[c]) : p[c];
        known = true;
      }
      char_score[i] = known ? std::max(std::log(std::max(q, min_probability)), min_char_score) : min_char_score;
    }

    current[0] = gap + std::max(previous[0], 0.0F);
    current_start[0] = previous[0] < 0.0F ? t : previous_start[0];

    const std::size_t first_from = previous[0] > previous[1] ? 0 : 1;
    const float first_base = previous[first_from];
    current[1] = std::max(first_base, 0.0F) + char_score[0];
    current_start[1] = first_base < 0.0F ? t : previous_start[first_from];

    for (std::size_t s = 2; s < state_count; ++s) {
      std::size_t from = s;
      if (previous[s - 1] > previous[from]) from = s - 1;
      const bool is_char = s % 2 == 1;
      if (is_char && may_skip_gap[(s - 1) / 2] && previous[s - 2] > previous[from]) from = s - 2;
      current[s] = previous[from] + (is_char ? char_score[(s - 1) / 2] : gap);
      current_start[s] = previous_start[from];
    }

    const float on_last_char = current[2 * m - 1] / divisor;
    if (!best || on_last_char > best->score) best = TermMatch{on_last_char, current_start[2 * m - 1], t};
    const float in_final_gap = current[2 * m] / divisor;
    if (in_final_gap > best->score) best = TermMatch{in_final_gap, current_start[2 * m], t};

    std::swap(previous, current);
    std::swap(previous_start, current_start);
  }
  return best;
}

}  // namespace veilcaster::detect
