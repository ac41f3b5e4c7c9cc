#pragma once
// The main window's root view model: the live settings, the engine link, the main preview,
// the last copies of the engine's statistics and status, and the tasks that keep them fresh
// (the engine wake-up, the 16 ms tick, the background source listing).
//
// QML binds to its properties and calls its invokables; every decision is made here.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/action_deps.hpp"
#include "discord/presence_link.hpp"
#include "hotkeys/hotkey_manager.hpp"
#include "hotkeys/hotkey_registry.hpp"
#include "hotkeys/recording.hpp"
#include "preview/preview.hpp"
#include "projector/output_window.hpp"
#include "veilcaster/core/settings.hpp"
#include "veilcaster/engine/shared_state.hpp"
#include "veilcaster/media/source_entry.hpp"
#include "update/update_control.hpp"
#include "view/capture_exclusion.hpp"
#include "view/clipboard.hpp"
#include "view/engine_link.hpp"
#include "view/main_window_model.hpp"
#include "view/settings_lower_model.hpp"
#include "view/settings_panel_model.hpp"
#include "view/sliders.hpp"
#include "view/status_banners.hpp"
#include "view/watched_terms.hpp"
#include "view/wake_up.hpp"

class QWindow;

namespace veilcaster::view {

using preview::PreviewState;

// What the view is built from. program_deps() gives the real pieces; tests replace them.
struct MainViewDeps {
  std::function<core::LoadedSettings()> load_settings;
  std::function<core::Status(const core::Settings&)> save_settings;
  std::function<std::unique_ptr<EngineLink>(core::Settings, engine::NotifyUi)> start_engine;
  std::shared_ptr<CaptureExclusion> capture_exclusion;
  // Runs on a background thread.
  std::function<std::vector<media::SourceEntry>()> list_sources;
  // Everything pending, taken without waiting.
  std::function<std::vector<std::uint8_t>()> take_mouse_codes;
  std::function<std::vector<hotkeys::HotkeyEvent>()> take_hotkey_events;
  // Blank: no Discord presence.
  std::string discord_app_id;
  discord::StartPresenceThread start_discord;
  // The system's keyboard hotkeys, and the mouse-button watch (started at most once).
  std::function<core::Result<std::unique_ptr<hotkeys::HotkeyManager>>()> open_hotkeys;
  std::function<void()> start_mouse_thread;
  update::UpdateDeps update = update::program_update_deps();
  actions::ActionDeps actions;
  std::function<core::Result<projector::OutputWindow>(std::shared_ptr<engine::SharedState>, core::Resolution)>
      open_output_window;
  bool open_output_at_start = false;  // VEILCASTER_PROJECTOR is present
  std::function<std::optional<std::string>()> clipboard_text = system_clipboard_text;
};

MainViewDeps program_deps();

// The tab of the sources list a source belongs to: 1 windows, 2 cameras, 0 for the rest.
std::uint8_t source_tab_of(const std::optional<core::SourceId>& source);

// Off while the preview is switched off; otherwise live while the window is active.
PreviewState preview_state(bool show_preview, bool window_active);

class MainView final : public QObject {
  Q_OBJECT
  Q_PROPERTY(veilcaster::preview::Preview* preview READ preview CONSTANT)
  Q_PROPERTY(bool sourcesLoading READ sources_loading NOTIFY changed)
  Q_PROPERTY(int sourceTab READ source_tab_value NOTIFY changed)
  Q_PROPERTY(bool blackoutActive READ blackout_active NOTIFY changed)
  Q_PROPERTY(bool captureVisible READ capture_visible NOTIFY changed)
  Q_PROPERTY(QString versionText READ version_text CONSTANT)
  // Empty without a Discord application id; else title, rowTitle, rowDescription, switchOn.
  Q_PROPERTY(QVariantMap discordSection READ discord_section NOTIFY changed)
  // The hotkey slot being recorded (a HotkeyAction value), -1 while none is.
  Q_PROPERTY(int recordingHotkey READ recording_hotkey_value NOTIFY changed)
  // Settings-panel actions (actions/main_view_actions.cpp). Empty until set; else text, ok.
  Q_PROPERTY(QVariantMap cameraRegistration READ camera_registration NOTIFY changed)
  Q_PROPERTY(QVariantMap insightsNotice READ insights_notice NOTIFY changed)
  Q_PROPERTY(QObject* filePrompt READ file_prompt CONSTANT)
  Q_PROPERTY(bool outputWindowOpen READ output_window_open NOTIFY changed)
  Q_PROPERTY(veilcaster::view::MainWindowModel* mainWindow READ main_window CONSTANT)
  Q_PROPERTY(veilcaster::view::SettingsLowerModel* settingsLower READ settings_lower CONSTANT)
  Q_PROPERTY(veilcaster::view::SettingsPanelModel* settingsPanel READ settings_panel CONSTANT)
  // The watched-term input: its text while it is being edited.
  Q_PROPERTY(bool termInputActive READ term_input_active NOTIFY changed)
  Q_PROPERTY(QString termInput READ term_input_text NOTIFY changed)
  // The settings panel's closing banners in order (see status_banners): text, textColor, background.
  Q_PROPERTY(QVariantList statusBanners READ status_banners_value NOTIFY changed)
  // The banners at the panel's top, about the settings file (see settings_file_banners).
  Q_PROPERTY(QVariantList settingsFileBanners READ settings_file_banners_value NOTIFY changed)

