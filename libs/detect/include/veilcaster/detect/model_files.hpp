#pragma once
// Where the model files are found.

#include <filesystem>
#include <optional>
#include <string_view>

#include "veilcaster/core/error.hpp"

namespace veilcaster::detect {

inline constexpr std::string_view body_model_fast = "320n.onnx";
inline constexpr std::string_view body_model_accurate = "640m.onnx";
inline constexpr std::string_view scene_model_file = "nsfw-vit224.onnx";
inline constexpr std::string_view text_detector_file = "ocr-det.onnx";
inline constexpr std::string_view text_recognizer_file = "ocr-rec.onnx";

// The canonical path of the first regular file named `file_name` in, in this order: the folder
// named by VEILCASTER_MODELS; beside the executable in "../Resources/models", "models",
// "../../models"; "models" below the working directory; the repository's "models" folder as
// it was when the program was built. None when there is no such file.
std::optional<std::filesystem::path> find_model(std::string_view file_name);

// What callers return when find_model finds nothing.
core::Error model_not_found_error(std::string_view file_name);

}  // namespace veilcaster::detect
