#pragma once
// The two-class scene classifier: scores square crops of a frame, each scaled to 224 x 224, for
// how likely they show an explicit scene.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "veilcaster/core/clock.hpp"
#include "veilcaster/core/error.hpp"
#include "veilcaster/detect/session.hpp"

namespace veilcaster::detect {

inline constexpr std::size_t scene_crop_edge = 224;
inline constexpr std::size_t scene_crop_values = 3 * scene_crop_edge * scene_crop_edge;

class SceneModel {
 public:
  struct Scores {
    std::vector<float> probabilities;  // one per crop, in crop order
    core::Duration inference{0};
  };

  // Loads "nsfw-vit224.onnx" with its batch fixed at `batch` and runs it once on zeros.
  static core::Result<SceneModel> load(std::size_t batch);

  // `crops`: crop after crop, each planar R, G, B of 224 rows of 224 values 0 to 1; an
  // incomplete crop at the end is cut off. At most `batch_size()` crops; the rest of the batch
  // is padding. Returns the probability of class 1 per crop. Usable again after an error.
  core::Result<Scores> classify(std::span<const float> crops);

  std::size_t batch_size() const { return batch_; }
  const std::string& input_name() const { return input_name_; }

 private:
  SceneModel(InferenceSession session, std::size_t batch);

  InferenceSession session_;
  std::string input_name_;
  std::size_t batch_;
  std::vector<float> input_;  // the batch as the model reads it, kept from run to run
};

// The probability of class 1 for each consecutive pair of logits (class 0, class 1), computed
// without overflow for large logits. A trailing unpaired value gives nothing.
std::vector<float> class_one_probabilities(std::span<const float> logits);

}  // namespace veilcaster::detect
