#pragma once
// The application shell: the Quit action on "ctrl-q", the main window (title, size from
// VEILCASTER_WINDOW_SIZE, centred, minimum size) with its MainView, the rule that the program
// ends with its main window, and the event loop. Returns the loop's exit code.

#include <QGuiApplication>

#include "view/main_view.hpp"

namespace veilcaster {

int run_app(QGuiApplication& app, view::MainViewDeps deps);

}  // namespace veilcaster
