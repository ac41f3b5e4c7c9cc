/*
 * Sets up the compositor and keeps the textures it draws with. create builds the device context,
 * the workspace and the fence watcher, then installs a transparent 1 × 1 overlay so that
 * composites have an image to bind before a caller sets one. Source and small textures are reused
 * until their size, or the source's format, changes. Two free functions work out the reduced size
 * and the letterbox.
 */
#include "veilcaster/media/gpu/compositor.hpp"

#include <algorithm>
#include <cmath>

#include "gpu/device_context.hpp"
#include "gpu/fence_watcher.hpp"
#include "gpu/outstanding_composite.hpp"
#include "gpu/resources.hpp"
#include "gpu/workspace.hpp"

namespace veilcaster::media::gpu {

Reduction reduction_for(std::uint32_t width, std::uint32_t height, float strength) {
  // NaN is handled first because std::clamp would let it through, and converting it to an integer
  // below would be undefined.
  const float s = std::isnan(strength) ? 0.0F : std::clamp(strength, 0.0F, 1.0F);
  Reduction r;
  // k runs from 4 at strength 0 to 24 at strength 1. At 0.5, 1920 × 1080 gives k = 14, a 137 × 77
  // texture and a pixel_block of 44.
  r.k = static_cast<std::uint32_t>(std::round(s * 20.0F + 4.0F));
  // The floor of 4 keeps a tiny frame from asking for a texture of size 0.
  r.width = std::max(width / r.k, 4U);
  r.height = std::max(height / r.k, 4U);
  // Scales with the width, so a block covers the same share of the picture at every output size:
  // 44 at 1920 becomes 22 at 960.
  r.pixel_block = (s * 56.0F + 16.0F) * (static_cast<float>(width) / 1920.0F);
  return r;
}

Letterbox fit_letterbox(std::uint32_t sw, std::uint32_t sh, std::uint32_t ow, std::uint32_t oh) {
  // An empty source side counts as 1, which avoids a division by zero.
  const float fw = static_cast<float>(std::max(sw, 1U));
  const float fh = static_cast<float>(std::max(sh, 1U));
  const float w = static_cast<float>(ow);
  const float h = static_cast<float>(oh);
  // The smaller ratio makes the whole source fit. 1280 × 1024 into 1920 × 1080 takes 1.0546875,
  // giving 1350 × 1080 at x = 285, y = 0.
  const float s = std::fmin(w / fw, h / fh);
  Letterbox box;
  box.width = fw * s;
  box.height = fh * s;
  box.origin_x = std::round((w - box.width) / 2.0F);
  box.origin_y = std::round((h - box.height) / 2.0F);
  return box;
}

Compositor::Compositor(std::shared_ptr<const DeviceContext> ctx, std::unique_ptr<Workspace> workspace)
    : ctx_(std::move(ctx)),
      workspace_(std::move(workspace)),
      kernels_(ctx_),
      pool_(std::make_shared<StagedTexturePool>()) {}

Compositor::~Compositor() = default;

core::Result<std::unique_ptr<Compositor>> Compositor::create() {
  auto ctx = DeviceContext::create();
  if (!ctx) return core::fail(std::move(ctx.error()));
  auto workspace = Workspace::create(*ctx);
  if (!workspace) return core::fail(std::move(workspace.error()));
  // Taken before the workspace moves into the compositor; moving the unique_ptr leaves the object
  // where it is, so the watcher's pointer stays valid. The workspace must outlive the watcher's
  // use of it.
  Workspace* ws = workspace->get();
  auto watcher = FenceWatcher::start((*ctx)->device(), [ws](VkDevice device, VkFence fence, std::uint64_t timeout) {
    return ws->fence_wait()(device, fence, timeout);
  });
  if (!watcher) return core::fail(std::move(watcher.error()));
  std::unique_ptr<Compositor> compositor(new Compositor(std::move(*ctx), std::move(*workspace)));
  compositor->watcher_ = std::move(*watcher);
  if (auto image = compositor->set_overlay_image(std::nullopt); !image) return core::fail(std::move(image.error()));
  return compositor;
}

const std::string& Compositor::info() const { return ctx_->info(); }

core::Status Compositor::set_overlay_image(std::optional<OverlayImage> image) {
  static const std::vector<std::uint8_t> transparent(4, 0);
  const std::uint32_t width = image ? image->width : 1;
  const std::uint32_t height = image ? image->height : 1;
  const std::vector<std::uint8_t>& bytes = image ? image->rgba : transparent;
  // Also keeps a zero side away from image creation; the 64-bit product cannot wrap for sizes that
  // a real buffer could match.
  if (width == 0 || height == 0 || bytes.size() != std::uint64_t{width} * height * 4) {
    return core::fail("Bilddaten passen nicht zur Bildgröße");
  }

  auto texture = GpuImage::create(ctx_, width, height, VK_FORMAT_R8G8B8A8_UNORM,
                                  VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
  if (!texture) return core::fail(std::move(texture.error()));
  auto call = workspace_->begin(bytes.size());
  if (!call) return core::fail(std::move(call.error()));
  prepare_image(**call, **texture);
  record_image_upload(**call, **texture, (*call)->upload(bytes.data(), bytes.size()));
  (*call)->keep(*texture);
  if (auto submitted = workspace_->submit(**call); !submitted) return submitted;
  // Waiting here keeps the old image valid for frames drawn until the new one is complete.
  if (auto done = workspace_->read_back(std::move(*call), {}); !done) return core::fail(std::move(done.error()));

  // The members change only after the upload has succeeded, so an earlier failure leaves the
  // previous overlay and its size in use.
  overlay_ = std::move(*texture);
  // Stays 0 for the placeholder, which makes the image style fall back to the plain colour.
  has_image_ = image ? 1 : 0;
  image_width_ = image ? width : 0;
  image_height_ = image ? height : 0;
  return {};
}

core::Result<std::shared_ptr<GpuImage>> Compositor::source_texture(std::uint32_t width, std::uint32_t height,
                                                                   PixelFormat format) {
  if (source_ && source_->width() == width && source_->height() == height && source_format_ == format) {
    return source_;
  }
  const VkFormat vk_format = format == PixelFormat::Bgra ? VK_FORMAT_B8G8R8A8_UNORM : VK_FORMAT_R8G8B8A8_UNORM;
  auto created = GpuImage::create(ctx_, width, height, vk_format,
                                  VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
  if (!created) return created;
  // Earlier holders of the old texture keep it alive through their own shared pointers.
  source_ = std::move(*created);
  source_format_ = format;
  return source_;
}

core::Status Compositor::ensure_small_textures(std::uint32_t width, std::uint32_t height) {
  // Checking small_a_ is enough, since both textures are replaced together at the same size.
  if (small_a_ && small_a_->width() == width && small_a_->height() == height) return {};
  const VkImageUsageFlags usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT;
  auto a = GpuImage::create(ctx_, width, height, VK_FORMAT_R16G16B16A16_SFLOAT, usage);
  if (!a) return core::fail(std::move(a.error()));
  auto b = GpuImage::create(ctx_, width, height, VK_FORMAT_R16G16B16A16_SFLOAT, usage);
  if (!b) return core::fail(std::move(b.error()));
  // Both are swapped in only once both exist; otherwise a failure could leave a pair of different
  // sizes.
  small_a_ = std::move(*a);
  small_b_ = std::move(*b);
  return {};
}

}  // namespace veilcaster::media::gpu
