#include "veilcaster/core/thread.hpp"

#include <pthread.h>

#include <atomic>
#include <optional>

namespace veilcaster::core {
namespace {

thread_local std::optional<std::string> thread_name;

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

void set_current_thread_name(const std::string& name) {
  thread_name = name;
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void mark_main_thread() {
  main_thread_id().store(std::this_thread::get_id());
  thread_name.reset();
}

}  // namespace veilcaster::core
