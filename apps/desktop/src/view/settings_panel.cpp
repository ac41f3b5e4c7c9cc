/*
 * Assembles the texts, states and visibility flags of the panel's sections from the settings and
 * the engine's status, as nested QVariantMaps that QML reads by key. The section functions make
 * their rows with titled and switch_row and their choices with option_list; rows governed by flags
 * such as detailsShown and nudityRowsShown are filled in even while the flag is false. No state is
 * kept and no setting written, so a caller has to build a section again after a change of
 * settings, status or language. Renaming a key breaks its reader in QML without a compile error.
 */
#include "view/settings_panel.hpp"

#include <QColor>
#include <QStringList>
#include <QUrl>

#include "veilcaster/core/translation.hpp"
#include "view/colour.hpp"
#include "view/settings_controls.hpp"

namespace veilcaster::view {
namespace {

using core::tr;

// Decodes UTF-8 by length, which the umlauts and typographic quotes in the texts below depend on;
// the view need not be null-terminated.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The "description" key is written even when there is none, so QML reads an empty string instead
// of an undefined value.
QVariantMap titled(std::string_view title, std::string_view description = {}) {
  return {{"title", qt(title)}, {"description", qt(description)}};
}

// QColor sets alpha to 255 when it is given three components.
QColor opaque(const core::Rgb& rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

QVariantMap camera_card(const core::Settings& settings, engine::VcamState vcam,
                        const std::optional<actions::RegistrationStatus>& registration, vcam::CameraSetup setup) {
  // The card is for a camera that is switched on but not connected. In the other cases the map
  // holds "shown" alone, so QML must test that before reading the remaining keys.
  if (!settings.virtual_camera || vcam == engine::VcamState::Connected) return {{"shown", false}};
  // Green needs a registration result that succeeded. A failed one and a missing one both give
  // amber, though without a result the message is empty and the colour has nothing to tint.
  const Colour message_colour{registration && registration->ok ? palette::kGreen : palette::kAmber};
  // On Linux nothing is installed: the camera appears while PipeWire runs, and the button looks
  // for it again.
  const bool pipewire = setup == vcam::CameraSetup::PipeWireServer;
  const std::string_view text =
      pipewire
          ? tr("The camera needs PipeWire, your desktop's video service. Start PipeWire for your session, then check again.",
               "Die Kamera braucht PipeWire, den Videodienst deines Desktops. Starte PipeWire für deine "
               "Sitzung und prüfe dann erneut.")
          : tr("Set up the camera once (Windows 11). Windows asks for administrator rights.",
               "Richte die Kamera einmalig ein (Windows 11). Windows fragt nach Administratorrechten.");
  const std::string_view button = pipewire ? tr("Check for PipeWire", "PipeWire prüfen")
                                           : tr("Install virtual camera", "Virtuelle Kamera installieren");
  return {{"shown", true},
          {"text", qt(text)},
          {"button", qt(button)},
          {"message", registration ? QString::fromStdString(registration->text) : QString()},
          {"messageColour", message_colour.to_qcolor()}};
}

// The text depends on the stored model alone; the return after the switch covers a number that is
// no enumerator.
std::string_view model_description(core::Model model) {
  switch (model) {
    case core::Model::Fast: return tr("640 px scan · lowest load", "640-px-Scan · geringste Last");
    case core::Model::Accurate: return tr("1024 px scan · recommended", "1024-px-Scan · empfohlen");
    case core::Model::Max: return tr("1280 px scan · small thumbnails", "1280-px-Scan · kleine Vorschaubilder");
  }
  return {};
}

// The switch setting is tested first, so the engine's status has no influence while the scene
// check is off.
std::string_view scene_description(bool scene_guard, const engine::Status& status) {
  if (!scene_guard) {
    return tr("Off – only body parts are found (much weaker)",
              "Aus – nur Körperteile werden erkannt (deutlich schwächer)");
  }
  // The preparing text needs both flags unset. An error ends it just as readiness does, so the row
  // doesn't claim progress after preparation has stopped.
  if (!status.scene_ready && !status.scene_error) {
    return tr("Preparing · first start ~1 min", "Wird vorbereitet · erster Start ~1 Min.");
  }
  return tr("Recommended · finds whole scenes", "Empfohlen · erkennt ganze Szenen");
}

// {"PC-1", "sam"} gives "PC-1, sam". The test is on the joined text, so a list with a single empty
// name counts as none found, just like an empty list.
QString system_names_text(const std::vector<std::string>& names) {
  QStringList parts;
  for (const auto& name : names) parts.push_back(QString::fromStdString(name));
  const QString joined = parts.join(QStringLiteral(", "));
  return joined.isEmpty() ? qt(tr("None found", "Keine gefunden")) : joined;
}

// Built for every style, whether or not an image is chosen. Without one, the source is an empty
// URL, the caption turns into a hint and the remove button is hidden.
QVariantMap image_picker(const core::Settings& settings, const std::optional<std::string>& import_problem) {
  const auto& image = settings.censor_image;
  // The file name's bytes as text; bytes that are no valid text become replacement characters.
  const QString caption = image ? QString::fromUtf8(image->filename().string())
                                : qt(tr("No image yet – e.g. your channel logo",
                                        "Noch kein Bild – z. B. dein Kanal-Logo"));
  return {{"title", qt(tr("Image", "Bild"))},
          {"description", qt(tr("PNG with transparency works best", "PNG mit Transparenz funktioniert am besten"))},
          {"thumbnail", opaque(settings.censor_color)},
          {"source", image ? QUrl::fromLocalFile(QString::fromStdString(image->string())) : QUrl()},
          {"caption", caption},
          {"pick", image ? qt(tr("Change…", "Ändern…")) : qt(tr("Choose image…", "Bild wählen…"))},
          {"remove", qt(tr("Remove", "Entfernen"))},
          {"removeShown", image.has_value()},
          {"problem", import_problem ? QString::fromStdString(*import_problem) : QString()}};
}

}  // namespace

QVariantList option_list(std::string_view group, const core::Settings& settings) {
  QVariantList options;
  // The fallback 0 selects nothing by mistake: a group without a setting has no options either, so
  // the loop doesn't run.
  for (const auto& option : option_group(group, option_value(group, settings).value_or(0))) {
    // The byte is widened to int, the type in which a chosen value comes back, as in
    // SettingsLowerModel::chooseLanguage.
    options.push_back(
        QVariantMap{{"value", int{option.value}}, {"text", qt(option.text)}, {"selected", option.selected}});
  }
  return options;
}

// The three keys are the shape shared by the switch rows of this panel and of SettingsLowerModel,
// so a change here reaches both.
QVariantMap switch_row(std::string_view title, std::string_view description, bool on) {
  return {{"title", qt(title)}, {"description", qt(description)}, {"on", on}};
}

QVariantMap output_section(const core::Settings& settings, bool output_window_held, engine::VcamState vcam,
                           const std::optional<actions::RegistrationStatus>& registration, vcam::CameraSetup setup) {
  // Without a delay there is no audio to line up, so the hint is empty; any other value shows the
  // same text, whatever its size.
  const QString hint =
      settings.stream_delay_ms == 0
          ? QString()
          : qt(tr(
                "Delay your game audio in OBS by the same amount (Advanced Audio Properties → Sync Offset). Discard drops everything viewers haven't seen yet and goes live; Rebuild brings the delay back (viewers see black meanwhile).",
                "Verzögere den Spielton in OBS genauso (Erweiterte Audioeigenschaften → Sync-Versatz). „Verwerfen“ "
                "löscht alles, was die Zuschauer noch nicht gesehen haben, und geht live; „Neu aufbauen“ holt die "
                "Verzögerung zurück (Zuschauer sehen solange Schwarz)."));
  QVariantMap output = titled(
      tr("Output window", "Ausgabefenster"),
      tr("The censored picture as a window – pick it in Discord, Zoom or browser screen sharing",
         "Das zensierte Bild als Fenster – in Discord, Zoom oder im Browser als Fenster teilen"));
  // This row carries a button instead of a switch, so the label is added to the titled map. It
  // names what a click would do: "Close" while the window is held, "Open" otherwise.
  output["button"] = output_window_held ? qt(tr("Close", "Schließen")) : qt(tr("Open", "Öffnen"));
  return {{"title", qt(tr("Output", "Ausgabe"))},
          {"resolution", titled(tr("Resolution", "Auflösung"))},
          {"res", option_list("res", settings)},
          {"frameRate", titled(tr("Frame rate", "Bildrate"))},
          {"fps", option_list("fps", settings)},
          {"preview", switch_row(tr("Live preview", "Live-Vorschau"),
                                 tr("Pauses in the background to save GPU", "Pausiert im Hintergrund, spart GPU"),
                                 settings.show_preview)},
          {"output", output},
          {"vcam", switch_row(tr("Virtual camera", "Virtuelle Kamera"),
                              tr("Shows up as “Veilcaster Camera”", "Erscheint als „Veilcaster Camera“"),
                              settings.virtual_camera)},
          {"delay",
           titled(tr("Stream delay", "Stream-Verzögerung"), tr("Viewers see it later", "Zuschauer sehen es später"))},
          {"delayHint", hint},
          {"cameraCard", camera_card(settings, vcam, registration, setup)}};
}

// Only the scene row needs the engine's status; the other rows follow from the settings. The
// sliders of this section get just their titles here, as their positions and value texts come from
// slider_rows.
QVariantMap detection_section(const core::Settings& settings, const engine::Status& status) {
  QVariantMap model = titled(tr("Model", "Modell"), model_description(settings.model));
  // The choices go into the same map as the title, so QML gets the model row as one object. The
  // style and scope rows in censor_section are built the same way.
  model["options"] = option_list("model", settings);
  return {{"title", qt(tr("Detection", "Erkennung"))},
          {"nudity",
           switch_row(tr("Detect nudity", "Nacktheit erkennen"),
                      settings.nudity_guard
                          ? tr("Body parts and whole scenes", "Körperteile und ganze Szenen")
                          : tr("Off – only personal info is hidden", "Aus – nur persönliche Daten werden verdeckt"),
                      settings.nudity_guard)},
          {"model", model},
          {"sensitivity",
           titled(tr("Sensitivity", "Empfindlichkeit"), tr("Lower = censors earlier", "Niedriger = zensiert früher"))},
          {"sbs", switch_row(tr("Scan before show", "Erst prüfen, dann zeigen"),
                             tr("Every frame is checked before output", "Jedes Bild wird vor der Ausgabe geprüft"),
                             settings.scan_before_show)},
          {"scene", switch_row(tr("Scene check", "Szenen-Check"), scene_description(settings.scene_guard, status),
                               settings.scene_guard)},
          {"hold", titled(tr("Hold", "Nachhalten"),
                          tr("Keep censoring after the last hit", "Nach dem letzten Treffer weiter zensieren"))},
          {"censorArea", titled(tr("Censor area", "Zensurbereich"),
                                tr("How much around each hit is hidden", "Wie viel um jeden Treffer verdeckt wird"))},
          {"nudityRowsShown", settings.nudity_guard}};
}

// `term_input` holds the word being typed, or nothing while no input is open. `system_names` are
// the names to list under the switch, and they are listed whether that switch is on or off.
QVariantMap personal_info_section(const core::Settings& settings, const std::optional<std::string>& term_input,
                                  const std::vector<std::string>& system_names) {
  QStringList terms;
  for (const auto& term : settings.text_terms) terms.push_back(QString::fromStdString(term));
  QVariantMap system = switch_row(tr("Computer and user name", "Computer- und Benutzername"), {},
                                  settings.text_system_names);
  // The row is made with an empty description and filled in here, because the names arrive as a
  // QString while switch_row takes string views.
  system["description"] = system_names_text(system_names);
  return {
      {"title", qt(tr("Personal info", "Persönliche Daten"))},
      {"guard", switch_row(tr("Hide personal text", "Persönlichen Text verdecken"),
                           tr("Names, addresses and PC names in the picture", "Namen, Adressen und PC-Namen im Bild"),
                           settings.text_guard)},
      {"detailsShown", settings.text_guard},
      {"system", system},
      {"email",
       switch_row(tr("Email addresses", "E-Mail-Adressen"),
                  tr("Any address, without adding it", "Jede Adresse, ohne sie einzutragen"), settings.text_emails)},
      {"phone",
       switch_row(tr("Phone numbers", "Telefonnummern"),
                  tr("Any number, without adding it", "Jede Nummer, ohne sie einzutragen"), settings.text_phones)},
      {"words",
       titled(tr("Your words", "Eigene Begriffe"), tr("Your name, address, … – each at least 3 characters",
                                                      "Dein Name, deine Adresse … – je mindestens 3 Zeichen"))},
      {"terms", terms},
      {"editing", term_input.has_value()},
      {"inputText", term_input ? QString::fromStdString(*term_input) + QStringLiteral("▏") : QString()},
      {"placeholder", qt(tr("e.g. your name or street", "z. B. dein Name oder deine Straße"))},
      {"add", qt(tr("Add", "Hinzufügen"))}};
}

// Two flags decide the layout: colour and image styles bring their own block, and the remaining
// styles leave "block" empty and show the strength slider instead.
QVariantMap censor_section(const core::Settings& settings, const std::optional<std::string>& import_problem) {
  const bool colour = settings.style == core::Style::Color;
  const bool image = settings.style == core::Style::Image;
  QVariantList swatch_list;
  for (const auto& swatch : swatches(settings.censor_color)) {
    swatch_list.push_back(
        QVariantMap{{"id", QString::fromStdString(swatch.id)},
                    {"colour", opaque(swatch.colour)},
                    {"rgb", (swatch.colour.red << 16) | (swatch.colour.green << 8) | swatch.colour.blue},
                    {"selected", swatch.selected}});
  }
  QVariantMap style = titled(tr("Style", "Stil"));
  style["options"] = option_list("style", settings);
  QVariantMap scope = titled(tr("Area", "Umfang"));
  scope["options"] = option_list("scope", settings);
  return {{"title", qt(tr("Censor", "Zensur"))},
          {"style", style},
          {"block", colour  ? QStringLiteral("color")
                    : image ? QStringLiteral("image")
                            : QString()},
          {"swatchTitle", image ? qt(tr("Background", "Hintergrund")) : qt(tr("Color", "Farbe"))},
          {"swatches", swatch_list},
          {"image", image_picker(settings, import_problem)},
          {"scope", scope},
          {"strengthShown", !colour && !image},
          {"strength", titled(tr("Strength", "Stärke"))}};
}

// The rows keep the order of kCategoryLabels, not that of the settings. Labels in the settings
// without a switch of their own produce no row.
QVariantMap categories_section(const core::Settings& settings) {
  QVariantList toggles;
  for (const auto& toggle : category_toggles(settings.labels)) {
    toggles.push_back(QVariantMap{{"id", QString::fromStdString(toggle.id)},
                                  {"label", int{std::to_underlying(toggle.label)}},
                                  {"title", QString::fromStdString(toggle.title)},
                                  {"on", toggle.on}});
  }
  return {{"title", qt(tr("Categories", "Kategorien"))}, {"toggles", toggles}};
}

// Each row's index equals its SliderKind number, as nothing is skipped; rows for hidden sliders
// are included too.
QVariantList slider_rows(const core::Settings& settings) {
  QVariantList rows;
  // This relies on the kinds being numbered from 0 without gaps and on Delay being the last. A
  // kind added after Delay would get no row until this bound is moved.
  for (int kind = 0; kind <= static_cast<int>(SliderKind::Delay); ++kind) {
    const auto look = slider_look(settings, static_cast<SliderKind>(kind));
    rows.push_back(QVariantMap{{"id", QString::fromStdString(look.id)},
                               {"position", double{look.position}},
                               {"valueText", QString::fromStdString(look.value_text)}});
  }
  return rows;
}

}  // namespace veilcaster::view
