// The engine's handling of the text threads' replies: the censor's own state changes there,
// the engine shows the outcome in the shared status and statistics.
#include "engine.hpp"

namespace veilcaster::engine {

void Engine::handle_text_reply(TextReply reply) {
  const core::TimePoint t = now();
  if (auto outcome = apply_text_result(text, std::move(reply))) {
    shared->status.with([&](Status& status) {
      status.text_ready = !outcome->has_value();
      status.text_error = *outcome;
    });
    recheck_latest();  // a failed text model counts as settled too
  }
  shared->stats.with([&](Stats& stats) {
    stats.text_ms = text.text_ms;
    stats.text_lines = text.last_line_count;
    stats.text_infer_ms = text.text_infer_ms;
    stats.text_cpu_ms = text.text_cpu_ms;
    stats.text_read_ms = text.text_read_ms;
    stats.text_input_ms = text.text_input_ms;
  });
  counters.busy_time += core::saturating_elapsed(t, now());
}

}  // namespace veilcaster::engine
