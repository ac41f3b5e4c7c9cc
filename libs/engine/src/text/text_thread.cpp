/*
 * Loads the text models, hands the recognisers to a second thread for reading, and keeps the
 * detector for itself. Each detection job then runs through the GPU kernel, the detector model and
 * the cutting into lines, and its outcome goes back over the reply channel. TextReady comes before
 * the results of any job, and it reports success only once the reading thread has started. Jobs
 * are handled one at a time, which lets the detector and its buffers be reused without locks.
 */
#include "text/text_thread.hpp"

#include <optional>

#include "text/line_cutting.hpp"
#include "text/receive.hpp"
#include "text/text_reader.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/core/thread.hpp"
#include "veilcaster/detect/text_boxes.hpp"
#include "veilcaster/detect/text_detector.hpp"

namespace veilcaster::engine {
namespace {

constexpr const char* kTarget = "veilcaster_engine::text";
constexpr float kPixelThreshold = 0.2F;
constexpr float kBoxThreshold = 0.4F;

struct TextModels {
  std::vector<detect::TextRecognizer> recognizers;  // index = width class
  detect::TextDetector detector;
};

// Stops at the first model that fails to load. The recognisers are stored in the order of
// kRecognizerClasses, because their position serves as the width class.
core::Result<TextModels> load_models(std::uint32_t detection_width, std::uint32_t detection_height) {
  std::vector<detect::TextRecognizer> recognizers;
  for (const auto& kind : kRecognizerClasses) {
    auto loaded = detect::TextRecognizer::load(kind.batch_size, kind.line_width);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    recognizers.push_back(std::move(*loaded));
  }
  auto detector = detect::TextDetector::load(detection_width, detection_height);
  if (!detector) return std::unexpected(std::move(detector.error()));
  return TextModels{std::move(recognizers), std::move(*detector)};
}

// The detector's input tensor and probability map, kept from one check to the next: at 1280 x
// 736 they are 15 MB, and a new list each check costs fresh pages, 30 to 50 ms of faults a
// check on eight busy cores.
struct DetectionRoom {
  std::vector<float> tensor;
  std::vector<float> map;
};

// Finds the lines of one frame; none when the frame gave no result (the cause is logged).
std::optional<TextDetected> detect_lines(std::optional<detect::TextDetector>& detector, media::gpu::GpuKernels& kernels,
                                         const DetectText& job, DetectionRoom& room) {
  // The detector is built for one input size, so a job of another size replaces it. The old one is
  // released before the new one loads, so the two are not held together. If loading fails the
  // detector stays empty and the next job tries again.
  if (!detector || detector->width() != job.detection_width || detector->height() != job.detection_height) {
    detector.reset();
    auto loaded = detect::TextDetector::load(job.detection_width, job.detection_height);
    if (!loaded) {
      VC_LOG_WARN(kTarget, "Text-Erkennung: {:#}", loaded.error());
      return std::nullopt;
    }
    detector.emplace(std::move(*loaded));
  }
  const core::TimePoint t0 = core::SteadyClock::now();
  auto pixels = media::gpu::run_text_kernel(kernels, *job.frame, job.detection_width, job.detection_height, job.scale);
  if (!pixels) {
    VC_LOG_WARN(kTarget, "Text-Eingabe: {:#}", pixels.error());
    return std::nullopt;
  }
  const core::Duration input_time = core::saturating_elapsed(t0, core::SteadyClock::now());
  const core::TimePoint t1 = core::SteadyClock::now();
  detect::image_to_tensor(*pixels, job.detection_width, job.detection_height, room.tensor);
  // The map buffer is lent to the detector and comes back inside the result.
  auto map = detector->run(room.tensor, std::move(room.map));
  if (!map) {
    VC_LOG_WARN(kTarget, "Text-Erkennung: {:#}", map.error());
    return std::nullopt;
  }
  const auto boxes = detect::extract_text_boxes(map->values, job.detection_width, job.detection_height, kPixelThreshold,
                                                kBoxThreshold);
  // Taken back only after the boxes have been extracted, since that step reads the values.
  room.map = std::move(map->values);
  auto lines = cut_into_lines(boxes, job.scale, static_cast<float>(job.frame_width),
                              static_cast<float>(job.frame_height));
  const core::Duration worked = core::saturating_elapsed(t1, core::SteadyClock::now());
  // What remains of the time since t1 once the model's own run is taken out: 30 ms worked with 22
  // ms of inference leaves 8 ms. It stops at zero should the inference time be the larger.
  const core::Duration processing = worked > map->inference ? worked - map->inference : core::Duration{0};
  return TextDetected{std::move(lines), input_time, processing, map->inference, job.frame_id};
}

}  // namespace

void text_thread(core::Sender<TextReply> replies, core::Receiver<ReadJob> read_jobs, core::Receiver<TextJob> jobs,
                 media::gpu::GpuKernels kernels, media::gpu::GpuKernels reader_kernels, std::uint32_t detection_width,
                 std::uint32_t detection_height, core::WorkerGroup workers) {
  const std::stop_token stop = workers.stop_token();
  auto models = core::call_guarded([&] { return load_models(detection_width, detection_height); });
  if (!models) {
    VC_LOG_WARN(kTarget, "Text-Modelle: {:#}", models.error());
    (void)replies.send(TextReady{models.error().full()});
    return;
  }
  std::optional<detect::TextDetector> detector(std::move(models->detector));
  DetectionRoom room;

  // Fetched before the recognisers are moved into the reader state, after which the vector here
  // must not be used.
  auto vocabulary = models->recognizers.front().vocabulary();
  ReaderState reader{replies,
                     {},
                     std::move(models->recognizers),
                     {},
                     false,
                     false,
                     {},
                     std::move(reader_kernels),
                     {},
                     std::move(vocabulary),
                     std::move(read_jobs)};
  if (stop.stop_requested()) return;
  // The lambda is mutable because the reader state is moved on into the thread's function. The
  // stop token is the group's own, so one request reaches both threads.
  auto spawned = workers.spawn("veilcaster-text-read", [reader = std::move(reader), stop]() mutable {
    text_read_thread(std::move(reader), stop);
  });
  if (!spawned) {
    // Reported as a TextReady with an error, just like a failed model load, so apply_text_result
    // marks the text censor as failed.
    const core::Error error = std::move(spawned.error()).context("Text-Lese-Thread");
    VC_LOG_WARN(kTarget, "Text-Modelle: {:#}", error);
    (void)replies.send(TextReady{error.full()});
    return;
  }
  (void)replies.send(TextReady{std::nullopt});

  while (!stop.stop_requested()) {
    auto job = receive(jobs);
    if (!job) break;
    const auto* detect = std::get_if<DetectText>(&*job);
    // Messages of another kind are passed over without a reply.
    if (!detect) continue;
    auto detected = core::call_guarded(
        [&]() -> core::Result<std::optional<TextDetected>> { return detect_lines(detector, kernels, *detect, room); });
    if (!detected) VC_LOG_WARN(kTarget, "Text-Erkennung: {:#}", detected.error());
    // Each detection job is answered with either lines or TextFailed. The receiving side keeps its
    // detecting slot filled until a reply with that frame id arrives, so a silent failure would
    // leave the check hanging.
    if (detected && *detected) {
      (void)replies.send(std::move(**detected));
    } else {
      (void)replies.send(TextFailed{detect->frame_id});
    }
  }
}

}  // namespace veilcaster::engine
