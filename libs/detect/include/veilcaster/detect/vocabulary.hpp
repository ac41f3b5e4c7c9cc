#pragma once
// The recogniser's classes and the character folding that vocabulary and spotting share.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace veilcaster::detect {

using ClassIndex = std::uint32_t;

// Folds a character for matching: full lower-casing in the root locale (never the user's, so
// 'İ' becomes "i"), canonical decomposition, then the combining marks removed. A character that
// is nothing but a combining mark folds to its lower-cased self. Returns UTF-8.
std::string fold_char(char32_t c);

// The dictionary compiled into the program: the recogniser model's class list, one character
// per line.
std::string_view recognizer_dictionary();

struct Vocabulary {
  // Index 0 is the blank, then one class per dictionary line, then a single space.
  std::vector<std::string> classes;
  ClassIndex space_index = 0;
  // Folded character -> ascending indices of every one-character class that folds to it.
  std::unordered_map<std::string, std::vector<ClassIndex>> character_map;

  static Vocabulary from_dictionary(std::string_view dictionary);

  std::size_t class_count() const { return classes.size(); }
  // The classes a folded character maps to; empty when none.
  const std::vector<ClassIndex>& classes_of(const std::string& folded) const;
};

}  // namespace veilcaster::detect
