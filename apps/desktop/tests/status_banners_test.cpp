#include <gtest/gtest.h>

#include "veilcaster/core/language.hpp"
#include "view/status_banners.hpp"

namespace veilcaster::view {
namespace {

std::vector<std::string> texts(const std::vector<StatusBanner>& banners) {
  std::vector<std::string> out;
  for (const auto& banner : banners) out.push_back(banner.text);
  return out;
}

class StatusBanners : public ::testing::Test {
 protected:
  void TearDown() override { core::init_language(core::Language::English); }
};

TEST_F(StatusBanners, EveryErrorInItsPlaceWithTheFailedSaveLast) {
  engine::Status status;
  status.detector_error = "Modell fehlt";
  status.scene_error = "Szene kaputt";
  status.text_error = "Text kaputt";
  status.capture_error = "Aufnahme weg";
  core::Settings settings;
  settings.scene_guard = true;
  settings.text_guard = true;
  const auto all = status_banners(status, settings, "settings.toml ist schreibgeschützt");
  EXPECT_EQ(texts(all), (std::vector<std::string>{"Modell fehlt", "Scene check unavailable: Szene kaputt",
                                                  "Text check unavailable: Text kaputt", "Aufnahme weg",
                                                  "Settings not saved: settings.toml ist schreibgeschützt"}));
  const StatusBanner amber{"", Colour{0xFFB547}, Colour{0xFFB547, 36.0f / 255.0f}};
  EXPECT_EQ(all[0].text_colour, Colour{0xFF4D5E});
  EXPECT_EQ(all[0].background, (Colour{0xFF4D5E, 41.0f / 255.0f}));
  for (std::size_t i = 1; i < all.size(); ++i) {
    EXPECT_EQ(all[i].text_colour, amber.text_colour) << all[i].text;
    EXPECT_EQ(all[i].background, amber.background) << all[i].text;
  }

  // The check banners follow their switches; the others show whenever their error holds.
  settings.scene_guard = false;
  settings.text_guard = false;
  EXPECT_EQ(texts(status_banners(status, settings, std::nullopt)),
            (std::vector<std::string>{"Modell fehlt", "Aufnahme weg"}));
  EXPECT_TRUE(status_banners(engine::Status{}, settings, std::nullopt).empty());

  core::init_language(core::Language::German);
  EXPECT_EQ(texts(status_banners(engine::Status{}, settings, "No space left on device")),
            std::vector<std::string>{"Einstellungen nicht gespeichert: No space left on device"});
}

}  // namespace
}  // namespace veilcaster::view
