// Veilcaster: logging and the crash record first, then the settings' language, then the
// application with its main window. The program reads no command line.

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

#include "crash/crash_handler.hpp"
#include "env/unicode_env.hpp"
#include "logging/log_output.hpp"
#include "logging/qt_messages.hpp"
#include "shell/run_app.hpp"
#include "shell/scene_backend.hpp"
#include "veilcaster/core/app_dir.hpp"
#include "veilcaster/core/heap_trimmer.hpp"
#include "veilcaster/core/language.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/core/platform.hpp"
#include "veilcaster/core/settings.hpp"
#include "veilcaster/core/thread.hpp"
#include "veilcaster/core/version.hpp"
#include "veilcaster/core/worker_group.hpp"

int main(int argc, char** argv) {
  using namespace veilcaster;
  core::mark_main_thread();

  const auto filter = unicode_env(kLogFilterVariable);
  const auto colour = unicode_env(kLogColourVariable);
  const auto app_dir = core::app_dir();
  const LogOutput log = LogOutput::install(
      app_dir, log_filter(filter ? std::optional<std::string_view>(*filter) : std::nullopt),
      colour_choice(colour ? std::optional<std::string_view>(*colour) : std::nullopt));

  VC_LOG_INFO("veilcaster", "Veilcaster {} ({} {})", core::kVersion, core::platform::os_family(),
              core::platform::cpu_architecture());
  install_crash_handler(app_dir);
  const QtMessageRoute qt_messages;  // from here on Qt's messages, fatal ones too, reach the log
  const core::HeapTrimmer heap_trimmer;  // an hour of size and source changes leaves free heap room

  core::init_language(core::Settings::load().language);  // the main view loads its own copy

  {
    QGuiApplication app(argc, argv);
    choose_scene_backend();
    run_app(app, view::program_deps());
  }
  if (core::workers_outlived()) {
    // A check thread that the engine stopped waiting for may still be inside a model run: end
    // without the static destructors that would tear the runtime down under it.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}
