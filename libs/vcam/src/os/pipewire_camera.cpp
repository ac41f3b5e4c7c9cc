// Linux only: the PipeWire camera. Everything PipeWire calls back runs on the camera's own loop
// thread "veilcaster-camera"; the engine thread only creates, starts, checks and removes the
// camera, each time under the loop's lock.

#include "os/pipewire_camera.hpp"

#include <pipewire/pipewire.h>
#include <spa/param/buffers.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "veilcaster/camera/pacing.hpp"
#include "veilcaster/camera/picture_source.hpp"
#include "veilcaster/camera/video_modes.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/vcam/os/linux_shared_section.hpp"
#include "veilcaster/vcam/shared_frame.hpp"

namespace veilcaster::vcam {
namespace {

constexpr std::string_view kLogTarget = "veilcaster_vcam::pipewire";

// Both public entry points call this first. call_once makes a concurrent second caller wait until
// the library is ready.
void ensure_pipewire_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

std::string errno_text(int error) {
  return std::strerror(error);  // NOLINT(concurrency-mt-unsafe): glibc returns a thread-local text
}

// Splits the time since the clock's epoch into whole seconds and the rest: 1,500,000,000 ns
// becomes 1 s and 500,000,000 ns. The result serves as an absolute deadline, which works because
// steady_clock and the loop timer both use the monotonic clock.
timespec to_timespec(std::chrono::steady_clock::time_point when) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// One EnumFormat object per mode: NV12 at a fixed size and rate, so a client picks a mode and
// never a size or rate we do not serve.
const spa_pod* build_mode(spa_pod_builder& builder, const camera::VideoMode& mode) {
  const spa_rectangle size = SPA_RECTANGLE(mode.width, mode.height);
  const spa_fraction rate = SPA_FRACTION(mode.frames_per_second, 1);
  // The returned pod lies inside the builder's buffer and is valid only as long as that buffer.
  // Repeated calls with one builder place the modes one after another.
  return static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
      SPA_POD_Id(SPA_VIDEO_FORMAT_NV12), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
      SPA_POD_Fraction(&rate)));
}

// The negotiated mode when it is one of ours.
std::optional<camera::VideoMode> parse_mode(const spa_pod* format) {
  spa_video_info_raw info{};
  if (format == nullptr || spa_format_video_raw_parse(format, &info) < 0) return std::nullopt;
  // build_mode offers whole rates over 1, so a fraction such as 30000/1001 cannot be one of ours.
  if (info.format != SPA_VIDEO_FORMAT_NV12 || info.framerate.denom != 1) return std::nullopt;
  const camera::VideoMode mode{info.size.width, info.size.height, info.framerate.num};
  if (std::find(camera::kVideoModes.begin(), camera::kVideoModes.end(), mode) == camera::kVideoModes.end()) {
    return std::nullopt;
  }
  return mode;
}

// Locks a thread loop for one scope.
class LoopLock {
 public:
  // The loop thread holds this lock while it runs callbacks, so code inside the scope never
  // overlaps with one. The lock is recursive, so nesting on one thread does not deadlock.
  explicit LoopLock(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;
  ~LoopLock() { pw_thread_loop_unlock(loop_); }

 private:
  pw_thread_loop* loop_;
};

// Serves the frames in the shared section as a PipeWire video source. connect() must succeed
// before start(), which offers the modes. Once a client has picked one, on_param_changed sets up
// pictures_ and pacer_, the streaming state arms the timer, and each tick triggers on_process,
// which fills one buffer. A lost server is recorded by mark_lost and reported through
// still_served.
class PipeWireCamera final : public CameraObject {
 public:
  PipeWireCamera(std::unique_ptr<SharedSection> section, std::string node_name, std::string description)
      : section_(std::move(section)), node_name_(std::move(node_name)), description_(std::move(description)) {}

  // The listener hooks are linked into PipeWire's lists by address and the callbacks hold this
  // pointer, so the object must stay where it was created.
  PipeWireCamera(const PipeWireCamera&) = delete;
  PipeWireCamera& operator=(const PipeWireCamera&) = delete;