 public:
  MainView(QWindow& window, MainViewDeps deps, QObject* parent = nullptr);
  // Stops and joins the engine first, then releases the rest.
  ~MainView() override;

  // Brings the preview and the shared preview_wanted flag up to date with the settings and the
  // window's activation.
  void sync_preview();
  void on_window_activation(bool active);
  // Starts a background listing unless one is running.
  Q_INVOKABLE void refresh_sources();
  // The one way the live settings change: apply, send to the engine, save, re-sync, redraw.
  void change_settings(const std::function<void(core::Settings&)>& change);
  // Hands the presence thread what the settings and the blackout switch now call for.
  void sync_presence();
  // The "discord" switch: the presence setting becomes the opposite of what the switch showed.
  Q_INVOKABLE void toggle_discord_presence(bool shown);

  // A manual (button) or automatic update check; installing the offered update.
  Q_INVOKABLE void check_for_updates(bool manual);
  // The "check-update" button: a manual check, then a redraw that shows it running.
  void check_for_updates_now();
  Q_INVOKABLE void install_update();
  update::UpdateState update_state() const { return updates_->state(); }
  update::UpdateControl& updates() { return *updates_; }
  Q_INVOKABLE void install_virtual_camera();
  Q_INVOKABLE void pick_censor_image();
  Q_INVOKABLE void save_insights_report();
  QVariantMap camera_registration() const;
  std::optional<actions::RegistrationStatus> registration_status() const;
  // What the user does before the camera can appear on this system.
  vcam::CameraSetup camera_setup() const;
  QVariantMap insights_notice() const;
  const std::optional<actions::ExportNotice>& export_notice() const { return actions_.notice; }
  // Why the newest censor-image pick was not taken; none once a new pick is made.
  const std::optional<std::string>& censor_import_problem() const { return actions_.censor_import_problem; }
  QObject* file_prompt() const;
  // Opens the output window, or closes it (or forgets it, when the user closed it already).
  Q_INVOKABLE void toggle_output_window();
  bool output_window_open() const { return output_window_.has_value(); }
  const std::optional<projector::OutputWindow>& output_window() const { return output_window_; }

  // The main window's listeners (main_view_layout.cpp). Picking the chosen source again clears it.
  void pick_source(const core::SourceId& source);
  void select_source_tab(std::uint8_t tab);
  void set_blackout(bool on);
  // Discards or rebuilds the stream delay while one is set; redraws either way.
  void dump_delay();
  MainWindowModel* main_window() const { return main_window_; }
  SettingsLowerModel* settings_lower() const { return settings_lower_; }

  // The language choice: the language is set first, so everything the settings change brings
  // about (the presence texts, the redraw) is already in the new language.
  void choose_language(core::Language language);
  // "Stop hiding the app": lets screen captures show the main window, or hides it again. What
  // the window system cannot do is logged, and the switch shows what really holds.
  void set_capture_visible(bool visible);
  SettingsPanelModel* settings_panel() const { return settings_panel_; }

  // One tick's work; the 16 ms timer calls it.
  void run_tick();
  void handle_actions(const std::vector<hotkeys::HotkeyAction>& actions);

  // A click on a hotkey row: records that slot, or stops when it is already being recorded.
  // QML gives the view keyboard focus afterwards, so the keys reach onHotkeyCaptureKey.
  void toggle_hotkey_recording(hotkeys::HotkeyAction action);
  Q_INVOKABLE void toggleHotkeyRecording(int action);
  // A middle (3), back (4) or forward (5) press on the window: bound to the slot being recorded.
  void record_mouse_button(std::uint8_t code);
  Q_INVOKABLE void recordMouseButton(int qt_button);
  // The main window's key-down listener.
  void on_hotkey_capture_key(const hotkeys::KeyDown& key);
  // True when the view took the key. `native_code` is the window system's code of the pressed
  // key (0: unknown), which tells the letter or digit under a shifted symbol.
  Q_INVOKABLE bool onHotkeyCaptureKey(int key, int modifiers, const QString& text, int native_code = 0);
  // While recording: a keypad key was pressed, which no binding can name; the recording cap
  // says so until recording ends.
  bool keypad_refused() const { return recording_hotkey_ && keypad_refused_; }

