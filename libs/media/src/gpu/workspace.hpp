#pragma once
// What one GPU user (the compositor, or one thread's kernel copy) owns: a command pool,
// recycled per-call objects and seven buffer slots. One thread uses a workspace at a time.
//
// Every operation is one call: begin, record, submit, then read back (or, for a call whose
// results nobody waits for, hand it back). A call's command buffer, descriptor sets, upload
// arena and the buffers and images it binds stay alive until its fence has signalled, also
// when the read-back failed or timed out; only then is the call reused.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include <vulkan/vulkan.h>

#include "gpu/device_context.hpp"
#include "gpu/resources.hpp"
#include "veilcaster/core/error.hpp"

namespace veilcaster::media::gpu {

// Slot numbers, one per kernel output.
enum SlotNumber : std::size_t {
  slot_detect = 0,
  slot_classify = 1,
  slot_text = 2,
  slot_lines = 3,
  slot_sig = 4,
  slot_nv12 = 5,
  slot_preview = 6,
};
inline constexpr std::size_t slot_count = 7;

// A storage buffer the kernel writes and a host-visible buffer it is copied into, both of
// `capacity` bytes. Empty until first used.
struct KernelBufferSlot {
  std::shared_ptr<GpuBuffer> storage;
  std::shared_ptr<GpuBuffer> read_back;
  std::uint64_t capacity = 0;
};
using KernelBufferSlots = std::array<KernelBufferSlot, slot_count>;

struct SlotBuffers {
  std::shared_ptr<GpuBuffer> storage;
  std::shared_ptr<GpuBuffer> read_back;
};

inline constexpr std::uint64_t slot_step = 1024 * 1024;

// Makes sure the slot holds buffers of at least `bytes`: capacities grow in 1 MiB steps and
// never shrink. A request of 0 bytes on an empty slot creates no buffers.
core::Result<SlotBuffers> kernel_buffers(const std::shared_ptr<const DeviceContext>& ctx, KernelBufferSlots& slots,
                                         std::size_t slot, std::uint64_t bytes);

struct BufferRange {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceSize offset = 0;
  VkDeviceSize size = 0;
};

// One resource of a kernel's descriptor set; the descriptor type comes from the kernel.
struct BindEntry {
  std::uint32_t binding = 0;
  VkImageView view = VK_NULL_HANDLE;
  VkSampler sampler = VK_NULL_HANDLE;
  BufferRange buffer;

  static BindEntry image(std::uint32_t binding, const GpuImage& image) { return {binding, image.view(), {}, {}}; }
  static BindEntry sampler_at(std::uint32_t binding, VkSampler s) { return {binding, {}, s, {}}; }
  static BindEntry range(std::uint32_t binding, BufferRange r) { return {binding, {}, {}, r}; }
  static BindEntry whole(std::uint32_t binding, const GpuBuffer& b, VkDeviceSize bytes) {
    return {binding, {}, {}, {b.handle(), 0, bytes}};
  }
};

class Workspace;

// The objects of one call. Owned by its workspace and recycled.
class GpuCall {
 public:
  VkCommandBuffer commands() const { return commands_; }
  // Signalled when the call's submission has finished.
  VkFence fence() const { return fence_; }

  // Copies bytes into this call's upload arena (parameter records, input lists, pixels).
  BufferRange upload(const void* data, VkDeviceSize bytes);
  // `bytes` of the arena for the caller to fill before submitting; `data` is where they go.
  struct UploadSpace {
    BufferRange range;
    std::uint8_t* data = nullptr;
  };
  UploadSpace upload_space(VkDeviceSize bytes);
  template <class T>
  BufferRange upload_record(const T& record) {
    return upload(&record, sizeof(T));
  }
  // Keeps a resource alive until the call's fence has signalled.
  void keep(std::shared_ptr<const void> resource) { keep_alive_.push_back(std::move(resource)); }

 private:
  friend class Workspace;
  friend core::Status dispatch_kernel(GpuCall&, const Kernel&, std::span<const BindEntry>, std::uint32_t, std::uint32_t,
                                      std::uint32_t);

  VkDevice device_ = VK_NULL_HANDLE;
  VkCommandBuffer commands_ = VK_NULL_HANDLE;
  VkFence fence_ = VK_NULL_HANDLE;
  VkDescriptorPool descriptors_ = VK_NULL_HANDLE;
  std::shared_ptr<GpuBuffer> arena_;
  std::uint8_t* arena_data_ = nullptr;
  VkDeviceSize arena_used_ = 0;
  VkDeviceSize alignment_ = 16;
  bool submitted_ = false;
  std::vector<std::shared_ptr<const void>> keep_alive_;
};

// A call in progress; gives the call back to its workspace when dropped.
class CallHandle {
 public:
  CallHandle(Workspace* owner, std::unique_ptr<GpuCall> call) : owner_(owner), call_(std::move(call)) {}
  CallHandle(CallHandle&&) noexcept = default;
  CallHandle& operator=(CallHandle&&) = delete;
  ~CallHandle();
  GpuCall& operator*() const { return *call_; }
  GpuCall* operator->() const { return call_.get(); }

