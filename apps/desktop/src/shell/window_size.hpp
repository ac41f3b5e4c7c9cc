#pragma once
// The main window's size from VEILCASTER_WINDOW_SIZE ("1600x1000") and its centred origin.

#include <optional>
#include <string_view>

namespace veilcaster {

struct SizeF {
  float width = 0;
  float height = 0;
  friend bool operator==(const SizeF&, const SizeF&) = default;
};

struct PointF {
  float x = 0;
  float y = 0;
  friend bool operator==(const PointF&, const PointF&) = default;
};

struct RectF {
  PointF origin;
  SizeF size;
};

inline constexpr const char* kWindowSizeVariable = "VEILCASTER_WINDOW_SIZE";
inline constexpr SizeF kDefaultWindowSize{1440, 900};
inline constexpr SizeF kMinimumWindowSize{1180, 720};

// A decimal floating-point number as a whole text: an optional sign, digits with an optional
// decimal point, an optional exponent; nothing around it ("inf", "nan", " 12" do not read).
std::optional<float> parse_decimal(std::string_view text);

// Splits at the first lower-case "x" and reads both sides with parse_decimal.
std::optional<SizeF> parse_window_size(std::string_view text);

// The size to request: the variable's size when it reads and is a usable window size (finite,
// at least 1 and at most 32767 in each axis; the window system cannot do more), else the
// default. A size below the minimum is requested unchanged.
SizeF window_size(std::optional<std::string_view> variable);

// The origin that centres `window` on `display`; (0, 0) without a display.
PointF centred_origin(const std::optional<RectF>& display, SizeF window);

}  // namespace veilcaster
