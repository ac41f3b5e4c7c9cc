/*
 * Runs the detector thread: it takes jobs in order, loads a model on a configure job and runs it
 * on the pixels of a detect job. Each job taken is answered with one reply, failures included, so
 * the sender can tell when the detector is free. The thread ends when receiving yields no more
 * jobs.
 */
#include "veilcaster/engine/detector_worker.hpp"

#include "veilcaster/core/log.hpp"
#include "veilcaster/core/thread.hpp"
#include "veilcaster/detect/model_files.hpp"
#include "veilcaster/media/gpu/ingested_frame.hpp"

namespace veilcaster::engine {
namespace {

constexpr const char* kTarget = "veilcaster_engine::detector";

}  // namespace

std::string detector_model_file(std::uint8_t model) {
  return std::string(model == 0 ? detect::body_model_fast : detect::body_model_accurate);
}

void detector_thread(core::Sender<DetectorReply> replies, core::Receiver<DetectorJob> jobs,
                     std::shared_ptr<std::atomic<bool>> ready, std::shared_ptr<detect::RunStop> stop,
                     DetectorLoader loader) {
  std::unique_ptr<LoadedDetector> detector;
  DetectorConfigure loaded_size;
  while (auto job = jobs.recv()) {
    if (auto* configure = std::get_if<DetectorConfigure>(&*job)) {
      // Lowered before the old model goes, so the flag is not up while loading.
      ready->store(false);
      stop->clear();
      detector.reset();  // release the old model before loading the new one
      auto result = core::call_guarded([&] { return loader(configure->model, configure->width, configure->height); });
      if (!result) {
        VC_LOG_ERROR(kTarget, "Modell: {:#}", result.error());
        (void)replies.send(DetectorReady{result.error().full()});
        // With no detector held, later detect jobs fail until a configure job succeeds.
        continue;
      }
      detector = std::move(*result);
      loaded_size = *configure;
      // Raised before the reply, so whoever receives it finds the flag set.
      ready->store(true);
      (void)replies.send(DetectorReady{std::nullopt});
      continue;
    }
    auto& detect = std::get<DetectorDetect>(*job);
    if (!detector) {
      (void)replies.send(DetectorFailed{"kein Modell"});
      continue;
    }
    // Four bytes per pixel, so 640 × 640 needs 1,638,400. A job queued for another input size is
    // refused here instead of reaching the model.
    const std::uint64_t expected = std::uint64_t{loaded_size.width} * loaded_size.height * 4;
    if (detect.pixels.size() != expected) {
      (void)replies.send(DetectorFailed{"veralteter Auftrag"});
      continue;
    }
    auto result = core::call_guarded([&] {
      return detector->detect(media::unpack_rgba8_planar(detect.pixels), detect.min_score, detect.labels,
                              detect.mapping, *stop);
    });
    if (!result) {
      (void)replies.send(DetectorFailed{result.error().full()});
      continue;
    }
    (void)replies.send(
        DetectorDetections{std::move(result->boxes), detect.captured, result->inference, detect.frame_id});
  }
}

}  // namespace veilcaster::engine
