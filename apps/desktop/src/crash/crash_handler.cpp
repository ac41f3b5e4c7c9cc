#include "crash/crash_handler.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "logging/log_output.hpp"
#include "logging/log_record.hpp"
#include "veilcaster/core/fatal.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/core/thread.hpp"

namespace veilcaster {
namespace {

constexpr std::string_view kTarget = "veilcaster";
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxFrames = 64;

// Process-wide state of the handler: written once at installation, read by every crash.
char crash_log_path[4096] = {};
std::terminate_handler previous_terminate = nullptr;
struct sigaction previous_actions[NSIG] = {};
bool log_errors_enabled = true;  // the filter is fixed for the run

// Set on a thread whose crash is already recorded and which now aborts, so the SIGABRT that
// follows is passed straight on.
thread_local bool crash_recorded = false;

std::int64_t unix_seconds_now() {
  const auto seconds =
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return seconds < 0 ? 0 : seconds;
}

std::vector<std::string> stack_frames() {
  std::array<void*, kMaxFrames> addresses{};
  const int count = ::backtrace(addresses.data(), kMaxFrames);
  std::vector<std::string> frames;
  const std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(addresses.data(), count), &std::free);
  for (int i = 0; i < count; ++i) frames.emplace_back(symbols ? symbols.get()[i] : "?");
  return frames;
}

void terminate_hook() {
  std::string message;
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& error) {
      message = error.what();
    } catch (...) {
      message = "unbekannte Ausnahme";
    }
  }
  crash_hook(message, CrashPlace{"?", 0, 0});
  crash_recorded = true;
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

// An exception that ended one of our threads: recorded like a crash, but only that thread ends.
void thread_exception_hook(std::string_view message) { crash_hook(message, CrashPlace{"?", 0, 0}); }

void fatal_hook(std::string_view message, const std::source_location& location) {
  crash_hook(message, CrashPlace{location.file_name(), location.line(), location.column()});
  crash_recorded = true;  // core::fatal aborts next: the runtime's default handling
}

std::string_view signal_name(int signal) {
  switch (signal) {  // NOLINT(bugprone-switch-missing-default-case): any other signal is "?" below
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
  }
  return "?";
}

// Copies `fd`'s content from its start to the log, indenting every line after the first.
void copy_indented(int fd, int log) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return;
  char chunk[512];
  bool at_line_start = false;
  for (;;) {
    const ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count <= 0) break;
    for (ssize_t i = 0; i < count; ++i) {
      if (at_line_start) write_all(log, "    ");
      write_all(log, std::string_view(chunk + i, 1));
      at_line_start = chunk[i] == '\n';
    }
  }
}

// Async-signal-safe: no allocation, no lock, only system calls and stack buffers.
void signal_hook(int signal, siginfo_t*, void*) {
  if (!crash_recorded) {
    crash_recorded = true;
    char thread[64];
    const std::size_t thread_length = core::copy_current_thread_name(thread, sizeof thread);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);

    FixedText<1024> head;
    FixedText<64> message;
    message.append("Signal ");
    append_number(message, static_cast<std::uint64_t>(signal));
    message.append(" (");
    message.append(signal_name(signal));
    message.append(")");
    append_crash_head(head, now.tv_sec, std::string_view(thread, thread_length), CrashPlace{"?", 0, 0}, message.view());

    void* addresses[kMaxFrames];
    const int frames = ::backtrace(addresses, kMaxFrames);
    auto write_text = [&](int fd) {
      write_all(fd, head.view());
      for (int i = 0; i < frames; ++i) {
        FixedText<32> prefix;
        append_frame_prefix(prefix, static_cast<std::size_t>(i));
        write_all(fd, prefix.view());
        ::backtrace_symbols_fd(&addresses[i], 1, fd);
      }
    };

    const int crash_fd = ::open(crash_log_path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (crash_fd >= 0) write_text(crash_fd);

    const int log = active_log_fd();
    if (log >= 0 && log_errors_enabled) {
      char stamp[kUtcStampSize];
      format_utc_stamp(now.tv_sec, stamp);
      const bool colour = active_log_colour();
      FixedText<128> record;
      record.append(colour ? "\x1b[2m[\x1b[0m" : "[");
      record.append(stamp);
      record.append(colour ? " \x1b[31mERROR\x1b[0m " : " ERROR ");
      record.append(kTarget);
      record.append(colour ? "\x1b[2m]\x1b[0m " : "] ");
      write_all(log, record.view());
      if (crash_fd >= 0) {
        copy_indented(crash_fd, log);
      } else {
        write_text(log);
      }
    }
    if (crash_fd >= 0) ::close(crash_fd);
  }
  // Pass the signal on to the handler installed before ours (the default ends the process).
  ::sigaction(signal, &previous_actions[signal], nullptr);
  ::raise(signal);
}

void install_signal_handlers() {
  // An alternate stack lets the handler run after a stack overflow of the main thread.
  static std::array<char, 64 * 1024> alternate_stack;
  stack_t stack{};
  stack.ss_sp = alternate_stack.data();
  stack.ss_size = alternate_stack.size();
  ::sigaltstack(&stack, nullptr);

  struct sigaction action{};
  action.sa_sigaction = signal_hook;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const int signal : kFatalSignals) ::sigaction(signal, &action, &previous_actions[signal]);
}

}  // namespace

void crash_hook(std::string_view message, const CrashPlace& place) {
  const std::string text = crash_text(unix_seconds_now(), core::current_thread_name(), place, message, stack_frames());
  if (core::log_enabled(core::LogLevel::Error, kTarget)) core::log_write(core::LogLevel::Error, kTarget, text);
  std::ofstream file(crash_log_path, std::ios::binary | std::ios::trunc);
  file << text;  // a failure leaves the log record as the only trace
}

void record_crash_before_abort(std::string_view message, const CrashPlace& place) {
  crash_hook(message, place);
  crash_recorded = true;
}

void install_crash_handler(const std::filesystem::path& app_dir) {
  const std::string path = (app_dir / "crash.log").string();
  const std::size_t kept = std::min(path.size(), sizeof crash_log_path - 1);
  std::memcpy(crash_log_path, path.data(), kept);
  crash_log_path[kept] = '\0';
  log_errors_enabled = core::log_enabled(core::LogLevel::Error, kTarget);

  // The first backtrace() loads the unwinder; do it now rather than inside a signal handler.
  void* warm_up[1];
  ::backtrace(warm_up, 1);

  previous_terminate = std::set_terminate(terminate_hook);
  core::set_fatal_hook(fatal_hook);
  core::set_thread_exception_hook(thread_exception_hook);
  install_signal_handlers();
}

}  // namespace veilcaster
