/*
 * Joins settings, engine, hotkeys, previews and Discord presence into the state that QML shows.
 * Input arrives through a repeating tick that drains the hotkey and mouse queues and, on some
 * ticks only, copies the engine's statistics and status. Changes to the settings run through
 * change_settings, which passes them on to the engine, the file, the presence and the preview. New
 * frames take a shorter path: the engine's wake-up redraws just the previews. The constructor's
 * order matters, because the engine needs the wake-up's sender and the preview needs the engine's
 * shared state.
 */
#include "view/main_view.hpp"

#include <QFuture>
#include <QTimer>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdlib>

#include "discord/presence_rule.hpp"
#include "discord/presence_section.hpp"
#include "discord/presence_thread.hpp"
#include "hotkeys/mouse_buttons.hpp"
#include "hotkeys/press_queues.hpp"
#include "view/main_window_layout.hpp"
#include "view/pointer_watch.hpp"
#include "view/tick_rules.hpp"
#include "veilcaster/core/app_dir.hpp"
#include "veilcaster/core/language.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/core/version.hpp"
#include "veilcaster/media/source_list.hpp"

namespace veilcaster::view {
namespace {

constexpr std::string_view kTarget = "veilcaster::view";
constexpr std::chrono::seconds kOutputAtStartDelay{1};

}  // namespace

MainViewDeps program_deps() {
  MainViewDeps deps;
  deps.load_settings = [] { return core::read_settings_file(core::settings_path()); };
  deps.save_settings = [](const core::Settings& settings) { return settings.save(); };
  deps.start_engine = start_engine;
  deps.capture_exclusion = platform_capture_exclusion();
  deps.list_sources = [] { return media::list_sources(); };
  deps.take_mouse_codes = [] { return hotkeys::mouse_queue().take_all(); };
  deps.take_hotkey_events = [] {
    std::vector<hotkeys::HotkeyEvent> events;
    while (auto event = hotkeys::hotkey_event_receiver().try_recv()) events.push_back(*event);
    return events;
  };
  deps.discord_app_id = discord::configured_app_id();
  deps.start_discord = discord::start_discord_thread;
  deps.open_hotkeys = [] { return hotkeys::open_system_hotkeys(hotkeys::hotkey_event_sender()); };
  deps.start_mouse_thread = hotkeys::start_mouse_thread;
  deps.actions = actions::program_action_deps();
  // The opener lives inside the closure, so every call uses the same one, and copies of the
  // function share it.
  deps.open_output_window = [opener = std::make_shared<projector::OutputWindowOpener>()](auto shared, auto resolution) {
    return opener->open(std::move(shared), resolution);
  };
  // Only the variable's presence counts: a value of 0 opens the window too.
  deps.open_output_at_start = std::getenv("VEILCASTER_PROJECTOR") != nullptr;
  return deps;
}

// No source and any kind other than window or camera share tab 0.
std::uint8_t source_tab_of(const std::optional<core::SourceId>& source) {
  if (!source) return 0;
  if (source->is<core::SourceId::Window>()) return 1;
  if (source->is<core::SourceId::Camera>()) return 2;
  return 0;
}

// The switch wins over the activation: with the preview off, an active window still gives Off.
PreviewState preview_state(bool show_preview, bool window_active) {
  if (!show_preview) return PreviewState::Off;
  return window_active ? PreviewState::Live : PreviewState::Paused;
}

MainView::MainView(QWindow& window, MainViewDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), window_(&window) {
  // The window system may not be able to hide the window from captures; then the window is
  // shown as what it is: capturable.
  if (auto excluded = deps_.capture_exclusion->set_excluded(window, true); !excluded) {
    VC_LOG_WARN(kTarget, "Fenster nicht vor Bildschirmaufnahmen verborgen: {:#}", excluded.error());
    capture_visible_ = true;
  }

  auto loaded = deps_.load_settings();
  live_settings_ = std::move(loaded.settings);
  settings_load_rejection_ = std::move(loaded.rejected);
  // Stamps the settings with the running version, and writes the file only when the stamp differs.
  // This comes before the engine starts, so the engine receives the stamped settings.
  if (live_settings_.last_version != core::kVersion) {
    live_settings_.last_version = std::string(core::kVersion);
    save_live_settings();  // on failure the next start tries again
  }

  // Made before the engine, whose start takes the sender; the second callback clears the flag that
  // engine_notify_running() reports.
  wake_up_.emplace(this, [this] { on_engine_wake(); }, [this] { engine_notify_running_ = false; });
  engine_ = deps_.start_engine(live_settings_, wake_up_->sender());

  preview_ = new preview::Preview(engine_->shared(), /*projector=*/false, this);
  // Arming the timer this early is fine although updates_ is still empty: ticks come from the
  // event loop, not from this call.
  schedule_tick();
  hotkey_registry_ = hotkeys::HotkeyRegistry::create(deps_.open_hotkeys(), deps_.start_mouse_thread);
  hotkey_registry_.apply(live_settings_.hotkeys);

  source_tab_ = source_tab_of(live_settings_.source);
  updates_.emplace(std::move(deps_.update));
  created_at_ = std::chrono::steady_clock::now();
  presence_ = discord::PresenceLink::start(deps_.discord_app_id, deps_.start_discord);
  // Read once here, since the signal reports only later changes.
  window_active_ = window.isActive();
  connect(&window, &QWindow::activeChanged, this, [this, &window] { on_window_activation(window.isActive()); });

  main_window_ = new MainWindowModel(*this);
  settings_lower_ = new SettingsLowerModel(*this);
  settings_panel_ = new SettingsPanelModel(*this);
  new PointerWatch(window,
                   {[this](float x, bool left_held) { on_pointer_move(x, left_held); }, [this] { on_left_release(); }},
                   this);
  // Needs both engine_ and preview_, and gives the new preview its first state.
  sync_preview();
  refresh_sources();
  if (deps_.open_output_at_start) QTimer::singleShot(kOutputAtStartDelay, this, &MainView::toggle_output_window);
}

MainView::~MainView() {
  // Done in the body, while all members still exist: the engine thread may use the wake-up's
  // sender until it has been joined.
  engine_.reset();  // sends Stop and waits for the engine thread, however busy it is
}

QString MainView::version_text() const {
  return QStringLiteral("v") + QString::fromUtf8(core::kVersion.data(), static_cast<qsizetype>(core::kVersion.size()));
}

void MainView::sync_preview() {
  const auto size = core::output_size(live_settings_.resolution);
  const PreviewState state = preview_state(live_settings_.show_preview, window_active_);
  // Paused and Off both clear the flag, so it is true only for a preview that is switched on in an
  // active window.
  engine_->shared()->preview_wanted.store(state == PreviewState::Live);
  // The casts keep the fraction of the aspect ratio: 1920 by 1080 gives about 1.78, where
  // whole-number division would give 1.
  preview_->update(state, live_settings_.show_detections, live_settings_.source.has_value(),
                   static_cast<float>(size.width) / static_cast<float>(size.height));
  preview_->redraw();
}

void MainView::on_window_activation(bool active) {
  window_active_ = active;
  sync_preview();
}

void MainView::refresh_sources() {
  // A call during a running listing is dropped, not queued; the flag is read and written only on
  // the view's thread.
  if (sources_loading_) return;
  sources_loading_ = true;
  redraw();
  // The task captures a copy of the function and not the view, so it touches no member. The
  // continuation has the view as its context and therefore runs on the view's thread, where
  // sources_ may be replaced.
  QtConcurrent::run([list = deps_.list_sources] {
    try {
      return list();
    } catch (...) {
      return std::vector<media::SourceEntry>{};  // a listing always ends, so a new one can start
    }
  }).then(this, [this](std::vector<media::SourceEntry> entries) {
    sources_ = std::move(entries);
    sources_loading_ = false;
    redraw();
  });
}

void MainView::change_settings(const std::function<void(core::Settings&)>& change) {
  // Copied before the change, so the hotkeys are registered again only when they really differ.
  const core::Hotkeys hotkeys_before = live_settings_.hotkeys;
  change(live_settings_);
  if (live_settings_.hotkeys != hotkeys_before) hotkey_registry_.apply(live_settings_.hotkeys);
  // The engine gets the new settings before the save, so a failed save does not hold the change
  // back.
  engine_->apply_settings(live_settings_);
  save_live_settings();
  sync_presence();
  sync_preview();
  redraw();
}

void MainView::save_live_settings() {
  // The change stays in the live settings either way; the banner tells the user it is not kept.
  if (auto saved = deps_.save_settings(live_settings_); !saved) {
    VC_LOG_WARN(kTarget, "Einstellungen nicht gespeichert: {:#}", saved.error());
    // Kept as text for the banner until a later save succeeds. Nothing is redrawn here;
    // change_settings does that after the save.
    settings_save_error_ = saved.error().full();
    return;
  }
  settings_save_error_.reset();
}

namespace {

// The map keys are the names QML reads, so renaming one here means renaming it there.
QVariantList banner_list(const std::vector<StatusBanner>& banners) {
  QVariantList list;
  for (const StatusBanner& banner : banners) {
    list.push_back(QVariantMap{{"text", QString::fromStdString(banner.text)},
                               {"textColor", banner.text_colour.to_qcolor()},
                               {"background", banner.background.to_qcolor()}});
  }
  return list;
}

}  // namespace

QVariantList MainView::status_banners_value() const { return banner_list(status_banners(status_, live_settings_)); }

QVariantList MainView::settings_file_banners_value() const {
  return banner_list(settings_file_banners(settings_load_rejection_, settings_save_error_));
}

// The offer depends on the source list and the engine status as well as the settings. A finished
// listing does not call this; the next periodic tick picks it up.
void MainView::sync_presence() {
  presence_.offer(discord::wanted_presence({.settings = live_settings_,
                                            .blackout_active = blackout_active_,
                                            .source_chosen = selected_entry(sources_, live_settings_.source) != nullptr,
                                            .status = status_}));
}

void MainView::toggle_discord_presence(bool shown) {
  // Set from what the switch showed instead of flipping the stored value, so two calls with the
  // same `shown` end in the same setting.
  change_settings([shown](core::Settings& settings) { settings.discord_presence = !shown; });
}

QVariantMap MainView::discord_section() const {
  const auto section = discord::presence_section(deps_.discord_app_id, live_settings_);
  // The empty map tells QML that there is no section to show.
  if (!section) return {};
  return {{"title", QString::fromStdString(section->title)},
          {"rowTitle", QString::fromStdString(section->row_title)},
          {"rowDescription", QString::fromStdString(section->row_description)},
          {"switchOn", section->switch_on}};
}

void MainView::schedule_tick() {
  // Re-armed after each tick's work, so ticks are 16 ms plus the work apart; the timer dies
  // with the view.
  QTimer::singleShot(kTickInterval, Qt::PreciseTimer, this, [this] {
    run_tick();
    schedule_tick();
  });
}

void MainView::run_tick() {
  tick_count_ = next_tick(tick_count_);
  // Runs on every tick, ahead of the periodic check, so key and mouse presses don't wait for the
  // slower block.
  handle_actions(gather_actions(deps_.take_mouse_codes(), deps_.take_hotkey_events(), hotkey_registry_));
  if (!runs_periodic_block(tick_count_)) return;
  forget_closed_output_window();
  const auto& shared = *engine_->shared();
  // Copies, so the view reads the same values until the next periodic tick while the engine goes
  // on writing its own.
  stats_ = shared.stats.copy();
  status_ = shared.status.copy();  // replaces a delay_live the dump action flipped
  sync_presence();
  redraw();
  // Last in the block, so the presence and the redraw are done before a possible quit.
  updates_->on_period(live_settings_.auto_update);  // may quit the application
}

void MainView::check_for_updates(bool manual) { updates_->check_for_updates(manual); }

void MainView::check_for_updates_now() {
  // The redraw follows the call, so it draws the state that the call left behind.
  check_for_updates(true);
  redraw();
}

void MainView::choose_language(core::Language language) {
  core::init_language(language);
  change_settings([language](core::Settings& settings) { settings.language = language; });
}

void MainView::set_capture_visible(bool visible) {
  // Set ahead of the attempt and taken back if that fails. With the window already gone there is
  // nothing to attempt, and the wish simply stands.
  capture_visible_ = visible;
  if (window_) {
    if (auto excluded = deps_.capture_exclusion->set_excluded(*window_, !visible); !excluded) {
      if (visible) {
        VC_LOG_WARN(kTarget, "Fenster nicht für Bildschirmaufnahmen freigegeben: {:#}", excluded.error());
      } else {
        VC_LOG_WARN(kTarget, "Fenster nicht vor Bildschirmaufnahmen verborgen: {:#}", excluded.error());
      }
      capture_visible_ = !visible;  // nothing changed
    }
  }
  redraw();
}

void MainView::install_update() {
  if (updates_->install_update()) redraw();
}

void MainView::handle_actions(const std::vector<hotkeys::HotkeyAction>& actions) {
  for (const auto action : actions) {
    VC_LOG_INFO(kTarget, "Hotkey: {}", hotkeys::action_name(action));
    switch (action) {
      case hotkeys::HotkeyAction::Blackout: set_blackout(!blackout_active_); break;
      case hotkeys::HotkeyAction::Protection:
        change_settings([](core::Settings& settings) { settings.protection_enabled = !settings.protection_enabled; });
        break;
      case hotkeys::HotkeyAction::Dump:
        // No command means nothing to discard or rebuild, and the status then stays untouched.
        if (auto command = dump_command(live_settings_.stream_delay_ms, status_.delay_live)) {
          engine_->send(std::move(*command));
          // Flipped at once, without waiting for the next status copy, so a second dump press
          // before it is judged by the new value and not by the old one.
          status_.delay_live = !status_.delay_live;
        }
        break;
    }
  }
}

void MainView::on_engine_wake() {
  // The engine stored a new frame: only the previews draw again, not the whole view.
  preview_->redraw();
  // The output window has its own preview, which is redrawn only while both exist.
  if (output_window_ && output_window_->preview) output_window_->preview->redraw();
}

void MainView::toggle_output_window() {
  if (output_window_) {
    // A window the user closed already is only forgotten.
    if (auto window = std::exchange(output_window_, std::nullopt)->window) window->close();
    redraw();
    return;
  }
  const auto shared = engine_->shared();
  // Raised before the window is stored, because forget_closed_output_window drops a stored window
  // once it finds this flag false.
  shared->preview_full.store(true);
  if (auto opened = deps_.open_output_window(shared, live_settings_.resolution)) {
    output_window_ = std::move(*opened);
  } else {
    // No window came of it, so the flag is taken back.
    shared->preview_full.store(false);
    VC_LOG_WARN(kTarget, "Ausgabefenster: {:#}", opened.error());
  }
  redraw();
}

void MainView::forget_closed_output_window() {
  // A false preview_full is the sign that the user closed the window. It is looked at only in the
  // periodic block, so outputWindowOpen can stay true for a few ticks after the close.
  if (output_window_ && !engine_->shared()->preview_full.load()) output_window_.reset();
}

}  // namespace veilcaster::view
