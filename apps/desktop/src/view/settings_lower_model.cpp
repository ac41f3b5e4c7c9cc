/*
 * Fills one map for each lower section of the settings panel and passes the clicks on to MainView.
 * The free functions turn the view's state into QVariantMaps that QML reads by key; update() runs
 * them in the constructor and on each MainView::changed, then emits the model's own changed(). A
 * click does not touch the maps: it calls the view, and the panel follows once the view signals a
 * change. The maps are therefore snapshots, and a state that changes without that signal is not
 * seen here.
 */
#include "view/settings_lower_model.hpp"

#include <utility>

#include "veilcaster/core/translation.hpp"
#include "veilcaster/core/version.hpp"
#include "discord/presence_section.hpp"
#include "view/main_view.hpp"
#include "view/settings_panel.hpp"
#include "view/settings_sections.hpp"

namespace veilcaster::view {
namespace {

// The length is passed along because a string_view need not end in a null character.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QVariantMap row_map(const SettingRowTexts& texts, bool on) { return switch_row(texts.title, texts.description, on); }

QVariantMap hotkeys_map(const MainView& view) {
  QVariantList rows;
  for (const auto& row : hotkey_rows(view.live_settings().hotkeys, view.recording_hotkey(), view.keypad_refused())) {
    // `action` is the number QML hands back to clickHotkey, so it has to stay the enumerator's own
    // value.
    rows.push_back(QVariantMap{{"action", static_cast<int>(row.action)},
                               {"chipId", qt(row.chip_id)},
                               {"label", qt(row.label)},
                               {"recording", row.recording},
                               {"chipText", qt(row.chip_text)}});
  }
  return {{"title", qt(core::tr("Hotkeys", "Tastenkürzel"))},
          {"hint", qt(core::tr("Global: works while your game is focused. Side and middle mouse buttons work too.",
                               "Global: funktioniert auch, während dein Spiel im Vordergrund ist. Seiten- und mittlere "
                               "Maustaste gehen auch."))},
          {"rows", rows}};
}

QVariantMap discord_map(const MainView& view) {
  const auto section = discord::presence_section(view.discord_app_id(), view.live_settings());
  // Leaving here also guards the dereferences of `section` below.
  if (!section) return {};
  return {{"title", qt(section->title)},
          {"row", switch_row(section->row_title, section->row_description, section->switch_on)}};
}

QVariantMap language_map(const core::Settings& settings) {
  return {{"title", qt(core::tr("Language", "Sprache"))}, {"options", option_list("language", settings)}};
}

// The state line, its colour and the install button come from the one `state` passed in, so they
// agree with each other even if the updater moves on meanwhile.
QVariantMap updates_map(const update::UpdateState& state, bool auto_update) {
  const UpdateSection section = update_section(state);
  const SettingRowTexts automatic{std::string(core::tr("Check automatically", "Automatisch prüfen")),
                                  std::string(core::tr("Looks for new versions on start and every few hours",
                                                       "Sucht beim Start und alle paar Stunden nach neuen Versionen"))};
  return {{"title", qt(core::tr("Updates", "Updates"))}, {"auto", row_map(automatic, auto_update)},
          {"stateLine", qt(section.state_line)},         {"lineColour", section.line_colour.to_qcolor()},
          {"offersInstall", section.offers_install},     {"buttonText", qt(section.button_text)}};
}

// Nothing here depends on the view, but the texts go through tr, so the map is rebuilt with the
// others to follow a change of language.
QVariantMap legal_map() {
  QVariantList links;
  for (const auto& link : legal_links()) {
    links.push_back(QVariantMap{{"id", qt(link.id)}, {"label", qt(link.label)}, {"url", qt(link.url)}});
  }
  return {{"title", qt(core::tr("Legal", "Rechtliches"))},
          {"disclaimer", qt(core::tr("No AI is perfect – you remain responsible for your stream.",
                                     "Keine KI ist perfekt – für deinen Stream bleibst du verantwortlich."))},
          {"links", links},
          {"footer", qt("Veilcaster " + std::string(core::kVersion))}};
}

QVariantMap debug_map(const MainView& view) {
  const DebugSection section = debug_section(view.live_settings(), view.capture_visible(), view.export_notice());
  return {{"title", qt(core::tr("Debug", "Debug"))},
          {"detections", row_map(section.detections, section.show_detections)},
          {"capture", row_map(section.capture, section.capture_visible)},
          {"insights", row_map(section.insights, false)},
          {"saveText", qt(section.save_text)},
          {"notice", section.notice ? qt(*section.notice) : QString()},
          {"noticeColour", section.notice_colour.to_qcolor()}};
}

}  // namespace

// The view is the QObject parent as well as the data source, so it deletes this model with itself
// and the stored reference needs no check for null.
SettingsLowerModel::SettingsLowerModel(MainView& view) : QObject(&view), view_(view) {
  connect(&view_, &MainView::changed, this, &SettingsLowerModel::update);
  // The first fill happens here because the maps would otherwise stay empty until the view's next
  // change.
  update();
}

// The six properties share one signal, so it is emitted last: a reader woken by it must not find
// new maps beside old ones. It is emitted on every run, even if no map differs from before.
void SettingsLowerModel::update() {
  hotkeys_ = hotkeys_map(view_);
  discord_ = discord_map(view_);
  language_ = language_map(view_.live_settings());
  updates_ = updates_map(view_.update_state(), view_.live_settings().auto_update);  // one copy under the lock
  legal_ = legal_map();
  debug_ = debug_map(view_);
  emit changed();
}

// The new value is the opposite of what the switch showed, not of what the setting holds now, so a
// repeated click with the same `shown` ends in the same state. An unknown id does nothing.
void SettingsLowerModel::toggle(const QString& id, bool shown) {
  if (id == QLatin1String("discord")) {
    // This call takes the state shown as it is, while the three branches below pass on its
    // opposite.
    view_.toggle_discord_presence(shown);
  } else if (id == QLatin1String("auto-update")) {
    view_.change_settings([shown](core::Settings& settings) { settings.auto_update = !shown; });
  } else if (id == QLatin1String("dbg")) {
    view_.change_settings([shown](core::Settings& settings) { settings.show_detections = !shown; });
  } else if (id == QLatin1String("capture-visible")) {
    view_.set_capture_visible(!shown);
  }
}

void SettingsLowerModel::clickHotkey(int action) { view_.toggleHotkeyRecording(action); }

void SettingsLowerModel::chooseLanguage(int value) {
  // The test relies on ChineseTraditional being the highest enumerator: a language added after it
  // would be refused. It comes before the cast because the number arrives from QML as a plain int.
  if (value < 0 || value > std::to_underlying(core::Language::ChineseTraditional)) return;
  view_.choose_language(static_cast<core::Language>(value));
}

void SettingsLowerModel::checkForUpdates() { view_.check_for_updates_now(); }

void SettingsLowerModel::installUpdate() { view_.install_update(); }

void SettingsLowerModel::saveInsights() { view_.save_insights_report(); }

}  // namespace veilcaster::view