  // A press on a slider track or a drag over it (kind a SliderKind value, position 0..1).
  void on_slider(SliderKind kind, float position);
  Q_INVOKABLE void onSlider(int kind, double position);
  Q_INVOKABLE double sliderPosition(int kind) const;
  // A slider drag: the left press on a track starts it, the window's pointer moves with the
  // left button held follow it, the left release anywhere (or a move without it) ends it.
  void set_slider_bounds(SliderKind kind, TrackBounds bounds);
  void press_slider(SliderKind kind, float pointer_x);
  void on_pointer_move(float pointer_x, bool left_held);
  void on_left_release();
  std::optional<SliderKind> dragged_slider() const { return dragged_slider_; }
  // A term chip's remove button; a position no longer in the list removes nothing.
  void remove_term(int index);
  // Adds the watched-term input's text to the watched terms when it is long enough and new.
  void add_term();
  // Clicks on the watched-term input and on its add button.
  Q_INVOKABLE void activateTermInput();
  Q_INVOKABLE void addTerm();
  const std::optional<std::string>& term_input() const { return term_input_; }
  bool term_input_active() const { return term_input_.has_value(); }
  QString term_input_text() const;

  preview::Preview* preview() const { return preview_; }
  bool sources_loading() const { return sources_loading_; }
  std::uint8_t source_tab() const { return source_tab_; }
  int source_tab_value() const { return source_tab_; }
  bool blackout_active() const { return blackout_active_; }
  bool capture_visible() const { return capture_visible_; }
  bool window_active() const { return window_active_; }
  QString version_text() const;
  QVariantMap discord_section() const;
  const std::string& discord_app_id() const { return deps_.discord_app_id; }
  const core::Settings& live_settings() const { return live_settings_; }
  const std::vector<media::SourceEntry>& sources() const { return sources_; }
  const engine::Stats& stats() const { return stats_; }
  const engine::Status& status() const { return status_; }
  // The reason the last save of the settings failed; empty once a save has succeeded.
  const std::optional<std::string>& settings_save_error() const { return settings_save_error_; }
  QVariantList status_banners_value() const;
  QVariantList settings_file_banners_value() const;
  std::uint32_t tick_count() const { return tick_count_; }
  bool engine_notify_running() const { return engine_notify_running_; }
  engine::SharedState& shared() const { return *engine_->shared(); }
  hotkeys::HotkeyRegistry& hotkey_registry() { return hotkey_registry_; }
  std::optional<hotkeys::HotkeyAction> recording_hotkey() const { return recording_hotkey_; }
  int recording_hotkey_value() const { return recording_hotkey_ ? static_cast<int>(*recording_hotkey_) : -1; }

 signals:
  // The view's state changed: everything bound to it is drawn again.
  void changed();

 private:
  void schedule_tick();
  void on_engine_wake();
  void redraw() { emit changed(); }
  // Saves the live settings; a failure is logged and kept for the banners until a save succeeds.
  void save_live_settings();
  // Forgets an output window that the user has closed.
  void forget_closed_output_window();

  // Declared in reverse order of release: the engine goes first (see the destructor).
  discord::PresenceLink presence_;
  MainViewDeps deps_;
  std::optional<WakeUp> wake_up_;
  std::vector<media::SourceEntry> sources_;
  engine::Stats stats_;
  engine::Status status_;
  hotkeys::HotkeyRegistry hotkey_registry_;
  std::optional<projector::OutputWindow> output_window_;
  preview::Preview* preview_ = nullptr;  // a child of this object
  MainWindowModel* main_window_ = nullptr;  // a child of this object
  SettingsLowerModel* settings_lower_ = nullptr;  // a child of this object
  QPointer<QWindow> window_;
  SettingsPanelModel* settings_panel_ = nullptr;  // a child of this object
  std::unique_ptr<EngineLink> engine_;
  core::Settings live_settings_;
  std::optional<update::UpdateControl> updates_;
  actions::ActionState actions_;

  std::chrono::steady_clock::time_point created_at_;
  std::uint32_t tick_count_ = 0;
  bool blackout_active_ = false;
  bool sources_loading_ = false;
  bool capture_visible_ = false;
  bool window_active_ = false;
  bool engine_notify_running_ = true;
  std::uint8_t source_tab_ = 0;
  std::optional<hotkeys::HotkeyAction> recording_hotkey_;
  bool keypad_refused_ = false;  // for the recording that runs; reset when one starts
  std::optional<std::string> term_input_;
  std::optional<std::string> settings_save_error_;
  std::optional<core::SettingsRejection> settings_load_rejection_;  // from the start, for the run
  std::optional<SliderKind> dragged_slider_;
  std::array<SliderDrag, 5> slider_drags_{{{SliderKind::Threshold},
                                           {SliderKind::Strength},
                                           {SliderKind::Hold},
                                           {SliderKind::Padding},
                                           {SliderKind::Delay}}};
};

}  // namespace veilcaster::view
