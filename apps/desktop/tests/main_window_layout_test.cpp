// The sources sidebar, the preview heading and the terms overlay: what is listed, selected and
// written, and how the main view's listeners change the state behind them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "veilcaster/core/language.hpp"
#include "view/main_window_layout.hpp"
#include "view/update_badge.hpp"
#include "view_fixture.hpp"

namespace veilcaster::view {
namespace {

using ::testing::ElementsAre;
using namespace veilcaster::view::fakes;

core::SourceId display(std::uint32_t id) { return {core::SourceId::Display{id}}; }
// Application and title are fixed, so two windows built here differ by id alone. The renamed
// window in the first test is therefore built by hand.
core::SourceId window_source(std::uint32_t id) { return {core::SourceId::Window{id, "app", "title"}}; }
core::SourceId camera(const char* selector) { return {core::SourceId::Camera{selector}}; }
const core::SourceId kPattern{core::SourceId::TestPattern{}};

// Display 1 is listed twice to cover duplicates. The order matters, because tests expect filtered
// rows in this order and take the address of entry 3. The test pattern belongs to tab 0 with the
// displays, so that tab shows entries 0, 3 and 4, and row numbers there differ from indexes in
// this list.
const std::vector<media::SourceEntry> kSources{
    {"Screen 1", "1920×1080", display(1)},       {"Editor", "app", window_source(7)},
    {"Webcam", "index:0", camera("index:0")},    {"Test pattern", "bars", kPattern},
    {"Screen 1 again", "1920×1080", display(1)},
};

// Folds name, selection and icon into one string, so that a single ElementsAre checks order and
// marking together. A selected display named "Screen 1" becomes "Screen 1 * [monitor]".
std::vector<std::string> names(const std::vector<SourceRow>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows)
    out.push_back(row.name + (row.selected ? " *" : "") + " [" + std::string(row.icon) + "]");
  return out;
}

class MainWindowLayoutTest : public ::testing::Test {
 protected:
  // The tests compare whole English texts, so the language is set before each body runs and does
  // not depend on what an earlier test chose.
  MainWindowLayoutTest() { core::init_language(core::Language::English); }
};

TEST_F(MainWindowLayoutTest, TabsFilterInListOrderAndEveryCopyOfTheChosenSourceIsMarked) {
  EXPECT_THAT(names(source_rows(kSources, 0, display(1))),
              ElementsAre("Screen 1 * [monitor]", "Test pattern [sparkles]", "Screen 1 again * [monitor]"));
  EXPECT_THAT(names(source_rows(kSources, 1, std::nullopt)), ElementsAre("Editor [window]"));
  // The chosen pattern lives in tab 0, so in the camera tab nothing is marked and the selection
  // does not add a row.
  EXPECT_THAT(names(source_rows(kSources, 2, kPattern)), ElementsAre("Webcam [camera]"));
  // The window is chosen only with the same id, application and title.
  const core::SourceId renamed{core::SourceId::Window{7, "app", "other"}};
  // Id 7 and "app" agree with the listed Editor window but the title differs, which is enough to
  // leave the row unmarked.
  EXPECT_THAT(names(source_rows(kSources, 1, renamed)), ElementsAre("Editor [window]"));
  EXPECT_EQ(selected_entry(kSources, renamed), nullptr);
  // The result points into the list that was passed in, which is why addresses are compared. Such
  // a pointer must not outlive the list.
  EXPECT_EQ(selected_entry(kSources, kPattern), &kSources[3]);
}

TEST_F(MainWindowLayoutTest, EmptyListTextPerTabAndNothingWhileListing) {
  EXPECT_EQ(empty_list_text(0, false), "No displays found.");
  EXPECT_EQ(empty_list_text(1, false), "No windows found.");
  EXPECT_EQ(empty_list_text(2, false), "No cameras found.");
  // A tab index beyond the three tabs falls back to the camera text instead of failing.
  EXPECT_EQ(empty_list_text(7, false), "No cameras found.");
  // While a listing runs there is no text at all, since an empty list does not yet mean that
  // nothing was found.
  EXPECT_EQ(empty_list_text(2, true), std::nullopt);
  EXPECT_EQ(refresh_icon_colour(true), (Colour{0x8B6CFF}));
  EXPECT_EQ(refresh_icon_colour(false), (Colour{0xB3B3B3}));
  const auto tabs = source_tabs(1);
  ASSERT_EQ(tabs.size(), 3u);
  EXPECT_EQ(tabs[1].text, "Windows");
  EXPECT_TRUE(tabs[1].selected);
  EXPECT_FALSE(tabs[0].selected);
}

TEST_F(MainWindowLayoutTest, PreviewHeadingNamesTheListedSourceWithSettingsAndDelay) {
  core::Settings settings;
  settings.resolution = core::Resolution::P1080;
  settings.frame_rate = core::FrameRate::Fps60;
  settings.model = core::Model::Accurate;
  engine::Stats stats;
  engine::Status status;

  // A chosen source that is not listed counts as none.
  settings.source = display(9);
  auto heading = preview_heading(settings, kSources, stats, status);
  EXPECT_EQ(heading.name, "No source");
  EXPECT_EQ(heading.info, "Pick a display, window or camera in Sources");

  settings.source = display(1);
  // The stream part is absent here because the delay still has its default value; the cases below
  // set one and get it appended.
  EXPECT_EQ(preview_heading(settings, kSources, stats, status).info, "Live · 1920×1080 · 60 fps · Accurate");
  EXPECT_EQ(preview_heading(settings, kSources, stats, status).name, "Screen 1");

  struct Case {
    float buffered;
    bool live;
    const char* info;
  };
  // The delay of 10000 ms is written as +10 s. With 3.4 s buffered the progress reads 3/10, while
  // 9.6 s already counts as full and drops the bracket. When the delay is live, the discarded note
  // replaces both, even though the buffer figure is still 3.4.
  const Case cases[] = {
      {3.4f, false, "Live · 2560×1440 · 30 fps · Max · Stream +10 s (buffering 3/10 s)"},
      {9.6f, false, "Live · 2560×1440 · 30 fps · Max · Stream +10 s"},  // 10 is not above 10.1
      {3.4f, true, "Live · 2560×1440 · 30 fps · Max · Stream live (delay discarded)"},
  };
  settings.resolution = core::Resolution::P1440;
  settings.frame_rate = core::FrameRate::Fps30;
  settings.model = core::Model::Max;
  settings.stream_delay_ms = 10000;
  for (const auto& c : cases) {
    // Both fields are written on each pass because stats and status are shared by the cases; a
    // flag left over from one would change the next text.
    stats.delay_buffered_s = c.buffered;
    status.delay_live = c.live;
    EXPECT_EQ(preview_heading(settings, kSources, stats, status).info, c.info);
  }
}

TEST_F(MainWindowLayoutTest, UpdateBadgeWhileOfferedOrInstallingAndAfterAFailedCheckOfThisRun) {
  for (const update::UpdateState& quiet : {update::UpdateState{update::Idle{}}, update::UpdateState{update::Checking{}},
                                           update::UpdateState{update::UpToDate{}}}) {
    // The second argument says that a check was started in this run. Even then these three states
    // give no badge.
    EXPECT_EQ(update_badge(quiet, true), std::nullopt);
  }
  updater::UpdateInfo info;
  info.version = "0.2.0";
  // An available update is offered without a check in this run; the flag matters for failures.
  const auto offered = update_badge(update::Available{info}, false);
  ASSERT_TRUE(offered);
  EXPECT_EQ(offered->text, "Update 0.2.0 – install & restart");
  EXPECT_TRUE(offered->clickable);
  EXPECT_EQ(offered->hover_background, (Colour{0xA58DFF}));

  const std::pair<float, const char*> progress[] = {
      {0.0f, "Downloading update… 0%"}, {0.5f, "Downloading update… 50%"}, {1.0f, "Downloading update… 100%"}};
  for (const auto& [fraction, text] : progress) {
    // The fraction runs from 0 to 1 and is shown as a percentage, so 0.5 reads 50%. The badge
    // cannot be clicked meanwhile, unlike the offer above.
    const auto badge = update_badge(update::Downloading{fraction}, false);
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->text, text);
    EXPECT_FALSE(badge->clickable);
    EXPECT_EQ(badge->background, (Colour{0x8B6CFF, 46 / 255.0f}));
  }
  EXPECT_EQ(update_badge(update::Restarting{}, false)->text, "Restarting…");