  ~PipeWireCamera() override {
    // The stream goes first, under the lock, while the loop still runs. Stopping the loop then
    // joins its thread and must happen without the lock, or the join could wait forever. After
    // that no callback can run, and the rest is released in reverse order of creation. The null
    // checks cover a connect() that failed halfway.
    remove();
    if (loop_) pw_thread_loop_stop(loop_);
    if (timer_) pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), timer_);
    if (core_) pw_core_disconnect(core_);
    if (context_) pw_context_destroy(context_);
    if (loop_) pw_thread_loop_destroy(loop_);
  }

  // Loop, context and server connection; the loop thread runs from here on.
  core::Status connect() {
    // An early return leaves the members created so far in place for the destructor. No lock is
    // needed here, since the loop thread starts in the last step.
    loop_ = pw_thread_loop_new("veilcaster-camera", nullptr);
    if (!loop_) return core::fail(errno_text(errno));
    context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
    if (!context_) return core::fail(errno_text(errno));
    core_ = pw_context_connect(context_, nullptr, 0);
    if (!core_) return core::fail(core::Error(errno_text(errno)).context("PipeWire-Server nicht erreichbar"));
    // PipeWire keeps a pointer to this table instead of copying it, so it has to outlive the
    // listener.
    static const pw_core_events core_events = [] {
      pw_core_events events{};
      events.version = PW_VERSION_CORE_EVENTS;
      events.error = &PipeWireCamera::on_core_error;
      return events;
    }();
    pw_core_add_listener(core_, &core_listener_, &core_events, this);
    timer_ = pw_loop_add_timer(pw_thread_loop_get_loop(loop_), &PipeWireCamera::on_timer, this);
    if (!timer_) return core::fail(errno_text(errno));
    if (pw_thread_loop_start(loop_) < 0) return core::fail(errno_text(errno));
    return {};
  }

  core::Status start() override {
    const LoopLock lock(loop_);
    // The loop has been running since connect(), so the server may already be gone before a stream
    // exists.
    if (lost_) return core::fail(lost_reason());
    pw_properties* properties = pw_properties_new(
        PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
        PW_KEY_MEDIA_ROLE, "Camera", PW_KEY_NODE_NAME, node_name_.c_str(), PW_KEY_NODE_DESCRIPTION,
        description_.c_str(), PW_KEY_NODE_NICK, description_.c_str(), nullptr);
    // The stream takes ownership of the properties, so they are not freed here, even on failure.
    stream_ = pw_stream_new(core_, description_.c_str(), properties);
    if (!stream_) return core::fail(errno_text(errno));
    static const pw_stream_events stream_events = [] {
      pw_stream_events events{};
      events.version = PW_VERSION_STREAM_EVENTS;
      events.state_changed = &PipeWireCamera::on_state_changed;
      events.param_changed = &PipeWireCamera::on_param_changed;
      events.process = &PipeWireCamera::on_process;
      return events;
    }();
    pw_stream_add_listener(stream_, &stream_listener_, &stream_events, this);

    // The pods in params point into this buffer, so it must stay alive until pw_stream_connect has
    // taken them over.
    std::array<std::uint8_t, 4096> buffer{};
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    std::array<const spa_pod*, camera::kVideoModes.size()> params{};
    for (std::size_t i = 0; i < params.size(); ++i) params[i] = build_mode(builder, camera::kVideoModes[i]);

    // DRIVER lets the camera set the pace of the graph through on_timer. MAP_BUFFERS gives
    // on_process a plain memory pointer to write to. Without RT_PROCESS, on_process stays on the
    // loop thread and can share pictures_ with the other callbacks without extra locking.
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS);
    if (const int result = pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params.data(),
                                             static_cast<std::uint32_t>(params.size()));
        result < 0) {
      return core::fail(errno_text(-result));
    }
    return {};
  }

  void remove() override {
    // May run twice, once by the owner and once from the destructor; the second call finds stream_
    // null. Without a loop there is nothing to lock or remove.
    if (!loop_) return;
    const LoopLock lock(loop_);
    disarm_timer();
    pictures_.reset();
    if (stream_) {
      // Unhooked first, so that destroying the stream cannot call back into on_state_changed.
      spa_hook_remove(&stream_listener_);
      pw_stream_destroy(stream_);  // the node leaves the graph
      stream_ = nullptr;
    }
  }

  core::Status still_served() override {
    // The usual check costs one atomic load. The lock is taken only after a loss, to read the
    // text.
    if (lost_.load(std::memory_order_acquire)) {
      const LoopLock lock(loop_);
      return core::fail(lost_reason());
    }
    return {};
  }

 private:
  using FramePacerClock = camera::FramePacer::Clock;

  std::string lost_reason() const { return fmt::format("PipeWire-Server getrennt: {}", lost_text_); }

  void mark_lost(std::string text) {
    // The first reason is kept; follow-up errors from the same break do not replace it.
    if (lost_) return;
    lost_text_ = std::move(text);
    // Stored after the text with release order, so a thread that sees true through an acquire load
    // also sees the finished text.
    lost_.store(true, std::memory_order_release);
    disarm_timer();
    VC_LOG_WARN(kLogTarget, "PipeWire-Server getrennt: {}", lost_text_);
  }

  void disarm_timer() {
    if (!timer_) return;
    // An all-zero time switches the timer off instead of firing it.
    timespec zero{};
    pw_loop_update_timer(pw_thread_loop_get_loop(loop_), timer_, &zero, nullptr, false);
  }

  void arm_timer_at(FramePacerClock::time_point when) {
    timespec value = to_timespec(when);
    // The time is absolute and there is no repeat interval, so the timer fires once and on_timer
    // has to arm it again. A time already past fires at once.
    pw_loop_update_timer(pw_thread_loop_get_loop(loop_), timer_, &value, nullptr, true);
  }

  static void on_core_error(void* data, std::uint32_t id, int /*seq*/, int result, const char* message) {
    auto* self = static_cast<PipeWireCamera*>(data);
    // The connection itself failing (the server ended) is what the camera cannot survive.
    if (id == PW_ID_CORE && result == -EPIPE) self->mark_lost(message ? message : errno_text(EPIPE));
  }

  static void on_state_changed(void* data, pw_stream_state /*old*/, pw_stream_state state, const char* error) {
    auto* self = static_cast<PipeWireCamera*>(data);
    switch (state) {
      case PW_STREAM_STATE_ERROR: self->mark_lost(error ? error : "stream error"); break;
      case PW_STREAM_STATE_STREAMING:
        // Arming with the current time sends the first frame without waiting a full interval.
        // Without a negotiated mode there is no pace to follow, so the timer stays off.
        if (self->pacer_) self->arm_timer_at(FramePacerClock::now());
        break;
      default: self->disarm_timer(); break;
    }
  }

  static void on_param_changed(void* data, std::uint32_t id, const spa_pod* param) {
    auto* self = static_cast<PipeWireCamera*>(data);
    if (id != SPA_PARAM_Format) return;
    const auto mode = parse_mode(param);
    if (!mode) {
      // A cleared or foreign format: nothing is served until a mode of ours is negotiated.
      self->pictures_.reset();
      // A tick already under way finds no pacer_ and returns without arming the timer, which ends
      // the chain of ticks.
      self->pacer_.reset();
      return;
    }
    // emplace replaces the previous source and pacer, so a client can renegotiate to another mode
    // on the same stream.
    self->pictures_.emplace(self->section_->bytes(), mode->width, mode->height);
    self->pacer_.emplace(camera::frame_interval(static_cast<float>(mode->frames_per_second)), FramePacerClock::now());
    VC_LOG_INFO(kLogTarget, "Virtuelle Kamera liefert {}×{} bei {} B/s", mode->width, mode->height,
                mode->frames_per_second);

    const auto frame_bytes = static_cast<std::int32_t>(nv12_length(mode->width, mode->height));
    std::array<std::uint8_t, 1024> buffer{};
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    // Asks for four buffers but accepts two to eight. Both NV12 planes share one block, so the
    // size is that of the whole picture, 3,110,400 bytes at 1920x1080, and the stride is one luma
    // row, which equals the width. The data types are a bit mask, so either kind of memory will
    // do.
    const spa_pod* buffers = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
        SPA_POD_Int(frame_bytes), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(static_cast<std::int32_t>(mode->width)),
        SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    pw_stream_update_params(self->stream_, &buffers, 1);
  }

  // One sample per due time: the timer drives the graph, the graph asks for the buffer.
  static void on_timer(void* data, std::uint64_t /*expirations*/) {
    auto* self = static_cast<PipeWireCamera*>(data);
    if (!self->stream_ || !self->pacer_) return;
    self->pacer_->sample_due(FramePacerClock::now());
    pw_stream_trigger_process(self->stream_);
    // Aiming at a point in time instead of a delay keeps the time spent in this callback from
    // being added to the wait.
    self->arm_timer_at(self->pacer_->deadline());
  }

  static void on_process(void* data) {
    auto* self = static_cast<PipeWireCamera*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream_);
    // No buffer is free while the clients still hold them, so this tick is dropped and the next
    // one tries again.
    if (!buffer) return;
    spa_data& plane = buffer->buffer->datas[0];
    if (self->pictures_ && plane.data) {
      // Section timestamps are Unix milliseconds, so the wall clock is passed here and not the
      // steady clock that paces the timer.
      const auto& picture = self->pictures_->update(unix_millis());
      // Limits the copy to what the buffer holds, should it be smaller than the picture.
      const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(picture.size(), plane.maxsize));
      std::memcpy(plane.data, picture.data(), length);
      plane.chunk->offset = 0;
      plane.chunk->size = length;
      plane.chunk->stride = static_cast<std::int32_t>(self->pictures_->width());
    } else {
      // An empty chunk marks the buffer as carrying no picture. It is still queued below, since a
      // dequeued buffer that is not returned would be missing from the pool.
      plane.chunk->size = 0;
    }
    pw_stream_queue_buffer(self->stream_, buffer);
  }

  // Declared before pictures_, which works on its bytes, so it is destroyed after it. Releasing it
  // also unlinks the shared memory name.
  std::unique_ptr<SharedSection> section_;
  std::string node_name_;
  std::string description_;

  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  spa_hook core_listener_{};
  pw_stream* stream_ = nullptr;
  spa_hook stream_listener_{};
  spa_source* timer_ = nullptr;

  // Loop thread only.
  std::optional<camera::PictureSource> pictures_;
  std::optional<camera::FramePacer> pacer_;
  std::string lost_text_;
  // Atomic because still_served reads it without the lock.
  std::atomic<bool> lost_{false};
};

}  // namespace

