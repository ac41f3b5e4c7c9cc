#include "veilcaster/updater/version_triple.hpp"

#include <charconv>

#include "veilcaster/core/text.hpp"

namespace veilcaster::updater {
namespace {

// A number of one or more decimal digits that fits in 64 bits.
std::optional<std::uint64_t> decimal(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (error != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

// The next "."-separated piece of `rest`, taken off its front; empty once nothing is left.
std::string_view take_piece(std::string_view& rest) {
  const auto dot = rest.find('.');
  const auto piece = rest.substr(0, dot);
  rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
  return piece;
}

}  // namespace

std::optional<VersionTriple> parse_version(std::string_view text) {
  text = core::trim_white_space(text);
  while (text.starts_with('v')) text.remove_prefix(1);
  text = text.substr(0, text.find_first_of("-+"));

  // from_chars accepts no sign, so "+1" or "-1" cannot slip through as a number.
  auto major = decimal(take_piece(text));
  if (!major) return std::nullopt;
  VersionTriple version{*major};
  version.minor = decimal(take_piece(text)).value_or(0);
  version.patch = decimal(take_piece(text)).value_or(0);
  return version;
}

}  // namespace veilcaster::updater
