// Linux only: cameras through V4L2 capture nodes, streamed through memory-mapped buffers.

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "veilcaster/media/camera.hpp"

namespace veilcaster::media {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Finds V4L2 capture nodes, opens one and delivers its pictures. The driver's open() turns a list
// index or a path into a node, checks that it can stream video, and hands the descriptor to the
// device. start() then agrees a format with the camera, maps and queues the buffers, and turns the
// stream on. Each next_frame() takes one filled buffer, removes row padding where there is some,
// and holds the buffer until the following call gives it back. stop(), which the destructor also
// calls, ends the stream before the buffers are unmapped.
std::string errno_text(std::string_view what) {
  return fmt::format("{}: {}", what, std::system_category().message(errno));
}

// Repeats the call while a signal interrupts it, so callers can treat -1 as a real failure, with
// errno still describing it.
int xioctl(int fd, unsigned long request, void* argument) {
  int result = 0;
  do result = ::ioctl(fd, request, argument);
  while (result == -1 && errno == EINTR);
  return result;
}

// Owns one descriptor and closes it on destruction. A move leaves -1 behind, so a single object
// does the closing: open() can pass the descriptor on to the device, while its early returns still
// close it.
struct Fd {
  int fd = -1;
  explicit Fd(int value) : fd(value) {}
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Has to stay in step with fourcc_of(): formats() offers what this accepts, and start() sends the
// choice back through the other table. A code without an entry is left out of the offer.
std::optional<CameraPixelFormat> pixel_format_of(std::uint32_t fourcc) {
  switch (fourcc) {
    case V4L2_PIX_FMT_MJPEG: return CameraPixelFormat::Mjpeg;
    case V4L2_PIX_FMT_YUYV: return CameraPixelFormat::Yuyv;
    case V4L2_PIX_FMT_NV12: return CameraPixelFormat::Nv12;
    case V4L2_PIX_FMT_GREY: return CameraPixelFormat::Gray;
    case V4L2_PIX_FMT_RGB24: return CameraPixelFormat::RawRgb;
    case V4L2_PIX_FMT_BGR24: return CameraPixelFormat::RawBgr;
    default: return std::nullopt;
  }
}

std::uint32_t fourcc_of(CameraPixelFormat format) {
  switch (format) {
    case CameraPixelFormat::Mjpeg: return V4L2_PIX_FMT_MJPEG;
    case CameraPixelFormat::Yuyv: return V4L2_PIX_FMT_YUYV;
    case CameraPixelFormat::Nv12: return V4L2_PIX_FMT_NV12;
    case CameraPixelFormat::Gray: return V4L2_PIX_FMT_GREY;
    case CameraPixelFormat::RawRgb: return V4L2_PIX_FMT_RGB24;
    case CameraPixelFormat::RawBgr: return V4L2_PIX_FMT_BGR24;
  }
  // Reached only for a value outside the enumerators above. As there is no default case, a
  // compiler that checks enum switches can point out a new format without a code.
  return 0;
}

// Bytes of one packed row, and the number of rows (NV12 has its chroma rows below the luma).
std::pair<std::size_t, std::size_t> packed_layout(CameraPixelFormat format, std::uint32_t w, std::uint32_t h) {
  switch (format) {
    case CameraPixelFormat::Yuyv: return {std::size_t{w} * 2, h};
    // For 640x480 this is 640 bytes by 480 + 240 = 720 rows. The + 1 rounds an odd height up: 5
    // luma rows get 3 chroma rows, 8 in all.
    case CameraPixelFormat::Nv12: return {w, std::size_t{h} + (h + 1) / 2};
    case CameraPixelFormat::Gray: return {w, h};
    case CameraPixelFormat::RawRgb:
    case CameraPixelFormat::RawBgr: return {std::size_t{w} * 3, h};
    // Compressed data has no rows; the row length 0 makes packed() pass it through unchanged.
    case CameraPixelFormat::Mjpeg: return {0, 0};
  }
  return {0, 0};
}

// Whether the node captures video (metadata nodes of the same camera do not).
bool is_capture_node(int fd, v4l2_capability& caps) {
  if (xioctl(fd, VIDIOC_QUERYCAP, &caps) != 0) return false;
  // capabilities covers the whole physical device, device_caps just this node, and the latter is
  // valid only when the flag is set. Going by the former alone would let a camera's metadata node
  // through.
  const std::uint32_t flags = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
  return (flags & V4L2_CAP_VIDEO_CAPTURE) && (flags & V4L2_CAP_STREAMING);
}

// The nodes /dev/videoN in the order of N.
std::vector<fs::path> video_nodes() {
  std::vector<std::pair<int, fs::path>> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/dev", error)) {
    const std::string name = entry.path().filename().string();
    // The bare name "video" has 5 characters and is dropped here, as std::stoi would throw on the
    // empty rest.
    if (!name.starts_with("video") || name.size() == 5) continue;
    if (!std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    found.emplace_back(std::stoi(name.substr(5)), entry.path());
  }
  // Orders by number rather than by name, so video2 comes before video10.
  std::sort(found.begin(), found.end());
  std::vector<fs::path> nodes;
  for (auto& [number, path] : found) nodes.push_back(std::move(path));
  return nodes;
}

// A name for the node that survives replugging, when udev made one.
fs::path stable_path(const fs::path& node) {
  std::error_code error;
  // If the directory is missing, the iterator starts at its end and the node's own path is
  // returned. Entries are compared by the file they lead to, because they are symbolic links with
  // other names.
  for (const auto& entry : fs::directory_iterator("/dev/v4l/by-id", error))
    if (fs::equivalent(entry.path(), node, error)) return entry.path();
  return node;
}

class V4l2Device final : public CameraDevice {
 public:
  explicit V4l2Device(Fd fd) : fd_(std::move(fd)) {}
  // The body runs before fd_ is destroyed, so the stream ends and the buffers are freed while the
  // descriptor is still open.
  ~V4l2Device() override { stop(); }

