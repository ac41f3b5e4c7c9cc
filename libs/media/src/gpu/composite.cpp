// Compositor::composite: reduction passes, then the passes writing NV12 and the BGRA preview:
// the picture as it is, and the censor over the tiles its rectangles reach.
#include <algorithm>
#include <stdexcept>

#include "gpu/censor_tiles.hpp"
#include "gpu/device_context.hpp"
#include "gpu/fence_watcher.hpp"
#include "gpu/outstanding_composite.hpp"
#include "gpu/records.hpp"
#include "gpu/resources.hpp"
#include "gpu/workspace.hpp"
#include "veilcaster/media/gpu/compositor.hpp"

namespace veilcaster::media::gpu {

// Submits and reads back in one call, without the watcher and without touching outstanding_. It is
// refused between begin_composite and end_composite, since both ways draw through the same
// workspace and small textures.
core::Result<FramePtr> Compositor::composite(const IngestedFrame& frame, const CompositeParams& params) {
  if (outstanding_) throw std::logic_error("composite while another is outstanding");
  auto submitted = submit_composite(frame, params);
  if (!submitted) return core::fail(std::move(submitted.error()));
  return read_composite(**submitted);
}

// First half of a composite in two steps: the submitted call is parked in outstanding_ until
// end_composite collects it. If submission fails, outstanding_ stays empty, so end_composite must
// not be called for it.
core::Status Compositor::begin_composite(const IngestedFrame& frame, const CompositeParams& params) {
  if (outstanding_) throw std::logic_error("composite while another is outstanding");
  auto submitted = submit_composite(frame, params);
  if (!submitted) return core::fail(std::move(submitted.error()));
  outstanding_ = std::move(*submitted);
  submitted_at_ = core::SteadyClock::now();
  // The number is raised before it is passed on, so each begun composite gives the watcher a new
  // one; composite() does not count.
  watcher_->watch(outstanding_->call->fence(), ++composite_number_);
  return {};
}

core::Receiver<std::uint64_t>& Compositor::composite_done() { return watcher_->done(); }

core::Result<FramePtr> Compositor::end_composite() {
  if (!outstanding_) throw std::logic_error("no composite outstanding");
  // Emptied before anything can fail, so a failed read-back does not block the next composite.
  std::unique_ptr<OutstandingComposite> submitted = std::move(outstanding_);
  // The call's fence is reset when the call is reused: the watcher must be done with it.
  watcher_->settle();
  // The end time comes from the watcher rather than the clock at this point, so a caller that
  // comes late does not add its own delay. It is read only after settle().
  last_draw_time_ = core::saturating_elapsed(submitted_at_, watcher_->finished_at());
  return read_composite(*submitted);
}

// Relies on the order submit_composite gives to wanted: NV12 first, then the preview if there is
// one.
core::Result<FramePtr> Compositor::read_composite(OutstandingComposite& submitted) {
  // The output and its preview are read into buffers of frames already released, which come
  // back here once no consumer holds them.
  std::vector<std::vector<std::uint8_t>> bytes;
  bytes.reserve(submitted.wanted.size());
  for (const ReadBackEntry& entry : submitted.wanted) bytes.push_back(output_buffers_->take(entry.bytes));
  if (auto read = workspace_->read_back_into(std::move(submitted.call), submitted.wanted, bytes); !read) {
    // On failure no frame will exist to return these buffers, so they go back to the pool here.
    for (auto& unused : bytes) output_buffers_->give_back(std::move(unused));
    return core::fail(std::move(read.error()));
  }
  std::optional<PreviewImage> picture;
  // A second buffer exists only if the preview was wanted at submission.
  if (bytes.size() > 1) picture = PreviewImage{std::move(bytes[1]), submitted.preview_width, submitted.preview_height};
  // The pool goes along so that the frame's destructor can return both buffers to it.
  return Frame::nv12(submitted.width, submitted.height, std::move(bytes[0]), std::move(picture), output_buffers_);
}

// Records the reduction, picture and shading passes and the copies into one call, then submits it.
// The result must be read with read_composite.
core::Result<std::unique_ptr<OutstandingComposite>> Compositor::submit_composite(const IngestedFrame& frame,
                                                                                 const CompositeParams& params) {
  const std::uint32_t w = frame.width();
  const std::uint32_t h = frame.height();
  // 1920 × 1080 passes; 1366 × 768 fails, as 1366 leaves 2 when divided by 4.
  if (w % 4 != 0 || h % 2 != 0) return core::fail("Ausgabegröße muss durch 4×2 teilbar sein");

  // True when some censor is to be drawn; blackout overrides both the full cover and the
  // rectangles.
  const bool needs = !params.blackout && (params.full || !params.rects.empty());
  const std::vector<CensorRegion> rects = params.style == static_cast<std::uint8_t>(CensorStyle::Image)
                                              ? merge_overlapping_rects(params.rects)
                                              : params.rects;
  // Computed even when nothing is reduced, because the small textures are bound by every pass and
  // the record carries pixel_block.
  const Reduction reduction = reduction_for(w, h, params.strength);
  if (auto ready = ensure_small_textures(reduction.width, reduction.height); !ready) {
    return core::fail(std::move(ready.error()));
  }

  // Without an overlay image the image style draws the plain colour, as the colour style does.
  const bool plain_image = params.style == static_cast<std::uint8_t>(CensorStyle::Image) && has_image_ == 0;
  const std::uint32_t shade_style = plain_image ? static_cast<std::uint32_t>(CensorStyle::Color) : params.style;
  // The record and the tile list both use these first rect_count rectangles in the same order, so
  // bit i of a tile refers to record.rects[i].
  const std::size_t rect_count = std::min(rects.size(), max_censor_rects);

  // The picture passes convert the whole frame: as it is, covered, or black. Where regions are
  // drawn, the censor is then shaded over the tiles they reach. An output width the picture
  // passes cannot take (not a multiple of 16) is shaded block by block throughout.
  const bool picture_pass = w % 16 == 0;
  const CompositePass picture_kind = params.blackout ? CompositePass::BlackPicture
                                     : params.full   ? CompositePass::CoveredPicture
                                                     : CompositePass::Picture;
  // A black or fully covered picture is finished by the picture pass alone, so no tiles are listed
  // for it.
  const bool regions = !params.blackout && !params.full && needs;
  const std::vector<CensorTile> tiles = picture_pass && regions ? censor_tiles(std::span(rects).first(rect_count), w, h)
                                                                : std::vector<CensorTile>{};
  const bool shade_grid = !picture_pass;
  // Three outcomes: the grid alone, the picture alone, or the picture followed by tiles.
  // Rectangles that reach no tile leave the picture alone.
  const bool shade = shade_grid || !tiles.empty();
  // Every pipeline was built with the device: choosing one costs nothing.
  const Kernel* shade_kernel = shade ? &ctx_->composite_kernel(shade_style,
                                                               shade_grid ? CompositePass::Grid : CompositePass::Tiles)
                                     : nullptr;
  const Kernel* picture_kernel = picture_pass ? &ctx_->composite_kernel(shade_style, picture_kind) : nullptr;

  // The tiles, then a bit per tile of the frame for those the picture pass leaves to them.
  const std::vector<std::uint32_t> tile_list_words = tile_list_with_map(tiles, w, h);
  // At least 4 words, which is the room the empty placeholder tile takes when the list is empty.
  const std::size_t tile_bytes = std::max<std::size_t>(tile_list_words.size(), 4) * sizeof(std::uint32_t);
  // Reserves room for everything uploaded below: the record, two sets of blur parameters and the
  // tile list. A further upload has to be added to this sum.
  auto call = workspace_->begin(sizeof(CompositeRecord) + 2 * sizeof(BlurParams) + tile_bytes);
  if (!call) return core::fail(std::move(call.error()));
  GpuCall& c = **call;
  GpuImage& staged = *frame.texture();
  // The call shares ownership of the images, so replacing a small texture or the overlay later
  // does not destroy one that the GPU may still be reading.
  c.keep(frame.texture());
  c.keep(small_a_);
  c.keep(small_b_);
  c.keep(overlay_);
  // small-a is bound by every composite, also by the styles that never write it.
  prepare_image(c, *small_a_);
  prepare_image(c, *small_b_);

  // Only blur and pixelate work from the reduced picture, and only when there is something to
  // censor.
  const bool reduce = needs && (params.style == static_cast<std::uint8_t>(CensorStyle::Blur) ||
                                params.style == static_cast<std::uint8_t>(CensorStyle::Pixelate));
  // Shared by the downsampling and both blur passes, as both small textures have the same size.
  const std::uint32_t gx = groups(reduction.width, 8);
  const std::uint32_t gy = groups(reduction.height, 8);
  if (reduce) {
    const BindEntry down[] = {BindEntry::image(0, staged), BindEntry::image(1, *small_a_),
                              BindEntry::sampler_at(3, ctx_->sampler())};
    if (auto done = dispatch_kernel(c, ctx_->kernel(KernelName::Downsample), down, gx, gy, 1); !done) {
      return core::fail(std::move(done.error()));
    }
  }
  // Blurs along x from small_a_ into small_b_, then along y back into small_a_. Two passes leave
  // the result in small_a_, the texture the later passes bind; an odd number would leave it in the
  // other one.
  if (reduce && params.style == static_cast<std::uint8_t>(CensorStyle::Blur)) {
    const BlurParams across{{1.0F, 0.0F}, 2.5F, 6};
    const BlurParams down{{0.0F, 1.0F}, 2.5F, 6};
    const BindEntry first[] = {BindEntry::image(0, *small_a_), BindEntry::image(1, *small_b_),
                               BindEntry::range(2, c.upload_record(across))};
    const BindEntry second[] = {BindEntry::image(0, *small_b_), BindEntry::image(1, *small_a_),
                                BindEntry::range(2, c.upload_record(down))};
    // The order matters: the second pass reads what the first has written.
    for (const auto& pass : {std::span<const BindEntry>(first), std::span<const BindEntry>(second)}) {
      if (auto done = dispatch_kernel(c, ctx_->kernel(KernelName::Blur), pass, gx, gy, 1); !done) {
        return core::fail(std::move(done.error()));
      }
    }
  }

  CompositeRecord record;
  record.out_size = {static_cast<float>(w), static_cast<float>(h)};
  record.rect_count = static_cast<std::uint32_t>(rect_count);
  record.style = params.style;
  record.full = params.full ? 1 : 0;
  record.blackout = params.blackout ? 1 : 0;
  record.pixel_block = reduction.pixel_block;
  record.has_image = has_image_;
  // Scales bytes to the range 0 to 1, so 51 becomes 0.2; the colour is always opaque.
  record.color = {params.color[0] / 255.0F, params.color[1] / 255.0F, params.color[2] / 255.0F, 1.0F};
  // Without an image the stored size is 0 × 0; 1 × 1 is sent instead, which is the size of the
  // placeholder texture bound then.
  record.image_size = has_image_ ? Vec2{static_cast<float>(image_width_), static_cast<float>(image_height_)}
                                 : Vec2{1.0F, 1.0F};
  record.preview_full = preview_full_ ? 1 : 0;
  record.tile_count = static_cast<std::uint32_t>(tiles.size());
  for (std::uint32_t i = 0; i < record.rect_count; ++i)
    record.rects[i] = {rects[i].x, rects[i].y, rects[i].w, rects[i].h};

  // The size check at the top makes both halves exact: 1920 × 1080 gives a 960 × 540 preview of
  // 2073600 bytes.
  const std::uint32_t pw = preview_full_ ? w : w / 2;
  const std::uint32_t ph = preview_full_ ? h : h / 2;
  // Must equal what Frame::required_bytes gives for NV12, or Frame::nv12 refuses the finished
  // picture. The 64-bit start keeps the product from wrapping.
  const std::uint64_t nv12_bytes = std::uint64_t{w} * h * 3 / 2;
  const std::uint64_t preview_bytes = std::uint64_t{pw} * ph * 4;
  auto nv12 = workspace_->use_slot(c, slot_nv12, nv12_bytes);
  if (!nv12) return core::fail(std::move(nv12.error()));
  // Needed even when no preview is wanted, because the passes bind its storage; only the copy is
  // left out then.
  auto preview = workspace_->use_slot(c, slot_preview, preview_bytes);
  if (!preview) return core::fail(std::move(preview.error()));

  // Every pass binds a tile list; only the tiles pass reads it.
  const CensorTile no_tile;
  const BufferRange tile_list = tiles.empty()
                                    ? c.upload_record(no_tile)
                                    : c.upload(tile_list_words.data(), tile_list_words.size() * sizeof(std::uint32_t));
  const BindEntry entries[] = {BindEntry::image(0, staged),
                               BindEntry::image(1, *small_a_),
                               BindEntry::image(2, *overlay_),
                               BindEntry::sampler_at(3, ctx_->sampler()),
                               BindEntry::range(4, c.upload_record(record)),
                               BindEntry::whole(5, *nv12->storage, nv12_bytes),
                               BindEntry::whole(6, *preview->storage, preview_bytes),
                               BindEntry::range(7, tile_list)};
  // Comes before the shading pass, which writes into the same two output buffers.
  if (picture_kernel != nullptr) {
    if (auto done = dispatch_kernel(c, *picture_kernel, entries, groups(w, 128), groups(h, 16), 1); !done) {
      return core::fail(std::move(done.error()));
    }
  }
  if (shade_kernel != nullptr) {
    // The grid covers the whole frame in blocks of tile size; the tiles pass runs one group for
    // each listed tile.
    const std::uint32_t blocks_x = shade_grid ? groups(w, censor_tile_width) : static_cast<std::uint32_t>(tiles.size());
    const std::uint32_t blocks_y = shade_grid ? groups(h, censor_tile_height) : 1;
    if (auto done = dispatch_kernel(c, *shade_kernel, entries, blocks_x, blocks_y, 1); !done) {
      return core::fail(std::move(done.error()));
    }
  }
  record_copy(c, *nv12->storage, *nv12->read_back, nv12_bytes);
  // read_composite takes entry 0 as NV12 and entry 1 as the preview, so this order must stay.
  std::vector<ReadBackEntry> wanted{{nv12->read_back, nv12_bytes}};
  if (want_preview_) {
    record_copy(c, *preview->storage, *preview->read_back, preview_bytes);
    wanted.push_back({preview->read_back, preview_bytes});
  }
  if (auto submitted = workspace_->submit(c); !submitted) return core::fail(std::move(submitted.error()));
  // The sizes travel with the call, so the read-back uses those of the submission even if
  // preview_full_ has changed since.
  return std::make_unique<OutstandingComposite>(
      OutstandingComposite{std::move(*call), std::move(wanted), w, h, pw, ph});
}

}  // namespace veilcaster::media::gpu
