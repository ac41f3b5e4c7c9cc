/*
 * Runs GPU compute work as recycled calls. Workspace::begin takes an idle call or builds one and
 * opens its command buffer; the recording functions add uploads, dispatches and copies; submit
 * hands it to the queue with the call's fence; the read-back functions wait on that fence and copy
 * the results out. Dropping the CallHandle at any point sends the call to idle_ or, while the GPU
 * still works on it, to in_flight_, which the next begin sweeps. The buffer slots belong to the
 * workspace and are shared by successive calls, so each call holds its own references to the
 * buffers it took through use_slot.
 */
#include "gpu/workspace.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

#include "gpu/vk_error.hpp"
#include "veilcaster/core/log.hpp"

namespace veilcaster::media::gpu {
namespace {

// Uploads per call at most; each may waste up to one alignment of arena space.
constexpr VkDeviceSize max_uploads = 8;
// Small requests share this floor, so a recycled call's arena usually fits the next request
// without a new allocation.
constexpr VkDeviceSize min_arena = 64 * 1024;

// Rounds up to a multiple of step, which must not be zero: round_up(70000, 256) is 70255 / 256 =
// 274 whole steps, so 70144. A value that is already a multiple stays as it is.
VkDeviceSize round_up(VkDeviceSize value, VkDeviceSize step) { return (value + step - 1) / step * step; }

// Records a global barrier: it covers all memory rather than one buffer or image, so callers need
// not list what they touched. It changes no image layout; prepare_image does that.
void memory_barrier(VkCommandBuffer commands, VkPipelineStageFlags from, VkAccessFlags from_access,
                    VkPipelineStageFlags to, VkAccessFlags to_access) {
  VkMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  barrier.srcAccessMask = from_access;
  barrier.dstAccessMask = to_access;
  vkCmdPipelineBarrier(commands, from, to, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

VkResult wait_for_fence(VkDevice device, VkFence fence, std::uint64_t timeout_ns) {
  return vkWaitForFences(device, 1, &fence, VK_TRUE, timeout_ns);
}

}  // namespace

// Growing replaces both buffers together. For 1,500,000 bytes the capacity becomes 2,097,152. Old
// contents are not carried over, and a slot number out of range throws from at().
core::Result<SlotBuffers> kernel_buffers(const std::shared_ptr<const DeviceContext>& ctx, KernelBufferSlots& slots,
                                         std::size_t slot, std::uint64_t bytes) {
  KernelBufferSlot& s = slots.at(slot);
  if (s.capacity < bytes) {
    const std::uint64_t capacity = std::max(s.capacity, round_up(bytes, slot_step));
    auto storage = GpuBuffer::create(
        ctx, capacity, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT, MemoryUse::Device);
    if (!storage) return core::fail(std::move(storage.error()));
    auto read_back = GpuBuffer::create(ctx, capacity, VK_BUFFER_USAGE_TRANSFER_DST_BIT, MemoryUse::ReadBack);
    if (!read_back) return core::fail(std::move(read_back.error()));
    // The slot changes only after both buffers exist, so a failed allocation leaves the old pair
    // and its capacity usable. Calls still in flight keep the replaced buffers through their own
    // references.
    s.storage = std::move(*storage);
    s.read_back = std::move(*read_back);
    s.capacity = capacity;
  }
  return SlotBuffers{s.storage, s.read_back};
}

// Hands out arena space front to back; it is reclaimed only when the call is reset. With 100 bytes
// used and an alignment of 64, a request for 40 starts at 128 and leaves 168 used. The arena does
// not grow here, because ranges already handed out refer to the current buffer, so exceeding what
// begin was asked for throws.
GpuCall::UploadSpace GpuCall::upload_space(VkDeviceSize bytes) {
  const VkDeviceSize offset = round_up(arena_used_, alignment_);
  if (bytes == 0 || offset + bytes > arena_->size()) throw std::logic_error("GPU upload beyond the call's arena");
  arena_used_ = offset + bytes;
  return {{arena_->handle(), offset, bytes}, arena_data_ + offset};
}

BufferRange GpuCall::upload(const void* data, VkDeviceSize bytes) {
  const UploadSpace space = upload_space(bytes);
  std::memcpy(space.data, data, bytes);
  return space.range;
}

// A handle that was moved from holds no call and does nothing. The owner is a plain pointer, so
// the workspace must outlive its handles.
CallHandle::~CallHandle() {
  if (call_) owner_->give_back(std::move(call_));
}

core::Result<std::unique_ptr<Workspace>> Workspace::create(std::shared_ptr<const DeviceContext> ctx) {
  std::unique_ptr<Workspace> ws(new Workspace(std::move(ctx)));
  VkCommandPoolCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // Lets reset() recycle one command buffer while others from the same pool are still in flight.
  info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  info.queueFamilyIndex = ws->ctx_->queue_family();
  if (VkResult r = vkCreateCommandPool(ws->ctx_->device(), &info, nullptr, &ws->pool_); r != VK_SUCCESS) {
    // The workspace is destroyed on this return, and its destructor skips a null pool.
    ws->pool_ = VK_NULL_HANDLE;
    return core::fail(vk_error("GPU", r));
  }
  ws->fence_wait_ = wait_for_fence;
  return ws;
}

// Waits for each unfinished call in turn, so with several stuck calls the destructor can take a
// multiple of read_back_deadline.
Workspace::~Workspace() {
  const VkDevice device = ctx_->device();
  bool leaked = false;
  for (auto& call : in_flight_) {
    // Objects the GPU may still use must not be destroyed; a device that never finishes
    // gets them leaked rather than freed under it.
    if (vkWaitForFences(device, 1, &call->fence_, VK_TRUE, std::chrono::nanoseconds(read_back_deadline).count()) ==
        VK_SUCCESS) {
      destroy(*call);
    } else {
      leaked = true;
      (void)call.release();  // leaked on purpose, see above
    }
  }
  for (auto& call : idle_) destroy(*call);
  if (leaked) {
    // The pool has to stay as well: destroying it would free the command buffers of the leaked
    // calls. Their arenas still hold the device context, which keeps the device alive.
    VC_LOG_WARN(log_target, "GPU-Arbeit endet nicht; ihre Objekte bleiben bestehen");
    return;
  }
  if (pool_ != VK_NULL_HANDLE) vkDestroyCommandPool(device, pool_, nullptr);
}

// Builds the Vulkan objects of a call but no arena; begin adds that once it knows the size. If a
// later step fails, destroy() releases what was already created.
core::Result<std::unique_ptr<GpuCall>> Workspace::new_call() {
  auto call = std::make_unique<GpuCall>();
  const VkDevice device = ctx_->device();
  call->device_ = device;
  const auto& limits = ctx_->limits();
  // One alignment serves uniform, storage and copy offsets alike. Vulkan requires these limits to
  // be powers of two, so the largest is a multiple of the others: limits of 64, 16 and 4 give 64.
  call->alignment_ = std::max<VkDeviceSize>({16, limits.minUniformBufferOffsetAlignment,
                                             limits.minStorageBufferOffsetAlignment,
                                             limits.optimalBufferCopyOffsetAlignment});

  VkCommandBufferAllocateInfo alloc{};

  alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  alloc.commandPool = pool_;
  alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  alloc.commandBufferCount = 1;
  if (VkResult r = vkAllocateCommandBuffers(device, &alloc, &call->commands_); r != VK_SUCCESS) {
    return core::fail(vk_error("GPU", r));
  }
  VkFenceCreateInfo fence_info{};
  fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  if (VkResult r = vkCreateFence(device, &fence_info, nullptr, &call->fence_); r != VK_SUCCESS) {
    destroy(*call);
    return core::fail(vk_error("GPU", r));
  }
  // Enough for the largest call: downsample, two blur passes and composite.
  const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 8},
                                        {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 4},
                                        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 4},
                                        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 16},
                                        {VK_DESCRIPTOR_TYPE_SAMPLER, 4}};
  VkDescriptorPoolCreateInfo pool_info{};
  pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  // dispatch_kernel takes one set per dispatch and sets return only on reset, so a call is sized
  // for four dispatches. A larger call needs this number and the sizes above raised together.
  pool_info.maxSets = 4;
  pool_info.poolSizeCount = static_cast<std::uint32_t>(std::size(sizes));
  pool_info.pPoolSizes = sizes;
  if (VkResult r = vkCreateDescriptorPool(device, &pool_info, nullptr, &call->descriptors_); r != VK_SUCCESS) {
    destroy(*call);
    return core::fail(vk_error("GPU", r));
  }
  return call;
}

