/*
 * Works out the status strip: one headline state, two or three buttons and four figures. The
 * headline comes from a chain of tests in order of priority, where the first match wins and later
 * tests rely on the earlier ones having failed. The small predicates at the top answer whether a
 * check is on, still loading or running, and are shared by the headline and the AI figure so that
 * the two agree. Nothing is stored; each call works from the inputs alone.
 */
#include "view/status_strip.hpp"

#include "veilcaster/core/translation.hpp"
#include "view/control_texts.hpp"

namespace veilcaster::view {
namespace {

using namespace palette;

constexpr Colour kRedBadge{kRed, 41 / 255.0f};
constexpr Colour kAmberBadge{kAmber, 36 / 255.0f};
// Sits behind the light violet texts of the Starting and Censoring states.
constexpr Colour kVioletBadge{kViolet, 46 / 255.0f};
constexpr Colour kGreenBadge{kGreen, 36 / 255.0f};

std::string ms_text(float ms) { return whole_number_text(ms) + " ms"; }

std::string on_off(bool on) { return std::string(on ? core::tr("On", "An") : core::tr("Off", "Aus")); }

}  // namespace

// The switch alone is not enough: with no kind of data chosen and no terms entered there is
// nothing to look for, and the check counts as off.
bool text_check_active(const core::Settings& s) {
  return s.text_guard && (s.text_system_names || s.text_emails || s.text_phones || !s.text_terms.empty());
}

bool models_starting(const core::Settings& s, const engine::Status& status) {
  // The scene check is waited for just while the nudity check is on, and an error ends that wait,
  // as it does for the text check. The detector has no such way out: until it is ready, the strip
  // stays at Starting.
  const bool nudity_waits = s.nudity_guard &&
                            (!status.detector_ready || (s.scene_guard && !status.scene_ready && !status.scene_error));
  const bool text_waits = text_check_active(s) && !status.text_ready && !status.text_error;
  return nudity_waits || text_waits;
}

// One running check is enough. With the nudity check on and its detector ready this is true even
// while the text check is out of order.
bool check_running(const core::Settings& s, const engine::Status& status) {
  // A text check whose model failed scans nothing, so on its own it does not count.
  return (s.nudity_guard && status.detector_ready) || (text_check_active(s) && status.text_ready);
}

StripState strip_state(const StripInputs& in) {
  const auto& s = in.settings;
  // Comes first because a blackout replaces the picture, whatever protection, source or models are
  // doing.
  if (in.blackout_active) {
    return {core::tr("Blackout", "Blackout"),
            core::tr("Your stream shows a black screen", "Dein Stream zeigt ein schwarzes Bild"), "eye-off",
            Colour{kRed}, kRedBadge};
  }
  // Tested before the source, so switched-off protection is reported even when no source has been
  // picked.
  if (!s.protection_enabled) {
    return {core::tr("Unprotected", "Ungeschützt"), core::tr("Nothing is being censored", "Es wird nichts zensiert"),
            "shield-off", Colour{kAmber}, kAmberBadge};
  }
  if (!in.source_chosen) {
    return {core::tr("Ready", "Bereit"), core::tr("Pick a source to start", "Wähle eine Quelle zum Starten"), "shield",
            Colour{kSecondary}, Colour{kCard}};
  }
  // From here on protection is on and a source is chosen.
  if (models_starting(s, in.status)) {
    return {core::tr("Starting", "Startet"),
            core::tr("Loading the AI – picture stays hidden", "KI wird geladen – Bild bleibt verdeckt"), "sparkles",
            Colour{kLightViolet}, kVioletBadge};
  }
  // Has to precede the check below, which would also match and report plain protection. The flag
  // does not say which check fired, so the wording follows the nudity switch.
  if (in.stats.nsfw_active) {
    return {core::tr("Censoring", "Zensiert"),
            s.nudity_guard ? core::tr("NSFW content is hidden right now", "NSFW-Inhalte werden gerade verdeckt")
                           : core::tr("Personal info is hidden right now", "Persönliche Daten werden gerade verdeckt"),
            "shield", Colour{kLightViolet}, kVioletBadge};
  }
  if (check_running(s, in.status)) {
    return {core::tr("Protected", "Geschützt"),
            core::tr("Every frame is scanned before output", "Jedes Bild wird vor der Ausgabe geprüft"), "shield",
            Colour{kGreen}, kGreenBadge};
  }
  // The nudity check is off whenever this is reached: switched on, it would have matched Starting
  // without its detector and Protected with it.
  return {core::tr("Unprotected", "Ungeschützt"),
          core::tr("Nudity and personal info checks are off", "Nacktheits- und Datenprüfung sind aus"), "shield-off",
          Colour{kAmber}, kAmberBadge};
}

// One figure stands for both checks, and the nudity check goes first: the text check's time
// appears when the nudity check is off. An ellipsis stands in until the model concerned is ready,
// so no meaningless time is shown.
std::string ai_figure(const core::Settings& s, const engine::Stats& stats, const engine::Status& status) {
  if (!s.protection_enabled) return "off";
  if (s.nudity_guard) return status.detector_ready ? ms_text(stats.inference_ms) : "…";
  if (text_check_active(s)) return status.text_ready ? ms_text(stats.text_ms) : "…";
  return "off";
}

// The setup kind matters just for a camera that is not installed: with a PipeWire server there is
// no library for the user to register, so the pill says unavailable instead.
StatusPillLook camera_pill(engine::VcamState vcam, vcam::CameraSetup setup) {
  const std::string_view label = core::tr("Camera", "Kamera");
  switch (vcam) {
    case engine::VcamState::NotInstalled:
      if (setup == vcam::CameraSetup::PipeWireServer) {
        return {label, std::string(core::tr("Unavailable", "Nicht verfügbar")), Colour{kAmber}};
      }
      return {label, std::string(core::tr("Not installed", "Nicht installiert")), Colour{kAmber}};
    case engine::VcamState::Connected: return {label, std::string(core::tr("Live", "Live")), Colour{kGreen}};
    case engine::VcamState::Off: break;
  }
  // Off leaves the switch and ends here, as would a value that no case names, so the function
  // returns a pill on every path.
  return {label, std::string(core::tr("Off", "Aus")), Colour{kSecondary}};
}

StripLook status_strip(const StripInputs& in) {
  const auto& s = in.settings;
  StripLook look{.state = strip_state(in), .buttons = {}, .pills = {}};

  look.buttons.push_back({.id = "btn-protection",
                          .active = s.protection_enabled,
                          .icon = s.protection_enabled ? "shield" : "shield-off",
                          .label = core::tr("Protection", "Schutz"),
                          .state_line = on_off(s.protection_enabled),
                          .active_colour = Colour{kGreen},
                          .active_tint = Colour{kGreen, 0.16f},
                          .keycap = hotkey_display_text(s.hotkeys.protection)});
  look.buttons.push_back({.id = "btn-blackout",
                          .active = in.blackout_active,
                          .icon = "eye-off",
                          .label = core::tr("Blackout", "Blackout"),
                          .state_line = on_off(in.blackout_active),
                          .active_colour = Colour{kRed},
                          .active_tint = Colour{kRed, 0.16f},
                          .keycap = hotkey_display_text(s.hotkeys.blackout)});
  // Without a stream delay there is nothing to discard, so the third button is left out. Code that
  // looks for a button should go by its id, not by its position or the number of buttons.
  if (s.stream_delay_ms != 0) {
    // While the output is live the button is lit and offers to rebuild the delay. Otherwise it
    // offers to discard it and shows the fill level, so 12 buffered seconds read "12 s buffered".
    const bool live = in.status.delay_live;
    look.buttons.push_back(
        {.id = "btn-dump",
         .active = live,
         .icon = "refresh",
         .label = live ? core::tr("Rebuild delay", "Neu aufbauen") : core::tr("Discard", "Verwerfen"),
         .state_line = live ? std::string(core::tr("Live – no delay", "Live – ohne Verzögerung"))
                            : whole_number_text(in.stats.delay_buffered_s) + " s " +
                                  std::string(core::tr("buffered", "im Puffer")),
         .active_colour = Colour{kAmber},
         .active_tint = Colour{kAmber, 0.16f},
         .keycap = hotkey_display_text(s.hotkeys.dump)});
  }

  // The four pills are added in every state and in this order.
  look.pills.push_back(
      {core::tr("Output", "Ausgabe"), whole_number_text(in.stats.output_fps) + " fps", Colour{kWhite}});
  look.pills.push_back({core::tr("AI", "KI"), ai_figure(s, in.stats, in.status), Colour{kWhite}});
  look.pills.push_back({core::tr("Latency", "Latenz"), ms_text(in.stats.latency_ms), Colour{kWhite}});
  look.pills.push_back(camera_pill(in.status.vcam, in.camera_setup));
  return look;
}

}  // namespace veilcaster::view
