#pragma once
// What the settings panel's actions (camera registration, censor-image import, insights
// report) need from the system. program_action_deps() gives the real pieces; tests replace them.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <QThreadPool>
#include <string>

#include "actions/camera_registration.hpp"
#include "actions/censor_image_import.hpp"
#include "actions/file_prompt.hpp"
#include "actions/insights_export.hpp"
#include "veilcaster/vcam/camera_backend.hpp"

namespace veilcaster::actions {

struct ActionDeps {
  std::shared_ptr<vcam::VirtualCameraBackend> camera_backend;
  std::shared_ptr<FilePrompt> file_prompt;
  std::function<std::filesystem::path()> app_dir;
  std::function<std::optional<std::filesystem::path>()> desktop_folder;
  std::function<std::filesystem::path()> temp_dir;
  std::function<std::chrono::system_clock::time_point()> now;
  // Shows the file selected in the system's file manager; failures are ignored.
  std::function<void(const std::filesystem::path&)> reveal;
};

// Made on the user-interface thread (the prompt is a QObject living there).
ActionDeps program_action_deps();

// The actions' state on the main view.
struct ActionState {
  std::shared_ptr<RegistrationCell> camera_registration = std::make_shared<RegistrationCell>();
  std::optional<ExportNotice> notice;
  // Censor-image imports: their order, the one thread that runs them in that order, and what
  // the panel says about the newest pick when it failed.
  std::shared_ptr<CensorImportOrder> censor_imports = std::make_shared<CensorImportOrder>();
  std::unique_ptr<QThreadPool> censor_import_worker = single_thread_pool();
  std::optional<std::string> censor_import_problem;

  static std::unique_ptr<QThreadPool> single_thread_pool();
};

}  // namespace veilcaster::actions
