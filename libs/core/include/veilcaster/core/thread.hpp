#pragma once
// Named threads. Linux keeps at most 15 bytes of a thread's name, so the OS name is the first
// 15 bytes and the full name is kept per thread for log and crash records.

#include <cstddef>
#include <string>
#include <thread>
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

// Starts `body` on a new thread named `name`. Fails when the system cannot start a thread.
template <class F>
Result<std::thread> spawn_named(std::string name, F&& body) {
  try {
    return std::thread([name = std::move(name), body = std::forward<F>(body)]() mutable {
      set_current_thread_name(name);
      std::move(body)();
    });
  } catch (const std::system_error& error) {
    return fail(error.what());
  }
}

// Starts a detached thread named `name`.
template <class F>
Status spawn_detached(std::string name, F&& body) {
  auto thread = spawn_named(std::move(name), std::forward<F>(body));
  if (!thread) return fail(std::move(thread.error()));
  thread->detach();
  return {};
}

}  // namespace veilcaster::core
