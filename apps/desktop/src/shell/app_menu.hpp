#pragma once
// The application menu, kept as data: X11 shows no application menu bar, so only the "ctrl-q"
// binding and the other quit paths are visible there, but the menu stays what the program
// offers to a platform that shows one.

#include <string>
#include <string_view>
#include <vector>

namespace veilcaster {

enum class AppAction { Quit };

inline constexpr std::string_view kQuitShortcut = "Ctrl+Q";  // "ctrl-q", in every window

struct MenuItem {
  std::string title;
  AppAction action;
};

struct Menu {
  std::string name;
  std::vector<MenuItem> items;
};

// "Veilcaster" with its one item, titled in the current language.
std::vector<Menu> application_menus();

}  // namespace veilcaster
