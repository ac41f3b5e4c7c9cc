// The stream-delay value, hotkey display texts and whole numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "veilcaster/core/language.hpp"
#include "view/control_texts.hpp"

namespace veilcaster::view {
namespace {

// Input is in milliseconds and the cases sit on the borders. 999 still reads as off, 59999 is cut
// to 59 s instead of rounding up to a minute, and 90500 drops its half second to give 1:30.
TEST(ControlTexts, DelayValueInSecondsThenMinutes) {
  core::init_language(core::Language::English);
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "Off"},           {999, "Off"},         {1000, "+1 s"},       {59999, "+59 s"},
      {60000, "+1:00 min"}, {90500, "+1:30 min"}, {120000, "+2:00 min"}};
  for (const auto& [ms, text] : cases) EXPECT_EQ(delay_value_text(ms), text) << ms;
}

TEST(ControlTexts, HotkeyDisplayText) {
  core::init_language(core::Language::English);
  // Modifier names match in any case, as option and COMMAND show, but key and mouse names need
  // their exact case: keyb and mouse3 come back unchanged. A bare Key or Digit prefix leaves
  // nothing to show.
  const std::pair<const char*, const char*> cases[] = {
      {"Alt+Shift+KeyB", "Alt+Shift+B"},
      {"Control+Digit1", "Ctrl+1"},
      {"Super+KeyP", "Win+P"},
      {"option+COMMAND+F5", "Alt+Win+F5"},
      {"Mouse3", "Middle click"},
      {"Mouse4", "Mouse 4"},
      {"mouse3", "mouse3"},
      {"", ""},
      {"Alt+", "Alt+"},
      {"Key", ""},
      {"Digit", ""},
      {"keyb", "keyb"},
  };
  for (const auto& [binding, shown] : cases) EXPECT_EQ(hotkey_display_text(binding), shown) << binding;
  core::init_language(core::Language::German);
  EXPECT_EQ(hotkey_display_text("Mouse3"), "Mittelklick");
  // The language outlives the test, so it goes back to English here.
  core::init_language(core::Language::English);
}

TEST(ControlTexts, WholeNumbersRoundToTheNearest) {
  EXPECT_EQ(whole_number_text(23.4f), "23");
  EXPECT_EQ(whole_number_text(0.5f), "1");  // not to even
  EXPECT_EQ(whole_number_text(2.5f), "3");
  EXPECT_EQ(whole_number_text(0.0f), "0");
  // NaN has no nearest whole number, so its text is fixed as 0.
  EXPECT_EQ(whole_number_text(NAN), "0");
}

}  // namespace
}  // namespace veilcaster::view
