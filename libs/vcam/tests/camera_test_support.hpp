#pragma once
// Test stand-ins: a camera backend that accepts (the camera stack does not exist here) and a
// shared section created the way the camera library creates it.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "veilcaster/core/clock.hpp"
#include "veilcaster/vcam/camera_backend.hpp"
#include "veilcaster/vcam/os/linux_shared_section.hpp"
#include "veilcaster/vcam/shared_frame.hpp"

namespace veilcaster::vcam::testing {

// A frame as a reader of the section sees it: its size and its NV12 bytes.
struct PublishedFrame {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> nv12;
  std::uint8_t luma(std::uint32_t x, std::uint32_t y) const { return nv12[std::size_t{y} * width + x]; }
};

// A POSIX shared memory object of a name unique to this test, created on demand and removed at
// the end. `size` lets a test make a short object.
class LibrarySection {
 public:
  LibrarySection() {
    static std::atomic<int> counter{0};
    name_ = "/veilcaster-vcam-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  }
  LibrarySection(const LibrarySection&) = delete;
  LibrarySection& operator=(const LibrarySection&) = delete;
  ~LibrarySection() {
    if (view_) munmap(view_, size_);
    shm_unlink(name_.c_str());
  }

  const std::string& name() const { return name_; }

  // Creates the object, maps it and initialises its header; returns false on any failure.
  bool create(std::size_t size = kSectionSize) {
    const int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    const bool sized = ftruncate(fd, static_cast<off_t>(size)) == 0;
    void* view = sized ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    close(fd);
    if (view == MAP_FAILED) return false;
    view_ = view;
    size_ = size;
    if (size >= kSectionSize) init_shared_header(bytes());
    return true;
  }

  std::span<std::byte> bytes() { return {static_cast<std::byte*>(view_), size_}; }
  const SharedFrameHeader& header() { return *static_cast<const SharedFrameHeader*>(view_); }

  // The newest published frame, read as the camera library reads it; nullopt when there is none.
  std::optional<PublishedFrame> latest_frame() {
    PublishedFrame frame;
    auto info = read_latest_frame(bytes(), frame.nv12, unix_millis());
    if (!info) return std::nullopt;
    frame.width = info->width;
    frame.height = info->height;
    return frame;
  }

 private:
  std::string name_;
  void* view_ = nullptr;
  std::size_t size_ = 0;
};

// Records every call in order ("startup", "create", "start", "remove", "shutdown", "release",
// "open", "unmap"); each step can be made to fail. The section is the real POSIX one, by name.
class FakeCameraBackend final : public VirtualCameraBackend {
 public:
  bool registered = true;
  CameraSetup setup = CameraSetup::RegisterLibrary;
  bool fail_startup = false;
  bool fail_create = false;
  bool fail_start = false;
  std::atomic<bool> service_lost{false};  // the camera's system service went away
  std::string section_name;
  std::vector<std::string> calls;  // read it directly only while no engine thread calls in

  std::filesystem::path executable = "/opt/veilcaster/veilcaster";
  std::optional<std::string> executable_error;
  core::Result<std::optional<std::uint32_t>> tool_result = std::optional<std::uint32_t>(0);
  std::vector<std::string> tool_runs;  // parameters of each run
  bool tool_throws = false;

  CameraSetup camera_setup() const override { return setup; }
  bool class_registered(std::string_view key) override {
    record("registered? " + std::string(key));
    return registered;
  }
  core::Status startup() override {
    record("startup");
    if (fail_startup) return core::fail("0x80004005 Unspecified error");
    return {};
  }
  void shutdown() override { record("shutdown"); }

  core::Result<std::unique_ptr<CameraObject>> create_camera(std::string_view name, std::string_view source) override {
    record("create " + std::string(name) + " " + std::string(source));
    if (fail_create) return core::fail("0x80004001 Not implemented");
    return std::make_unique<Camera>(*this);
  }

  std::unique_ptr<SharedSection> open_section() override {
    record("open");
    auto section = open_posix_shared_section(section_name);
    if (!section) return nullptr;
    return std::make_unique<CountedSection>(*this, std::move(section));
  }

  core::Result<std::filesystem::path> executable_path() override {
    if (executable_error) return core::fail(*executable_error);
    return executable;
  }
  core::Result<std::optional<std::uint32_t>> run_registration_tool_elevated(std::string_view parameters) override {
    tool_runs.emplace_back(parameters);
    if (tool_throws) throw std::runtime_error("Werkzeug abgestürzt");
    return tool_result;
  }

  // The engine thread calls in while a test reads: both go through the lock.
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls.push_back(std::move(call));
    call_times_.push_back(core::SteadyClock::now());
  }
  // When each call that starts with `prefix` came, in order.
  std::vector<core::TimePoint> times_of(std::string_view prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<core::TimePoint> out;
    for (std::size_t i = 0; i < calls.size(); ++i)
      if (calls[i].starts_with(prefix)) out.push_back(call_times_[i]);
    return out;
  }
  std::vector<std::string> recorded() const {
    std::lock_guard lock(mutex_);
    return calls;
  }
  std::size_t count(std::string_view call) const {
    std::lock_guard lock(mutex_);
    return std::count(calls.begin(), calls.end(), call);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<core::TimePoint> call_times_;  // of each entry of calls

  class Camera final : public CameraObject {
   public:
    explicit Camera(FakeCameraBackend& backend) : backend_(backend) {}
    ~Camera() override { backend_.record("release"); }
    core::Status start() override {
      backend_.record("start");
      if (backend_.fail_start) return core::fail("0x80070005 Access is denied");
      return {};
    }
    void remove() override { backend_.record("remove"); }
    core::Status still_served() override {
      if (backend_.service_lost) return core::fail("PipeWire-Server getrennt: connection error");
      return {};
    }

   private:
    FakeCameraBackend& backend_;
  };

  class CountedSection final : public SharedSection {
   public:
    CountedSection(FakeCameraBackend& backend, std::unique_ptr<SharedSection> inner)
        : backend_(backend), inner_(std::move(inner)) {}
    ~CountedSection() override { backend_.record("unmap"); }
    std::span<std::byte> bytes() override { return inner_->bytes(); }

   private:
    FakeCameraBackend& backend_;
    std::unique_ptr<SharedSection> inner_;
  };
};

}  // namespace veilcaster::vcam::testing
