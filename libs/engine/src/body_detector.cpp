/*
 * Finds and loads a detection model and wraps it in the LoadedDetector interface.
 * load_body_detector goes from model number to file name to path to loaded detector and stops at
 * the first step that fails, so the caller gets either a usable object or an error. After that,
 * detect forwards to the wrapped detector and passes on its boxes and inference time.
 */
#include "veilcaster/engine/body_detector.hpp"

#include "veilcaster/detect/detector.hpp"
#include "veilcaster/detect/model_files.hpp"

namespace veilcaster::engine {
namespace {

class SessionDetector final : public LoadedDetector {
 public:
  explicit SessionDetector(detect::Detector detector) : detector_(std::move(detector)) {}

  core::Result<Result> detect(std::vector<float> tensor, float min_score, const std::vector<std::uint8_t>& labels,
                              const std::array<float, 4>& mapping, const detect::RunStop& stop) override {
    auto found = detector_.detect(std::move(tensor), min_score, labels, mapping, &stop);
    if (!found) return std::unexpected(std::move(found.error()));
    return Result{std::move(found->boxes), found->inference};
  }

 private:
  detect::Detector detector_;
};

}  // namespace

core::Result<std::unique_ptr<LoadedDetector>> load_body_detector(std::uint8_t model, std::uint32_t width,
                                                                 std::uint32_t height) {
  const std::string file = detector_model_file(model);
  const auto path = detect::find_model(file);
  if (!path) return std::unexpected(detect::model_not_found_error(file));
  // The input size is fixed at loading and detect takes none, so another size needs a new load.
  auto detector = detect::Detector::load(model, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                                         *path);
  if (!detector) return std::unexpected(std::move(detector.error()));
  return std::make_unique<SessionDetector>(std::move(*detector));
}

}  // namespace veilcaster::engine
