#pragma once
// A MainView on an offscreen window with recording stand-ins for the settings file, the engine
// and the capture exclusion.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "view/main_view.hpp"

namespace veilcaster::view::fakes {

// What the fakes saw, in order.
struct Journal {
  std::vector<std::string> steps;
  std::vector<engine::EngineCommand> commands;
  std::vector<core::Settings> saved;
  std::vector<core::Settings> started_with;
  std::atomic<int> listings = 0;
  std::vector<std::string> hotkey_calls;  // "register 0x..." / "unregister 0x..." by hotkey id
  int mouse_thread_starts = 0;
};

// Accepts every hotkey except the taken ones, like a desktop where other programs hold those.
class RecordingHotkeys final : public hotkeys::HotkeyManager {
 public:
  RecordingHotkeys(std::shared_ptr<Journal> journal, std::vector<std::string> taken)
      : journal_(std::move(journal)), taken_(std::move(taken)) {}
  core::Status register_hotkey(const hotkeys::Hotkey& hotkey) override {
    journal_->hotkey_calls.push_back(fmt::format("register {:#x}", hotkey.id()));
    for (const auto& text : taken_) {
      if (hotkeys::parse_hotkey(text) == hotkey) return core::fail("von einem anderen Programm registriert");
    }
    return {};
  }
  void unregister_hotkey(const hotkeys::Hotkey& hotkey) override {
    journal_->hotkey_calls.push_back(fmt::format("unregister {:#x}", hotkey.id()));
  }

 private:
  std::shared_ptr<Journal> journal_;
  std::vector<std::string> taken_;
};

class RecordingEngine final : public EngineLink {
 public:
  RecordingEngine(std::shared_ptr<Journal> journal, engine::NotifyUi notify)
      : journal_(std::move(journal)), notify_(std::move(notify)) {}
  void send(engine::EngineCommand command) override { journal_->commands.push_back(std::move(command)); }
  void apply_settings(const core::Settings& settings) override {
    journal_->commands.push_back(engine::UpdateSettings{std::make_unique<core::Settings>(settings)});
  }
  std::shared_ptr<engine::SharedState> shared() const override { return shared_; }
  const engine::NotifyUi& notify() const { return notify_; }

 private:
  std::shared_ptr<Journal> journal_;
  engine::NotifyUi notify_;
  std::shared_ptr<engine::SharedState> shared_ = std::make_shared<engine::SharedState>();
};

class RecordingExclusion final : public CaptureExclusion {
 public:
  RecordingExclusion(std::shared_ptr<Journal> journal, bool works) : journal_(std::move(journal)), works_(works) {}
  core::Status set_excluded(QWindow&, bool excluded) override {
    journal_->steps.push_back(excluded ? "exclude" : "include");
    if (works_) return {};
    return core::fail("nicht unterstützt");
  }

 private:
  std::shared_ptr<Journal> journal_;
  bool works_;
};

struct Fakes {
  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  core::Settings stored;  // what "settings.toml" holds
  std::optional<core::SettingsRejection> load_rejection;  // set: "settings.toml" could not be used
  std::optional<std::string> save_error;  // set: every save fails with this text
  bool exclusion_works = true;
  // What each source listing finds; change it only while no listing runs.
  std::shared_ptr<std::vector<media::SourceEntry>> listing = std::make_shared<std::vector<media::SourceEntry>>(
      std::vector<media::SourceEntry>{{"Testbild", "", core::SourceId{core::SourceId::TestPattern{}}}});
  std::vector<std::uint8_t> mouse_codes;
  std::vector<hotkeys::HotkeyEvent> hotkey_events;
  RecordingEngine* engine = nullptr;
  std::string discord_app_id;  // blank: no presence thread
  std::optional<core::Receiver<discord::PresenceMessage>> presence;  // the thread's end, once started
  bool hotkeys_available = true;
  std::vector<std::string> taken_hotkeys;
  // Real output windows, on the test's offscreen display.
  std::shared_ptr<projector::OutputWindowOpener> output_windows = std::make_shared<projector::OutputWindowOpener>();

  MainViewDeps deps() {
    MainViewDeps deps;
    deps.load_settings = [this] {
      journal->steps.push_back("load");
      return core::LoadedSettings{stored, load_rejection};
    };
    deps.save_settings = [this](const core::Settings& settings) -> core::Status {
      journal->steps.push_back("save");
      journal->saved.push_back(settings);
      if (save_error) return core::fail(*save_error);
      return {};
    };
    deps.start_engine = [this](core::Settings settings, engine::NotifyUi notify) -> std::unique_ptr<EngineLink> {
      journal->steps.push_back("start engine");
      journal->started_with.push_back(settings);
      auto link = std::make_unique<RecordingEngine>(journal, std::move(notify));
      engine = link.get();
      return link;
    };
    deps.capture_exclusion = std::make_shared<RecordingExclusion>(journal, exclusion_works);
    deps.list_sources = [journal = journal, listing = listing] {
      ++journal->listings;
      return *listing;
    };
    deps.take_mouse_codes = [this] { return std::exchange(mouse_codes, {}); };
    deps.take_hotkey_events = [this] { return std::exchange(hotkey_events, {}); };
    deps.discord_app_id = discord_app_id;
    deps.start_discord = [this](core::Receiver<discord::PresenceMessage> messages, std::string) {
      presence = std::move(messages);
      return core::Status{};
    };
    deps.open_hotkeys = [this]() -> core::Result<std::unique_ptr<hotkeys::HotkeyManager>> {
      if (!hotkeys_available) return core::fail("keine Verbindung zum X-Server (Fehler 5)");
      return std::make_unique<RecordingHotkeys>(journal, taken_hotkeys);
    };
    deps.start_mouse_thread = [journal = journal] { ++journal->mouse_thread_starts; };
    deps.open_output_window = [opener = output_windows](auto shared, auto resolution) {
      return opener->open(std::move(shared), resolution);
    };
    return deps;
  }
};

// Runs the event loop until `done` holds or `limit_ms` have passed.
template <class Predicate>
bool process_until(Predicate done, int limit_ms = 2000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < limit_ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

// A test with fakes and a view built from them.
class ViewTest : public ::testing::Test {
 protected:
  // A view whose first source listing has ended.
  std::unique_ptr<MainView> make_view() {
    auto view = std::make_unique<MainView>(window_, fakes_.deps());
    process_until([&] { return !view->sources_loading(); });
    return view;
  }

  QWindow window_;
  Fakes fakes_;
};

}  // namespace veilcaster::view::fakes