// Also accepts a partly built call, since handles that are still null are skipped. The GPU must be
// done with the call, and pool_ must still exist for the command buffer to be freed.
void Workspace::destroy(GpuCall& call) {
  const VkDevice device = ctx_->device();
  if (call.descriptors_) vkDestroyDescriptorPool(device, call.descriptors_, nullptr);
  if (call.fence_) vkDestroyFence(device, call.fence_, nullptr);
  if (call.commands_) vkFreeCommandBuffers(device, pool_, 1, &call.commands_);
  call.descriptors_ = VK_NULL_HANDLE;
  call.fence_ = VK_NULL_HANDLE;
  call.commands_ = VK_NULL_HANDLE;
  call.keep_alive_.clear();
  call.arena_.reset();
}

// Prepares a call for reuse, and is valid only once its fence has signalled or if it was never
// submitted. The arena and its mapping survive, so the next begin can use them again.
void Workspace::reset(GpuCall& call) {
  const VkDevice device = ctx_->device();
  // Without a submission the fence is still unsignalled. After one it must be reset, or the next
  // use would look finished at once.
  if (call.submitted_) vkResetFences(device, 1, &call.fence_);
  vkResetCommandBuffer(call.commands_, 0);
  vkResetDescriptorPool(device, call.descriptors_, 0);
  call.keep_alive_.clear();
  call.arena_used_ = 0;
  call.submitted_ = false;
}

