#pragma once
// The state of the scene check and the text censor as the engine sees it. Their worker threads
// plug in here: until a worker is running and has reported a loaded model, its check is not
// ready, and a switched-on check that is not ready keeps every frame fully covered.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "scene_check.hpp"
#include "veilcaster/core/channel.hpp"
#include "veilcaster/core/clock.hpp"
#include "veilcaster/core/settings.hpp"

namespace veilcaster::engine {

struct TextCensor {
  bool ready = false;
  bool failed = false;
  std::uint32_t size_limit = 1920;
  // Frame ids of the text results, oldest first.
  std::deque<std::uint64_t> history;
  std::uint64_t last_line_count = 0;
  std::uint64_t lines_read = 0;  // lines of the last result read anew, not from the read cache
  float text_ms = 0, text_infer_ms = 0, text_cpu_ms = 0, text_read_ms = 0, text_input_ms = 0;

  void clear_results() { history.clear(); }
  std::optional<std::uint64_t> newest_result() const {
    if (history.empty()) return std::nullopt;
    return history.back();
  }
};

// The computer's and the user's names, read once per process.
const std::vector<std::string>& system_names();

// The text censor has something to look for with these settings.
bool text_has_work(const core::Settings& settings);

// Text limit of the text detection input for a model size.
std::uint32_t text_size_limit(core::Model model);

}  // namespace veilcaster::engine
