// The hotkey texts: what parses to which combination, and what recording writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "hotkeys/accelerator.hpp"
#include "hotkeys/recording.hpp"

namespace veilcaster::hotkeys {
namespace {

// Pins down the text form of hotkeys from both ends: parse_hotkey() reads a text into modifiers
// and a key, and record_key() turns a key press into such a text. The recording tables pass each
// expected binding back through the parser, so the two sides cannot drift apart for those rows.
// The TermTyping tests cover type_into_term(), which edits a string from key presses and fetches
// the clipboard through a callback.
TEST(HotkeyText, ParsesModifiersAndPhysicalKeys) {
  struct Case {
    std::string text;
    std::uint8_t modifiers;
    Key key;
  };
  // Letters count from 0, so KeyB is 1 and KeyZ is 25; digits and function keys carry their own
  // number, and named keys carry 0. Case does not matter, option means Alt, and cmd, command and
  // meta all mean Super. Meta+COMMAND therefore sets the same bit twice and is accepted. A key
  // without modifiers parses as well.
  const Case cases[] = {
      {"Alt+Shift+KeyB", kAlt | kShift, {KeyKind::Letter, 1}},
      {"Alt+Shift+KeyP", kAlt | kShift, {KeyKind::Letter, 15}},
      {"Alt+Shift+KeyD", kAlt | kShift, {KeyKind::Letter, 3}},
      {"Control+Alt+Shift+Super+KeyA", kControl | kAlt | kShift | kSuper, {KeyKind::Letter, 0}},
      {"ctrl+option+cmd+keyz", kControl | kAlt | kSuper, {KeyKind::Letter, 25}},
      {"Meta+COMMAND+Digit0", kSuper, {KeyKind::Digit, 0}},
      {"Control+Digit7", kControl, {KeyKind::Digit, 7}},
      {"Alt+F1", kAlt, {KeyKind::Function, 1}},
      {"Alt+F24", kAlt, {KeyKind::Function, 24}},
      {"F5", 0, {KeyKind::Function, 5}},
      {"Control+End", kControl, {KeyKind::End, 0}},
      {"Control+Home", kControl, {KeyKind::Home, 0}},
      {"Control+Space", kControl, {KeyKind::Space, 0}},
      {"Alt+PageUp", kAlt, {KeyKind::PageUp, 0}},
      {"Alt+pagedown", kAlt, {KeyKind::PageDown, 0}},
  };
  for (const auto& c : cases) {
    const auto hotkey = parse_hotkey(c.text);
    // Has to stop the test on failure, because the next lines dereference the result.
    ASSERT_TRUE(hotkey) << c.text << ": " << hotkey.error().full();
    EXPECT_EQ(hotkey->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(hotkey->key, c.key) << c.text;
  }
}

TEST(HotkeyText, RefusesWhatNoKeyCanBeFoundFor) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The last part is looked up as the key and the parts before it as modifiers, which decides the
  // message: in "Alt+Shift" Shift is an unknown key, in "KeyA+KeyB" KeyA is an unknown modifier.
  // Function keys run from 1 to 24, and the message quotes the part as it was typed.
  const Case cases[] = {
      {"", "leere Tastenkombination"},
      {"Alt+", "leerer Teil in der Tastenkombination"},
      {"Alt++KeyB", "leerer Teil in der Tastenkombination"},
      {"+KeyB", "leerer Teil in der Tastenkombination"},
      {"Alt+Shift", "unbekannte Taste Shift"},
      {"mouse3", "unbekannte Taste mouse3"},
      {"Alt+F0", "unbekannte Taste F0"},
      {"Alt+F25", "unbekannte Taste F25"},
      {"Alt+F255", "unbekannte Taste F255"},
      {"Alt+F", "unbekannte Taste F"},
      {"Alt+Key", "unbekannte Taste Key"},
      {"Alt+KeyAB", "unbekannte Taste KeyAB"},
      {"Alt+Digit10", "unbekannte Taste Digit10"},
      {"Alt+ArrowUp", "unbekannte Taste ArrowUp"},
      {"Hyper+KeyB", "unbekannte Zusatztaste Hyper"},
      {"KeyA+KeyB", "unbekannte Zusatztaste KeyA"},
  };
  for (const auto& c : cases) {
    const auto hotkey = parse_hotkey(c.text);
    // Reading error() below needs a failed result, so a text that parses ends the test here.
    ASSERT_FALSE(hotkey) << c.text;
    EXPECT_EQ(hotkey.error().full(), c.error) << c.text;
  }
}

TEST(HotkeyText, OneIdentifierPerCombinationWhateverTheSpelling) {
  EXPECT_EQ(parse_hotkey("Alt+Shift+KeyB")->id(), parse_hotkey("shift+ALT+keyb")->id());
  EXPECT_NE(parse_hotkey("Alt+Shift+KeyB")->id(), parse_hotkey("Alt+KeyB")->id());
  // KeyB, Digit1 and F1 all carry the number 1, so the identifier must include the kind of key, or
  // these combinations would collide.
  EXPECT_NE(parse_hotkey("Alt+KeyB")->id(), parse_hotkey("Alt+Digit1")->id());
  EXPECT_NE(parse_hotkey("Alt+F1")->id(), parse_hotkey("Alt+Digit1")->id());
}

// Leaves base_key empty, so a row built with it alone tests the key's name; the shifted-symbol
// test fills base_key in afterwards.
KeyDown key(std::string name, bool control, bool alt, bool shift, bool platform) {
  return {std::move(name), "", control, alt, shift, platform};
}

TEST(HotkeyRecording, TurnsHeldModifiersAndAKeyIntoABinding) {
  using Kind = RecordingStep::Kind;
  struct Case {
    KeyDown key;
    RecordingStep step;
  };
  // Control, Alt or the platform key must be held, and the modifiers are written in the fixed
  // order Control, Alt, Shift, Super. Function key numbers are normalised, so "f+5" becomes F5 and
  // "f007" becomes F7. Escape is decided before the modifiers are looked at, a keypad key only
  // after them.
  const Case cases[] = {
      {key("f12", false, true, false, false), {Kind::Bind, "Alt+F12"}},
      {key("f12", false, false, true, false), {Kind::Ignore, ""}},  // Shift alone is not enough
      {key("a", true, true, true, true), {Kind::Bind, "Control+Alt+Shift+Super+KeyA"}},
      {key("H", true, false, true, false), {Kind::Bind, "Control+Shift+KeyH"}},
      {key("7", false, false, false, true), {Kind::Bind, "Super+Digit7"}},
      {key("f+5", true, false, false, false), {Kind::Bind, "Control+F5"}},
      {key("f007", true, false, false, false), {Kind::Bind, "Control+F7"}},
      {key("pageup", false, true, false, false), {Kind::Bind, "Alt+PageUp"}},
      {key("pagedown", false, true, false, false), {Kind::Bind, "Alt+PageDown"}},
      {key("space", true, false, false, false), {Kind::Bind, "Control+Space"}},
      {key("home", true, false, false, false), {Kind::Bind, "Control+Home"}},
      {key("end", true, false, false, false), {Kind::Bind, "Control+End"}},
      // Keys a binding cannot name, and function keys no keyboard has.
      {key("f0", false, true, false, false), {Kind::Ignore, ""}},
      {key("f25", false, true, false, false), {Kind::Ignore, ""}},
      {key("f256", false, true, false, false), {Kind::Ignore, ""}},
      {key("left", false, true, false, false), {Kind::Ignore, ""}},
      {key("delete", false, true, false, false), {Kind::Ignore, ""}},
      {key("enter", false, true, false, false), {Kind::Ignore, ""}},
      // Keypad keys are other keys than the digits and End of the main block: refused, and the
      // user is told why; without a modifier they are ignored like every other key.
      {key("numpad7", false, true, false, false), {Kind::Keypad, ""}},
      {key("numpadend", true, false, false, false), {Kind::Keypad, ""}},
      {key("numpad7", false, false, false, false), {Kind::Ignore, ""}},
      {key("alt", false, true, false, false), {Kind::Ignore, ""}},
      {key("", true, false, false, false), {Kind::Ignore, ""}},
      // Escape always cancels and is never recorded.
      {key("escape", false, false, false, false), {Kind::Cancel, ""}},
      {key("escape", true, true, false, false), {Kind::Cancel, ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(record_key(c.key), c.step) << c.key.key;
    // A recorded text is only useful if the parser accepts it, so each expected binding makes the
    // round trip.
    if (c.step.kind == Kind::Bind) {
      EXPECT_TRUE(parse_hotkey(c.step.binding)) << c.step.binding;
    }
  }
}

// Shift+1 types "!" (a key name no binding has); the key's own digit is what gets recorded.
TEST(HotkeyRecording, AShiftedSymbolIsRecordedAsTheKeyUnderIt) {
  using Kind = RecordingStep::Kind;
  struct Case {
    std::string name;
    std::string base;
    bool shift;
    RecordingStep step;
  };
  // The base key counts only when the name is empty: "b" over "x" records KeyB. A keypad name is
  // refused even though its base is a plain digit.
  const Case cases[] = {
      {"", "1", true, {Kind::Bind, "Alt+Shift+Digit1"}},       // "!" on a US or German keyboard
      {"", "7", false, {Kind::Bind, "Alt+Digit7"}},            // "è" on a French one: its digit is shifted
      {"b", "x", true, {Kind::Bind, "Alt+Shift+KeyB"}},        // a name of its own wins
      {"", "", true, {Kind::Ignore, ""}},                      // nothing known under it
      {"numpad1", "1", false, {Kind::Keypad, ""}},             // never a digit of the main block
  };
  for (const auto& c : cases) {
    // Alt is held in every row, so no row is ignored for lack of a modifier.
    KeyDown down = key(c.name, false, true, c.shift, false);
    down.base_key = c.base;
    const auto step = record_key(down);
    EXPECT_EQ(step, c.step) << c.name << " over " << c.base;
    if (c.step.kind == Kind::Bind) {
      EXPECT_TRUE(parse_hotkey(c.step.binding)) << c.step.binding;
    }
  }
}

TEST(HotkeyRecording, KeyPartsOfTheFunctionKeyRule) {
  EXPECT_EQ(recorded_key_part("F12"), "F12");
  EXPECT_EQ(recorded_key_part("f0"), "F0");  // written, then refused by the parser
  // The digits are read as a number, so leading zeros vanish and 000 is written as 0.
  EXPECT_EQ(recorded_key_part("f000"), "F0");
  EXPECT_EQ(recorded_key_part("f255"), "F255");
  // The number may go up to 255. One more yields no key part at all; wrapping round to 0 would
  // have produced F0.
  EXPECT_EQ(recorded_key_part("f256"), std::nullopt);
  EXPECT_EQ(recorded_key_part("f"), "KeyF");  // the letter
  EXPECT_EQ(recorded_key_part("f+"), std::nullopt);
  // A leading plus is tolerated, as "f+5" shows above, but a minus is not.
  EXPECT_EQ(recorded_key_part("f-1"), std::nullopt);
  EXPECT_EQ(recorded_key_part("forward"), std::nullopt);
}

// Keeps the typed text and the clipboard between presses, so a test can play a sequence of keys
// against one growing string.
class TermTyping : public ::testing::Test {
 protected:
  // Alt and Shift are never held here. The clipboard is passed as a callback, so a press sees
  // whatever clipboard_ holds at that moment.
  TermKey press(std::string name, std::string text, bool control = false, bool platform = false) {
    return type_into_term(input_, {std::move(name), std::move(text), control, false, false, platform},
                          [this] { return clipboard_; });
  }
  std::string input_;
  // Empty optional: the clipboard has no text to offer, which differs from holding an empty
  // string.
  std::optional<std::string> clipboard_;
};

TEST_F(TermTyping, TypesUpToEightyCharactersButPastesWhateverItsLength) {
  // 79 two-byte characters: one more fits, the next is dropped.
  for (int i = 0; i < 79; ++i) input_ += "ä";
  // The limit counts characters, not bytes: 79 times "ä" is already 158 bytes, and "é" still fits
  // as the 80th character.
  EXPECT_EQ(press("a", "é"), TermKey::Edited);
  EXPECT_TRUE(input_.ends_with("é"));
  press("b", "b");
  EXPECT_FALSE(input_.ends_with("b"));
  clipboard_ = "xyz";
  // Control+V arrives with the control character 0x16 as its text, which must not be typed. The
  // paste ignores the limit and brings the string to 83 characters.
  press("v", "\x16", /*control=*/true);
  EXPECT_TRUE(input_.ends_with("éxyz"));
}

TEST_F(TermTyping, PasteTakesTheFirstLineOnly) {
  // The cut comes before the carriage return, so no stray \r stays behind "abc".
  clipboard_ = "abc\r\ndef";
  press("v", "", false, /*platform=*/true);
  EXPECT_EQ(input_, "abc");
  // The first line is empty here, so nothing is added; the paste does not move on to the next
  // line.
  clipboard_ = "\nsecond";
  press("v", "", true);
  EXPECT_EQ(input_, "abc");
  clipboard_ = std::nullopt;
  // A paste without clipboard text still reports Edited, though the string stays as it was.
  EXPECT_EQ(press("v", "", true), TermKey::Edited);
  EXPECT_EQ(input_, "abc");
}

TEST_F(TermTyping, ControlCharactersAndShortcutsTypeNothing) {
  press("a", "a", /*control=*/true);
  press("b", "b", false, /*platform=*/true);
  press("tab", "\t");
  press("x", "\x7f");
  // In UTF-8 this control character takes two bytes, both above 0x7f, so a test for single bytes
  // below 0x20 would let it through. U+00A0 further down starts with the same byte and must be
  // typed, so the whole character has to be decoded.
  press("y", "\xc2\x85");  // U+0085, a C1 control
  press("", "");
  EXPECT_EQ(input_, "");
  press("v", "v");  // without Control, v is a letter
  press("z", "\xc2\xa0");  // U+00A0 is not a control character
  EXPECT_EQ(input_, "v\xc2\xa0");
}

TEST_F(TermTyping, BackspaceRemovesOneWholeCharacter) {
  // The euro sign is three bytes long; removing only the last one would leave a broken sequence
  // behind "a".
  input_ = "a€";
  press("backspace", "\b");
  EXPECT_EQ(input_, "a");
  press("backspace", "\b");
  // The string is already empty at this point, and a further backspace must leave it so.
  press("backspace", "\b");
  EXPECT_EQ(input_, "");
  // Enter and Escape are reported through the return value, so the caller decides what happens to
  // the text.
  EXPECT_EQ(press("enter", "\r"), TermKey::Submit);
  EXPECT_EQ(press("escape", "\x1b"), TermKey::Discard);
}

}  // namespace
}  // namespace veilcaster::hotkeys