  std::vector<CameraFormat> formats() override {
    std::vector<CameraFormat> formats;
    v4l2_fmtdesc description{};
    description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The driver marks the end of a list by refusing the first index past it, so a failure ends
    // the loop and is not reported. The same holds for the sizes and intervals below.
    for (; xioctl(fd_.fd, VIDIOC_ENUM_FMT, &description) == 0; ++description.index) {
      const auto pixel_format = pixel_format_of(description.pixelformat);
      if (!pixel_format) continue;
      v4l2_frmsizeenum size{};
      size.pixel_format = description.pixelformat;
      for (; xioctl(fd_.fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
          formats.push_back({size.discrete.width, size.discrete.height,
                             best_fps(description.pixelformat, size.discrete.width, size.discrete.height),
                             *pixel_format});
        } else {  // a range of sizes: its largest
          formats.push_back({size.stepwise.max_width, size.stepwise.max_height,
                             best_fps(description.pixelformat, size.stepwise.max_width, size.stepwise.max_height),
                             *pixel_format});
          // A range is described by a single entry, so there is no further index to ask for.
          break;
        }
      }
    }
    return formats;
  }

  core::Status start(const CameraFormat& format) override {
    // A restart may find the device still streaming for the thread that is just ending.
    const auto give_up = core::SteadyClock::now() + 1s;
    for (;;) {
      auto started = try_start(format);
      if (started || errno != EBUSY || core::SteadyClock::now() >= give_up) return started;
      // The failed attempt may have mapped some buffers already. They must go before the next one,
      // which appends to maps_ again from index 0; leftovers would shift the entries against the
      // driver's buffer indexes.
      release_buffers();
      std::this_thread::sleep_for(50ms);
    }
  }

