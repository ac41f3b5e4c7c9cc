/*
 * Finds a model file on disk by trying a fixed list of places. find_model gathers the environment
 * variable, the program's path and the build's source folder, model_candidates turns them into
 * paths without touching the disk, and first_model_file takes the first that exists.
 */
#include <cstdlib>

#include <fmt/format.h>

#include "model_lookup.hpp"
#include "utf8.hpp"
#include "veilcaster/core/platform.hpp"
#include "veilcaster/detect/model_files.hpp"

#ifndef VEILCASTER_DETECT_SOURCE_DIR
#error "VEILCASTER_DETECT_SOURCE_DIR must name the detection library's source folder"
#endif

namespace veilcaster::detect {

std::vector<std::filesystem::path> model_candidates(std::string_view file_name, const ModelSearchPlaces& places) {
  namespace fs = std::filesystem;
  // Order is priority: a file in an earlier place hides one of the same name further down.
  std::vector<fs::path> candidates;
  // A value that is not valid UTF-8 counts as unset.
  if (places.models_variable && is_valid_utf8(*places.models_variable)) {
    candidates.push_back(fs::path(*places.models_variable) / file_name);
  }
  // With the program in /opt/app/bin, the three folders are /opt/app/Resources/models,
  // /opt/app/bin/models and /opt/models.
  if (places.executable && places.executable->has_parent_path()) {
    const fs::path folder = places.executable->parent_path();
    candidates.push_back(folder / ".." / "Resources" / "models" / file_name);
    candidates.push_back(folder / "models" / file_name);
    candidates.push_back(folder / ".." / ".." / "models" / file_name);
  }
  // Relative, so it depends on the working directory at the time of the lookup.
  candidates.push_back(fs::path("models") / file_name);
  candidates.push_back(places.build_source_folder / ".." / ".." / "models" / file_name);
  return candidates;
}

std::optional<std::filesystem::path> first_model_file(const std::vector<std::filesystem::path>& candidates) {
  namespace fs = std::filesystem;
  for (const auto& candidate : candidates) {
    std::error_code error;
    const fs::file_status status = fs::status(candidate, error);
    // A place that cannot be examined is skipped like a missing one, so one unreadable folder does
    // not end the search.
    if (error || !fs::exists(status) || fs::is_directory(status)) continue;
    fs::path canonical = fs::canonical(candidate, error);
    if (error) return std::nullopt;
    return canonical;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_model(std::string_view file_name) {
  ModelSearchPlaces places;
  // Copied into a string, because a later change of the environment may invalidate the pointer.
  if (const char* value = std::getenv("VEILCASTER_MODELS")) places.models_variable = value;
  places.executable = core::platform::executable_path();
  places.build_source_folder = VEILCASTER_DETECT_SOURCE_DIR;
  return first_model_file(model_candidates(file_name, places));
}

core::Error model_not_found_error(std::string_view file_name) {
  return core::Error(fmt::format("Modell {} nicht gefunden (scripts/fetch-models.sh ausführen)", file_name));
}

}  // namespace veilcaster::detect
