#pragma once
// The pieces of find_model, apart so tests can hand in the environment and executable.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace veilcaster::detect {

struct ModelSearchPlaces {
  std::optional<std::string> models_variable;        // VEILCASTER_MODELS as read, if set
  std::optional<std::filesystem::path> executable;   // the running program's file
  std::filesystem::path build_source_folder;         // the detection library's source folder
};

// The candidate paths of `file_name`, in the order they are tried.
std::vector<std::filesystem::path> model_candidates(std::string_view file_name, const ModelSearchPlaces& places);

// The first candidate that is a file (links followed), canonicalised; none when there is none
// or when canonicalising that first match fails.
std::optional<std::filesystem::path> first_model_file(const std::vector<std::filesystem::path>& candidates);

}  // namespace veilcaster::detect
