/*
 * Copies the main view's state into the maps that QML binds to, and passes clicks back to the
 * view. The view's changed signal runs update(), which rebuilds the rows and every map and then
 * emits the model's own changed signal. Clicks never edit the maps: they call the view, and the
 * result comes back through the next update().
 */
#include "view/main_window_model.hpp"

#include "veilcaster/core/legal_links.hpp"
#include "veilcaster/core/translation.hpp"
#include "view/main_view.hpp"
#include "view/status_strip.hpp"
#include "view/update_badge.hpp"

namespace veilcaster::view {
namespace {

// The length is passed along because a string_view need not end in a null character.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// QML reads these keys by name, so the compiler does not notice when one is renamed here but not
// there.
QVariantMap sidebar_map(const MainView& view) {
  QVariantList tabs;
  for (const auto& tab : source_tabs(view.source_tab())) {
    tabs.push_back(QVariantMap{{"value", int{tab.value}}, {"text", qt(tab.text)}, {"selected", tab.selected}});
  }
  // Uses the same call as update() does for the list, so the empty text and the drawn rows agree
  // on whether the tab has entries.
  const bool empty = source_rows(view.sources(), view.source_tab(), view.live_settings().source).empty();
  const auto empty_text = empty ? empty_list_text(view.source_tab(), view.sources_loading()) : std::nullopt;
  return {{"title", qt(core::tr("Sources", "Quellen"))},
          {"tabs", tabs},
          {"refreshColour", refresh_icon_colour(view.sources_loading()).to_qcolor()},
          {"emptyText", empty_text ? qt(*empty_text) : QString()}};
}

QVariantMap strip_map(const MainView& view) {
  // A chosen source that is not listed counts as not chosen here, just as in the preview heading.
  const StripInputs inputs{.settings = view.live_settings(),
                           .source_chosen = selected_entry(view.sources(), view.live_settings().source) != nullptr,
                           .blackout_active = view.blackout_active(),
                           .stats = view.stats(),
                           .status = view.status(),
                           .camera_setup = view.camera_setup()};
  const StripLook look = status_strip(inputs);
  QVariantList buttons;
  for (const auto& button : look.buttons) {
    buttons.push_back(QVariantMap{{"id", qt(button.id)},
                                  {"active", button.active},
                                  {"icon", qt(button.icon)},
                                  {"label", qt(button.label)},
                                  {"stateLine", qt(button.state_line)},
                                  {"activeColour", button.active_colour.to_qcolor()},
                                  {"activeTint", button.active_tint.to_qcolor()},
                                  {"keycap", qt(button.keycap)}});
  }
  QVariantList pills;
  for (const auto& pill : look.pills) {
    pills.push_back(
        QVariantMap{{"label", qt(pill.label)}, {"value", qt(pill.value)}, {"colour", pill.colour.to_qcolor()}});
  }
  return {{"title", qt(look.state.title)},
          {"hint", qt(look.state.hint)},
          {"icon", qt(look.state.icon)},
          {"accent", look.state.accent.to_qcolor()},
          {"badge", look.state.badge.to_qcolor()},
          {"buttons", buttons},
          {"pills", pills}};
}

// Only `shown` depends on the settings; the texts and links are filled in even when the overlay is
// hidden.
QVariantMap terms_map(const core::Settings& settings) {
  std::string privacy;
  core::privacy_url(privacy);
  return {
      {"shown", terms_overlay_shown(settings)},
      {"heading", qt(core::tr("Before you start", "Bevor du loslegst"))},
      {"warnings",
       QStringList{
           qt(core::tr("Veilcaster helps you hide nudity, but no AI is perfect. It can miss things or censor too much.",
                       "Veilcaster hilft dir, Nacktheit zu verdecken, aber keine KI ist perfekt. Sie kann etwas "
                       "übersehen oder zu viel zensieren.")),
           qt(core::tr("You are responsible for what you stream. Check your output and keep the blackout hotkey ready.",
                       "Für deinen Stream bist du selbst verantwortlich. Prüfe dein Bild und halte den "
                       "Schwarzbild-Hotkey bereit.")),
           qt(core::tr("Veilcaster is free and comes without any guarantee that your stream follows platform rules.",
                       "Veilcaster ist kostenlos und ohne Garantie, dass dein Stream die Plattformregeln "
                       "einhält."))}},
      {"consent", qt(core::tr("By clicking Accept, you agree to the Terms of Use and the Privacy Policy.",
                              "Mit Akzeptieren stimmst du den Nutzungsbedingungen und der Datenschutzerklärung zu."))},
      {"termsLabel", qt(core::tr("Terms of Use", "Nutzungsbedingungen"))},
      {"termsUrl", QString::fromStdString(core::terms_url())},
      {"privacyLabel", qt(core::tr("Privacy Policy", "Datenschutzerklärung"))},
      {"privacyUrl", QString::fromStdString(privacy)},
      {"quit", qt(core::tr("Quit", "Beenden"))},
      {"accept", qt(core::tr("Accept", "Akzeptieren"))},
  };
}

QVariantMap badge_map(MainView& view) {
  const auto badge = update_badge(view.update_state(), view.updates().last_update_check().has_value());
  // The other keys are missing in this case, so QML has to test `shown` before it uses them.
  if (!badge) return {{"shown", false}};
  return {{"shown", true},
          {"text", QString::fromStdString(badge->text)},
          {"background", badge->background.to_qcolor()},
          {"hoverBackground", badge->hover_background.to_qcolor()},
          {"colour", badge->colour.to_qcolor()},
          {"clickable", badge->clickable}};
}

}  // namespace

// The view becomes the Qt parent and so owns this model, which in turn owns the source list.
// Neither is deleted by hand.
MainWindowModel::MainWindowModel(MainView& view) : QObject(&view), view_(view), sources_(new SourceListModel(this)) {
  connect(&view_, &MainView::changed, this, &MainWindowModel::update);
  // Fills the maps once at the start; otherwise they would stay empty until the view's first
  // change.
  update();
}

// The signal goes out last, so a binding that reads several maps finds them all built from the
// same state of the view.
void MainWindowModel::update() {
  sources_->set_rows(source_rows(view_.sources(), view_.source_tab(), view_.live_settings().source));
  sidebar_ = sidebar_map(view_);
  // The `view::` is needed: inside this class the plain name finds the member getter
  // preview_heading(), which takes no arguments.
  const auto heading = view::preview_heading(view_.live_settings(), view_.sources(), view_.stats(), view_.status());
  preview_heading_ = {{"label", qt(core::tr("LIVE PREVIEW", "LIVE-VORSCHAU"))},
                      {"name", QString::fromStdString(heading.name)},
                      {"info", QString::fromStdString(heading.info)}};
  strip_ = strip_map(view_);
  terms_ = terms_map(view_.live_settings());
  update_badge_ = badge_map(view_);
  emit changed();
}

// `row` counts within the rows of the current tab, not within the view's full source list. A
// negative row or one past the end is ignored.
void MainWindowModel::pickSource(int row) {
  const auto& rows = sources_->rows();
  if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return;
  // Picking the source that is already chosen clears the choice.
  view_.pick_source(rows[static_cast<std::size_t>(row)].source);
}

void MainWindowModel::selectTab(int tab) {
  // Has to come before the cast: 256 would otherwise wrap to 0 and open the displays tab.
  if (tab < 0 || tab > 2) return;
  view_.select_source_tab(static_cast<std::uint8_t>(tab));
}

void MainWindowModel::refreshSources() { view_.refresh_sources(); }

// Stores a nonzero value, which is what terms_overlay_shown tests to hide the overlay.
void MainWindowModel::acceptTerms() {
  view_.change_settings([](core::Settings& settings) { settings.accepted_terms = 1; });
}

// Stores the opposite of what the button showed, not of the current setting. Two clicks that both
// carry `shown` = true thus both switch protection off, instead of the second undoing the first.
void MainWindowModel::toggleProtection(bool shown) {
  view_.change_settings([shown](core::Settings& settings) { settings.protection_enabled = !shown; });
}

// Follows the same rule as toggleProtection, but the blackout is sent to the engine directly and
// is not written to the settings.
void MainWindowModel::toggleBlackout(bool shown) { view_.set_blackout(!shown); }

// Carries no shown value: the view decides from its current delay status, so a second click is
// judged by the state the first one left.
void MainWindowModel::dumpDelay() { view_.dump_delay(); }

void MainWindowModel::installUpdate() { view_.install_update(); }

}  // namespace veilcaster::view
