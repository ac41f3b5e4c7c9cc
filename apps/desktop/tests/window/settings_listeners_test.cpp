// Every settings control clicked where a user would click it, through the real QML: the value the
// control showed reaches the live settings, the engine and "settings.toml".
#include <algorithm>
#include <functional>
#include <string>

#include <QFuture>

#include "camera_test_support.hpp"
#include "view/settings_controls.hpp"
#include "window/window_fixture.hpp"

namespace veilcaster::view {
namespace {

using fakes::process_until;

// One table row. `before` edits the stored settings ahead of opening, `after` edits a copy of the
// live settings taken once the window is open, so a row states only the difference its click
// makes.
struct ListenerCase {
  const char* id;
  // The settings the window starts with.
  std::function<void(core::Settings&)> before;
  // What the click must have made of them.
  std::function<void(core::Settings&)> after;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing row by its id instead of
// dumping the struct's bytes.
void PrintTo(const ListenerCase& row, std::ostream* out) { *out << row.id; }

const std::filesystem::path kLogo = "/pictures/logo.png";

// Settings controls by element id; each row opens a window of its own.
const ListenerCase kCases[] = {
    {"show-preview", [](auto&) {}, [](auto& s) { s.show_preview = false; }},
    {"vcam", [](auto& s) { s.virtual_camera = false; }, [](auto& s) { s.virtual_camera = true; }},
    {"nudity", [](auto&) {}, [](auto& s) { s.nudity_guard = false; }},
    {"sbs", [](auto&) {}, [](auto& s) { s.scan_before_show = false; }},
    {"scene", [](auto& s) { s.scene_guard = false; }, [](auto& s) { s.scene_guard = true; }},
    {"res-opt-0", [](auto&) {}, [](auto& s) { s.resolution = core::Resolution::P720; }},
    {"res-opt-3", [](auto&) {}, [](auto& s) { s.resolution = core::Resolution::P2160; }},
    {"fps-opt-0", [](auto&) {}, [](auto& s) { s.frame_rate = core::FrameRate::Fps30; }},
    {"model-opt-2", [](auto&) {}, [](auto& s) { s.model = core::Model::Max; }},
    {"style-opt-1", [](auto&) {}, [](auto& s) { s.style = core::Style::Pixelate; }},
    {"style-opt-3", [](auto&) {}, [](auto& s) { s.style = core::Style::Image; }},
    {"scope-opt-1", [](auto&) {}, [](auto& s) { s.scope = core::Scope::FullFrame; }},
    {"color-3", [](auto& s) { s.style = core::Style::Color; }, [](auto& s) { s.censor_color = kCensorPalette[3]; }},
    {"color-0",
     [](auto& s) {
       s.style = core::Style::Image;
       // Starting from entry 5 makes the click on entry 0 a real change, whatever the default
       // colour is.
       s.censor_color = kCensorPalette[5];
     },
     [](auto& s) { s.censor_color = kCensorPalette[0]; }},
    {"remove-image",
     [](auto& s) {
       s.style = core::Style::Image;
       s.censor_image = kLogo;
     },
     [](auto& s) { s.censor_image.reset(); }},
    // Switched on: appended at the end. Switched off: every copy goes.
    {"label-BellyExposed", [](auto&) {}, [](auto& s) { s.labels.push_back(core::Label::BellyExposed); }},
    {"label-AnusExposed", [](auto& s) { s.labels.push_back(core::Label::AnusExposed); },
     [](auto& s) { std::erase(s.labels, core::Label::AnusExposed); }},
    {"text-guard", [](auto&) {}, [](auto& s) { s.text_guard = false; }},
    {"text-system", [](auto&) {}, [](auto& s) { s.text_system_names = false; }},
    {"text-email", [](auto&) {}, [](auto& s) { s.text_emails = true; }},
    {"text-phone", [](auto&) {}, [](auto& s) { s.text_phones = true; }},
    {"term-x-1", [](auto& s) { s.text_terms = {"anna", "berta", "carla"}; },
     [](auto& s) { s.text_terms = {"anna", "carla"}; }},
    {"auto-update", [](auto& s) { s.auto_update = true; }, [](auto& s) { s.auto_update = false; }},
    {"dbg", [](auto&) {}, [](auto& s) { s.show_detections = true; }},
    {"language-opt-2", [](auto&) {}, [](auto& s) { s.language = core::Language::German; }},
    {"language-opt-0", [](auto& s) { s.language = core::Language::Japanese; },
     [](auto& s) { s.language = core::Language::Auto; }},
};

class SettingsListenersTest : public window_testing::MainWindowFixture,
                              public ::testing::WithParamInterface<ListenerCase> {};

TEST_P(SettingsListenersTest, TheClickChangesItsSettingEverywhere) {
  const ListenerCase& row = GetParam();
  // The stored settings have to be edited before open(), which hands them to the view it builds.
  row.before(fakes_.stored);
  open();
  // Copied after opening, so the whole struct can be compared: a click that also altered some
  // unrelated setting fails too. For "term-x-1" the copy holds anna, berta, carla and `after`
  // leaves anna, carla.
  core::Settings expected = view_->live_settings();
  row.after(expected);
  // Forget what opening the window sent, or an earlier command could pass for the click's own.
  fakes_.journal->commands.clear();

  click(row.id);
  EXPECT_EQ(view_->live_settings(), expected);
  ASSERT_FALSE(fakes_.journal->commands.empty());
  // Only the last command counts; the click may send others before it, but the settings update
  // must come at the end.
  const auto* sent = std::get_if<engine::UpdateSettings>(&fakes_.journal->commands.back());
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(*sent->settings, expected);
  EXPECT_EQ(core::Settings::load(), expected);  // read back from settings.toml
}

INSTANTIATE_TEST_SUITE_P(Controls, SettingsListenersTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ListenerCase>& info) {
                           // GoogleTest allows only letters, digits and underscores in a
                           // parameter's name, so "res-opt-0" becomes "res_opt_0". The ids must
                           // stay unique after this replacement.
                           std::string name = info.param.id;
                           std::ranges::replace(name, '-', '_');
                           return name;
                         });

// Answers every question as if the user cancelled, and remembers the questions.
class CancelledPrompt final : public actions::FilePrompt {
 public:
  // The future is already finished when it is returned, so the caller never waits; an empty list
  // stands for a cancelled dialog.
  QFuture<std::vector<std::filesystem::path>> ask_for_file(const QString& title) override {
    titles.push_back(title);
    return QtFuture::makeReadyFuture(std::vector<std::filesystem::path>{});
  }
  std::vector<QString> titles;
};

class SettingsActionsTest : public window_testing::MainWindowFixture {
 protected:
  SettingsActionsTest() {
    // Runs inside open(), not here, so a test can still replace the hook before it opens the
    // window. Both fakes exist by then, as members are initialised ahead of the constructor's
    // body.
    adjust_deps = [this](MainViewDeps& deps) {
      deps.actions.file_prompt = prompt_;
      deps.actions.camera_backend = camera_;
    };
  }
  std::shared_ptr<CancelledPrompt> prompt_ = std::make_shared<CancelledPrompt>();
  std::shared_ptr<vcam::testing::FakeCameraBackend> camera_ = std::make_shared<vcam::testing::FakeCameraBackend>();
};

TEST_F(SettingsActionsTest, ButtonsThatActWithoutChangingASetting) {
  fakes_.stored.style = core::Style::Image;
  open();
  // Cleared once the window is open, so the check for an empty list further down covers each click
  // and keystroke in between.
  fakes_.journal->saved.clear();

  EXPECT_EQ(text_of("projector"), "Open");
  click("projector");
  EXPECT_TRUE(view_->output_window_open());
  EXPECT_EQ(text_of("projector"), "Close");
  click("projector");
  EXPECT_FALSE(view_->output_window_open());

  // The watched-term input: a click ends a hotkey recording and shows the caret alone.
  view_->toggle_hotkey_recording(hotkeys::HotkeyAction::Dump);
  // Hidden while a hotkey is being recorded; without this the later visibility check could pass
  // with the click doing nothing.
  ASSERT_FALSE(item("term-typed")->isVisible());
  click("term-input");
  EXPECT_EQ(view_->recording_hotkey(), std::nullopt);
  EXPECT_EQ(view_->term_input(), std::string());
  EXPECT_TRUE(item("term-typed")->isVisible());
  EXPECT_EQ(text_of("term-typed"), "▏");
  // The caret, and what is typed before it, sit at the input's right end.
  const auto right_end_of = [&](const char* name) { return item(name)->x() + item(name)->width(); };
  // The text ends 12 pixels short of the input's right edge, give or take one for rounding.
  EXPECT_NEAR(right_end_of("term-typed"), item("term-input")->width() - 12, 1);
  click("term-add");  // too short: nothing added, the input stays active
  EXPECT_TRUE(view_->live_settings().text_terms.empty());
  EXPECT_EQ(view_->term_input(), std::string());

  // One letter: it and the caret stay at the right end. Typed text wider than the input keeps
  // its end and the caret in view; its start is cut off.
  const auto type_w = [&] {
    // Goes straight to the view's key handler, so no keyboard focus or X key event is involved.
    hotkeys::KeyDown typed;
    typed.key = typed.text = "w";
    view_->on_hotkey_capture_key(typed);
  };
  QQuickItem* typed = item("term-typed");
  QQuickItem* input = item("term-input");
  type_w();
  ASSERT_TRUE(process_until([&] { return text_of("term-typed") == "w▏"; }));
  EXPECT_NEAR(typed->x() + typed->width(), input->width() - 12, 1);
  // A single letter leaves free space on its left: the text is placed from the right, not
  // stretched across the input.
  EXPECT_GT(typed->x(), 12);
  // With the first letter this makes 61, enough to outgrow the input; the next line waits for that
  // width rather than assuming it.
  for (int i = 0; i < 60; ++i) type_w();
  ASSERT_TRUE(process_until([&] { return typed->width() > input->width(); }));
  // A negative x puts the start of the text beyond the input's left edge, while the right end
  // checked next has not moved.
  EXPECT_LT(typed->x(), 0);
  EXPECT_NEAR(typed->x() + typed->width(), input->width() - 12, 1);

  click("pick-image");
  ASSERT_EQ(prompt_->titles.size(), 1u);
  EXPECT_EQ(prompt_->titles[0], "Use as censor image");

  // Must stay ahead of the camera button below, whose click is not covered by this check.
  EXPECT_TRUE(fakes_.journal->saved.empty());

  click("install-vcam");
  // Polled, since the message may only appear after further events have been handled.
  EXPECT_TRUE(process_until([&] { return !text_of("camera-message").isEmpty(); })) << "no registration message";
}

TEST_F(SettingsActionsTest, TheImageButtonOpensTheFileDialogAndACancelChangesNothing) {
  auto prompt = std::make_shared<actions::QmlFilePrompt>();
  // Replaces the hook set by the fixture's constructor, so this window gets the QML prompt instead
  // of the cancelling fake.
  adjust_deps = [prompt](MainViewDeps& deps) { deps.actions.file_prompt = prompt; };
  fakes_.stored.style = core::Style::Image;
  open();
  fakes_.journal->saved.clear();
  QObject* dialog = nullptr;
  for (QObject* object : window_->findChildren<QObject*>()) {
    // Matched by part of the class name, because the concrete type behind a QML dialog is not one
    // this test can name. Should several match, the last one is kept.
    if (QByteArray(object->metaObject()->className()).contains("FileDialog")) dialog = object;
  }
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->property("visible").toBool());

  click("pick-image");
  ASSERT_TRUE(process_until([&] { return dialog->property("visible").toBool(); }));
  EXPECT_EQ(dialog->property("title").toString(), "Use as censor image");
  // Called by name through the meta-object, for the same lack of a static type; it closes the
  // dialog as its cancel button would.
  QMetaObject::invokeMethod(dialog, "reject");
  EXPECT_TRUE(process_until([&] { return !dialog->property("visible").toBool(); }));
  EXPECT_TRUE(fakes_.journal->saved.empty());
  EXPECT_EQ(view_->live_settings().censor_image, std::nullopt);
}

}  // namespace
}  // namespace veilcaster::view
