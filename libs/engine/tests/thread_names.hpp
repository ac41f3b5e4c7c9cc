#pragma once
// Which threads of this process run now, by the names the system keeps (at most 15 bytes).

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace veilcaster::engine::testing {

inline std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) names.push_back(name);
  }
  return names;
}

// All of them, for a failure message.
inline std::string thread_list() {
  std::string list;
  for (const auto& name : thread_names()) list += (list.empty() ? "" : ", ") + name;
  return list;
}

inline bool has_thread(std::string_view name) {
  const auto names = thread_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Whether no thread of that name is left within a second. A worker counts as ended once it has
// released what it held; the system thread itself then still needs a moment to go.
inline bool thread_gone(std::string_view name) {
  for (int i = 0; i < 100 && has_thread(name); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !has_thread(name);
}

}  // namespace veilcaster::engine::testing
