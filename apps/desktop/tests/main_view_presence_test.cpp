#include <gtest/gtest.h>

#include <QWindow>

#include "view_fixture.hpp"
#include "veilcaster/core/language.hpp"

namespace veilcaster::view {
namespace {

using namespace veilcaster::view::fakes;

class MainViewPresenceTest : public ::testing::Test {
 protected:
  MainViewPresenceTest() {
    core::init_language(core::Language::English);
    fakes_.discord_app_id = "42";
    fakes_.stored.source = core::SourceId{core::SourceId::TestPattern{}};
    fakes_.stored.last_version = "0.1.14";  // construction saves nothing
  }
  std::unique_ptr<MainView> make_view() {
    auto view = std::make_unique<MainView>(window_, fakes_.deps());
    process_until([&] { return !view->sources_loading(); });
    return view;
  }
  // Runs ticks up to and including the next one with the 240 ms block.
  static void run_to_periodic_block(MainView& view) {
    do {
      view.run_tick();
    } while (view.tick_count() % 15 != 0);
  }
  // Every message the presence thread would have received so far, as state lines ("-": none).
  std::vector<std::string> sent() {
    std::vector<std::string> states;
    while (auto message = fakes_.presence->try_recv()) states.push_back(*message ? (*message)->state : "-");
    return states;
  }

  QWindow window_;
  Fakes fakes_;
};

TEST_F(MainViewPresenceTest, PeriodicBlockAndSettingsChangesSendOnlyWhatChanged) {
  auto view = make_view();
  ASSERT_TRUE(fakes_.presence.has_value());

  // Protected only once the engine reports the detector ready.
  run_to_periodic_block(*view);
  EXPECT_EQ(sent(), std::vector<std::string>{"Getting ready"});
  view->shared().status.with(
      [](engine::Status& status) { status.detector_ready = status.scene_ready = status.text_ready = true; });
  run_to_periodic_block(*view);
  run_to_periodic_block(*view);
  EXPECT_EQ(sent(), std::vector<std::string>{"Protected by on-device AI"});

  // A settings change sends at once; the blackout switch waits for the next periodic block.
  view->change_settings([](core::Settings& s) { s.protection_enabled = false; });
  EXPECT_EQ(sent(), std::vector<std::string>{"Protection off"});
  view->handle_actions({hotkeys::HotkeyAction::Blackout});
  EXPECT_TRUE(sent().empty());
  run_to_periodic_block(*view);
  EXPECT_EQ(sent(), std::vector<std::string>{"Blackout"});

  view->change_settings([](core::Settings& s) { s.discord_presence = false; });
  run_to_periodic_block(*view);
  EXPECT_EQ(sent(), std::vector<std::string>{"-"});

  // A new language resends the same state in the new language.
  view->change_settings([](core::Settings& s) { s.discord_presence = true; });
  core::init_language(core::Language::German);
  view->change_settings([](core::Settings& s) { s.language = core::Language::German; });
  core::init_language(core::Language::English);
  EXPECT_EQ(sent(), (std::vector<std::string>{"Blackout", "Blackout"}));
}

TEST_F(MainViewPresenceTest, DiscordSwitchWritesTheOppositeOfWhatItShowed) {
  auto view = make_view();
  const QVariantMap section = view->discord_section();
  EXPECT_EQ(section.value("title").toString(), "Discord");
  EXPECT_EQ(section.value("rowTitle").toString(), "Discord status");
  EXPECT_EQ(section.value("rowDescription").toString(), "Shows Veilcaster with a link to the website in your profile");
  EXPECT_TRUE(section.value("switchOn").toBool());

  // Clicked twice before the panel was drawn again: both clicks switch it off.
  view->toggle_discord_presence(true);
  view->toggle_discord_presence(true);
  EXPECT_FALSE(view->live_settings().discord_presence);
  ASSERT_EQ(fakes_.journal->saved.size(), 2u);
  EXPECT_FALSE(fakes_.journal->saved.back().discord_presence);
  EXPECT_EQ(sent(), std::vector<std::string>{"-"});
  EXPECT_FALSE(view->discord_section().value("switchOn").toBool());

  core::init_language(core::Language::German);
  EXPECT_EQ(view->discord_section().value("rowTitle").toString(), "Discord-Status");
  core::init_language(core::Language::English);
}

TEST_F(MainViewPresenceTest, BlankApplicationIdStartsNoThreadAndShowsNoSection) {
  fakes_.discord_app_id = "  ";
  auto view = make_view();
  run_to_periodic_block(*view);
  view->change_settings([](core::Settings& s) { s.protection_enabled = false; });
  EXPECT_FALSE(fakes_.presence.has_value());
  EXPECT_TRUE(view->discord_section().isEmpty());
}

}  // namespace
}  // namespace veilcaster::view