void Workspace::recycle_finished() {
  const VkDevice device = ctx_->device();
  // Calls that are still busy sort to the front in their old order; the finished ones form the
  // tail that is recycled. Any status other than VK_SUCCESS, errors included, counts as busy.
  auto done = std::stable_partition(in_flight_.begin(), in_flight_.end(), [&](const auto& call) {
    return vkGetFenceStatus(device, call->fence_) != VK_SUCCESS;
  });
  for (auto it = done; it != in_flight_.end(); ++it) {
    reset(**it);
    idle_.push_back(std::move(*it));
  }
  in_flight_.erase(done, in_flight_.end());
}

void Workspace::give_back(std::unique_ptr<GpuCall> call) {
  // A call that was never submitted has a fence that nothing will signal, so it is reset directly
  // instead of waiting in in_flight_.
  if (call->submitted_ && vkGetFenceStatus(ctx_->device(), call->fence_) != VK_SUCCESS) {
    in_flight_.push_back(std::move(call));
    return;
  }
  reset(*call);
  idle_.push_back(std::move(call));
}

core::Result<CallHandle> Workspace::begin(VkDeviceSize arena_bytes) {
  recycle_finished();
  std::unique_ptr<GpuCall> call;
  if (!idle_.empty()) {
    call = std::move(idle_.back());
    idle_.pop_back();
  } else {
    auto created = new_call();
    if (!created) return core::fail(std::move(created.error()));
    call = std::move(*created);
  }
  // From here on the handle owns the call, so each early return below gives it back to idle_.
  CallHandle handle(this, std::move(call));

  // The extra room pays for alignment gaps. With 300,000 bytes and an alignment of 256, 302,048
  // are needed, and rounding to 256 KiB steps allocates 524,288.
  const VkDeviceSize needed = std::max(min_arena, arena_bytes + max_uploads * handle->alignment_);
  if (!handle->arena_ || handle->arena_->size() < needed) {
    // The old arena goes first so that both do not occupy memory at once. If creation or mapping
    // then fails, arena_ stays empty and the next begin on this call tries again.
    handle->arena_.reset();
    auto arena = GpuBuffer::create(
        ctx_, round_up(needed, slot_step / 4),
        VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
        MemoryUse::Upload);
    if (!arena) return core::fail(std::move(arena.error()));
    auto data = (*arena)->map();
    if (!data) return core::fail(std::move(data.error()));
    handle->arena_ = std::move(*arena);
    handle->arena_data_ = *data;
  }

  VkCommandBufferBeginInfo info{};

  info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (VkResult r = vkBeginCommandBuffer(handle->commands_, &info); r != VK_SUCCESS) {
    return core::fail(vk_error("GPU", r));
  }
  // This also orders the call after earlier ones that used the same slot buffers, since those are
  // shared between calls.
  memory_barrier(handle->commands_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_WRITE_BIT,
                 VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT);
  return handle;
}

core::Result<SlotBuffers> Workspace::use_slot(GpuCall& call, std::size_t slot, std::uint64_t bytes) {
  auto buffers = kernel_buffers(ctx_, slots_, slot, bytes);
  if (!buffers) return buffers;
  // A later, larger request may replace the slot's buffers while this call still runs; these
  // references keep the old ones alive. For an empty slot asked for 0 bytes both pointers are
  // null.
  call.keep(buffers->storage);
  call.keep(buffers->read_back);
  return buffers;
}

