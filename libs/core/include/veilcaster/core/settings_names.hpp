/*
 * Converts settings enumerations to their stored spelling and back through compile-time tables. A
 * value's position in its VariantNames table is the only link between number and text:
 * variant_name indexes with the value, while parse_variant searches the table and casts the
 * position back. The counting and listing helpers draw on the same table, so they need values that
 * run from 0 without gaps. The assertions at the end compare table lengths only; the order of
 * entries must be kept equal to the enumeration by hand.
 */
#pragma once
// The exact spellings of the settings enumerations, as the settings file and the insights
// report write them. One table per enumeration, indexed by the enumeration's value.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "veilcaster/core/settings.hpp"

namespace veilcaster::core {

// Declared but not defined, so using a helper with an enumeration that has no table stops the
// build instead of yielding an empty list.
template <class Enum>
struct VariantNames;

template <>
struct VariantNames<Resolution> {
  // The written array size must match the number of names: surplus names do not compile, but a
  // shortfall is filled with empty views, which the length assertion cannot see.
  static constexpr std::array<std::string_view, 4> names{"P720", "P1080", "P1440", "P2160"};
};
template <>
struct VariantNames<FrameRate> {
  static constexpr std::array<std::string_view, 2> names{"Fps30", "Fps60"};
};
template <>
struct VariantNames<Model> {
  static constexpr std::array<std::string_view, 3> names{"Fast", "Accurate", "Max"};
};
template <>
struct VariantNames<Style> {
  static constexpr std::array<std::string_view, 4> names{"Blur", "Pixelate", "Color", "Image"};
};
template <>
struct VariantNames<Scope> {
  static constexpr std::array<std::string_view, 2> names{"Regions", "FullFrame"};
};
template <>
struct VariantNames<Language> {
  static constexpr std::array<std::string_view, 12> names{"Auto",
                                                          "English",
                                                          "German",
                                                          "Spanish",
                                                          "French",
                                                          "PortugueseBr",
                                                          "Turkish",
                                                          "Arabic",
                                                          "Hindi",
                                                          "Japanese",
                                                          "ChineseSimplified",
                                                          "ChineseTraditional"};
};
// A label's position is also the detector's class index, so these entries cannot be sorted or
// regrouped for readability.
template <>
struct VariantNames<Label> {
  static constexpr std::array<std::string_view, label_count> names{"FemaleGenitaliaCovered",
                                                                   "FaceFemale",
                                                                   "ButtocksExposed",
                                                                   "FemaleBreastExposed",
                                                                   "FemaleGenitaliaExposed",
                                                                   "MaleBreastExposed",
                                                                   "AnusExposed",
                                                                   "FeetExposed",
                                                                   "BellyCovered",
                                                                   "FeetCovered",
                                                                   "ArmpitsCovered",
                                                                   "ArmpitsExposed",
                                                                   "FaceMale",
                                                                   "BellyExposed",
                                                                   "MaleGenitaliaExposed",
                                                                   "AnusCovered",
                                                                   "FemaleBreastCovered",
                                                                   "ButtocksCovered"};
};

// Number of values of an enumeration.
template <class Enum>
inline constexpr std::size_t variant_count = VariantNames<Enum>::names.size();

// Every value of an enumeration, in value order.
template <class Enum>
constexpr std::array<Enum, variant_count<Enum>> all_variants() {
  std::array<Enum, variant_count<Enum>> values{};
  // The cast relies on gapless values from 0: for Model, positions 0, 1 and 2 become Fast,
  // Accurate and Max.
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<Enum>(i);
  return values;
}

// The variant's name; empty for a value outside the enumeration.
template <class Enum>
constexpr std::string_view variant_name(Enum value) {
  const auto index = static_cast<std::size_t>(std::to_underlying(value));
  // The range check must come before the indexing, because an enumeration can hold any byte: a
  // Style made from 200 is not below 4 and gives the empty view.
  return index < variant_count<Enum> ? VariantNames<Enum>::names[index] : std::string_view{};
}

// The value of an exact, case-sensitive name.
template <class Enum>
constexpr std::optional<Enum> parse_variant(std::string_view name) {
  for (std::size_t i = 0; i < variant_count<Enum>; ++i) {
    // The comparison covers the whole name, so "Fast" gives Model::Fast (position 1 would be
    // Accurate), while "fast" and an empty text match no entry and end in nullopt.
    if (VariantNames<Enum>::names[i] == name) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

// The names of the source alternatives, in SourceId's order.
inline constexpr std::array<std::string_view, 4> source_variant_names{"Display", "Window", "Camera", "TestPattern"};

// The last enumerator plus one must equal the table length: P2160 is 3, and 3 + 1 = 4 names. After
// appending an enumerator, extend the table and name the new last one here.
static_assert(std::to_underlying(Resolution::P2160) + 1 == variant_count<Resolution>);
static_assert(std::to_underlying(FrameRate::Fps60) + 1 == variant_count<FrameRate>);
static_assert(std::to_underlying(Model::Max) + 1 == variant_count<Model>);
static_assert(std::to_underlying(Style::Image) + 1 == variant_count<Style>);
static_assert(std::to_underlying(Scope::FullFrame) + 1 == variant_count<Scope>);
static_assert(std::to_underlying(Language::ChineseTraditional) + 1 == variant_count<Language>);
// Also ties label_count, which sizes the table, to the enumeration: ButtocksCovered is 17, so both
// must be 18.
static_assert(std::to_underlying(Label::ButtocksCovered) + 1 == variant_count<Label>);

}  // namespace veilcaster::core
