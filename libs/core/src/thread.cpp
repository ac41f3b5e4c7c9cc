#include "veilcaster/core/thread.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>

#include "veilcaster/core/log.hpp"
#include "veilcaster/core/platform.hpp"

namespace veilcaster::core {
namespace {

thread_local std::optional<std::string> thread_name;
// The same name as plain bytes, readable from a signal handler.
thread_local char thread_name_bytes[64] = {};

std::atomic<ThreadExceptionHook> thread_exception_hook{nullptr};  // process-wide, like the crash record

std::atomic<std::thread::id>& main_thread_id() {
  static std::atomic<std::thread::id> id{};
  return id;
}

// The main thread is the one that first initialises this file's statics in practice; we mark
// it explicitly from main() too, since tests and libraries may start threads first.
[[maybe_unused]] const bool main_marked = [] {
  main_thread_id().store(std::this_thread::get_id());
  return true;
}();

}  // namespace

std::string current_thread_name() {
  if (thread_name) return *thread_name;
  if (std::this_thread::get_id() == main_thread_id().load()) return "main";
  return "?";
}

std::size_t copy_current_thread_name(char* out, std::size_t capacity) noexcept {
  if (capacity == 0) return 0;
  const char* name = thread_name_bytes[0] != '\0'                            ? thread_name_bytes
                     : std::this_thread::get_id() == main_thread_id().load() ? "main"
                                                                             : "?";
  std::size_t length = 0;
  while (name[length] != '\0' && length + 1 < capacity) {
    out[length] = name[length];
    ++length;
  }
  out[length] = '\0';
  return length;
}

void set_current_thread_name(const std::string& name) {
  thread_name = name;
  const std::size_t kept = std::min(name.size(), sizeof thread_name_bytes - 1);
  name.copy(thread_name_bytes, kept);
  thread_name_bytes[kept] = '\0';
  platform::name_current_thread(name);
}

void mark_main_thread() {
  main_thread_id().store(std::this_thread::get_id());
  thread_name.reset();
  thread_name_bytes[0] = '\0';
}

std::string current_exception_text() {
  if (!std::current_exception()) return "unbekannte Ausnahme";
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unbekannte Ausnahme";
  }
}

ThreadExceptionHook set_thread_exception_hook(ThreadExceptionHook hook) { return thread_exception_hook.exchange(hook); }

void record_thread_exception(std::string_view text) noexcept {
  try {
    if (auto hook = thread_exception_hook.load()) {
      hook(text);
    } else {
      VC_LOG_ERROR("veilcaster", "Ausnahme im Thread '{}': {}", current_thread_name(), text);
    }
    // NOLINTNEXTLINE(bugprone-empty-catch): nothing is left to tell it with; the thread ends either way
  } catch (...) {
  }
}

}  // namespace veilcaster::core