core::Status Workspace::submit(GpuCall& call) {
  // Waiting on a fence does not by itself make GPU writes visible to the CPU; this barrier does so
  // for the results that read_back_to later maps.
  memory_barrier(call.commands_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_WRITE_BIT,
                 VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_READ_BIT);
  if (VkResult r = vkEndCommandBuffer(call.commands_); r != VK_SUCCESS) return core::fail(vk_error("GPU", r));
  // Uploaded bytes must be flushed before the submission, or on non-coherent memory the GPU could
  // read stale data. Only the used part of the arena is covered.
  if (VkResult r = call.arena_->flush(call.arena_used_); r != VK_SUCCESS) return core::fail(vk_error("GPU", r));
  if (VkResult r = ctx_->submit(call.commands_, call.fence_); r != VK_SUCCESS) {
    return core::fail(vk_error("GPU", r));
  }
  // Set only after the queue accepted the work. Set earlier, a failed submission would leave
  // give_back waiting for a fence that never signals.
  call.submitted_ = true;
  return {};
}

core::Result<std::vector<std::vector<std::uint8_t>>> Workspace::read_back(CallHandle call,
                                                                          std::span<const ReadBackEntry> entries) {
  std::vector<std::vector<std::uint8_t>> out(entries.size());
  if (auto read = read_back_into(std::move(call), entries, out); !read) return core::fail(std::move(read.error()));
  return out;
}

// If a later entry fails, the buffers of earlier entries have already been resized and filled.
core::Status Workspace::read_back_into(CallHandle call, std::span<const ReadBackEntry> entries,
                                       std::span<std::vector<std::uint8_t>> into) {
  if (into.size() != entries.size()) throw std::logic_error("read-back without one buffer per entry");
  return read_back_to(std::move(call), entries, [&](std::size_t index, std::size_t bytes) {
    into[index].resize(bytes);
    return std::as_writable_bytes(std::span(into[index]));
  });
}

core::Status Workspace::read_back_floats_into(CallHandle call, const ReadBackEntry& entry, std::vector<float>& into) {
  return read_back_to(std::move(call), std::span(&entry, 1), [&](std::size_t, std::size_t bytes) {
    // The room is cut to whole floats: 10 bytes give 2 values, and read_back_to then copies only 8
    // bytes.
    into.resize(bytes / sizeof(float));
    return std::as_writable_bytes(std::span(into));
  });
}

// Takes the handle by value, so the call goes back to the workspace on each way out, after the
// copying is done. The entries are checked before the wait, so a wrong length throws without
// blocking.
core::Status Workspace::read_back_to(CallHandle call, std::span<const ReadBackEntry> entries,
                                     const std::function<std::span<std::byte>(std::size_t, std::size_t)>& destination) {
  for (const ReadBackEntry& entry : entries) {
    if (entry.bytes > entry.buffer->size()) throw std::logic_error("read-back longer than its buffer");
  }
  const auto timeout = std::chrono::nanoseconds(read_back_deadline).count();
  const VkResult waited = fence_wait_(ctx_->device(), call->fence_, static_cast<std::uint64_t>(timeout));
  // On any failure the call goes back through its handle: if the GPU is still busy with it,
  // its objects and buffers wait in in_flight_ until the fence signals.
  if (waited == VK_TIMEOUT) return core::fail("GPU-Lesen: Zeit abgelaufen");
  if (waited != VK_SUCCESS) return core::fail(fmt::format("GPU: {}", vk_result_text(waited)));

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ReadBackEntry& entry = entries[i];
    // Mapping comes before invalidate, which works on mapped memory only. The destination is asked
    // for after both have succeeded, so a failing entry leaves its own target untouched.
    auto data = entry.buffer->map();
    if (!data) return core::fail("GPU-Lesen fehlgeschlagen");
    if (VkResult r = entry.buffer->invalidate(entry.bytes); r != VK_SUCCESS) {
      return core::fail(fmt::format("GPU-Lesen: {}", vk_result_text(r)));
    }
    const std::span<std::byte> room = destination(i, entry.bytes);
    const std::size_t bytes = std::min<std::size_t>(room.size(), entry.bytes);
    // An empty room may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (bytes != 0) std::memcpy(room.data(), *data, bytes);
  }
  return {};
}

