/*
 * Builds the menu anew on each call, so the item's title is translated at that time.
 */
#include "shell/app_menu.hpp"

#include "veilcaster/core/translation.hpp"

namespace veilcaster {

std::vector<Menu> application_menus() {
  return {
      Menu{"Veilcaster", {MenuItem{std::string(core::tr("Quit Veilcaster", "Veilcaster beenden")), AppAction::Quit}}}};
}

}  // namespace veilcaster
