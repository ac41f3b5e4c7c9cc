/*
 * Checks the banner lists built from engine errors and from trouble with the settings file: which
 * texts appear, in what order and in which colours. The tests fill plain status and settings
 * values, call the builder and compare the texts as one list. Texts follow the language last set
 * through init_language, which outlives a single test, so the fixture puts English back
 * afterwards.
 */
#include <gtest/gtest.h>

#include "veilcaster/core/language.hpp"
#include "view/status_banners.hpp"

namespace veilcaster::view {
namespace {

// Keeps the order and the count, so a single comparison catches a missing, extra or misplaced
// banner as well as wrong wording.
std::vector<std::string> texts(const std::vector<StatusBanner>& banners) {
  std::vector<std::string> out;
  for (const auto& banner : banners) out.push_back(banner.text);
  return out;
}

class StatusBanners : public ::testing::Test {
 protected:
  // Runs even when an expectation has failed, so the German half of a test cannot leak into the
  // next one.
  void TearDown() override { core::init_language(core::Language::English); }
};

TEST_F(StatusBanners, EveryErrorInItsPlace) {
  engine::Status status;
  status.detector_error = "Modell fehlt";
  status.scene_error = "Szene kaputt";
  status.text_error = "Text kaputt";
  status.capture_error = "Aufnahme weg";
  core::Settings settings;
  settings.scene_guard = true;
  settings.text_guard = true;
  const auto all = status_banners(status, settings);
  EXPECT_EQ(texts(all), (std::vector<std::string>{"Modell fehlt", "Scene check unavailable: Szene kaputt",
                                                  "Text check unavailable: Text kaputt", "Aufnahme weg"}));
  const StatusBanner amber{"", Colour{0xFFB547}, Colour{0xFFB547, 36.0f / 255.0f}};
  EXPECT_EQ(all[0].text_colour, Colour{0xFF4D5E});
  EXPECT_EQ(all[0].background, (Colour{0xFF4D5E, 41.0f / 255.0f}));
  // Starts at 1 because the detector's banner, at 0, is red; the three after it share amber.
  for (std::size_t i = 1; i < all.size(); ++i) {
    EXPECT_EQ(all[i].text_colour, amber.text_colour) << all[i].text;
    EXPECT_EQ(all[i].background, amber.background) << all[i].text;
  }

  // The check banners follow their switches; the others show whenever their error holds.
  settings.scene_guard = false;
  // The status still holds all four errors here, so the two that vanish do so because of the
  // switches alone.
  settings.text_guard = false;
  EXPECT_EQ(texts(status_banners(status, settings)), (std::vector<std::string>{"Modell fehlt", "Aufnahme weg"}));
  EXPECT_TRUE(status_banners(engine::Status{}, settings).empty());
}

TEST_F(StatusBanners, TheSettingsFileSaysWhyItWasNotReadOrSavedAndWhereTheOldOneIs) {
  const core::SettingsRejection kept{"threshold: expected a number (line 3, column 13)",
                                     "/home/u/.config/Veilcaster/settings.toml.bad"};
  // Without a path for the kept file, the message must say that the old file could not be kept.
  const core::SettingsRejection lost{"Is a directory", std::nullopt};
  EXPECT_TRUE(settings_file_banners(std::nullopt, std::nullopt).empty());
  const auto both = settings_file_banners(kept, "No space left on device");
  EXPECT_EQ(texts(both),
            (std::vector<std::string>{"Settings could not be read: threshold: expected a number (line 3, column 13). "
                                      "The defaults are in use; the old file was kept as "
                                      "/home/u/.config/Veilcaster/settings.toml.bad",
                                      "Settings not saved: No space left on device"}));
  for (const auto& banner : both) EXPECT_EQ(banner.text_colour, Colour{0xFFB547}) << banner.text;

  core::init_language(core::Language::German);
  EXPECT_EQ(texts(settings_file_banners(lost, std::nullopt)),
            std::vector<std::string>{"Einstellungen konnten nicht gelesen werden: Is a directory. Es gelten die "
                                     "Standardwerte; die alte Datei konnte nicht gesichert werden"});
  EXPECT_EQ(texts(settings_file_banners(std::nullopt, "No space left on device")),
            std::vector<std::string>{"Einstellungen nicht gespeichert: No space left on device"});
}

}  // namespace
}  // namespace veilcaster::view
