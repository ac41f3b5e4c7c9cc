// The settings file's text form: the writer's exact layout and the reader's rules.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "settings/toml_text.hpp"
#include "veilcaster/core/settings_file.hpp"

namespace veilcaster::core {
namespace {

// The exact text a default Settings is written as. Key order, indentation, the blank line before
// [hotkeys] and the trailing comma in lists count too, since the writer's output is compared
// character for character. The unset optional settings, source and censor_image, have no line.
constexpr std::string_view defaults_text =
    "resolution = \"P1080\"\n"
    "frame_rate = \"Fps60\"\n"
    "protection_enabled = true\n"
    "nudity_guard = true\n"
    "model = \"Accurate\"\n"
    "threshold = 0.3\n"
    "labels = [\n"
    "    \"ButtocksExposed\",\n"
    "    \"FemaleBreastExposed\",\n"
    "    \"FemaleGenitaliaExposed\",\n"
    "    \"AnusExposed\",\n"
    "    \"MaleGenitaliaExposed\",\n"
    "]\n"
    "scan_before_show = true\n"
    "scene_guard = true\n"
    "hold_ms = 600\n"
    "censor_area = 3.0\n"
    "style = \"Blur\"\n"
    "censor_color = [\n"
    "    18,\n"
    "    18,\n"
    "    23,\n"
    "]\n"
    "scope = \"Regions\"\n"
    "strength = 0.8\n"
    "virtual_camera = true\n"
    "stream_delay_ms = 0\n"
    "show_detections = false\n"
    "show_preview = true\n"
    "text_guard = true\n"
    "text_terms = []\n"
    "text_system_names = true\n"
    "text_emails = false\n"
    "text_phones = false\n"
    "auto_update = true\n"
    "discord_presence = true\n"
    "language = \"Auto\"\n"
    "last_version = \"\"\n"
    "accepted_terms = 0\n"
    "\n"
    "[hotkeys]\n"
    "blackout = \"Alt+Shift+KeyB\"\n"
    "protection = \"Alt+Shift+KeyP\"\n"
    "dump = \"Alt+Shift+KeyD\"\n";

// Writes the settings and fails the test if the writer refuses them. The check is not fatal, so an
// empty text is returned to let the caller go on.
std::string text_of(const Settings& settings) {
  auto text = settings_to_toml(settings);
  // The error text is evaluated on failure only; error() may not be called on a result that holds
  // a value.
  EXPECT_TRUE(text.has_value()) << text.error().full();
  return text.value_or("");
}

Settings read(std::string_view text) {
  auto settings = settings_from_toml(text);
  EXPECT_TRUE(settings.has_value()) << settings.error().full();
  return settings.value_or(Settings{});
}

// The text between the end of the root section and the hotkeys table.
std::string tables_before_hotkeys(const std::string& text) {
  // Needs accepted_terms at its default 0, because that line marks the end of the root section.
  // The cut stops before the newline ahead of [hotkeys], so a file with no table in between gives
  // an empty text.
  const auto start = text.find("accepted_terms = 0\n") + std::string_view("accepted_terms = 0\n").size();
  return text.substr(start, text.find("\n[hotkeys]") - start);
}

TEST(SettingsWriter, DefaultsFileIsExact) { EXPECT_EQ(text_of(Settings{}), defaults_text); }

// A source without data is a string and goes into the root section. The others need a table, which
// has to follow the root keys, because in TOML a key after a table header belongs to that table.
TEST(SettingsWriter, SourceForms) {
  struct Case {
    SourceId source;
    std::string root_line;  // empty: no root source line
    std::string tables;
  };
  const Case cases[] = {
      {SourceId{SourceId::TestPattern{}}, "source = \"TestPattern\"\n", ""},
      {SourceId{SourceId::Display{4294967295u}}, "", "\n[source]\nDisplay = 4294967295\n"},
      {SourceId{SourceId::Camera{"index:0"}}, "", "\n[source]\nCamera = \"index:0\"\n"},
      {SourceId{SourceId::Window{77, "editor", "notes — 1.txt"}}, "",
       "\n[source.Window]\nid = 77\napp = \"editor\"\ntitle = \"notes — 1.txt\"\n"},
  };
  for (const Case& c : cases) {
    Settings settings;
    settings.source = c.source;
    const std::string text = text_of(settings);
    SCOPED_TRACE(text);
    EXPECT_EQ(text.starts_with("source = "), !c.root_line.empty());
    if (!c.root_line.empty()) {
      EXPECT_TRUE(text.starts_with(c.root_line));
    }
    EXPECT_EQ(tables_before_hotkeys(text), c.tables);
    // Reading back shows that each form is one the reader accepts, up to the largest display
    // number, 4294967295.
    EXPECT_EQ(read(text).source, c.source);
  }
}

TEST(SettingsWriter, ArraysAndImagePath) {
  Settings settings;
  settings.labels = {Label::FaceMale};
  settings.text_terms = {"a", "b"};
  settings.censor_image = "C:\\Users\\me\\cover.png";
  const std::string text = text_of(settings);
  // One element stays on the line; longer lists get a line per element with a trailing comma, as
  // text_terms shows next.
  EXPECT_NE(text.find("\nlabels = [\"FaceMale\"]\n"), std::string::npos);
  EXPECT_NE(text.find("\ntext_terms = [\n    \"a\",\n    \"b\",\n]\n"), std::string::npos);
  // Searches across the neighbouring lines to fix the image's place between censor_color and
  // scope. The path has backslashes, so it is written in single quotes, where TOML takes them
  // literally.
  EXPECT_NE(
      text.find("\ncensor_color = [\n    18,\n    18,\n    23,\n]\ncensor_image = 'C:\\Users\\me\\cover.png'\nscope"),
      std::string::npos);
  EXPECT_EQ(read(text), settings);

  settings.labels.clear();
  EXPECT_NE(text_of(settings).find("\nlabels = []\n"), std::string::npos);
}

TEST(SettingsWriter, InvalidUtf8IsRefusedNotWritten) {
  Settings settings;
  settings.censor_image = std::filesystem::path(std::string("/tmp/\xff.png"));
  ASSERT_FALSE(settings_to_toml(settings).has_value());
  EXPECT_EQ(settings_to_toml(settings).error().full(), "path contains invalid UTF-8 characters");

  // Any other text would make the file unreadable at the next start.
  Settings term;
  // \xc3 announces a second byte that does not follow. One bad entry is enough to refuse the whole
  // text.
  term.text_terms = {"ok", "\xc3"};
  EXPECT_FALSE(settings_to_toml(term).has_value());
}

// Floats are written without an exponent and with at least one decimal, so 3.0 does not turn into
// the integer 3. The digits are no more than are needed to identify the float: 1e30f is not
// exactly 10^30, yet 1 and thirty zeros are enough to read it back. Minus zero keeps its sign, NaN
// loses it.
TEST(TomlText, FloatForms) {
  const std::pair<float, std::string_view> cases[] = {
      {0.3f, "0.3"},
      {3.0f, "3.0"},
      {0.8f, "0.8"},
      {-1.0f, "-1.0"},
      {-0.0f, "-0.0"},
      {1e-7f, "0.0000001"},
      {16777216.0f, "16777216.0"},
      {1e30f, "1000000000000000000000000000000.0"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "nan"},
      {-std::numeric_limits<float>::quiet_NaN(), "nan"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(toml_text::float_text(value), text) << value;
}

// Every finite float written by the writer reads back through the TOML reader bit for bit.
TEST(TomlText, FloatsReadBackExactly) {
  std::mt19937 random(777);
  for (int i = 0; i < 20000; ++i) {
    // Random bits, not random values, reach very small and very large floats and both signs.
    // Patterns with all eight exponent bits set are infinity or NaN, about 1 in 256, and are
    // skipped.
    const float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (!std::isfinite(value)) continue;
    const std::string text = toml_text::float_text(value);
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    auto settings = settings_from_toml("threshold = " + text);
    ASSERT_TRUE(settings.has_value()) << text;
    // Compares bits, because == would also accept 0.0 for -0.0.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(settings->threshold), std::bit_cast<std::uint32_t>(value)) << text;
  }
}

// The order is double quotes, single quotes, triple double quotes, triple single quotes, then
// forms with escapes. C:\path fails the first because of its backslash and takes the second; it's
// "x" fails the second because of its apostrophe and takes the third.
TEST(TomlText, QuotingTakesTheFirstFormThatFits) {
  // TOML drops a newline directly after opening triple quotes. Texts with line breaks therefore
  // start on the next line, and a text that itself starts with a newline shows two: the first is
  // dropped, the second is kept.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain\ttab", "\"plain\ttab\""},
      {"C:\\path", "'C:\\path'"},
      {"say \"hi\"", "'say \"hi\"'"},
      {"it's \"x\"", "\"\"\"it's \"x\"\"\"\""},
      {"two\nlines", "\"\"\"\ntwo\nlines\"\"\""},
      {"\nleading", "\"\"\"\n\nleading\"\"\""},
      {"back\\slash\nand line", "'''\nback\\slash\nand line'''"},
      {"it's \\ \"\"\"", "'''it's \\ \"\"\"'''"},
      {"bell\a", "\"bell\\u0007\""},
      {"cr\r\nlf \\", "\"\"\"\ncr\\r\nlf \\\\\"\"\""},
      {"''' and \"\"\" and \\", "\"''' and \\\"\\\"\\\" and \\\\\""},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(toml_text::quoted(text), quoted) << text;
}

TEST(SettingsText, UnusualValuesRoundTrip) {
  Settings settings;
  settings.threshold = -0.25f;
  settings.labels = {Label::FaceMale, Label::FaceMale, Label::FemaleGenitaliaCovered};
  settings.hold_ms = 0;
  // The largest finite float; rounding up on the way would make it infinity.
  settings.censor_area = 3.4028235e38f;
  settings.strength = 1.17549435e-38f;  // the smallest normal float needs 38 decimal places
  settings.stream_delay_ms = 4294967295u;
  settings.style = Style::Image;
  settings.scope = Scope::FullFrame;
  settings.language = Language::ChineseTraditional;
  settings.censor_color = {0, 255, 7};
  settings.hotkeys = Hotkeys{"Mouse3", "", "Ctrl+\"Quote\""};
  settings.last_version = "0.1.14";
  settings.accepted_terms = 1;
  EXPECT_EQ(read(text_of(settings)), settings);

  // NaN is unequal even to itself, so comparing whole settings would fail; these three fields are
  // checked one by one.
  settings.threshold = std::numeric_limits<float>::quiet_NaN();
  settings.censor_area = -std::numeric_limits<float>::infinity();
  settings.strength = -0.0f;
  const Settings back = read(text_of(settings));
  EXPECT_TRUE(std::isnan(back.threshold));
  EXPECT_EQ(back.censor_area, -std::numeric_limits<float>::infinity());
  // -0.0 == 0.0 holds, so signbit has to tell that the sign survived.
  EXPECT_TRUE(back.strength == 0.0f && std::signbit(back.strength));
}

// Texts built from the pieces that make quoting hard must come back byte for byte, whichever
// form the writer picks.
TEST(SettingsText, ArbitraryTextsRoundTrip) {
  // The pieces strain the quoting rules: single and double quotes, runs of three that would close
  // a triple-quoted form, line ends, control characters, and characters of two to four bytes. The
  // last piece is a backslash followed by u0041, which must come back as those six characters and
  // not as A.
  const std::string_view pieces[] = {"a",
                                     " ",
                                     "\"",
                                     "'",
                                     "\\",
                                     "\n",
                                     "\r",
                                     "\t",
                                     std::string_view("\0", 1),
                                     "\x1f",
                                     "\x7f",
                                     "\"\"\"",
                                     "'''",
                                     "ü",
                                     "€",
                                     "\xF0\x9F\x98\x80",
                                     "\\u0041"};
  std::mt19937 random(12345);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1), length(0, 8);
  for (int round = 0; round < 500; ++round) {
    std::string text;
    for (std::size_t n = length(random); n > 0; --n) text += pieces[piece(random)];
    Settings settings;
    // The added x gives a second text with the same content but a plain ending, so a quote or
    // backslash at the very end is tried both at the closing quotes and away from them.
    settings.text_terms = {text, text + "x"};
    settings.source = SourceId{SourceId::Window{1, text, text}};
    settings.censor_image = std::filesystem::path(text);
    settings.last_version = text;
    const std::string file = text_of(settings);
    auto back = settings_from_toml(file);
    ASSERT_TRUE(back.has_value()) << back.error().full() << "\n" << file;
    ASSERT_EQ(*back, settings) << file;
  }
}

// The reader takes more than the writer produces. An enum value may be a string or a table with
// one key and empty contents, and structures may be arrays in field order. Surplus array elements
// and unknown keys are ignored; fields missing from hotkeys keep their defaults.
TEST(SettingsReader, AcceptedForms) {
  struct Case {
    std::string_view text;
    std::function<bool(const Settings&)> check;
  };
  // Threshold 1e300 is a valid TOML number but too large for a float and becomes infinity, while
  // -3.4028235e38 is the lowest finite float and stays itself.
  const Case cases[] = {
      {"style = \"Solid\"", [](const Settings& s) { return s.style == Style::Color; }},
      {"style = { Pixelate = {} }", [](const Settings& s) { return s.style == Style::Pixelate; }},
      {"model = { Max = [] }", [](const Settings& s) { return s.model == Model::Max; }},
      {"labels = [\"FaceMale\", { AnusCovered = {} }]",
       [](const Settings& s) { return s.labels == std::vector{Label::FaceMale, Label::AnusCovered}; }},
      {"censor_color = [1, 2, 3, 4]", [](const Settings& s) { return s.censor_color == Rgb{1, 2, 3}; }},
      {"threshold = 1", [](const Settings& s) { return s.threshold == 1.0f; }},
      {"threshold = 1e300", [](const Settings& s) { return std::isinf(s.threshold) && s.threshold > 0; }},
      {"threshold = -3.4028235e38", [](const Settings& s) { return s.threshold == -3.4028235e38f; }},
      {"hold_ms = 0\nnot_a_field = [1, \"x\"]", [](const Settings& s) { return s.hold_ms == 0; }},
      {"[hotkeys]\ndump = \"Mouse5\"\nextra = 3",
       [](const Settings& s) { return s.hotkeys == Hotkeys{.dump = "Mouse5"}; }},
      {"hotkeys = [\"F1\", \"F2\"]",
       [](const Settings& s) { return s.hotkeys == Hotkeys{.blackout = "F1", .protection = "F2"}; }},
      {"hotkeys = [\"F1\", \"F2\", \"F3\", 4]",
       [](const Settings& s) { return s.hotkeys == Hotkeys{"F1", "F2", "F3"}; }},
      {"[source.Window]\nid = 3\napp = \"a\"\ntitle = \"t\"\nextra = true",
       [](const Settings& s) { return s.source == SourceId{SourceId::Window{3, "a", "t"}}; }},
      {"source = { Window = [3, \"a\", \"t\", 9] }",
       [](const Settings& s) { return s.source == SourceId{SourceId::Window{3, "a", "t"}}; }},
      {"source = { TestPattern = [] }",
       [](const Settings& s) { return s.source == SourceId{SourceId::TestPattern{}}; }},
      {"source = { Camera = \"id:usb-1\" }",
       [](const Settings& s) { return s.source == SourceId{SourceId::Camera{"id:usb-1"}}; }},
      // TOML 1.1: an inline table over several lines with a trailing comma.
      {"source = {\n  Display = 2,\n}", [](const Settings& s) { return s.source == SourceId{SourceId::Display{2}}; }},
  };
  for (const Case& c : cases) {
    auto settings = settings_from_toml(c.text);
    ASSERT_TRUE(settings.has_value()) << c.text << ": " << settings.error().full();
    EXPECT_TRUE(c.check(*settings)) << c.text;
  }
}

// Reading and saving again normalises a file: the alias Solid becomes Color, and keys the reader
// does not know are lost, at the root and in the hotkeys table.
TEST(SettingsReader, SolidIsWrittenAsColorAndUnknownKeysAreDropped) {
  const Settings settings = read("style = \"Solid\"\nfuture = 1\n[hotkeys]\nextra = \"x\"\n");
  const std::string text = text_of(settings);
  EXPECT_NE(text.find("\nstyle = \"Color\"\n"), std::string::npos);
  EXPECT_EQ(text.find("Solid"), std::string::npos);
  EXPECT_EQ(text.find("future"), std::string::npos);
  EXPECT_EQ(text.find("extra"), std::string::npos);
}

// An error names the field by its path, such as source.Window.id, then what is wrong, then line
// and column counted from 1. In threshold = "0.5" the name, the spaces and the equals sign fill 12
// columns, so the value is at column 13.
TEST(SettingsReader, RejectionsNameTheProblemAndItsPlace) {
  // 4294967296 is one above the largest hold_ms. A Window array with two elements is refused,
  // although one with four is accepted: too few is an error, too many is not.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"threshold = \"0.5\"", "threshold: expected a float, found a string (line 1, column 13)"},
      {"hold_ms = -1", "hold_ms: -1 is out of range 0 to 4294967295 (line 1, column 11)"},
      {"hold_ms = 4294967296", "hold_ms"},
      {"hold_ms = 1.5", "hold_ms: expected an integer"},
      {"style = \"blur\"", "style: unknown variant \"blur\""},
      {"style = { Blur = 1 }", "style: expected a variant name"},
      {"style = { Blur = {}, Image = {} }", "style: expected a variant name"},
      {"language = \"german\"", "language"},
      {"labels = [\"FaceMale\", 3]", "labels: expected a variant name, found an integer"},
      {"labels = \"FaceMale\"", "labels: expected an array"},
      {"text_terms = [\"a\", 1]", "text_terms"},
      {"source = \"Display\"", "source: \"Display\" is not a source without data"},
      {"source = {}", "source: expected exactly one source kind"},
      {"source = { Display = 1, Camera = \"x\" }", "source: expected exactly one source kind"},
      {"source = { Screen = 1 }", "source: unknown source kind \"Screen\""},
      {"source = { TestPattern = { a = 1 } }", "source: unknown source kind"},
      {"source = 3", "source: expected a string or a table"},
      {"[source.Window]\nid = 3\napp = \"a\"", "source.Window: missing field `title`"},
      {"source = { Window = [3, \"a\"] }", "source.Window: expected id, app and title"},
      {"source = { Window = [\"3\", \"a\", \"t\"] }", "source.Window.id: expected an integer"},
      {"censor_color = [300, 0, 0]", "censor_color: 300 is out of range 0 to 255"},
      {"censor_color = [1, 2]", "censor_color: expected three colour values"},
      {"censor_image = 5", "censor_image: expected a string"},
      {"protection_enabled = 1", "protection_enabled: expected a boolean"},
      {"hotkeys = \"F1\"", "hotkeys: expected a table or an array"},
      {"[hotkeys]\nblackout = 1", "hotkeys.blackout: expected a string"},
      {"hold_ms = 1\nhold_ms = 2", "line 2"},
      {"= broken", "line 1"},
  };
  for (const auto& [text, expected] : cases) {
    auto settings = settings_from_toml(text);
    ASSERT_FALSE(settings.has_value()) << text;
    // A substring search, so that the expected text can leave out the position or the wording of a
    // syntax error.
    EXPECT_NE(settings.error().full().find(expected), std::string::npos)
        << text << " gave: " << settings.error().full();
  }
}

// What the TOML reader misbehaves on is refused before it sees it: non-ASCII outside strings and
// comments (inside them it is ordinary text), a quote where no string may start, a table header
// that starts with no key, and a closing bracket of the wrong kind.
TEST(SettingsReader, TextsTheReaderCannotTakeAreRefusedBeforeParsing) {
  // The position is that of the refused character: in a=[1="é"] the quote is the sixth character,
  // so column 6. For a date with an incomplete time it is the start of the date, column 5 in a =
  // 1979-05-27 0. Where four quotes end a triple-quoted string, the first belongs to the text and
  // the other three close it, which puts the é on the next line outside.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"xé = 1", "non-ASCII character outside a string (line 1, column 2)"},
      {"a = 1 é", "non-ASCII character outside a string (line 1, column 7)"},
      {"last_version = \"\"\"\né\\\né\"\"\"", "non-ASCII character after a backslash (line 3, column 1)"},
      {"last_version = \"\"\"a\\ \t\r\n  \n é\"\"\"", "non-ASCII character after a backslash (line 3, column 2)"},
      {"last_version = \"\"\"\\é\"\"\"", "non-ASCII character after a backslash (line 1, column 20)"},
      {"text_terms = [\"a\", é]", "(line 1, column 20)"},
      {"last_version = \"x\" # ok\n\u00a0hold_ms = 1", "(line 2, column 1)"},  // a no-break space
      {"last_version = \"\"\"a\"\"\"\"\né = 1", "(line 2, column 1)"},         // four quotes close it
      {"last_version = '''a'''''\né = 1", "(line 2, column 1)"},
      {"last_version = \"a\\\\\" é", "(line 1, column 22)"},  // an escaped backslash, then the end
      {"text_terms = [1'é']", "quote where no string may start (line 1, column 16)"},
      {"hold_ms = 1 'x'", "quote where no string may start (line 1, column 13)"},
      // After a bare value nothing starts a string: not '=', '.', '[' or '{', at any depth.
      {"c=2='é'", "quote where no string may start (line 1, column 5)"},
      {"a=1.'é'", "quote where no string may start (line 1, column 5)"},
      {"a=1{'é'", "quote where no string may start (line 1, column 5)"},
      {"a=1['é'", "quote where no string may start (line 1, column 5)"},
      {"a=2=\"é\"", "quote where no string may start (line 1, column 5)"},
      {"a=[1=\"é\"]", "quote where no string may start (line 1, column 6)"},
      {"a={b=1='é'}", "quote where no string may start (line 1, column 8)"},
      {"a=1979-05-27='é'", "quote where no string may start (line 1, column 14)"},
      {"a = 1, 'é'", "quote where no string may start (line 1, column 8)"},
      {"a = { b = 1 } 'é'", "quote where no string may start (line 1, column 15)"},
      {"[hotkeys] 'é'", "quote where no string may start (line 1, column 11)"},
      {"a = 1979-05-27 0\n", "incomplete time after a date (line 1, column 5)"},
      {"a = [1979-05-3a 0]", "incomplete time after a date (line 1, column 6)"},
      {"a = { b = 1_979-05-27 0 }", "incomplete time after a date (line 1, column 11)"},
      {"[=]", "invalid table header (line 1, column 2)"},
      {"text_terms = [\"a\", }]", "mismatched bracket (line 1, column 20)"},
      {"a = { b = [1] ]", "mismatched bracket (line 1, column 15)"},
      {"hold_ms = 1\n  [[ *a]]", "invalid table header (line 2, column 6)"},
      {"hold_ms = 1\n[\n", "invalid table header (line 2, column 2)"},
  };
  for (const auto& [text, expected] : refused) {
    auto settings = settings_from_toml(text);
    ASSERT_FALSE(settings.has_value()) << text;
    EXPECT_NE(settings.error().full().find(expected), std::string::npos)
        << text << " gave: " << settings.error().full();
  }
  // The counterparts of the refused texts: similar characters where TOML allows them. A full time
  // after a date passes, as in 1979-05-27 07:32:00, and so does a line starting with a bracket
  // inside an open array, which is no table header. The byte order mark at the start of a UTF-8
  // text does not count as a character outside a string.
  const std::pair<std::string_view, std::string_view> accepted[] = {
      {"last_version = \"é\"", "é"},
      {"last_version = 'é' # é", "é"},
      {"# é\nlast_version = \"\\\"é\"", "\"é"},
      {"last_version = \"\"\"\né\\\\\né\"\"\"", "é\\\né"},  // an escaped backslash ends no line
      {"last_version = '''\"é'''", "\"é"},
      {"\xEF\xBB\xBFlast_version = \"é\"", "é"},
      {"x = [\n[1], [2]]\nlast_version = \"[=]\"", "[=]"},  // a line that starts inside an array
      {"last_version=\"é\"# é\na.'é' = 1#é\nx = [ 'é' ,\"é\" ]#é\n[hotkeys]\n\"é\" = \"F1\"", "é"},
      // Keys and values in inline tables, dotted keys, arrays over lines and quoted header keys.
      {"x = { 'é' = \"é\", b.'c' = ['é', { \"d\" = 'é' }] }\nlast_version = 'é'", "é"},
      {"\"a\".'b'.c = [\n  'é',\n  # é\n  [\"é\"],\n]\nlast_version = \"é\"", "é"},
      {"last_version = \"é\"\n[ 'é' . \"x\" ]\n'y' = 1979-05-27 07:32:00", "é"},
      {"last_version = \"é\"\na = [1979-05-27 07:32:00, 1979-05-27, 1979-05-27 00:32:00]", "é"},
  };
  // version is what last_version must hold, which also shows that the text reached the setting
  // unchanged apart from its quotes and escapes.
  for (const auto& [text, version] : accepted) {
    auto settings = settings_from_toml(text);
    ASSERT_TRUE(settings.has_value()) << text << ": " << settings.error().full();
    EXPECT_EQ(settings->last_version, version) << text;
  }
  EXPECT_TRUE(settings_from_toml("[hotkeys]\n\"é\" = \"F1\"").has_value());  // a quoted key
}

}  // namespace
}  // namespace veilcaster::core