// The set comes from the call's own pool and is released when the call is reset. An entry whose
// binding the kernel does not declare throws, and x, y and z count workgroups, not items (see
// groups).
core::Status dispatch_kernel(GpuCall& call, const Kernel& kernel, std::span<const BindEntry> entries, std::uint32_t x,
                             std::uint32_t y, std::uint32_t z) {
  VkDescriptorSetLayout layout = kernel.set_layout();
  VkDescriptorSetAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  alloc.descriptorPool = call.descriptors_;
  alloc.descriptorSetCount = 1;
  alloc.pSetLayouts = &layout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (VkResult r = vkAllocateDescriptorSets(call.device_, &alloc, &set); r != VK_SUCCESS) {
    return core::fail(vk_error("GPU", r));
  }

  const auto bindings = kernel_bindings(kernel.name());
  // All three lists get their full size up front because the writes point into images and buffers;
  // growing those inside the loop would leave dangling pointers.
  std::vector<VkWriteDescriptorSet> writes(entries.size());
  std::vector<VkDescriptorImageInfo> images(entries.size());
  std::vector<VkDescriptorBufferInfo> buffers(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const BindEntry& entry = entries[i];
    auto binding = std::find_if(bindings.begin(), bindings.end(),
                                [&](const KernelBinding& b) { return b.binding == entry.binding; });
    if (binding == bindings.end()) throw std::logic_error("binding not declared by the kernel");
    VkWriteDescriptorSet& w = writes[i];
    w = {};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = set;
    w.dstBinding = entry.binding;
    w.descriptorCount = 1;
    w.descriptorType = binding->type;
    // The kernel's declared type decides which field of the entry is read; the others are ignored.
    // Image views are bound in the GENERAL layout, so prepare_image must have been recorded for a
    // new image.
    switch (binding->type) {
      case VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE:
      case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE:
        images[i] = {VK_NULL_HANDLE, entry.view, VK_IMAGE_LAYOUT_GENERAL};
        w.pImageInfo = &images[i];
        break;
      case VK_DESCRIPTOR_TYPE_SAMPLER:
        images[i] = {entry.sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
        w.pImageInfo = &images[i];
        break;
      default:
        buffers[i] = {entry.buffer.buffer, entry.buffer.offset, entry.buffer.size};
        w.pBufferInfo = &buffers[i];
        break;
    }
  }
  vkUpdateDescriptorSets(call.device_, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);

  VkCommandBuffer commands = call.commands();
  vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, kernel.pipeline());
  vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, kernel.layout(), 0, 1, &set, 0, nullptr);
  vkCmdDispatch(commands, x, y, z);
  memory_barrier(commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
                 VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
                 VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT);
  return {};
}

// Vulkan requires the size to be above zero and to fit both buffers. After a dispatch, the barrier
// recorded by dispatch_kernel already lets the copy see the kernel's output.
void record_copy(GpuCall& call, const GpuBuffer& from, const GpuBuffer& to, VkDeviceSize bytes) {
  const VkBufferCopy region{0, 0, bytes};
  vkCmdCopyBuffer(call.commands(), from.handle(), to.handle(), 1, &region);
}

void prepare_image(GpuCall& call, GpuImage& image) {
  // The transition below starts from UNDEFINED, which lets the driver discard the pixels, so an
  // image with contents must not go through it again.
  if (image.in_general_layout()) return;
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcAccessMask = 0;
  barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  barrier.newLayout = VK_IMAGE_LAYOUT_GENERAL;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image.handle();
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(call.commands(), VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr,
                       1, &barrier);
  image.mark_general_layout();
}

// The image must already be in the GENERAL layout, and the range must hold every row without
// padding. Vulkan wants the offset to be a multiple of 4 and of the texel size, which the arena's
// alignment of at least 16 meets for texels of 1, 2, 4, 8 or 16 bytes.
void record_image_upload(GpuCall& call, const GpuImage& image, BufferRange pixels) {
  VkBufferImageCopy region{};
  region.bufferOffset = pixels.offset;
  region.bufferRowLength = 0;  // tightly packed
  region.bufferImageHeight = 0;
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {image.width(), image.height(), 1};
  vkCmdCopyBufferToImage(call.commands(), pixels.buffer, image.handle(), VK_IMAGE_LAYOUT_GENERAL, 1, &region);
  // Lets kernels recorded later in this call read the new pixels; without it a dispatch could run
  // before the copy has finished.
  VkMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
  vkCmdPipelineBarrier(call.commands(), VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 1,
                       &barrier, 0, nullptr, 0, nullptr);
}

}  // namespace veilcaster::media::gpu
