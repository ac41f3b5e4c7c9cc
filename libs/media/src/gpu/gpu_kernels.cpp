// The analysis kernels of GpuKernels: classify crops, text input, line strips, fingerprints.
#include "veilcaster/media/gpu/gpu_kernels.hpp"

#include "gpu/device_context.hpp"
#include "gpu/records.hpp"
#include "gpu/resources.hpp"
#include "gpu/workspace.hpp"

namespace veilcaster::media::gpu {

GpuKernels::GpuKernels(std::shared_ptr<const DeviceContext> ctx) : ctx_(std::move(ctx)) {}
// A copy shares the device but not the workspace; it makes its own on first use.
GpuKernels::GpuKernels(const GpuKernels& other) : ctx_(other.ctx_) {}
GpuKernels::GpuKernels(GpuKernels&&) noexcept = default;
GpuKernels& GpuKernels::operator=(GpuKernels&&) noexcept = default;
GpuKernels::~GpuKernels() = default;

// Creates the workspace on first use. A failure leaves workspace_ empty, so the next call tries
// again. The pointer returned is not owned by the caller.
core::Result<Workspace*> GpuKernels::workspace() {
  if (!workspace_) {
    auto created = Workspace::create(ctx_);
    if (!created) return core::fail(std::move(created.error()));
    workspace_ = std::move(*created);
  }
  return workspace_.get();
}

namespace {

// One dispatch of a kernel whose output lands in `slot`, then the read-back of `bytes`.
// `inputs` are the storage lists bound after the fixed bindings.
struct KernelRun {
  KernelName kernel;
  std::size_t slot;
  // Size of the whole output, used for the output buffer, its binding and the copy, so it has to
  // match what the kernel writes.
  std::uint64_t bytes;
  bool with_sampler;
  // Numbers of workgroups, not of pixels.
  std::uint32_t x, y, z;
};

// A dispatched kernel whose output waits to be read back.
struct Dispatched {
  // Borrowed from the GpuKernels that ran the dispatch, which must outlive this.
  Workspace* workspace;
  CallHandle call;
  ReadBackEntry entry;
};

// Records a kernel run and the copy of its output into one call and submits it without waiting for
// the result. Keeping the read-back apart lets run and run_into share these steps and differ just
// in the form in which they fetch the output.
template <class Record>
core::Result<Dispatched> dispatch(GpuKernels& kernels, const IngestedFrame& frame, const KernelRun& spec,
                                  const Record& record,
                                  std::initializer_list<std::pair<const void*, std::size_t>> inputs) {
  auto ws = kernels.workspace();
  if (!ws) return core::fail(std::move(ws.error()));
  Workspace& workspace = **ws;
  const DeviceContext& ctx = *kernels.context();
  // begin is told up front how much will be uploaded: the record plus all the input lists. For
  // three crops that is sizeof(Params4) + 3 * sizeof(Vec4). Anything further uploaded in this call
  // has to be added here.
  std::size_t arena = sizeof(Record);
  for (const auto& input : inputs) arena += input.second;
  auto call = workspace.begin(arena);
  if (!call) return core::fail(std::move(call.error()));
  GpuCall& c = **call;
  // The call holds the texture too, because the GPU reads it after this function has returned.
  c.keep(frame.texture());
  auto buffers = workspace.use_slot(c, spec.slot, spec.bytes);
  if (!buffers) return core::fail(std::move(buffers.error()));

  std::vector<BindEntry> entries{BindEntry::image(0, *frame.texture()),
                                 BindEntry::whole(1, *buffers->storage, spec.bytes),
                                 BindEntry::range(2, c.upload_record(record))};
  if (spec.with_sampler) entries.push_back(BindEntry::sampler_at(3, ctx.sampler()));
  // Lists start at 4 even when no sampler is bound. The Sig kernel leaves 3 out and still finds
  // its lines at 4.
  std::uint32_t binding = 4;
  for (const auto& input : inputs) entries.push_back(BindEntry::range(binding++, c.upload(input.first, input.second)));
  if (auto done = dispatch_kernel(c, ctx.kernel(spec.kernel), entries, spec.x, spec.y, spec.z); !done) {
    return core::fail(std::move(done.error()));
  }
  // The kernel writes to the storage buffer; the host reads the second buffer, so the copy has to
  // be recorded after the dispatch and before the submit.
  record_copy(c, *buffers->storage, *buffers->read_back, spec.bytes);
  if (auto submitted = workspace.submit(c); !submitted) return core::fail(std::move(submitted.error()));
  return Dispatched{&workspace, std::move(*call), ReadBackEntry{buffers->read_back, spec.bytes}};
}

template <class Record>
core::Result<std::vector<std::uint8_t>> run(GpuKernels& kernels, const IngestedFrame& frame, const KernelRun& spec,
                                            const Record& record,
                                            std::initializer_list<std::pair<const void*, std::size_t>> inputs) {
  auto dispatched = dispatch(kernels, frame, spec, record, inputs);
  if (!dispatched) return core::fail(std::move(dispatched.error()));
  auto bytes = dispatched->workspace->read_back(std::move(dispatched->call), std::span(&dispatched->entry, 1));
  if (!bytes) return core::fail(std::move(bytes.error()));
  // One entry was asked for, so the front element is the whole output.
  return std::move(bytes->front());
}

// As run, with the output read as floats into `values`.
template <class Record>
core::Status run_into(std::vector<float>& values, GpuKernels& kernels, const IngestedFrame& frame,
                      const KernelRun& spec, const Record& record,
                      std::initializer_list<std::pair<const void*, std::size_t>> inputs) {
  auto dispatched = dispatch(kernels, frame, spec, record, inputs);
  if (!dispatched) return core::fail(std::move(dispatched.error()));
  return dispatched->workspace->read_back_floats_into(std::move(dispatched->call), dispatched->entry, values);
}

// A new list from a read into a kept one.
template <class Read>
core::Result<std::vector<float>> new_list(Read&& read) {
  std::vector<float> values;
  if (auto done = std::forward<Read>(read)(values); !done) return core::fail(std::move(done.error()));
  return values;
}

template <class Record>
core::Result<std::vector<float>> run_floats(GpuKernels& kernels, const IngestedFrame& frame, const KernelRun& spec,
                                            const Record& record,
                                            std::initializer_list<std::pair<const void*, std::size_t>> inputs) {
  return new_list([&](std::vector<float>& values) { return run_into(values, kernels, frame, spec, record, inputs); });
}

// Keeps the order of the lines, so entry i here still matches entry i of the strip widths and of
// the output.
std::vector<Vec4> line_list(std::span<const LineRect> lines) {
  std::vector<Vec4> list;
  list.reserve(lines.size());
  for (const LineRect& l : lines) list.push_back({l.x, l.y, l.w, l.h});
  return list;
}

}  // namespace

core::Status run_classify_kernel(GpuKernels& kernels, const IngestedFrame& frame, std::span<const CropRect> crops,
                                 std::uint32_t size, std::vector<float>& values) {
  // With nothing to compute, no dispatch is made, since a Vulkan buffer can't have size zero. The
  // list is cleared so that values from an earlier call don't pass for new ones.
  if (crops.empty() || size == 0) {
    values.clear();
    return {};
  }
  std::vector<Vec4> list;
  // A crop is square, so one side length is enough; the fourth component just fills up the Vec4.
  for (const CropRect& c : crops) list.push_back({c.x, c.y, c.side, 0.0F});
  const auto count = static_cast<std::uint32_t>(crops.size());
  // Three floats of 4 bytes for each pixel of each crop: 2 crops at size 224 need 2 * 224 * 224 *
  // 3 * 4 = 1204224 bytes. Starting with a 64-bit count keeps the product from overflowing 32
  // bits. The z count gives each crop its own layer of workgroups.
  const KernelRun spec{
      KernelName::Classify, slot_classify, std::uint64_t{count} * size * size * 3 * 4, true, groups(size, 8),
      groups(size, 8),      count};
  return run_into(values, kernels, frame, spec, Params4{size, count, 0, 0},
                  {{list.data(), list.size() * sizeof(Vec4)}});
}

core::Result<std::vector<float>> run_classify_kernel(GpuKernels& kernels, const IngestedFrame& frame,
                                                     std::span<const CropRect> crops, std::uint32_t size) {
  return new_list([&](std::vector<float>& values) { return run_classify_kernel(kernels, frame, crops, size, values); });
}

core::Result<std::vector<std::uint8_t>> run_text_kernel(GpuKernels& kernels, const IngestedFrame& frame,
                                                        std::uint32_t w, std::uint32_t h, float scale) {
  if (w == 0 || h == 0) return std::vector<std::uint8_t>{};
  // Four bytes per output pixel: 640 by 48 gives 122880 bytes. This kernel takes no input lists,
  // so its bindings end with the sampler at 3.
  const KernelRun spec{KernelName::Text, slot_text, std::uint64_t{w} * h * 4, true, groups(w, 8), groups(h, 8), 1};
  return run(kernels, frame, spec, TextParams{w, h, scale, 0}, {});
}

core::Result<std::vector<float>> run_lines_kernel(GpuKernels& kernels, const IngestedFrame& frame,
                                                  std::span<const LineRect> lines,
                                                  std::span<const std::uint32_t> widths, std::uint32_t width) {
  // Checked before the empty case, so widths given without any lines are an error and not an empty
  // result.
  if (widths.size() != lines.size()) return core::fail("Zeilen und Streifenbreiten passen nicht zusammen");
  if (lines.empty() || width == 0) return std::vector<float>{};
  const std::vector<Vec4> list = line_list(lines);
  // The widths are converted to floats before upload, and the byte count below relies on that.
  // They come second in the input list and so are bound at 5, after the lines at 4.
  std::vector<float> strip_widths(widths.begin(), widths.end());
  const auto count = static_cast<std::uint32_t>(lines.size());
  // Strips are 48 rows high, which 6 groups cover at 8 rows each; the two numbers have to change
  // together. Two lines at width 320 need 320 * 48 * 3 * 2 * 4 = 368640 bytes. A strip takes the
  // full `width` in the output, whatever its own width.
  const KernelRun spec{
      KernelName::Lines, slot_lines, std::uint64_t{width} * 48 * 3 * count * 4, true, groups(width, 8), 6, count};
  return run_floats(
      kernels, frame, spec, Params4{width, count, 0, 0},
      {{list.data(), list.size() * sizeof(Vec4)}, {strip_widths.data(), strip_widths.size() * sizeof(float)}});
}

core::Result<std::vector<float>> run_sig_kernel(GpuKernels& kernels, const IngestedFrame& frame,
                                                std::span<const LineRect> lines) {
  if (lines.empty()) return std::vector<float>{};
  const std::vector<Vec4> list = line_list(lines);
  const auto count = static_cast<std::uint32_t>(lines.size());
  // Each line gets one workgroup and 1024 bytes of output, read back as 256 floats. Three lines
  // give 3072 bytes, so line i starts at float i * 256.
  const KernelRun spec{KernelName::Sig, slot_sig, std::uint64_t{count} * 1024, false, 1, 1, count};
  // The count is the first parameter here; the classify and line kernels take it second, after the
  // size.
  return run_floats(kernels, frame, spec, Params4{count, 0, 0, 0}, {{list.data(), list.size() * sizeof(Vec4)}});
}

}  // namespace veilcaster::media::gpu