 private:
  friend class Workspace;
  Workspace* owner_;
  std::unique_ptr<GpuCall> call_;
};

struct ReadBackEntry {
  std::shared_ptr<GpuBuffer> buffer;
  VkDeviceSize bytes = 0;
};

// How a read-back waits for a fence; tests replace it to simulate a slow or lost device.
using FenceWait = std::function<VkResult(VkDevice device, VkFence fence, std::uint64_t timeout_ns)>;

inline constexpr std::chrono::seconds read_back_deadline{5};

class Workspace {
 public:
  static core::Result<std::unique_ptr<Workspace>> create(std::shared_ptr<const DeviceContext> ctx);
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  ~Workspace();

  const std::shared_ptr<const DeviceContext>& context() const { return ctx_; }
  KernelBufferSlots& slots() { return slots_; }

  // A call ready for recording, with at least `arena_bytes` of upload space for at most
  // eight uploads. Its command buffer starts with a barrier against all earlier work on the
  // queue: other threads' submissions wrote the images this call reads.
  core::Result<CallHandle> begin(VkDeviceSize arena_bytes);

  // The slot's buffers (see kernel_buffers), kept alive with the call.
  core::Result<SlotBuffers> use_slot(GpuCall& call, std::size_t slot, std::uint64_t bytes);

  // Ends recording and submits.
  core::Status submit(GpuCall& call);

  // Waits for the call's fence (at most 5 s) and copies out each entry's bytes, in order.
  // Errors: "GPU: {}" (the wait failed), "GPU-Lesen: Zeit abgelaufen", "GPU-Lesen fehlgeschlagen"
  // (a buffer could not be mapped), "GPU-Lesen: {}" (its range could not be made visible).
  core::Result<std::vector<std::vector<std::uint8_t>>> read_back(CallHandle call,
                                                                 std::span<const ReadBackEntry> entries);
  // As read_back, but into the caller's buffers, one per entry, each resized to its entry's
  // byte count: a caller that reuses its buffers pays no allocation and no page faults.
  core::Status read_back_into(CallHandle call, std::span<const ReadBackEntry> entries,
                              std::span<std::vector<std::uint8_t>> into);
  // One entry's bytes as little-endian 32-bit floats (the host and the device agree) into the
  // caller's list, resized to bytes / 4 values; trailing bytes are dropped.
  core::Status read_back_floats_into(CallHandle call, const ReadBackEntry& entry, std::vector<float>& into);

  void set_fence_wait(FenceWait wait) { fence_wait_ = std::move(wait); }
  const FenceWait& fence_wait() const { return fence_wait_; }
  // Calls whose fence has not been seen signalled yet.
  std::size_t calls_in_flight() const { return in_flight_.size(); }

 private:
  friend class CallHandle;
  explicit Workspace(std::shared_ptr<const DeviceContext> ctx) : ctx_(std::move(ctx)) {}
  core::Result<std::unique_ptr<GpuCall>> new_call();
  void recycle_finished();
  void give_back(std::unique_ptr<GpuCall> call);
  void reset(GpuCall& call);
  // Waits for the call's fence and copies each entry's bytes into the room `destination` gives
  // for it (entry index, byte count), at most the room's size.
  core::Status read_back_to(CallHandle call, std::span<const ReadBackEntry> entries,
                            const std::function<std::span<std::byte>(std::size_t, std::size_t)>& destination);
  void destroy(GpuCall& call);

  std::shared_ptr<const DeviceContext> ctx_;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  KernelBufferSlots slots_;
  std::vector<std::unique_ptr<GpuCall>> idle_;
  std::vector<std::unique_ptr<GpuCall>> in_flight_;
  FenceWait fence_wait_;
};

// Records one compute pass: the kernel over x * y * z workgroups with a descriptor set made
// of the entries, followed by a barrier that makes its writes visible to later passes and copies.
core::Status dispatch_kernel(GpuCall& call, const Kernel& kernel, std::span<const BindEntry> entries, std::uint32_t x,
                             std::uint32_t y, std::uint32_t z);

// Records a copy of `bytes` from the start of one buffer to the start of another.
void record_copy(GpuCall& call, const GpuBuffer& from, const GpuBuffer& to, VkDeviceSize bytes);

// Moves a new image into the GENERAL layout (no-op for an image already there).
void prepare_image(GpuCall& call, GpuImage& image);

// Records the upload of tightly packed pixels from the arena into an image.
void record_image_upload(GpuCall& call, const GpuImage& image, BufferRange pixels);

// Workgroups needed to cover `size` items with groups of `group`.
constexpr std::uint32_t groups(std::uint32_t size, std::uint32_t group) { return (size + group - 1) / group; }

}  // namespace veilcaster::media::gpu
