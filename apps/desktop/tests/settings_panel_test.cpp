// What the upper sections of the settings panel show, worked out without a window.
#include <gtest/gtest.h>

#include <QColor>
#include <QStringList>
#include <QUrl>
#include <limits>

#include "veilcaster/core/language.hpp"
#include "view/settings_controls.hpp"
#include "view/settings_panel.hpp"

namespace veilcaster::view {
namespace {

// The interface language is process-wide state, so it is set to English before each test and put
// back afterwards. GoogleTest builds a new fixture object for every test, which gives each one
// default settings and a default engine status. Inside a test, the table loops reuse these
// members, so every row has to set each field the table varies.
class SettingsPanelTest : public ::testing::Test {
 protected:
  SettingsPanelTest() { core::init_language(core::Language::English); }
  // Runs even when a failed ASSERT leaves the test early, so the German set by the last test in
  // this suite cannot leak into tests that compare English texts.
  ~SettingsPanelTest() override { core::init_language(core::Language::English); }

  core::Settings settings_;
  engine::Status status_;
};

// A missing key yields an invalid QVariant and from it an empty map. A misspelled key therefore
// shows up as a failed text comparison and not as a crash, but an expectation of false or of empty
// text would hold for an absent key too.
QVariantMap sub(const QVariantMap& map, const char* key) { return map.value(key).toMap(); }

TEST_F(SettingsPanelTest, NudityCheckOffHidesItsThreeRowsAndSaysWhatStillRuns) {
  for (const bool on : {true, false}) {
    settings_.nudity_guard = on;
    const auto detection = detection_section(settings_, status_);
    EXPECT_EQ(detection["nudityRowsShown"].toBool(), on);
    EXPECT_EQ(sub(detection, "nudity")["on"].toBool(), on);
    // The description has to change together with the switch: with the check off it names what is
    // still hidden, so the user does not take the whole protection to be off.
    EXPECT_EQ(sub(detection, "nudity")["description"].toString(),
              on ? "Body parts and whole scenes" : "Off – only personal info is hidden");
  }
}

TEST_F(SettingsPanelTest, SceneCheckDescriptionFollowsTheSwitchAndTheModelState) {
  struct Case {
    bool guard;
    bool ready;
    std::optional<std::string> error;
    const char* text;
  };
  // The switch is weighed first: with the guard off, neither readiness nor an error changes the
  // text. With it on, the preparing text needs both "not ready" and "no error". The last row is
  // not ready but carries an error, so it must not go on promising that the start is under way and
  // reads like the ready row.
  const Case cases[] = {
      {false, false, std::nullopt, "Off – only body parts are found (much weaker)"},
      {false, true, "kaputt", "Off – only body parts are found (much weaker)"},
      {true, false, std::nullopt, "Preparing · first start ~1 min"},
      {true, true, std::nullopt, "Recommended · finds whole scenes"},
      {true, false, "Modell fehlt", "Recommended · finds whole scenes"},
  };
  for (const auto& row : cases) {
    settings_.scene_guard = row.guard;
    status_.scene_ready = row.ready;
    status_.scene_error = row.error;
    // The three flags are streamed because rows share their texts; the text alone would not tell
    // which combination failed.
    EXPECT_EQ(sub(detection_section(settings_, status_), "scene")["description"].toString(), row.text)
        << row.guard << row.ready << row.error.has_value();
  }
}

TEST_F(SettingsPanelTest, ModelDescriptionAndSelectedOption) {
  const std::pair<core::Model, const char*> cases[] = {{core::Model::Fast, "640 px scan · lowest load"},
                                                       {core::Model::Accurate, "1024 px scan · recommended"},
                                                       {core::Model::Max, "1280 px scan · small thumbnails"}};
  for (const auto& [model, text] : cases) {
    settings_.model = model;
    const auto look = sub(detection_section(settings_, status_), "model");
    EXPECT_EQ(look["description"].toString(), text);
    const auto options = look["options"].toList();
    // Stops the test before the loop below indexes past the end of a shorter list.
    ASSERT_EQ(options.size(), 3);
    // An option's place in the list is compared with the enumerator's number, so reordering the
    // options or the enumerators alone breaks this. For Accurate, exactly the entry at that number
    // may be selected and the other two must not be.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(options[i].toMap()["selected"].toBool(), i == static_cast<int>(model));
  }
}

TEST_F(SettingsPanelTest, StyleDecidesTheBlockItsTitleAndTheStrengthRow) {
  struct Case {
    core::Style style;
    const char* block;
    const char* swatch_title;
    bool strength;
  };
  // Blur and Pixelate need a strength but no extra block, which an empty block name expresses.
  // Color and Image each open their own block and hide the strength row. The swatches appear in
  // both blocks under different titles, because with an image the colour is the ground behind it.
  const Case cases[] = {{core::Style::Blur, "", "Color", true},
                        {core::Style::Pixelate, "", "Color", true},
                        {core::Style::Color, "color", "Color", false},
                        {core::Style::Image, "image", "Background", false}};
  for (const auto& row : cases) {
    settings_.style = row.style;
    const auto censor = censor_section(settings_, std::nullopt);
    EXPECT_EQ(censor["block"].toString(), row.block);
    // The swatch title is compared only where a block is shown; for the two styles without one,
    // the table's title is not checked.
    if (*row.block != '\0') {
      EXPECT_EQ(censor["swatchTitle"].toString(), row.swatch_title);
    }
    EXPECT_EQ(censor["strengthShown"].toBool(), row.strength);
  }
}

TEST_F(SettingsPanelTest, ImagePickerCaptionAndButtons) {
  struct Case {
    std::optional<std::filesystem::path> image;
    QString caption;
    const char* pick;
    bool remove;
  };
  // The caption is the file name alone, never the directory. A path ending in a slash has no file
  // name, so the caption is empty, yet the image still counts as set and can be removed. The byte
  // 0xff is not valid UTF-8 and becomes U+FFFD, whose UTF-8 bytes are ef bf bd, while the markup
  // characters must come through as plain text.
  const Case cases[] = {
      {std::nullopt, "No image yet – e.g. your channel logo", "Choose image…", false},
      {"/home/u/.config/Veilcaster/censor-image-17.png", "censor-image-17.png", "Change…", true},
      {"/home/u/pictures/", "", "Change…", true},  // no file name
      {"/p/\xff<b>x.png", QString::fromUtf8("\xef\xbf\xbd<b>x.png"), "Change…", true},
  };
  for (const auto& row : cases) {
    settings_.censor_image = row.image;
    const auto image = sub(censor_section(settings_, std::nullopt), "image");
    EXPECT_EQ(image["caption"].toString(), row.caption);
    EXPECT_EQ(image["pick"].toString(), row.pick);
    EXPECT_EQ(image["removeShown"].toBool(), row.remove);
    // The thumbnail's address depends on whether a path is stored, not on whether it has a usable
    // file name: the directory row has an empty caption but still a source.
    EXPECT_EQ(image["source"].toUrl().isEmpty(), !row.image.has_value());
  }
  // The thumbnail's ground is the censor colour, opaque.
  settings_.censor_color = {255, 59, 92};
  // The three-argument QColor constructor sets alpha to 255 and the comparison includes alpha, so
  // a translucent ground would fail. The image path of the last table row is still set here.
  EXPECT_EQ(sub(censor_section(settings_, std::nullopt), "image")["thumbnail"].value<QColor>(), QColor(255, 59, 92));
}

TEST_F(SettingsPanelTest, CameraCardWhileTheCameraIsWantedButNotConnected) {
  using engine::VcamState;
  using Registration = std::optional<actions::RegistrationStatus>;
  struct Case {
    bool wanted;
    VcamState state;
    Registration registration;
    bool shown;
    QColor message_colour;
  };
  const QColor green(0x1E, 0xD7, 0x60), amber(0xFF, 0xB5, 0x47);
  // The card needs both conditions: the camera is wanted and its state is not Connected. Off
  // therefore shows it just as NotInstalled does, and Connected hides it even though a
  // registration message is present. The flag beside the message picks its colour, green for true
  // and amber for false.
  const Case cases[] = {
      {true, VcamState::Off, std::nullopt, true, {}},
      {true, VcamState::NotInstalled, actions::RegistrationStatus{"Requesting…", true}, true, green},
      {true, VcamState::NotInstalled, actions::RegistrationStatus{"Failed: denied", false}, true, amber},
      {true, VcamState::Connected, actions::RegistrationStatus{"Installed", true}, false, {}},
      {false, VcamState::NotInstalled, std::nullopt, false, {}},
      {false, VcamState::Off, actions::RegistrationStatus{"Failed", false}, false, {}},
  };
  for (const auto& row : cases) {
    settings_.virtual_camera = row.wanted;
    const auto card = sub(output_section(settings_, false, row.state, row.registration), "cameraCard");
    EXPECT_EQ(card["shown"].toBool(), row.shown) << row.wanted << static_cast<int>(row.state);
    // A hidden card's message and colour are not part of the contract, which is why those rows
    // leave the colour empty.
    if (!row.shown) continue;
    // Without a registration attempt the message must be empty; the colour is then left unchecked,
    // since there is no text to paint.
    EXPECT_EQ(card["message"].toString().toStdString(), row.registration ? row.registration->text : "");
    if (row.registration) {
      EXPECT_EQ(card["messageColour"].value<QColor>(), row.message_colour);
    }
  }
}

TEST_F(SettingsPanelTest, CameraCardTellsEachSystemWhatItNeeds) {
  settings_.virtual_camera = true;
  // The setup kind is passed explicitly, so both systems' texts are checked on whichever system
  // the tests run.
  const auto windows = sub(output_section(settings_, false, engine::VcamState::NotInstalled, std::nullopt,
                                          vcam::CameraSetup::RegisterLibrary),
                           "cameraCard");
  EXPECT_EQ(windows["text"].toString(), "Set up the camera once (Windows 11). Windows asks for administrator rights.");
  EXPECT_EQ(windows["button"].toString(), "Install virtual camera");

  const auto linux_card = sub(output_section(settings_, false, engine::VcamState::NotInstalled, std::nullopt,
                                             vcam::CameraSetup::PipeWireServer),
                              "cameraCard");
  const QString text = linux_card["text"].toString();
  EXPECT_TRUE(text.contains("PipeWire")) << text.toStdString();
  // Wording meant for the other system would send the user looking for a prompt that never comes,
  // so its absence is checked as well as the PipeWire mention.
  EXPECT_FALSE(text.contains("Windows") || text.contains("administrator")) << text.toStdString();
  EXPECT_EQ(linux_card["button"].toString(), "Check for PipeWire");
}

TEST_F(SettingsPanelTest, DelayHintForAnyDelayAndTheOutputWindowButton) {
  // The hint depends only on the delay being nonzero. A single millisecond already brings it up,
  // and so does 7777, which is no whole number of seconds and therefore no slider step.
  for (const std::uint32_t ms : {0u, 1u, 7777u, 120000u}) {
    settings_.stream_delay_ms = ms;
    EXPECT_EQ(output_section(settings_, false, {}, {})["delayHint"].toString().isEmpty(), ms == 0) << ms;
  }
  // The button names the action a click would take, so the flag true gives "Close" and false gives
  // "Open".
  EXPECT_EQ(sub(output_section(settings_, true, {}, {}), "output")["button"].toString(), "Close");
  EXPECT_EQ(sub(output_section(settings_, false, {}, {}), "output")["button"].toString(), "Open");
}

TEST_F(SettingsPanelTest, PersonalInfoDetailsNamesAndInput) {
  settings_.text_guard = false;
  EXPECT_FALSE(personal_info_section(settings_, std::nullopt, {})["detailsShown"].toBool());

  settings_.text_guard = true;
  settings_.text_terms = {"anna", "<i>berta</i>"};
  // "anna" is both a typed term and a system name: the two lists are shown independently, and
  // neither removes the other's duplicates.
  auto look = personal_info_section(settings_, std::nullopt, {"DESKTOP-1", "anna"});
  EXPECT_TRUE(look["detailsShown"].toBool());
  EXPECT_EQ(sub(look, "system")["description"].toString(), "DESKTOP-1, anna");
  // Terms are user text and must reach the view unchanged; the markup characters are neither
  // stripped nor escaped at this stage.
  EXPECT_EQ(look["terms"].toStringList(), (QStringList{"anna", "<i>berta</i>"}));
  EXPECT_FALSE(look["editing"].toBool());
  EXPECT_EQ(sub(personal_info_section(settings_, std::nullopt, {}), "system")["description"].toString(), "None found");

  // Editing: the caret alone at first, then the typed text before it.
  look = personal_info_section(settings_, std::string(), {});
  // An engaged but empty optional means editing has begun with nothing typed; only nullopt means
  // no editing. Testing the string for emptiness instead would hide the input right after it was
  // opened.
  EXPECT_TRUE(look["editing"].toBool());
  EXPECT_EQ(look["inputText"].toString(), "▏");
  EXPECT_EQ(personal_info_section(settings_, std::string("Müller"), {})["inputText"].toString(), "Müller▏");
}

TEST_F(SettingsPanelTest, SliderTextsAtTheDefaultsAndPositionsAtTheEnds) {
  // Indexed by the slider's number, so the order must match SliderKind: the fourth text belongs to
  // Padding, as the id check for row 3 confirms.
  const char* defaults[] = {"30%", "80%", "0.6s", "×4.0", "Off"};
  const auto rows = slider_rows(settings_);
  ASSERT_EQ(rows.size(), 5);
  for (int kind = 0; kind < 5; ++kind) EXPECT_EQ(rows[kind].toMap()["valueText"].toString(), defaults[kind]) << kind;
  EXPECT_EQ(rows[0].toMap()["id"].toString(), "slider-Threshold");
  EXPECT_EQ(rows[3].toMap()["id"].toString(), "slider-Padding");

  // Stored values outside the slider's range draw at its ends; a broken file cannot push the
  // knob off the track.
  struct Case {
    std::function<void(core::Settings&)> set;
    SliderKind kind;
    float position;
    const char* text;
  };
  // Only the knob is clamped; the text reports the stored value. A threshold of 0.1 sits at the
  // left end but reads 10%, and an area of 6.0 sits at the right end but reads ×7.0, one more than
  // the stored number. NaN is drawn as zero in both. A delay of 91000 ms is 91 seconds, hence
  // 1:31, though the knob is already at the end.
  const Case cases[] = {
      {[](auto& s) { s.threshold = 0.1f; }, SliderKind::Threshold, 0.0f, "10%"},
      {[](auto& s) { s.threshold = 0.85f; }, SliderKind::Threshold, 1.0f, "85%"},
      {[](auto& s) { s.censor_area = 6.0f; }, SliderKind::Padding, 1.0f, "×7.0"},
      {[](auto& s) { s.hold_ms = 0; }, SliderKind::Hold, 0.0f, "0.0s"},
      {[](auto& s) { s.hold_ms = 2000; }, SliderKind::Hold, 1.0f, "2.0s"},
      {[](auto& s) { s.strength = std::numeric_limits<float>::quiet_NaN(); }, SliderKind::Strength, 0.0f, "0%"},
      {[](auto& s) { s.stream_delay_ms = 91000; }, SliderKind::Delay, 1.0f, "+1:31 min"},
      {[](auto& s) { s.stream_delay_ms = 120000; }, SliderKind::Delay, 1.0f, "+2:00 min"},
  };
  for (const auto& row : cases) {
    // Fresh settings for each row, so only the field set by that row differs from the defaults.
    core::Settings settings;
    row.set(settings);
    const auto look = slider_look(settings, row.kind);
    EXPECT_FLOAT_EQ(look.position, row.position) << row.text;
    EXPECT_EQ(look.value_text, row.text);
  }
}

TEST_F(SettingsPanelTest, SwatchesMarkOnlyAnExactPaletteColour) {
  // The first two colours are the palette's first and last entries. The third differs from the
  // last by one in blue and must mark nothing: there is no nearest match. For -1 no index can be
  // equal, so all eight swatches are expected unselected.
  const std::pair<core::Rgb, int> cases[] = {
      {{18, 18, 23}, 0}, {{10, 132, 255}, 7}, {{10, 132, 254}, -1}, {{1, 2, 3}, -1}};
  for (const auto& [colour, marked] : cases) {
    const auto looks = swatches(colour);
    ASSERT_EQ(looks.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(looks[static_cast<std::size_t>(i)].selected, i == marked) << i;
  }
  EXPECT_EQ(swatches({}).back().id, "color-7");
}

TEST_F(SettingsPanelTest, CategorySwitchesShowListedLabelsAndTogglingKeepsTheOrder) {
  // FaceMale has no switch in the panel and BellyExposed is listed twice, so the list holds both
  // something the panel must not lose and something it must not show twice.
  std::vector<core::Label> labels{core::Label::BellyExposed, core::Label::FaceMale, core::Label::BellyExposed};
  const auto looks = category_toggles(labels);
  ASSERT_EQ(looks.size(), 10u);
  EXPECT_EQ(looks.front().id, "label-FemaleBreastExposed");
  EXPECT_EQ(looks.back().id, "label-BellyExposed");
  EXPECT_TRUE(looks.back().on);  // listed twice, one switch
  EXPECT_FALSE(looks.front().on);

  // The flag is the state the switch showed at the click, so true removes the label and false adds
  // it.
  toggle_label(labels, core::Label::BellyExposed, /*shown=*/true);
  EXPECT_EQ(labels, std::vector<core::Label>{core::Label::FaceMale});  // every copy gone, the unoffered label kept
  toggle_label(labels, core::Label::AnusExposed, false);
  toggle_label(labels, core::Label::ButtocksExposed, false);
  // New labels go to the end in the order they were switched on, behind the label that was there
  // before.
  EXPECT_EQ(labels,
            (std::vector<core::Label>{core::Label::FaceMale, core::Label::AnusExposed, core::Label::ButtocksExposed}));
}

TEST_F(SettingsPanelTest, OptionGroupsTheirValuesAndRefusedValues) {
  // The second argument is the current value; the entry whose value equals it is the selected one,
  // here 4K for 3.
  EXPECT_EQ(option_group("res", 3).back().text, "4K");
  EXPECT_TRUE(option_group("res", 3).back().selected);
  EXPECT_EQ(option_group("language", 0).size(), 12u);
  EXPECT_EQ(option_group("language", 0).front().text, "System");
  EXPECT_TRUE(option_group("nothing", 0).empty());

  core::Settings settings;
  EXPECT_TRUE(apply_option(settings, "scope", 1));
  EXPECT_EQ(settings.scope, core::Scope::FullFrame);
  // Values can come from outside the list, so numbers below, just above and far above the offered
  // ones are all tried.
  for (const int bad : {-1, 2, 255}) EXPECT_FALSE(is_option("fps", bad)) << bad;
  EXPECT_FALSE(apply_option(settings, "fps", 2));
  // A refused value returns false and leaves the setting as it was, instead of storing a number
  // that no option stands for.
  EXPECT_EQ(settings.frame_rate, core::FrameRate::Fps60);
}

TEST_F(SettingsPanelTest, EveryTextFollowsTheLanguage) {
  // The sections look up their texts when they are called, so switching the language after the
  // fixture was built is enough; a text cached earlier would still be English here.
  core::init_language(core::Language::German);
  EXPECT_EQ(output_section(settings_, false, {}, {})["title"].toString(), "Ausgabe");
  EXPECT_EQ(detection_section(settings_, status_)["title"].toString(), "Erkennung");
  EXPECT_EQ(censor_section(settings_, std::nullopt)["title"].toString(), "Zensur");
  EXPECT_EQ(sub(personal_info_section(settings_, {}, {}), "system")["description"].toString(), "Keine gefunden");
  EXPECT_EQ(slider_look(settings_, SliderKind::Delay).value_text, "Aus");
}

}  // namespace
}  // namespace veilcaster::view
