#pragma once
// The text thread "veilcaster-text": loads the text models, starts the text-read thread, then
// finds the text lines of every frame it is sent.

#include <cstdint>

#include "text/text_messages.hpp"
#include "veilcaster/core/channel.hpp"
#include "veilcaster/core/worker_group.hpp"
#include "veilcaster/media/gpu/gpu_kernels.hpp"

namespace veilcaster::engine {

// Ends when the text-job channel is closed or the group is told to stop, or at once when the
// models cannot be loaded. The text-read thread is started into `workers`, the group this
// thread runs in.
void text_thread(core::Sender<TextReply> replies, core::Receiver<ReadJob> read_jobs, core::Receiver<TextJob> jobs,
                 media::gpu::GpuKernels kernels, media::gpu::GpuKernels reader_kernels, std::uint32_t detection_width,
                 std::uint32_t detection_height, core::WorkerGroup workers);

}  // namespace veilcaster::engine
