#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QWindow>

#include "view_fixture.hpp"

namespace veilcaster::view {
namespace {

using hotkeys::HotkeyAction;
using hotkeys::KeyDown;
using ::testing::ElementsAre;
using namespace veilcaster::view::fakes;

class MainViewInputsTest : public ::testing::Test {
 protected:
  std::unique_ptr<MainView> make_view() {
    auto deps = fakes_.deps();
    deps.clipboard_text = [this] { return clipboard_; };
    auto view = std::make_unique<MainView>(window_, std::move(deps));
    process_until([&] { return !view->sources_loading(); });
    fakes_.journal->saved.clear();
    QObject::connect(view.get(), &MainView::changed, [this] { ++redraws_; });
    return view;
  }
  static KeyDown typed(std::string text) { return {text, text}; }
  static KeyDown key(std::string name) { return {std::move(name), ""}; }
  void type(MainView& view, std::string_view text) {
    for (char c : text) view.on_hotkey_capture_key(typed(std::string(1, c)));
  }

  QWindow window_;
  Fakes fakes_;
  std::optional<std::string> clipboard_;
  int redraws_ = 0;
};

TEST_F(MainViewInputsTest, ASliderRunsTheWholeSequenceOnEveryCall) {
  auto view = make_view();
  view->onSlider(static_cast<int>(SliderKind::Delay), 0.5);
  view->onSlider(static_cast<int>(SliderKind::Delay), 0.5);  // unchanged, still sent and saved
  view->onSlider(7, 0.5);                                     // no such slider
  ASSERT_EQ(fakes_.journal->saved.size(), 2u);
  EXPECT_EQ(fakes_.journal->saved[1].stream_delay_ms, 20000u);
  EXPECT_EQ(view->live_settings().stream_delay_ms, 20000u);
  EXPECT_EQ(redraws_, 2);
  EXPECT_FLOAT_EQ(static_cast<float>(view->sliderPosition(static_cast<int>(SliderKind::Delay))), 7.0f / 13);
}

TEST_F(MainViewInputsTest, TypedTermsAreAddedThroughTheKeyHandler) {
  fakes_.stored.text_terms = {"anna"};
  auto view = make_view();
  // Keys before the input is active go nowhere.
  EXPECT_FALSE(view->onHotkeyCaptureKey(Qt::Key_A, Qt::NoModifier, "a"));
  EXPECT_FALSE(view->term_input().has_value());

  view->activateTermInput();
  type(*view, " Bo");
  view->on_hotkey_capture_key(key("enter"));  // "Bo": too short, kept in the input, nothing saved
  EXPECT_EQ(view->term_input(), " Bo");
  EXPECT_TRUE(fakes_.journal->saved.empty());

  type(*view, "x ");
  view->on_hotkey_capture_key(key("enter"));
  EXPECT_EQ(view->term_input(), "");  // emptied and still active
  ASSERT_EQ(fakes_.journal->saved.size(), 1u);
  EXPECT_THAT(fakes_.journal->saved[0].text_terms, ElementsAre("anna", "Box"));
  EXPECT_THAT(view->live_settings().text_terms, ElementsAre("anna", "Box"));

  // A duplicate in another case empties the input but adds and saves nothing.
  type(*view, "ANNA");
  view->on_hotkey_capture_key(key("enter"));
  EXPECT_EQ(view->term_input(), "");
  EXPECT_EQ(fakes_.journal->saved.size(), 1u);
}

TEST_F(MainViewInputsTest, TheInputTakesKeysBeforeARecordingAndEscapeLeavesIt) {
  auto view = make_view();
  view->toggle_hotkey_recording(HotkeyAction::Blackout);
  view->activateTermInput();  // a click on the input ends the recording
  EXPECT_FALSE(view->recording_hotkey().has_value());
  view->toggle_hotkey_recording(HotkeyAction::Dump);  // recording again while the input is active

  EXPECT_TRUE(view->onHotkeyCaptureKey(Qt::Key_K, Qt::AltModifier, "k"));  // typed, not recorded
  EXPECT_EQ(view->live_settings().hotkeys.dump, "Alt+Shift+KeyD");
  EXPECT_EQ(view->term_input(), "k");
  EXPECT_EQ(view->recording_hotkey(), HotkeyAction::Dump);

  clipboard_ = "abc\r\ndef";
  view->on_hotkey_capture_key({"v", "", /*control=*/true});
  view->on_hotkey_capture_key(key("backspace"));
  EXPECT_EQ(view->term_input(), "kab");

  const int redraws = redraws_;
  view->on_hotkey_capture_key(key("left"));  // changes nothing, still redraws
  EXPECT_EQ(redraws_, redraws + 1);
  EXPECT_EQ(view->term_input(), "kab");

  view->on_hotkey_capture_key(key("escape"));
  EXPECT_FALSE(view->term_input().has_value());
  EXPECT_EQ(view->recording_hotkey(), HotkeyAction::Dump);  // escape went to the input
  EXPECT_TRUE(fakes_.journal->saved.empty());
}

TEST_F(MainViewInputsTest, TheAddButtonActivatesTheInputAndBlankInputsDoNothing) {
  auto view = make_view();
  view->add_term();  // inactive input: nothing at all
  EXPECT_EQ(redraws_, 0);
  view->addTerm();  // the add button makes the input active (drawn so), the empty text adds nothing
  EXPECT_EQ(view->term_input(), "");
  EXPECT_EQ(redraws_, 1);
  type(*view, "   ");
  const int redraws = redraws_;
  view->add_term();
  EXPECT_EQ(redraws_, redraws);
  EXPECT_EQ(view->term_input(), "   ");
  EXPECT_TRUE(fakes_.journal->saved.empty());
  EXPECT_TRUE(view->live_settings().text_terms.empty());
}

}  // namespace
}  // namespace veilcaster::view
