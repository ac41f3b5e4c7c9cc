// Compositor::ingest: upload, letterbox fit into a pooled staged texture, detector input.
// A frame that already has the output size is copied into the staged texture unchanged.
#include <cmath>

#include "gpu/device_context.hpp"
#include "gpu/opaque_pixels.hpp"
#include "gpu/records.hpp"
#include "gpu/resources.hpp"
#include "gpu/workspace.hpp"
#include "veilcaster/media/gpu/compositor.hpp"

namespace veilcaster::media::gpu {

core::Status Compositor::record_fit(GpuCall& c, const Frame& frame, GpuImage& staged) {
  const std::uint32_t sw = frame.width();
  const std::uint32_t sh = frame.height();
  auto source = source_texture(sw, sh, frame.format());
  if (!source) return core::fail(std::move(source.error()));
  c.keep(*source);
  prepare_image(c, **source);
  record_image_upload(c, **source, c.upload(frame.data().data(), frame.data().size()));

  // The fitted picture: uniformly scaled, not rounded; its corner rounded to whole pixels.
  const float fow = static_cast<float>(staged.width());
  const float foh = static_cast<float>(staged.height());
  const float s = std::fmin(fow / static_cast<float>(sw), foh / static_cast<float>(sh));
  Fit fit;
  fit.out_size = {fow, foh};
  fit.size = {static_cast<float>(sw) * s, static_cast<float>(sh) * s};
  fit.origin = {std::round((fow - fit.size.x) / 2.0F), std::round((foh - fit.size.y) / 2.0F)};
  const BindEntry entries[] = {BindEntry::image(0, **source), BindEntry::image(1, staged),
                               BindEntry::range(2, c.upload_record(fit)), BindEntry::sampler_at(3, ctx_->sampler())};
  return dispatch_kernel(c, ctx_->kernel(KernelName::Ingest), entries, groups(staged.width(), 8),
                         groups(staged.height(), 8), 1);
}

core::Result<IngestResult> Compositor::ingest(const FramePtr& frame, std::uint32_t ow, std::uint32_t oh,
                                              std::optional<std::pair<std::uint32_t, std::uint32_t>> detector_size) {
  if (frame->format() != PixelFormat::Rgba && frame->format() != PixelFormat::Bgra) {
    return core::fail("Quelle muss RGBA oder BGRA sein");
  }
  // A GPU image cannot have a zero extent.
  if (frame->width() == 0 || frame->height() == 0 || ow == 0 || oh == 0) {
    return core::fail("Bildgröße darf nicht 0 sein");
  }
  const std::uint32_t sw = frame->width();
  const std::uint32_t sh = frame->height();

  std::shared_ptr<GpuImage> staged = pool_->take(ow, oh);
  if (!staged) {
    auto created = GpuImage::create(
        ctx_, ow, oh, VK_FORMAT_R8G8B8A8_UNORM,
        VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
    if (!created) return core::fail(std::move(created.error()));
    staged = std::move(*created);
  }

  auto call = workspace_->begin(frame->data().size() + sizeof(Fit) + sizeof(DetectParams));
  if (!call) return core::fail(std::move(call.error()));
  GpuCall& c = **call;
  c.keep(staged);
  prepare_image(c, *staged);
  if (sw == ow && sh == oh) {
    // Nothing to fit: the picture goes into the staged texture as it is, made opaque on the
    // way into the upload space. No kernel runs over the frame.
    const auto space = c.upload_space(frame->data().size());
    copy_opaque_rgba(frame->data(), std::span(space.data, frame->data().size()), frame->format() == PixelFormat::Bgra);
    record_image_upload(c, *staged, space.range);
  } else if (auto fitted = record_fit(c, *frame, *staged); !fitted) {
    return core::fail(std::move(fitted.error()));
  }

  std::optional<DetectorInput> input;
  SlotBuffers detect_buffers;
  std::uint64_t detect_bytes = 0;
  if (detector_size) {
    const auto [dw, dh] = *detector_size;
    const Letterbox box = fit_letterbox(sw, sh, ow, oh);
    DetectParams params;
    params.w = dw;
    params.h = dh;
    params.scale = std::fmax(box.width / static_cast<float>(dw), box.height / static_cast<float>(dh));
    params.origin = {box.origin_x, box.origin_y};
    input = DetectorInput{{}, dw, dh, box.origin_x, box.origin_y, params.scale};

    detect_bytes = std::uint64_t{dw} * dh * 4;
    if (detect_bytes > 0) {
      auto buffers = workspace_->use_slot(c, slot_detect, detect_bytes);
      if (!buffers) return core::fail(std::move(buffers.error()));
      detect_buffers = std::move(*buffers);
      const BindEntry detect_entries[] = {
          BindEntry::image(0, *staged), BindEntry::whole(1, *detect_buffers.storage, detect_bytes),
          BindEntry::range(2, c.upload_record(params)), BindEntry::sampler_at(3, ctx_->sampler())};
      if (auto done = dispatch_kernel(c, ctx_->kernel(KernelName::Detect), detect_entries, groups(dw, 8), groups(dh, 8),
                                      1);
          !done) {
        return core::fail(std::move(done.error()));
      }
      record_copy(c, *detect_buffers.storage, *detect_buffers.read_back, detect_bytes);
    }
  }

  if (auto submitted = workspace_->submit(c); !submitted) return core::fail(std::move(submitted.error()));

  if (input && detect_bytes > 0) {
    // On failure the staged texture is dropped with the call, not returned to the pool.
    const ReadBackEntry entry{detect_buffers.read_back, detect_bytes};
    auto bytes = workspace_->read_back(std::move(*call), std::span(&entry, 1));
    if (!bytes) return core::fail(std::move(bytes.error()));
    input->pixels = std::move(bytes->front());
  }
  // Without a detector input nothing waits: the call stays in flight until its fence signals.
  return IngestResult{std::make_shared<const IngestedFrame>(pool_, std::move(staged), ow, oh), std::move(input)};
}

}  // namespace veilcaster::media::gpu
