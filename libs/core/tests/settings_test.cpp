/*
 * Checks the Settings value type and the names of its enum values, without touching a file. The
 * tests pin the defaults, independent copies, equality of SourceId, and the text of variant names
 * in both directions. Assigning and copying do no range checking: odd values stay as they were
 * set, so code that reads a field can meet them.
 */
#include <gtest/gtest.h>

#include <thread>

#include "veilcaster/core/settings.hpp"
#include "veilcaster/core/settings_names.hpp"

namespace veilcaster::core {
namespace {

TEST(Settings, DefaultsAreTheDocumentedOnes) {
  const Settings settings;
  EXPECT_EQ(settings.labels,
            (std::vector<Label>{Label::ButtocksExposed, Label::FemaleBreastExposed, Label::FemaleGenitaliaExposed,
                                Label::AnusExposed, Label::MaleGenitaliaExposed}));
  EXPECT_EQ(settings.censor_color, (Rgb{18, 18, 23}));
  // Exact comparison of floats: the default must be the very value of the literal 0.3f, not one
  // near it.
  EXPECT_EQ(settings.threshold, 0.3f);
  EXPECT_EQ(settings.hold_ms, 600u);
  EXPECT_EQ(settings.censor_area, 3.0f);
  EXPECT_EQ(settings.strength, 0.8f);
  EXPECT_EQ(settings.stream_delay_ms, 0u);
  EXPECT_EQ(settings.accepted_terms, 0u);
  EXPECT_FALSE(settings.source.has_value());
  EXPECT_FALSE(settings.censor_image.has_value());
  EXPECT_TRUE(settings.text_terms.empty());
  EXPECT_TRUE(settings.last_version.empty());
  EXPECT_EQ(settings.hotkeys.blackout, "Alt+Shift+KeyB");
  EXPECT_EQ(settings.hotkeys.protection, "Alt+Shift+KeyP");
  EXPECT_EQ(settings.hotkeys.dump, "Alt+Shift+KeyD");
  EXPECT_EQ(settings.resolution, Resolution::P1080);
  EXPECT_EQ(settings.frame_rate, FrameRate::Fps60);
  EXPECT_EQ(settings.model, Model::Accurate);
  EXPECT_EQ(settings.style, Style::Blur);
  EXPECT_EQ(settings.scope, Scope::Regions);
  EXPECT_EQ(settings.language, Language::Auto);
  EXPECT_TRUE(settings.protection_enabled && settings.nudity_guard && settings.scan_before_show &&
              settings.scene_guard && settings.virtual_camera && settings.show_preview && settings.text_guard &&
              settings.text_system_names && settings.auto_update && settings.discord_presence);
  EXPECT_FALSE(settings.show_detections || settings.text_emails || settings.text_phones);
}

// Changes made to the copy on another thread must not reach the original, so strings, the source
// and the path may not be shared between the two.
TEST(Settings, CopyIsIndependentAcrossThreads) {
  Settings original;
  original.text_terms = {"alice", "bob"};
  original.source = SourceId{SourceId::Window{7, "editor", "notes.txt"}};
  original.censor_image = "/tmp/cover.png";

  Settings copy = original;
  ASSERT_EQ(copy, original);
  std::thread([&copy] {
    copy.text_terms[0] = "carol";
    // get_if gives a pointer into the copy's own variant, so this edits the title in place.
    copy.source->get_if<SourceId::Window>()->title = "other";
    copy.censor_image->replace_filename("x.png");
  }).join();

  // The join above finishes the edits before the original is read, so the two threads do not
  // overlap.
  EXPECT_EQ(original.text_terms[0], "alice");
  EXPECT_EQ(original.source->get_if<SourceId::Window>()->title, "notes.txt");
  EXPECT_EQ(*original.censor_image, "/tmp/cover.png");
  EXPECT_NE(copy, original);
}

TEST(Settings, ValuesOutsideTheControlsAreKept) {
  Settings settings;
  settings.threshold = -1.0f;
  // The duplicate is kept: labels is a list, not a set, and neither assignment nor copying tidies
  // it.
  settings.labels = {Label::FaceMale, Label::FaceMale};
  settings.hold_ms = 0;
  const Settings copy = settings;
  EXPECT_EQ(copy.threshold, -1.0f);
  EXPECT_EQ(copy.labels, (std::vector<Label>{Label::FaceMale, Label::FaceMale}));
  EXPECT_EQ(copy.hold_ms, 0u);
}

// Window compares id, app and title; the unequal pairs below differ from {1, a, t} in the title
// and in the id.
TEST(SourceId, EqualWhenAlternativeAndEveryFieldMatch) {
  using W = SourceId::Window;
  EXPECT_EQ(SourceId{SourceId::TestPattern{}}, SourceId{SourceId::TestPattern{}});
  EXPECT_EQ((SourceId{W{1, "a", "t"}}), (SourceId{W{1, "a", "t"}}));
  EXPECT_NE((SourceId{W{1, "a", "t"}}), (SourceId{W{1, "a", "u"}}));
  EXPECT_NE((SourceId{W{1, "a", "t"}}), (SourceId{W{2, "a", "t"}}));
  EXPECT_NE(SourceId{SourceId::Display{0}}, SourceId{SourceId::TestPattern{}});
  EXPECT_NE(SourceId{SourceId::Display{1}}, SourceId{SourceId::Display{2}});
  EXPECT_NE(SourceId{SourceId::Camera{"index:0"}}, SourceId{SourceId::Camera{"index:1"}});
  // Pins Camera as the third alternative of the variant, counted from 0, so moving it to another
  // position fails here.
  EXPECT_EQ(SourceId{SourceId::Camera{"id:x"}}.value.index(), 2u);
}

TEST(SettingsNames, SpellingsAreExactAndCaseSensitive) {
  EXPECT_EQ(variant_name(Label::FemaleGenitaliaCovered), "FemaleGenitaliaCovered");
  EXPECT_EQ(variant_name(Label::MaleGenitaliaExposed), "MaleGenitaliaExposed");
  EXPECT_EQ(variant_name(Label::ButtocksCovered), "ButtocksCovered");
  EXPECT_EQ(variant_name(Language::PortugueseBr), "PortugueseBr");
  EXPECT_EQ(variant_name(Language::ChineseTraditional), "ChineseTraditional");
  EXPECT_EQ(variant_name(Scope::FullFrame), "FullFrame");
  // A number without an enum value gives an empty name instead of a failure.
  EXPECT_EQ(variant_name(static_cast<Style>(9)), "");
  EXPECT_EQ(parse_variant<Style>("Color"), Style::Color);
  EXPECT_EQ(parse_variant<Style>("blur"), std::nullopt);
  EXPECT_EQ(parse_variant<Resolution>("P2160"), Resolution::P2160);
  // Every name must parse back to its own value, so two labels with the same name would fail here
  // as well.
  for (Label label : all_variants<Label>()) EXPECT_EQ(parse_variant<Label>(variant_name(label)), label);
  for (Language language : all_variants<Language>()) {
    EXPECT_EQ(parse_variant<Language>(variant_name(language)), language);
  }
}

}  // namespace
}  // namespace veilcaster::core
