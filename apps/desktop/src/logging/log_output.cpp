/*
 * Opens the log destination, hooks a sink into the core logger and publishes the descriptor and
 * colour flag in two atomics, which can be read without the logger's lock. Installing sets the
 * filter first, then the sink, then the atomics, and returns the object that holds the sink's
 * registration. Destroying that object removes the sink before the descriptor is withdrawn and
 * closed.
 */
#include "logging/log_output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "logging/log_record.hpp"
#include "veilcaster/core/text.hpp"

namespace veilcaster {
namespace {

std::atomic<int> log_fd{-1};
std::atomic<bool> log_colour{false};

}  // namespace

int active_log_fd() noexcept { return log_fd.load(); }
bool active_log_colour() noexcept { return log_colour.load(); }

void write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A write may take only part of the bytes: if 60 of 100 went out, the next round sends the
    // other 40.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

ColourChoice colour_choice(std::optional<std::string_view> variable) {
  if (variable == "always") return ColourChoice::Always;
  if (variable == "never") return ColourChoice::Never;
  return ColourChoice::Auto;
}

core::LogFilter log_filter(std::optional<std::string_view> variable) {
  // A variable set to nothing ("VEILCASTER_LOG=") is taken as unset: parsed, it would switch
  // every record off, errors included.
  if (variable && !core::trim_white_space(*variable).empty()) return core::LogFilter::parse(*variable);
  return core::LogFilter::parse(fmt::format("info,{}=warn,{}=warn", kGpuLayerTarget, kShaderTranslatorTarget));
}

LogOutput::LogOutput(int fd, bool owns_fd, core::LogSinkRegistration registration)
    : fd_(fd), owns_fd_(owns_fd), registration_(std::move(registration)) {}

// The source is left with descriptor -1, so its destructor returns early and only the new object
// closes the file.
LogOutput::LogOutput(LogOutput&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      owns_fd_(std::exchange(other.owns_fd_, false)),
      registration_(std::move(other.registration_)) {}

LogOutput LogOutput::install(const std::filesystem::path& app_dir, core::LogFilter filter, ColourChoice colour) {
  std::error_code ignored;
  std::filesystem::create_directories(app_dir, ignored);
  const std::filesystem::path file = app_dir / "veilcaster.log";
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const bool to_file = fd >= 0;
  if (!to_file) fd = STDERR_FILENO;
  // With Auto, colour needs both the fallback to standard error and a terminal there; the file
  // gets colour codes only with Always.
  const bool use_colour = colour == ColourChoice::Always ||
                          (colour == ColourChoice::Auto && !to_file && ::isatty(fd) == 1);

  core::set_log_filter(std::move(filter));
  auto registration = core::add_log_sink([fd, use_colour](const core::LogRecord& record) {
    write_all(fd, format_log_record(record, use_colour));  // the logger calls sinks one record at a time
  });
  log_colour.store(use_colour);
  log_fd.store(fd);
  return LogOutput(fd, to_file, std::move(registration));
}

LogOutput::~LogOutput() {
  if (fd_ < 0) return;
  // The sink must go first: it holds its own copy of the descriptor number and would otherwise
  // write to a closed or reused one.
  registration_ = core::LogSinkRegistration();
  int expected = fd_;
  // Clears the published descriptor only while it is still this object's own.
  log_fd.compare_exchange_strong(expected, -1);
  if (owns_fd_) ::close(fd_);
}

}  // namespace veilcaster
