// Finding the key that types a letter or digit in a keyboard layout, and what a key types.
#include <gtest/gtest.h>

#include <optional>

#include "hotkeys/keyboard_map.hpp"

namespace veilcaster::hotkeys {
namespace {

// A map of keycodes 8 to 255 with two symbols each, empty but for the keys a test sets.
class Layout {
 public:
  Layout() {
    map_.symbols.assign(248 * 2, 0);
    map_.symbols_per_key = 2;
  }
  Layout& key(std::uint8_t keycode, std::uint32_t plain, std::uint32_t shifted) {
    map_.symbols[(keycode - 8) * 2] = plain;
    map_.symbols[(keycode - 8) * 2 + 1] = shifted;
    return *this;
  }
  const KeyboardMap& map() const { return map_; }

 private:
  KeyboardMap map_;
};

constexpr std::uint32_t kExclam = '!', kAmpersand = '&', kEgrave = 0xe8, kKp1 = 0xffb1, kKpEnd = 0xff9c;
constexpr Key letter(char c) { return {KeyKind::Letter, static_cast<std::uint8_t>(c - 'a')}; }
constexpr Key digit(int d) { return {KeyKind::Digit, static_cast<std::uint8_t>(d)}; }

// Parts of the US, German, Dvorak and French layouts, with the keycodes X gives those keys.
const Layout us = Layout()
                      .key(29, 'y', 'Y')
                      .key(52, 'z', 'Z')
                      .key(56, 'b', 'B')
                      .key(57, 'n', 'N')
                      .key(10, '1', kExclam)
                      .key(87, kKpEnd, kKp1);
const Layout german = Layout().key(29, 'z', 'Z').key(52, 'y', 'Y').key(56, 'b', 'B').key(10, '1', kExclam);
const Layout dvorak = Layout().key(56, 'x', 'X').key(57, 'b', 'B').key(53, 'q', 'Q');
const Layout french = Layout().key(10, kAmpersand, '1').key(16, kEgrave, '7');
// Named, not built in the table: key() returns a reference, which would outlive its temporary.
const Layout keypad = Layout().key(87, kKpEnd, kKp1);

TEST(KeyboardMap, FindsTheKeyThatTypesALetterOrDigitInTheLayout) {
  struct Case {
    const char* name;
    const Layout& layout;
    Key key;
    std::optional<std::uint8_t> keycode;
  };
  const Case cases[] = {
      {"us z", us, letter('z'), 52},
      {"german z sits where US has y", german, letter('z'), 29},
      {"german y", german, letter('y'), 52},
      {"dvorak b sits where US has n", dvorak, letter('b'), 57},
      {"dvorak x sits where US has b", dvorak, letter('x'), 56},
      {"us digit plain", us, digit(1), 10},
      {"french digit with shift", french, digit(7), 16},
      {"the keypad's 1 is no digit key", keypad, digit(1), std::nullopt},
      {"a letter no key types", dvorak, letter('z'), std::nullopt},
      {"function keys are not looked up", us, Key{KeyKind::Function, 5}, std::nullopt},
      {"an empty map", Layout(), letter('a'), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(keycode_typing(c.layout.map(), c.key), c.keycode) << c.name;
}

TEST(KeyboardMap, TellsWhatAKeyTypes) {
  struct Case {
    const char* name;
    const Layout& layout;
    std::uint8_t keycode;
    std::optional<Key> key;
  };
  const Case cases[] = {
      {"us 1 (Shift gives !)", us, 10, digit(1)},
      {"german z", german, 29, letter('z')},
      {"dvorak key of US b", dvorak, 56, letter('x')},
      {"french & key: its shifted digit", french, 10, digit(1)},
      {"keypad", us, 87, std::nullopt},
      {"below the first keycode", us, 3, std::nullopt},
      {"a key without symbols", us, 200, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(letter_or_digit_at(c.layout.map(), c.keycode), c.key) << c.name;
}

TEST(KeyboardMap, AShortSymbolListIsNotReadPastItsEnd) {
  KeyboardMap map{.first_keycode = 8, .symbols_per_key = 3, .symbols = {'a', 'A', 0, 'b'}};
  EXPECT_EQ(keycode_typing(map, letter('a')), 8);
  EXPECT_EQ(keycode_typing(map, letter('b')), std::nullopt);  // the second key is incomplete
  EXPECT_EQ(letter_or_digit_at(map, 9), std::nullopt);
}

}  // namespace
}  // namespace veilcaster::hotkeys