  core::Result<std::optional<CameraFrame>> next_frame(core::Duration timeout) override {
    if (!streaming_) return core::fail("Kamera läuft nicht");
    // The buffer of the last frame goes back only now, because its bytes may be read straight from
    // the mapping and the driver would overwrite them. A caller has to be done with one frame
    // before asking for the next.
    if (queued_back_ >= 0) {
      if (auto requeued = queue(static_cast<std::uint32_t>(queued_back_)); !requeued)
        return core::fail(requeued.error());
      queued_back_ = -1;
    }
    pollfd waiting{fd_.fd, POLLIN, 0};
    // Rounded up, since 0.4 ms cut down to 0 would make the wait return at once.
    const int ready = ::poll(&waiting, 1,
                             static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(timeout).count()));
    if (ready < 0 && errno != EINTR) return core::fail(errno_text("poll"));
    // A timeout and a wait cut short by a signal both mean "no frame yet", not an error.
    if (ready <= 0) return std::optional<CameraFrame>{};
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_.fd, VIDIOC_DQBUF, &buffer) != 0) {
      if (errno == EAGAIN) return std::optional<CameraFrame>{};
      return core::fail(errno_text("VIDIOC_DQBUF"));
    }
    queued_back_ = static_cast<int>(buffer.index);
    if (buffer.index >= maps_.size()) return core::fail("Kamerapuffer unbekannt");
    const Map& map = maps_[buffer.index];
    // bytesused is what the driver filled, which for MJPEG differs from frame to frame. The mapped
    // length caps it, so the span cannot reach past the mapping.
    const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(map.address),
                                              std::min<std::size_t>(buffer.bytesused, map.length));
    return std::optional<CameraFrame>(CameraFrame{width_, height_, format_, packed(bytes)});
  }

  void stop() override {
    if (streaming_) {
      int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      (void)xioctl(fd_.fd, VIDIOC_STREAMOFF, &type);
      streaming_ = false;
    }
    // Stands outside the condition because a start that failed halfway leaves mapped buffers
    // without a running stream.
    release_buffers();
  }

 private:
  struct Map {
    void* address = nullptr;
    std::size_t length = 0;
  };

  // Intervals are seconds per frame, so the highest rate is the shortest interval turned over:
  // 1/30 s gives 30. A range contributes its minimum and ends the loop. Without any reported
  // interval the result is 0, and try_start() then leaves the camera's rate alone.
  float best_fps(std::uint32_t fourcc, std::uint32_t w, std::uint32_t h) {
    float best = 0;
    v4l2_frmivalenum interval{};
    interval.pixel_format = fourcc;
    interval.width = w;
    interval.height = h;
    for (; xioctl(fd_.fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0; ++interval.index) {
      const v4l2_fract& shortest = interval.type == V4L2_FRMIVAL_TYPE_DISCRETE ? interval.discrete
                                                                               : interval.stepwise.min;
      if (shortest.numerator != 0)
        best = std::max(best, static_cast<float>(shortest.denominator) / static_cast<float>(shortest.numerator));
      if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
    }
    return best;
  }

  core::Status try_start(const CameraFormat& format) {
    v4l2_format wanted{};
    wanted.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    wanted.fmt.pix.width = format.width;
    wanted.fmt.pix.height = format.height;
    wanted.fmt.pix.pixelformat = fourcc_of(format.pixel_format);
    wanted.fmt.pix.field = V4L2_FIELD_NONE;
    if (xioctl(fd_.fd, VIDIOC_S_FMT, &wanted) != 0) return core::fail(errno_text("VIDIOC_S_FMT"));
    // The driver may replace the request with the nearest thing it supports and writes that back,
    // so size, format and stride come from the reply. A request for 1000x700 may return as
    // 1280x720.
    const auto got = pixel_format_of(wanted.fmt.pix.pixelformat);
    if (!got) return core::fail("Bildformat nicht unterstützt");
    format_ = *got;
    width_ = wanted.fmt.pix.width;
    height_ = wanted.fmt.pix.height;
    stride_ = wanted.fmt.pix.bytesperline;

    if (format.fps > 0) {
      v4l2_streamparm rate{};
      // Expressed in thousandths so that fractional rates survive: 29.97 becomes 1000/29970 s.
      rate.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      // NOLINTNEXTLINE(bugprone-incorrect-roundings): a frame rate is never negative
      rate.parm.capture.timeperframe = {1000, static_cast<std::uint32_t>(format.fps * 1000.0f + 0.5f)};
      (void)xioctl(fd_.fd, VIDIOC_S_PARM, &rate);  // a camera that keeps its own rate still works
    }

    v4l2_requestbuffers request{};
    request.count = 4;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_.fd, VIDIOC_REQBUFS, &request) != 0) return core::fail(errno_text("VIDIOC_REQBUFS"));
    // The driver may grant a different number of buffers than asked for and stores it in count.
    for (std::uint32_t i = 0; i < request.count; ++i) {
      v4l2_buffer buffer{};
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      buffer.index = i;
      if (xioctl(fd_.fd, VIDIOC_QUERYBUF, &buffer) != 0) return core::fail(errno_text("VIDIOC_QUERYBUF"));
      void* address = ::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.fd, buffer.m.offset);
      if (address == MAP_FAILED) return core::fail(errno_text("mmap"));
      // Recorded before queueing, so release_buffers() also unmaps this buffer if queueing fails.
      // Entries are added in index order, which lets next_frame() use the driver's index directly.
      maps_.push_back({address, buffer.length});
      if (auto queued = queue(i); !queued) return queued;
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd_.fd, VIDIOC_STREAMON, &type) != 0) return core::fail(errno_text("VIDIOC_STREAMON"));
    streaming_ = true;
    return {};
  }

  core::Status queue(std::uint32_t index) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = index;
    if (xioctl(fd_.fd, VIDIOC_QBUF, &buffer) != 0) return core::fail(errno_text("VIDIOC_QBUF"));
    return {};
  }

  // The picture with any row padding removed, as the converters expect it.
  std::span<const std::uint8_t> packed(std::span<const std::uint8_t> bytes) {
    const auto [row, rows] = packed_layout(format_, width_, height_);
    // Also covers a stride of 0. Otherwise the rows are copied together: YUYV 640 pixels wide with
    // a stride of 1344 has 1280 picture bytes and 64 of padding per row.
    if (row == 0 || stride_ <= row) return bytes;
    // The last row does not need its padding: with those numbers, 3968 bytes hold three rows, as 2
    // * 1344 + 1280 = 3968.
    std::size_t complete = 0;  // a short buffer yields the rows it holds in full
    while (complete < rows && complete * stride_ + row <= bytes.size()) ++complete;
    packed_.resize(complete * row);
    for (std::size_t r = 0; r < complete; ++r) std::memcpy(packed_.data() + r * row, bytes.data() + r * stride_, row);
    return packed_;
  }

  void release_buffers() {
    // The mappings go first, since a driver can refuse to free buffers that are still mapped. The
    // request below keeps its count of 0, which asks for all of them to be freed.
    for (const Map& map : maps_) ::munmap(map.address, map.length);
    maps_.clear();
    queued_back_ = -1;
    v4l2_requestbuffers none{};
    none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    none.memory = V4L2_MEMORY_MMAP;
    (void)xioctl(fd_.fd, VIDIOC_REQBUFS, &none);
  }

  Fd fd_;
  std::vector<Map> maps_;
  std::vector<std::uint8_t> packed_;
  CameraPixelFormat format_ = CameraPixelFormat::Yuyv;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::size_t stride_ = 0;
  // Index of the buffer held since the last next_frame(), or -1 when none is waiting to be
  // requeued.
  int queued_back_ = -1;
  bool streaming_ = false;
};