  // A failure shows only once a check was started in this run.
  EXPECT_EQ(update_badge(update::Failed{"kaputt"}, false), std::nullopt);
  const auto failed = update_badge(update::Failed{"kaputt"}, true);
  ASSERT_TRUE(failed);
  // The error text "kaputt" is left out of the badge, which sends the user to Settings for it.
  EXPECT_EQ(failed->text, "Update failed – details in Settings");
  EXPECT_EQ(failed->colour, (Colour{0xFFB547}));
}

class MainWindowListenersTest : public ViewTest {
 protected:
  // The fake listing is filled here, before a test calls make_view, so that the view's first
  // listing already finds these sources.
  MainWindowListenersTest() {
    core::init_language(core::Language::English);
    *fakes_.listing = kSources;
  }
};

TEST_F(MainWindowListenersTest, PickingASourceSelectsItAndPickingItAgainClearsIt) {
  auto view = make_view();
  MainWindowModel& model = *view->main_window();
  // The row numbers used below depend on this count, so a wrong one ends the test here.
  ASSERT_EQ(model.sources()->rowCount(), 3);  // tab 0: both displays and the test pattern
  // Drops whatever was saved while the view was built, so the sizes below count picks alone.
  fakes_.journal->saved.clear();

  // Row 1 of the tab is the test pattern, which is entry 3 of the full list.
  model.pickSource(1);
  EXPECT_EQ(view->live_settings().source, kPattern);
  EXPECT_EQ(fakes_.journal->saved.back().source, kPattern);  // through the settings-change sequence
  EXPECT_EQ(model.preview_heading()["name"].toString(), "Test pattern");
  EXPECT_TRUE(model.sources()->rows()[1].selected);

  model.pickSource(1);
  EXPECT_EQ(view->live_settings().source, std::nullopt);
  EXPECT_EQ(fakes_.journal->saved.size(), 2u);
  // The rows are 0 to 2, so 3 is the first index outside. The unchanged save count shows that the
  // pick did not reach the settings.
  model.pickSource(3);  // beyond the drawn rows: nothing happens
  EXPECT_EQ(fakes_.journal->saved.size(), 2u);
}

