/*
 * Parses the text that names a camera into an index or a string, and picks the format to ask for
 * among those a camera offers. Parsing never fails: text that fits no prefix is kept as it stands.
 */
#include <charconv>

#include "veilcaster/media/camera.hpp"

namespace veilcaster::media {

CameraSelector parse_camera_selector(std::string_view text) {
  constexpr std::string_view kIndex = "index:";
  constexpr std::string_view kId = "id:";
  if (text.starts_with(kIndex)) {
    std::string_view digits = text.substr(kIndex.size());
    // from_chars accepts no plus sign, so "index:+2" gives 2 only because it is removed here;
    // "index:", "index:2x" and a number beyond 32 bits come back as the whole text.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint32_t index = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (!digits.empty() && error == std::errc{} && end == digits.data() + digits.size()) return index;
    return std::string(text);
  }
  if (text.starts_with(kId)) return std::string(text.substr(kId.size()));
  return std::string(text);
}

std::optional<CameraFormat> choose_camera_format(const std::vector<CameraFormat>& offered) {
  if (offered.empty()) return std::nullopt;
  auto larger = [](const CameraFormat& a, const CameraFormat& b) {
    return a.width != b.width ? a.width > b.width : a.height > b.height;
  };
  const CameraFormat* largest = &offered.front();
  for (const CameraFormat& format : offered)
    if (larger(format, *largest)) largest = &format;

  const CameraFormat* best = nullptr;
  for (const CameraFormat& format : offered) {
    if (format.width != largest->width || format.height != largest->height) continue;
    if (format.pixel_format == CameraPixelFormat::Gray) continue;  // grey is never asked for
    // Strictly greater, so of equal rates the first one offered wins.
    if (best == nullptr || format.fps > best->fps) best = &format;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

}  // namespace veilcaster::media
