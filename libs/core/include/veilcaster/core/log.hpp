#pragma once
// The logging facade every component writes through.
//
// A record has a level, a target (a module path such as "veilcaster_media::portable::gpu::compositor")
// and a message. Which records are kept is decided by a filter of directives ("info",
// "target=warn", comma separated; the longest matching target prefix wins). Records go to the
// installed sinks; with none installed they go to standard error.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace veilcaster::core {

enum class LogLevel : int { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view log_level_name(LogLevel level);
std::optional<LogLevel> parse_log_level(std::string_view text);  // case-insensitive; "off" is not a level

struct LogRecord {
  std::chrono::system_clock::time_point time;
  LogLevel level;
  std::string_view target;
  std::string_view message;
  std::string_view thread_name;
};

// Directives in the form "level" or "target=level" (or "target" alone, meaning trace), separated
// by commas. "off" as a level turns a target off. Invalid directives are ignored.
class LogFilter {
 public:
  LogFilter();  // info for everything
  static LogFilter parse(std::string_view directives);
  bool enabled(LogLevel level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;  // empty: every target
    int max_level;       // 0: off
  };
  std::vector<Directive> directives_;  // sorted by target length, longest first
};

using LogSink = std::function<void(const LogRecord&)>;

// Keeps a sink installed for as long as it lives.
class LogSinkRegistration {
 public:
  LogSinkRegistration() = default;
  explicit LogSinkRegistration(std::uint64_t id) : id_(id) {}
  LogSinkRegistration(LogSinkRegistration&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  LogSinkRegistration& operator=(LogSinkRegistration&& other) noexcept;
  LogSinkRegistration(const LogSinkRegistration&) = delete;
  LogSinkRegistration& operator=(const LogSinkRegistration&) = delete;
  ~LogSinkRegistration();

 private:
  std::uint64_t id_ = 0;
};

// Process-wide logger state: the filter and the sinks.
void set_log_filter(LogFilter filter);
[[nodiscard]] LogSinkRegistration add_log_sink(LogSink sink);
bool log_enabled(LogLevel level, std::string_view target);
void log_write(LogLevel level, std::string_view target, std::string_view message);

template <class... Args>
void log(LogLevel level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!log_enabled(level, target)) return;
  log_write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

// Collects records in memory while it lives; for tests that check what was logged.
class CapturedLog {
 public:
  CapturedLog();
  struct Entry {
    LogLevel level;
    std::string target;
    std::string message;
  };
  std::vector<Entry> entries() const;
  // Number of records of `level` whose message contains `fragment`.
  std::size_t count(LogLevel level, std::string_view fragment) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  LogSinkRegistration registration_;
};

}  // namespace veilcaster::core

#define VC_LOG_ERROR(target, ...) ::veilcaster::core::log(::veilcaster::core::LogLevel::Error, target, __VA_ARGS__)
#define VC_LOG_WARN(target, ...) ::veilcaster::core::log(::veilcaster::core::LogLevel::Warn, target, __VA_ARGS__)
#define VC_LOG_INFO(target, ...) ::veilcaster::core::log(::veilcaster::core::LogLevel::Info, target, __VA_ARGS__)
#define VC_LOG_DEBUG(target, ...) ::veilcaster::core::log(::veilcaster::core::LogLevel::Debug, target, __VA_ARGS__)
#define VC_LOG_TRACE(target, ...) ::veilcaster::core::log(::veilcaster::core::LogLevel::Trace, target, __VA_ARGS__)