// Checks for a live server with one round trip: it sends a sync request and runs a private loop on
// the calling thread until the matching answer, an error or the timeout.
core::Status probe_pipewire_server(std::chrono::milliseconds timeout) {
  ensure_pipewire_initialised();
  struct Loop {
    pw_loop* loop = pw_loop_new(nullptr);
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    Loop() = default;
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;
    // Runs on each return path and releases whatever was created, with the connection before its
    // context and the context before its loop.
    ~Loop() {
      if (core) pw_core_disconnect(core);
      if (context) pw_context_destroy(context);
      if (loop) pw_loop_destroy(loop);
    }
  } probe;
  if (!probe.loop) return core::fail(errno_text(errno));
  probe.context = pw_context_new(probe.loop, nullptr, 0);
  if (!probe.context) return core::fail(errno_text(errno));
  probe.core = pw_context_connect(probe.context, nullptr, 0);
  if (!probe.core) return core::fail(core::Error(errno_text(errno)).context("Kein PipeWire-Server"));

  struct Answer {
    int sequence = 0;
    bool done = false;
    int error = 0;
  } answer;
  static const pw_core_events events = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.done = [](void* data, std::uint32_t id, int seq) {
      auto* a = static_cast<Answer*>(data);
      // The number must match, so that an answer to some other request is not taken for ours.
      if (id == PW_ID_CORE && seq == a->sequence) a->done = true;
    };
    e.error = [](void* data, std::uint32_t id, int /*seq*/, int res, const char* /*message*/) {
      if (id == PW_ID_CORE) static_cast<Answer*>(data)->error = res;
    };
    return e;
  }();
  spa_hook listener{};
  pw_core_add_listener(probe.core, &listener, &events, &answer);
  // The number is stored before the loop runs, so the answer cannot be handled before there is
  // something to compare it with.
  answer.sequence = pw_core_sync(probe.core, PW_ID_CORE, 0);

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pw_loop_enter(probe.loop);
  while (!answer.done && answer.error == 0) {
    // Worked out anew in each round, so events that are not the answer do not extend the wait:
    // with a timeout of 100 ms and 40 ms used, the next wait is at most 60 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                            std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // An interrupting signal is no failure; the loop goes round again with the time that is left.
    if (pw_loop_iterate(probe.loop, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
  }
  pw_loop_leave(probe.loop);
  // listener and answer are destroyed before probe, so the hook must be gone before the connection
  // is closed.
  spa_hook_remove(&listener);

  if (answer.done) return {};
  // PipeWire reports errors as negative errno values, hence the sign change.
  if (answer.error != 0) return core::fail(core::Error(errno_text(-answer.error)).context("Kein PipeWire-Server"));
  return core::fail("PipeWire-Server antwortet nicht");
}

core::Result<std::unique_ptr<CameraObject>> create_pipewire_camera(const std::string& section_name,
                                                                   const std::string& node_name,
                                                                   const std::string& description) {
  ensure_pipewire_initialised();
  std::string error;
  auto section = create_posix_shared_section(section_name, error);
  if (!section) return core::fail(core::Error(error).context(fmt::format("Bildspeicher {}", section_name)));
  auto camera = std::make_unique<PipeWireCamera>(std::move(section), node_name, description);
  // On failure the camera's destructor undoes the partial connection and releases the section. On
  // success the camera is connected but not yet visible to clients until start() creates the
  // stream.
  if (auto connected = camera->connect(); !connected) return core::fail(std::move(connected.error()));
  return std::unique_ptr<CameraObject>(std::move(camera));
}

}  // namespace veilcaster::vcam