class V4l2Driver final : public CameraDriver {
 public:
  core::Result<std::vector<CameraInfo>> list() override {
    std::vector<CameraInfo> cameras;
    for (const fs::path& node : video_nodes()) {
      Fd fd(::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
      v4l2_capability caps{};
      // A node that cannot be opened is skipped like one that does not capture, so one busy or
      // forbidden device does not spoil the list.
      if (fd.fd < 0 || !is_capture_node(fd.fd, caps)) continue;
      cameras.push_back({reinterpret_cast<const char*>(caps.card), "", stable_path(node).string()});
    }
    return cameras;
  }

  core::Result<std::unique_ptr<CameraDevice>> open(const CameraSelector& selector) override {
    fs::path path;
    if (const auto* index = std::get_if<std::uint32_t>(&selector)) {
      auto cameras = list();
      if (!cameras) return core::fail(std::move(cameras.error()));
      // The index counts capture nodes, not N in /dev/videoN: if video1 carries only metadata,
      // index 1 can be video2.
      if (*index >= cameras->size()) return core::fail(fmt::format("keine Kamera mit Index {}", *index));
      path = std::get<std::string>((*cameras)[*index].selector);
    } else {
      path = std::get<std::string>(selector);
    }
    // Non-blocking, so that poll() in next_frame() is the one place that waits for a picture and
    // its timeout holds.
    Fd fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (fd.fd < 0) return core::fail(errno_text(path.string()));
    v4l2_capability caps{};
    if (!is_capture_node(fd.fd, caps)) return core::fail(path.string() + " nimmt kein Video auf");
    return std::unique_ptr<CameraDevice>(std::make_unique<V4l2Device>(std::move(fd)));
  }
};

}  // namespace

std::shared_ptr<CameraDriver> v4l2_camera_driver() { return std::make_shared<V4l2Driver>(); }

}  // namespace veilcaster::media
