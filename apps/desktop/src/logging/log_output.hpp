#pragma once
// The program's logger: the filter and colour chosen by environment variables, and the sink
// that writes each record whole into "veilcaster.log" (or to standard error when the file
// cannot be opened).
//
//   VEILCASTER_LOG        filter directives: "debug", "info,veilcaster_engine=trace", ...
//   VEILCASTER_LOG_STYLE  "always" or "never" colour; anything else: colour only on a terminal

#include <filesystem>
#include <optional>
#include <string_view>

#include "veilcaster/core/log.hpp"

namespace veilcaster {

inline constexpr const char* kLogFilterVariable = "VEILCASTER_LOG";
inline constexpr const char* kLogColourVariable = "VEILCASTER_LOG_STYLE";

// Targets of the GPU layer (the Vulkan debug messenger) and of its shader translator, which
// are only told about from warn on unless the filter variable says otherwise.
inline constexpr std::string_view kGpuLayerTarget = "vulkan";
inline constexpr std::string_view kShaderTranslatorTarget = "shaderc";

enum class ColourChoice { Auto, Always, Never };

ColourChoice colour_choice(std::optional<std::string_view> variable);
// The filter text of the variable, or the default when it is unset or blank: info, with the GPU
// layer and its shader translator at warn.
core::LogFilter log_filter(std::optional<std::string_view> variable);

// The installed file or standard-error sink. One exists for the whole run; it is process-wide
// so that the crash path can still reach the file.
class LogOutput {
 public:
  // Creates `app_dir` (a failure is ignored) and empties or creates "veilcaster.log" in it;
  // falls back to standard error. Installs filter and sink.
  static LogOutput install(const std::filesystem::path& app_dir, core::LogFilter filter, ColourChoice colour);

  LogOutput(LogOutput&&) noexcept;
  LogOutput& operator=(LogOutput&&) = delete;
  LogOutput(const LogOutput&) = delete;
  ~LogOutput();

  bool writes_to_file() const { return owns_fd_; }

 private:
  LogOutput(int fd, bool owns_fd, core::LogSinkRegistration registration);

  int fd_ = -1;
  bool owns_fd_ = false;
  core::LogSinkRegistration registration_;
};

// The descriptor records are written to now, and whether they carry colour (for the crash
// path, which may not take the logger's lock). -1 while no LogOutput exists.
int active_log_fd() noexcept;
bool active_log_colour() noexcept;

// Writes all of `bytes` to `fd`, retrying after interruptions; async-signal-safe.
void write_all(int fd, std::string_view bytes) noexcept;

}  // namespace veilcaster
