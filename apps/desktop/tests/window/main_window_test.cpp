// The main window's QML with a real view on the X display: the sidebar lists the sources, a
// click on one chooses it, and the terms overlay keeps every click away from what lies beneath.
#include "window/window_fixture.hpp"

namespace veilcaster::view {
namespace {

using fakes::process_until;

const core::SourceId kPattern{core::SourceId::TestPattern{}};

class MainWindowTest : public window_testing::MainWindowFixture {
 protected:
  MainWindowTest() {
    *fakes_.listing = {{"Screen 1", "1920×1080", core::SourceId{core::SourceId::Display{1}}},
                       {"Test pattern", "Animated bars", kPattern}};
  }
};

TEST_F(MainWindowTest, ClickingASourceInTheSidebarChoosesIt) {
  open();
  EXPECT_EQ(text_of("preview-source-name"), "No source");
  EXPECT_EQ(text_of("strip-title"), "Ready");
  EXPECT_FALSE(item("terms-overlay")->isVisible());
  fakes_.journal->saved.clear();

  click("source-1");
  EXPECT_EQ(view_->live_settings().source, kPattern);
  ASSERT_EQ(fakes_.journal->saved.size(), 1u);
  EXPECT_EQ(fakes_.journal->saved[0].source, kPattern);
  EXPECT_TRUE(process_until([&] { return text_of("preview-source-name") == "Test pattern"; }));
  EXPECT_EQ(text_of("preview-info"), "Live · 1920×1080 · 60 fps · Accurate");

  // The Cameras tab has none.
  click("source-tab-opt-2");
  EXPECT_EQ(view_->source_tab(), 2);
  EXPECT_TRUE(
      process_until([&] { return !view_->sources_loading() && text_of("source-list-empty") == "No cameras found."; }));
}

TEST_F(MainWindowTest, TermsOverlayBlocksClicksUntilAccepted) {
  fakes_.stored.accepted_terms = 0;
  open();
  ASSERT_TRUE(item("terms-overlay")->isVisible());
  click("source-1");
  click("btn-protection");
  EXPECT_EQ(view_->live_settings().source, std::nullopt);
  EXPECT_TRUE(view_->live_settings().protection_enabled);

  click("terms-accept");
  EXPECT_EQ(view_->live_settings().accepted_terms, 1u);
  ASSERT_FALSE(fakes_.journal->saved.empty());
  EXPECT_EQ(fakes_.journal->saved.back().accepted_terms, 1u);
  EXPECT_TRUE(process_until([&] { return !item("terms-overlay")->isVisible(); }));
  click("source-1");
  EXPECT_EQ(view_->live_settings().source, kPattern);
}

}  // namespace
}  // namespace veilcaster::view
