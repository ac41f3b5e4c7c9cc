// The settings panel's clicks on a real view with recording stand-ins: each runs the settings
// sequence with the value its control showed, and a slider drag follows the pointer.
#include <gtest/gtest.h>

#include "veilcaster/core/log.hpp"
#include "view/settings_panel_model.hpp"
#include "view_fixture.hpp"

namespace veilcaster::view {
namespace {

using namespace veilcaster::view::fakes;

class SettingsPanelModelTest : public ViewTest {
 protected:
  SettingsPanelModelTest() {
    view_ = make_view();
    fakes_.journal->saved.clear();
    fakes_.journal->commands.clear();
  }
  SettingsPanelModel& panel() { return *view_->settings_panel(); }
  std::size_t saves() const { return fakes_.journal->saved.size(); }

  std::unique_ptr<MainView> view_;
};

TEST_F(SettingsPanelModelTest, ASwitchWritesTheOppositeOfWhatItShowed) {
  // Two clicks before the panel is drawn again both showed "on".
  panel().toggle("nudity", true);
  panel().toggle("nudity", true);
  EXPECT_FALSE(view_->live_settings().nudity_guard);
  ASSERT_EQ(saves(), 2u);
  EXPECT_FALSE(fakes_.journal->saved[1].nudity_guard);
  EXPECT_EQ(fakes_.journal->commands.size(), 2u);
}

TEST_F(SettingsPanelModelTest, ClicksThatNameNothingRunNoSequence) {
  panel().toggle("no-such-switch", true);
  panel().selectOption("res", 4);
  panel().selectOption("res", -1);
  panel().selectOption("nothing", 0);
  panel().toggleLabel(18, false);
  panel().setSliderBounds(9, 0, 0, 100, 18);
  panel().pressSlider(-1, 10);
  EXPECT_EQ(saves(), 0u);
  EXPECT_TRUE(fakes_.journal->commands.empty());
  EXPECT_EQ(view_->dragged_slider(), std::nullopt);
}

TEST_F(SettingsPanelModelTest, RemovingAVanishedTermStillSendsAndSaves) {
  view_->change_settings([](core::Settings& s) { s.text_terms = {"anna", "berta"}; });
  fakes_.journal->saved.clear();
  panel().removeTerm(5);
  panel().removeTerm(-1);
  EXPECT_EQ(saves(), 2u);
  EXPECT_EQ(view_->live_settings().text_terms, (std::vector<std::string>{"anna", "berta"}));
  panel().removeTerm(0);
  EXPECT_EQ(view_->live_settings().text_terms, (std::vector<std::string>{"berta"}));
}

TEST_F(SettingsPanelModelTest, ASliderDragFollowsThePointerUntilTheButtonIsLetGo) {
  // The track lies from x 100 to x 300 of the window.
  panel().setSliderBounds(static_cast<int>(SliderKind::Hold), 100, 40, 200, 18);
  view_->on_pointer_move(250, true);  // no drag yet: nothing happens
  EXPECT_EQ(saves(), 0u);

  panel().pressSlider(static_cast<int>(SliderKind::Hold), 150);
  EXPECT_EQ(view_->dragged_slider(), SliderKind::Hold);
  EXPECT_EQ(view_->live_settings().hold_ms, 575u);
  view_->on_pointer_move(400, true);  // beyond the track's end
  EXPECT_EQ(view_->live_settings().hold_ms, 2000u);
  view_->on_pointer_move(100, true);
  EXPECT_EQ(view_->live_settings().hold_ms, 100u);
  EXPECT_EQ(saves(), 3u);  // the whole sequence on every move

  // The track moved (a new layout): the drag uses its new place.
  panel().setSliderBounds(static_cast<int>(SliderKind::Hold), 0, 40, 200, 18);
  view_->on_pointer_move(100, true);
  EXPECT_EQ(view_->live_settings().hold_ms, 1050u);

  view_->on_left_release();
  view_->on_pointer_move(300, true);
  EXPECT_EQ(view_->live_settings().hold_ms, 1050u);
  EXPECT_EQ(saves(), 4u);

  // A move that arrives without the left button also ends the drag.
  panel().pressSlider(static_cast<int>(SliderKind::Hold), 0);
  view_->on_pointer_move(150, false);
  EXPECT_EQ(view_->dragged_slider(), std::nullopt);
  view_->on_pointer_move(150, true);
  EXPECT_EQ(view_->live_settings().hold_ms, 100u);
}

TEST(SettingsSequence, EngineThenSaveThenPreviewThenRedrawAndAFailedSaveOnlyWarns) {
  QWindow window;
  Fakes fakes;
  std::vector<std::string> order;
  auto deps = fakes.deps();
  deps.save_settings = [&](const core::Settings&) {
    order.push_back(fmt::format("save after {} commands", fakes.journal->commands.size()));
    return core::Status(core::fail("Datei schreibgeschützt"));
  };
  MainView view(window, std::move(deps));
  process_until([&] { return !view.sources_loading(); });
  view.on_window_activation(true);
  ASSERT_TRUE(view.shared().preview_wanted.load());
  fakes.journal->commands.clear();
  order.clear();
  QObject::connect(&view, &MainView::changed, [&] {
    order.push_back(view.shared().preview_wanted.load() ? "redraw, preview wanted" : "redraw, preview off");
  });

  core::CapturedLog log;
  view.settings_panel()->toggle("show-preview", true);
  EXPECT_EQ(order, (std::vector<std::string>{"save after 1 commands", "redraw, preview off"}));
  EXPECT_EQ(log.count(core::LogLevel::Warn, "Einstellungen nicht gespeichert: Datei schreibgeschützt"), 1u);
  EXPECT_FALSE(view.live_settings().show_preview);  // kept in memory
}

TEST_F(SettingsPanelModelTest, ThePanelIsDrawnAgainAfterEveryChange) {
  EXPECT_TRUE(panel().detection()["nudityRowsShown"].toBool());
  panel().toggle("nudity", true);
  EXPECT_FALSE(panel().detection()["nudityRowsShown"].toBool());
  panel().selectOption("style", static_cast<int>(core::Style::Image));
  EXPECT_EQ(panel().censor()["block"].toString(), "image");
  panel().pickColour(0xFF3B5C);
  EXPECT_EQ(view_->live_settings().censor_color, (core::Rgb{255, 59, 92}));
}

}  // namespace
}  // namespace veilcaster::view
