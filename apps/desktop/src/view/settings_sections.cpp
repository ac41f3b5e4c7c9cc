/*
 * Turns settings, update state and hotkey recording state into plain structs holding finished
 * texts, colours and flags, ready to be drawn. The functions keep nothing between calls, so a
 * changed state or language shows up once they are called again. The list and section builders
 * rest on smaller ones: the hotkey list on the single row, the update section on the state line.
 * Choices such as which button text goes with which state are made here, not in QML.
 */
#include "view/settings_sections.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include "hotkeys/hotkey_registry.hpp"
#include "veilcaster/core/legal_links.hpp"
#include "veilcaster/core/translation.hpp"
#include "veilcaster/core/version.hpp"
#include "view/control_texts.hpp"

namespace veilcaster::view {
namespace {

using namespace palette;

std::string text(std::string_view view) { return std::string(view); }

// Copies the pattern from left to right and puts the value in place of each marker. For "Version
// {} is available" the marker is found at 8, so "Version " and the value are appended and the
// search goes on at 10. Inserted text is not searched again, so a value that contains the marker
// does no harm. The marker must not be empty, because the search advances by its length.
std::string replace_every(std::string_view pattern, std::string_view marker, std::string_view value) {
  std::string out;
  for (std::size_t start = 0;;) {
    const auto at = pattern.find(marker, start);
    // When the pattern ends with a marker, start equals its size here; substr allows that and
    // returns an empty rest.
    out += pattern.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    if (at == std::string_view::npos) return out;
    out += value;
    start = at + marker.size();
  }
}

// Not passed through core::tr, as the word is the same in English and German.
std::string running_version() { return "Version " + text(core::kVersion); }

}  // namespace

HotkeyRow hotkey_row(std::optional<hotkeys::HotkeyAction> recording, std::string_view label,
                     hotkeys::HotkeyAction action, std::string_view binding, bool keypad_refused) {
  // The chip's id comes from the action's name, not from the translated label, so it stays the
  // same in either language. An empty recording slot compares unequal to every action, which
  // leaves the row in its normal look.
  HotkeyRow row{.action = action,
                .chip_id = "hk-" + text(hotkeys::action_name(action)),
                .label = text(label),
                .recording = recording == action,
                .chip_text = {}};
  // A refused keypad key matters just for the row being recorded; the others go on showing their
  // bindings even though they receive the same flag.
  if (!row.recording) {
    row.chip_text = hotkey_display_text(binding);
  } else if (keypad_refused) {
    row.chip_text = text(core::tr("Keypad keys can't be used – press another key",
                                  "Ziffernblock-Tasten gehen nicht – drück eine andere Taste"));
  } else {
    row.chip_text = text(core::tr("Press keys or mouse button…", "Tasten oder Maustaste drücken…"));
  }
  return row;
}

std::vector<HotkeyRow> hotkey_rows(const core::Hotkeys& hotkeys, std::optional<hotkeys::HotkeyAction> recording,
                                   bool keypad_refused) {
  using hotkeys::HotkeyAction;
  // The recording slot holds at most one action and the three rows have different ones, so no two
  // rows can show the recording cap together.
  return {
      hotkey_row(recording, core::tr("Blackout", "Blackout"), HotkeyAction::Blackout, hotkeys.blackout, keypad_refused),
      hotkey_row(recording, core::tr("Toggle protection", "Schutz umschalten"), HotkeyAction::Protection,
                 hotkeys.protection, keypad_refused),
      hotkey_row(recording, core::tr("Discard / rebuild delay", "Verzögerung verwerfen / aufbauen"), HotkeyAction::Dump,
                 hotkeys.dump, keypad_refused),
  };
}

std::string update_state_line(const update::UpdateState& state) {
  return std::visit(
      [](const auto& s) -> std::string {
        using S = std::decay_t<decltype(s)>;
        // The alternatives are told apart at compile time. One that is not named in this chain
        // lands in the last branch, which reads a text member, so a new state without such a
        // member fails to compile, while one that has it would be reported as a failed update.
        if constexpr (std::is_same_v<S, update::Idle>) {
          return running_version();
        } else if constexpr (std::is_same_v<S, update::Checking>) {
          return text(core::tr("Checking for updates…", "Suche nach Updates…"));
        } else if constexpr (std::is_same_v<S, update::UpToDate>) {
          return running_version() + " – " + text(core::tr("up to date", "aktuell"));
        } else if constexpr (std::is_same_v<S, update::Available>) {
          return replace_every(core::tr("Version {} is available", "Version {} ist verfügbar"), "{}", s.info.version);
        } else if constexpr (std::is_same_v<S, update::Downloading>) {
          // The fraction is a share of one: 0.5 gives "Downloading… 50%".
          return text(core::tr("Downloading…", "Wird geladen…")) + " " + whole_number_text(s.fraction * 100.0f) + "%";
        } else if constexpr (std::is_same_v<S, update::Installing>) {
          return text(core::tr("Installing…", "Wird installiert…"));
        } else if constexpr (std::is_same_v<S, update::Restarting>) {
          return text(core::tr("Restarting…", "Neustart…"));
        } else {
          return text(core::tr("Update failed", "Update fehlgeschlagen")) + ": " + s.text;
        }
      },
      state);
}

UpdateSection update_section(const update::UpdateState& state) {
  // One flag decides both whether an install is offered and what the button says, so the text
  // cannot disagree with the action. In every other state, a running download included, the text
  // is "Check now".
  const bool offered = std::holds_alternative<update::Available>(state);
  return {.state_line = update_state_line(state),
          .line_colour = Colour{std::holds_alternative<update::Failed>(state) ? kAmber : kSecondary},
          .offers_install = offered,
          .button_text = offered ? text(core::tr("Install & restart", "Installieren & neu starten"))
                                 : text(core::tr("Check now", "Jetzt prüfen"))};
}

std::vector<LegalLink> legal_links() {
  // This address is delivered through an output argument, unlike the other three, so it has to be
  // fetched before the list is built.
  std::string privacy;
  core::privacy_url(privacy);
  return {
      {"set-terms", text(core::tr("Terms of Use", "Nutzungsbedingungen")), core::terms_url()},
      {"set-privacy", text(core::tr("Privacy Policy", "Datenschutzerklärung")), std::move(privacy)},
      {"set-licenses", text(core::tr("Third-party licenses", "Lizenzen von Drittanbietern")), core::licenses_url()},
      {"set-notice", text(core::tr("Legal notice", "Impressum")), core::legal_notice_url()},
  };
}

// The detections switch reads the stored settings, while the capture switch gets its state as a
// separate argument; its text tells the user that it resets on restart.
DebugSection debug_section(const core::Settings& settings, bool capture_visible,
                           const std::optional<actions::ExportNotice>& notice) {
  DebugSection section{
      .detections = {text(core::tr("Show detections", "Treffer anzeigen")),
                     text(core::tr("Outline censored areas in the preview",
                                   "Zensierte Bereiche in der Vorschau umranden"))},
      .show_detections = settings.show_detections,
      .capture = {text(core::tr("Stop hiding the app", "App nicht mehr verstecken")),
                  text(core::tr(
                      "For screenshots of Veilcaster – it also shows up in your stream capture. Resets on restart.",
                      "Für Screenshots von Veilcaster – erscheint dann auch in deiner Stream-Aufnahme. Gilt bis "
                      "zum Neustart."))},
      .capture_visible = capture_visible,
      .insights = {text(core::tr("Save insights", "Insights speichern")),
                   text(core::tr("Last 5 minutes of performance data as a text file – for bug reports",
                                 "Leistungsdaten der letzten 5 Minuten als Textdatei – für Fehlerberichte"))},
      .save_text = text(core::tr("Save", "Speichern")),
      .notice = std::nullopt,
      .notice_colour = Colour{kSecondary},
  };
  // Without a notice the section keeps the empty text and secondary colour set above. A failed
  // export turns the line amber, a successful one stays secondary.
  if (notice) {
    section.notice = notice->text;
    section.notice_colour = Colour{notice->ok ? kSecondary : kAmber};
  }
  return section;
}

}  // namespace veilcaster::view
