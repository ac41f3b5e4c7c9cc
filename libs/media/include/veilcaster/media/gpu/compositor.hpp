#pragma once
// The GPU compositor: fits captured frames into the output size, draws the censored NV12
// output with its preview, and hands out the analysis kernels to other threads.
// Used on the engine thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "veilcaster/core/channel.hpp"
#include "veilcaster/core/clock.hpp"
#include "veilcaster/core/error.hpp"
#include "veilcaster/media/frame.hpp"
#include "veilcaster/media/gpu/censor_rects.hpp"
#include "veilcaster/media/gpu/gpu_kernels.hpp"
#include "veilcaster/media/gpu/ingested_frame.hpp"

namespace veilcaster::media::gpu {

class GpuImage;
class GpuCall;
class FenceWatcher;
struct OutstandingComposite;

struct IngestResult {
  IngestedFramePtr frame;
  std::optional<DetectorInput> detector_input;  // present when a detector size was given
};

// Censor styles by number.
enum class CensorStyle : std::uint8_t { Blur = 0, Pixelate = 1, Color = 2, Image = 3 };

struct CompositeParams {
  std::vector<CensorRegion> rects;
  float strength = 0.5F;  // 0 to 1
  bool full = false;      // cover the whole frame
  bool blackout = false;  // output black
  std::uint8_t style = 0; // a CensorStyle
  std::array<std::uint8_t, 3> color{0, 0, 0};  // R, G, B
};

// The picture of the image style: width x height pixels R, G, B, A, rows from the top.
struct OverlayImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The reduction that blur and pixelation work on (k = 4 to 24).
struct Reduction {
  std::uint32_t k = 4;
  std::uint32_t width = 4;
  std::uint32_t height = 4;
  float pixel_block = 16.0F;  // pixel block edge in output pixels
};
Reduction reduction_for(std::uint32_t width, std::uint32_t height, float strength);

// Where a frame of sw x sh lands in an output of ow x oh: uniformly scaled to fit and centred.
struct Letterbox {
  float origin_x = 0.0F;
  float origin_y = 0.0F;
  float width = 0.0F;
  float height = 0.0F;
};
Letterbox fit_letterbox(std::uint32_t sw, std::uint32_t sh, std::uint32_t ow, std::uint32_t oh);

class Compositor {
 public:
  static core::Result<std::unique_ptr<Compositor>> create();
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;
  ~Compositor();

  // "<device name> · Vulkan".
  const std::string& info() const;

  // Uploads an RGBA or BGRA frame and fits it into ow x oh; with a detector size also packs
  // and reads back the detector input. Without one it returns without waiting for the GPU.
  core::Result<IngestResult> ingest(const FramePtr& frame, std::uint32_t ow, std::uint32_t oh,
                                    std::optional<std::pair<std::uint32_t, std::uint32_t>> detector_size);

  // Draws the censored output of an ingested frame as NV12, with a BGRA preview when wanted.
  core::Result<FramePtr> composite(const IngestedFrame& frame, const CompositeParams& params);

  // The same in two halves, so that the engine thread works on while the GPU draws: the first
  // records and submits the passes, the second waits for them and reads the output back. One
  // composite is outstanding at a time (another composite before the second half is a
  // programming error). The preview switches count as they were at the first half.
  core::Status begin_composite(const IngestedFrame& frame, const CompositeParams& params);
  bool composite_outstanding() const { return outstanding_ != nullptr; }
  // The number of the outstanding composite (they count up from 1).
  std::uint64_t outstanding_number() const { return composite_number_; }
  // Yields a begun composite's number once the GPU has finished it, or its wait gave up.
  core::Receiver<std::uint64_t>& composite_done();
  core::Result<FramePtr> end_composite();
  // The GPU's drawing time of the composite the last end_composite took: from its submission
  // until its fence signalled. 0 before the first one.
  core::Duration last_draw_time() const { return last_draw_time_; }

  // Replaces the image of the image style; none restores the 1 x 1 transparent default.
  core::Status set_overlay_image(std::optional<OverlayImage> image);

  void set_want_preview(bool want) { want_preview_ = want; }
  void set_preview_full(bool full) { preview_full_ = full; }

  // The kernels other threads copy.
  const GpuKernels& kernels() const { return kernels_; }
  const std::shared_ptr<StagedTexturePool>& staged_pool() const { return pool_; }
  Workspace& workspace() { return *workspace_; }

 private:
  Compositor(std::shared_ptr<const DeviceContext> ctx, std::unique_ptr<Workspace> workspace);
  core::Result<std::shared_ptr<GpuImage>> source_texture(std::uint32_t width, std::uint32_t height, PixelFormat format);
  core::Status ensure_small_textures(std::uint32_t width, std::uint32_t height);
  // Records the upload into the cached source texture and the fit into `staged`.
  core::Status record_fit(GpuCall& call, const Frame& frame, GpuImage& staged);
  // Records and submits a composite's passes and the copies of its output.
  core::Result<std::unique_ptr<OutstandingComposite>> submit_composite(const IngestedFrame& frame,
                                                                       const CompositeParams& params);
  core::Result<FramePtr> read_composite(OutstandingComposite& submitted);

  std::shared_ptr<const DeviceContext> ctx_;
  std::unique_ptr<Workspace> workspace_;
  GpuKernels kernels_;
  std::shared_ptr<StagedTexturePool> pool_;
  std::shared_ptr<GpuImage> source_;
  PixelFormat source_format_ = PixelFormat::Rgba;
  std::shared_ptr<GpuImage> small_a_;
  std::shared_ptr<GpuImage> small_b_;
  std::shared_ptr<GpuImage> overlay_;
  std::uint32_t has_image_ = 0;
  std::uint32_t image_width_ = 0;
  std::uint32_t image_height_ = 0;
  bool want_preview_ = true;
  bool preview_full_ = false;
  std::uint64_t composite_number_ = 0;
  core::TimePoint submitted_at_{};
  core::Duration last_draw_time_{0};
  // Buffers of released output frames and previews, reused by the next read-backs.
  std::shared_ptr<BufferPool> output_buffers_ = BufferPool::create();
  std::unique_ptr<OutstandingComposite> outstanding_;
  // Last, so that it ends first: it may still wait on the outstanding composite's fence.
  std::unique_ptr<FenceWatcher> watcher_;
};

}  // namespace veilcaster::media::gpu
