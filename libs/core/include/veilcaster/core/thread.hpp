#pragma once
// Named threads. Linux keeps at most 15 bytes of a thread's name, so the OS name is the first
// 15 bytes and the full name is kept per thread for log and crash records.
//
// No exception leaves a thread started here: one that escapes the body is recorded as an
// internal error of that thread (the crash record), handed to the owner's `on_exception`, and
// the thread ends with everything its body held released. The process keeps running.

#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "veilcaster/core/error.hpp"

namespace veilcaster::core {

// The calling thread's full name: the name it was spawned with, "main" on the main thread,
// "?" for a thread that has none.
std::string current_thread_name();

// Copies the calling thread's full name (as current_thread_name) into `out`, truncated to
// `capacity - 1` bytes and NUL-terminated; returns its length. Allocates nothing and takes no
// lock, so a fatal-signal handler may call it.
std::size_t copy_current_thread_name(char* out, std::size_t capacity) noexcept;

// Gives the calling thread a name (OS name truncated to 15 bytes).
void set_current_thread_name(const std::string& name);

// Marks the calling thread as the program's main thread; its name reads "main".
void mark_main_thread();

// The text of the exception being handled (inside a catch block): its what(), or "unbekannte
// Ausnahme" for one that is no std::exception.
std::string current_exception_text();

// Where an exception that ended a thread's body is recorded. The program installs one that
// writes the crash record; without one it is logged at error level.
using ThreadExceptionHook = void (*)(std::string_view text);
ThreadExceptionHook set_thread_exception_hook(ThreadExceptionHook hook);
void record_thread_exception(std::string_view text) noexcept;

// Runs `body` (which returns a Result or Status); an exception that leaves it becomes a failed
// result with the exception's text.
template <class F>
std::invoke_result_t<F> call_guarded(F&& body) {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    return fail(current_exception_text());
  }
}

// Nothing to do after the record: the thread just ends.
struct EndQuietly {
  void operator()(std::string_view) const noexcept {}
};

// Starts `body` on a new thread named `name`. Fails when the system cannot start a thread.
// `on_exception` gets the text of an exception that ended the body, after it was recorded.
template <class F, class OnException = EndQuietly>
Result<std::thread> spawn_named(std::string name, F&& body, OnException on_exception = {}) {
  try {
    return std::thread(
        [name = std::move(name), body = std::forward<F>(body), on_exception = std::move(on_exception)]() mutable {
          set_current_thread_name(name);
          try {
            std::move(body)();
          } catch (...) {
            const std::string text = current_exception_text();
            record_thread_exception(text);
            try {
              on_exception(text);
            } catch (...) {
              record_thread_exception(current_exception_text());
            }
          }
        });
  } catch (const std::system_error& error) {
    return fail(error.what());
  }
}

// Starts a detached thread named `name`.
template <class F, class OnException = EndQuietly>
Status spawn_detached(std::string name, F&& body, OnException on_exception = {}) {
  auto thread = spawn_named(std::move(name), std::forward<F>(body), std::move(on_exception));
  if (!thread) return fail(std::move(thread.error()));
  thread->detach();
  return {};
}

}  // namespace veilcaster::core
