#pragma once
// An sRGB colour with its opacity, as the view's pure functions hand them to QML.

#include <QColor>
#include <cstdint>

namespace veilcaster::view {

struct Colour {
  std::uint32_t rgb = 0xFFFFFF;  // 0xRRGGBB
  float alpha = 1.0f;            // 0..1

  QColor to_qcolor() const {
    QColor colour(static_cast<QRgb>(0xFF000000u | rgb));
    colour.setAlphaF(alpha);
    return colour;
  }
  friend bool operator==(const Colour&, const Colour&) = default;
};

// The palette.
namespace palette {
inline constexpr std::uint32_t kViolet = 0x8B6CFF;
inline constexpr std::uint32_t kLightViolet = 0xA58DFF;
inline constexpr std::uint32_t kGreen = 0x1ED760;
inline constexpr std::uint32_t kAmber = 0xFFB547;
inline constexpr std::uint32_t kRed = 0xFF4D5E;
inline constexpr std::uint32_t kSecondary = 0xB3B3B3;
inline constexpr std::uint32_t kCard = 0x1F1F1F;
inline constexpr std::uint32_t kWhite = 0xFFFFFF;
}  // namespace palette

}  // namespace veilcaster::view
