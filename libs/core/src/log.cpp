/*
 * Filters log records and passes them to registered sinks, or to stderr while there are none. One
 * process-wide Logger holds the filter and the sinks, and its mutex guards both. log_enabled
 * answers whether a record is wanted; log_write does not ask the filter itself. A sink stays
 * registered for as long as its LogSinkRegistration lives, and CapturedLog uses that to collect
 * records in memory.
 */
#include "veilcaster/core/log.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "veilcaster/core/thread.hpp"

namespace veilcaster::core {
namespace {

struct Logger {
  std::mutex mutex;
  LogFilter filter;
  std::vector<std::pair<std::uint64_t, std::shared_ptr<LogSink>>> sinks;
  // Starts at 1 because id 0 marks a registration that owns no sink.
  std::uint64_t next_id = 1;
};

Logger& logger() {
  // The process-wide logger, never destroyed: a detached worker may still log while the
  // process runs its static destructors at exit.
  static Logger& instance = *new Logger;
  return instance;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The line is built first and written in one call. Padding the level to five characters keeps the
// targets aligned, as in "[WARN  net] text".
void write_to_stderr(const LogRecord& record) {
  const std::string line = fmt::format("[{:<5} {}] {}\n", log_level_name(record.level), record.target, record.message);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "ERROR";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Info: return "INFO";
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Trace: return "TRACE";
  }
  return "INFO";
}

std::optional<LogLevel> parse_log_level(std::string_view text) {
  const std::string name = lower(text);
  if (name == "error") return LogLevel::Error;
  if (name == "warn") return LogLevel::Warn;
  if (name == "info") return LogLevel::Info;
  if (name == "debug") return LogLevel::Debug;
  if (name == "trace") return LogLevel::Trace;
  return std::nullopt;
}

// Without a parsed filter, Info is the limit for every target.
LogFilter::LogFilter() { directives_.push_back({"", static_cast<int>(LogLevel::Info)}); }

// Reads a comma-separated list of levels, targets and target=level pairs.
// "warn,net=debug,net.http=off" silences "net.http", lets "net.tcp" through up to debug and holds
// the rest to warn. Empty text switches everything off, unlike a default-constructed filter.
LogFilter LogFilter::parse(std::string_view text) {
  LogFilter filter;
  filter.directives_.clear();
  bool has_default = false;
  while (!text.empty()) {
    const auto comma = text.find(',');
    std::string_view part = trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (part.empty()) continue;
    const auto equals = part.find('=');
    std::string target;
    std::string_view level_text;
    if (equals == std::string_view::npos) {
      if (auto level = parse_log_level(part)) {
        filter.directives_.push_back({"", static_cast<int>(*level)});
        has_default = true;
        continue;
      }
      if (lower(part) == "off") {
        filter.directives_.push_back({"", 0});
        has_default = true;
        continue;
      }
      // A bare word that is no level is taken as a target with everything enabled, so "net" alone
      // passes all of net and nothing else.
      filter.directives_.push_back({std::string(part), static_cast<int>(LogLevel::Trace)});
      continue;
    }
    target = std::string(trim(part.substr(0, equals)));
    level_text = trim(part.substr(equals + 1));
    int max_level = -1;
    if (auto level = parse_log_level(level_text)) max_level = static_cast<int>(*level);
    else if (lower(level_text) == "off") max_level = 0;
    // An unknown level drops this directive and leaves the others in force.
    if (max_level < 0) continue;
    // "=warn" has an empty target and therefore sets the default.
    if (target.empty()) has_default = true;
    filter.directives_.push_back({std::move(target), max_level});
  }
  // Without a default directive, only records of a named target pass (none beyond them).
  if (!has_default) filter.directives_.push_back({"", 0});
  // Longest target first, so that enabled can stop at the first match and the default comes last.
  // The stable sort keeps equal targets in written order, so in "info,debug" the first one wins.
  std::stable_sort(filter.directives_.begin(), filter.directives_.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  return filter;
}

// Targets match as plain prefixes, so "net" also covers "network".
bool LogFilter::enabled(LogLevel level, std::string_view target) const {
  for (const auto& directive : directives_) {
    if (target.starts_with(directive.target)) return static_cast<int>(level) <= directive.max_level;
  }
  return false;
}

LogSinkRegistration& LogSinkRegistration::operator=(LogSinkRegistration&& other) noexcept {
  if (this != &other) {
    // Takes over the present id, so the old sink is unregistered when `old` leaves scope. Without
    // the self check, assigning a registration to itself would remove its own sink.
    LogSinkRegistration old(std::move(*this));
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

// Waits for the logger's mutex, which log_write holds while sinks run, so the sink is not called
// once this has returned.
LogSinkRegistration::~LogSinkRegistration() {
  if (id_ == 0) return;
  auto& state = logger();
  std::lock_guard lock(state.mutex);
  std::erase_if(state.sinks, [this](const auto& entry) { return entry.first == id_; });
}

void set_log_filter(LogFilter filter) {
  auto& state = logger();
  std::lock_guard lock(state.mutex);
  state.filter = std::move(filter);
}

LogSinkRegistration add_log_sink(LogSink sink) {
  auto& state = logger();
  std::lock_guard lock(state.mutex);
  const auto id = state.next_id++;
  state.sinks.emplace_back(id, std::make_shared<LogSink>(std::move(sink)));
  return LogSinkRegistration(id);
}

bool log_enabled(LogLevel level, std::string_view target) {
  auto& state = logger();
  std::lock_guard lock(state.mutex);
  return state.filter.enabled(level, target);
}

// Sinks run with the mutex held, and it is not recursive: a sink must not log, change the filter,
// or add or remove sinks, or its thread would block on itself.
void log_write(LogLevel level, std::string_view target, std::string_view message) {
  const std::string thread = current_thread_name();
  // The time is taken before the lock, so waiting does not shift it; records may therefore arrive
  // slightly out of time order.
  const LogRecord record{std::chrono::system_clock::now(), level, target, message, thread};
  auto& state = logger();
  // Records are written under the lock so that lines of different threads never interleave.
  std::lock_guard lock(state.mutex);
  if (state.sinks.empty()) {
    write_to_stderr(record);
    return;
  }
  for (const auto& [id, sink] : state.sinks) (*sink)(record);
}

// Shared by the CapturedLog and its sink, so it lives until both have let go of it.
struct CapturedLog::State {
  mutable std::mutex mutex;
  std::vector<Entry> entries;
};

CapturedLog::CapturedLog() : state_(std::make_shared<State>()) {
  registration_ = add_log_sink([state = state_](const LogRecord& record) {
    std::lock_guard lock(state->mutex);
    // The texts are copied because the entries outlast the log_write call that supplied them.
    state->entries.push_back({record.level, std::string(record.target), std::string(record.message)});
  });
}

std::vector<CapturedLog::Entry> CapturedLog::entries() const {
  std::lock_guard lock(state_->mutex);
  return state_->entries;
}

// An empty fragment matches every message of the level.
std::size_t CapturedLog::count(LogLevel level, std::string_view fragment) const {
  std::lock_guard lock(state_->mutex);
  return static_cast<std::size_t>(std::count_if(state_->entries.begin(), state_->entries.end(), [&](const Entry& e) {
    return e.level == level && e.message.find(fragment) != std::string::npos;
  }));
}

}  // namespace veilcaster::core
