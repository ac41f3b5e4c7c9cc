/*
 * Chooses the badge by testing the update state against one alternative after another, and returns
 * nothing for a state that should show none. The three states of a running installation share one
 * tinted, unclickable look; the offer and the failure have their own.
 */
#include "view/update_badge.hpp"

#include "veilcaster/core/translation.hpp"
#include "view/control_texts.hpp"

namespace veilcaster::view {
namespace {

using namespace palette;

UpdateBadge progress(std::string text) {
  const Colour tint{kViolet, 46 / 255.0f};
  return {std::move(text), tint, tint, Colour{kWhite}, false};
}

}  // namespace

std::optional<UpdateBadge> update_badge(const update::UpdateState& state, bool check_started) {
  if (const auto* available = std::get_if<update::Available>(&state)) {
    return UpdateBadge{
        core::fill_placeholders(core::tr("Update {} – install & restart", "Update {} – installieren & neu starten"),
                                {available->info.version}),
        Colour{kViolet}, Colour{kLightViolet}, Colour{kWhite}, true};
  }
  if (const auto* downloading = std::get_if<update::Downloading>(&state)) {
    // The fraction is on a scale where 1 is complete, so 0.5 shows as 50%.
    return progress(std::string(core::tr("Downloading update…", "Update wird geladen…")) + " " +
                    whole_number_text(downloading->fraction * 100.0f) + "%");
  }
  if (std::holds_alternative<update::Installing>(state)) {
    return progress(std::string(core::tr("Installing update…", "Update wird installiert…")));
  }
  if (std::holds_alternative<update::Restarting>(state))
    return progress(std::string(core::tr("Restarting…", "Neustart…")));
  // A failure without check_started falls through to the empty result at the end, so it shows no
  // badge.
  if (std::holds_alternative<update::Failed>(state) && check_started) {
    const Colour tint{kAmber, 36 / 255.0f};
    return UpdateBadge{std::string(core::tr("Update failed – details in Settings",
                                            "Update fehlgeschlagen – Details in den Einstellungen")),
                       tint, tint, Colour{kAmber}, false};
  }
  return std::nullopt;
}

}  // namespace veilcaster::view