TEST_F(MainWindowListenersTest, ChoosingATabShowsItsEntriesAndListsAgain) {
  auto view = make_view();
  MainWindowModel& model = *view->main_window();
  // The counter is read after the view exists, so the check below measures the one listing added
  // by the tab change, whatever number came before.
  const int listings = fakes_.journal->listings.load();
  model.selectTab(2);
  EXPECT_EQ(view->source_tab(), 2);
  // The new tab is checked before waiting for the listing: its row comes from the entries already
  // known, and the user does not look at an empty list meanwhile.
  ASSERT_EQ(model.sources()->rowCount(), 1);
  EXPECT_EQ(model.sources()->rows()[0].name, "Webcam");
  EXPECT_TRUE(model.sidebar()["tabs"].toList()[2].toMap()["selected"].toBool());
  ASSERT_TRUE(process_until([&] { return !view->sources_loading(); }));
  EXPECT_EQ(fakes_.journal->listings.load(), listings + 1);

  // The fake is emptied after the first listing has finished, so the change is seen by the refresh
  // and not by a listing still running.
  fakes_.listing->clear();
  view->refresh_sources();
  ASSERT_TRUE(process_until([&] { return !view->sources_loading(); }));
  EXPECT_EQ(model.sources()->rowCount(), 0);
  EXPECT_EQ(model.sidebar()["emptyText"].toString(), "No cameras found.");
}

TEST_F(MainWindowListenersTest, TermsShowUntilAcceptedAndAcceptingSaves) {
  // Has to be set before make_view, because the view takes its settings from the stored ones when
  // it is built.
  fakes_.stored.accepted_terms = 0;
  auto view = make_view();
  MainWindowModel& model = *view->main_window();
  EXPECT_TRUE(model.terms()["shown"].toBool());
  EXPECT_TRUE(model.terms()["termsUrl"].toString().endsWith("/terms"));
  EXPECT_EQ(model.terms()["warnings"].toStringList().size(), 3);
  model.acceptTerms();
  EXPECT_FALSE(model.terms()["shown"].toBool());
  ASSERT_FALSE(fakes_.journal->saved.empty());
  // Acceptance is stored as a number, going from 0 to 1 here, and not as a plain flag.
  EXPECT_EQ(fakes_.journal->saved.back().accepted_terms, 1u);
}

TEST_F(MainWindowListenersTest, StripButtonsActOnTheShownState) {
  auto view = make_view();
  MainWindowModel& model = *view->main_window();
  fakes_.journal->commands.clear();

  // Two clicks before a redraw both write what the first one showed the opposite of.
  model.toggleProtection(true);
  // The argument is the state the button showed, and the opposite is written. Two calls with true
  // therefore both write false, where a plain flip would have switched protection back on.
  model.toggleProtection(true);
  EXPECT_FALSE(view->live_settings().protection_enabled);
  model.toggleBlackout(false);
  EXPECT_TRUE(view->blackout_active());
  EXPECT_EQ(model.strip()["title"].toString(), "Blackout");

  // Without a delay the dump button sends nothing but redraws.
  int redraws = 0;
  QObject::connect(view.get(), &MainView::changed, [&] { ++redraws; });
  model.dumpDelay();
  EXPECT_EQ(redraws, 1);
  // The second protection click counts although it changed no value, because its settings are sent
  // again. The dump button has added nothing to the three.
  EXPECT_EQ(fakes_.journal->commands.size(), 3u);  // two settings copies and the blackout

  // With a delay set, the same button alternates: the first press goes live and sends DelayLive,
  // the second sends DelayRebuild to fill the delay again.
  view->change_settings([](core::Settings& settings) { settings.stream_delay_ms = 5000; });
  model.dumpDelay();
  EXPECT_TRUE(view->status().delay_live);
  EXPECT_TRUE(std::holds_alternative<engine::DelayLive>(fakes_.journal->commands.back()));
  model.dumpDelay();
  EXPECT_TRUE(std::holds_alternative<engine::DelayRebuild>(fakes_.journal->commands.back()));
}

}  // namespace
}  // namespace veilcaster::view
