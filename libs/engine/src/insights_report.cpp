/*
 * Turns the engine's shared state into a plain-text report. build_insights_report() copies
 * statistics, status and samples out of SharedState and then formats from the copies alone.
 * summary() condenses the samples into a line of min, median, p95 and max per entry of
 * insights_metrics(), followed by frame totals, while history() prints a row per sample through
 * history_columns(). Both tables pair a label with an accessor, so the loops that print them know
 * nothing of the single fields.
 */
#include "veilcaster/engine/insights_report.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include <fmt/format.h>

#include "debug_form.hpp"
#include "veilcaster/core/platform.hpp"
#include "veilcaster/core/version.hpp"

namespace veilcaster::engine {
namespace {

// Pads on the right to `width` characters (not bytes: the labels hold "·" and "ü").
std::string pad_right(std::string_view text, std::size_t width) {
  std::size_t characters = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted. "Lücke max ms" has 13
  // bytes but 12 characters, so a width of 16 adds 4 spaces.
  for (unsigned char byte : text) characters += (byte & 0xC0) != 0x80;
  std::string out(text);
  if (characters < width) out.append(width - characters, ' ');
  return out;
}

std::string pad_left(std::string text, std::size_t width) {
  // Counts bytes, which is enough for the ASCII numbers and column names passed in. Longer text is
  // not cut; it pushes the rest of its row to the right.
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// Fixed-point with `decimals` digits, rounding the exact binary value (halfway to even).
std::string fixed(float value, int decimals) {
  // Spelled out here because printf may write a NaN with a sign or in other forms, depending on
  // the C library.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  const int written = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, static_cast<double>(value));
  // The largest float has 39 digits before the point, so the buffer holds it with the 0 to 2
  // decimals used here. Should the call fail or not fit, the shortest exact form is returned
  // instead of a cut number.
  if (written < 0 || static_cast<std::size_t>(written) >= sizeof buffer) return fmt::format("{}", value);
  return buffer;
}

std::string fixed(float value, std::size_t width, int decimals) { return pad_left(fixed(value, decimals), width); }

// IEEE total order: negative NaN first, then -inf ... -0, +0 ... inf, positive NaN last.
std::int32_t total_order_key(float value) {
  const auto bits = std::bit_cast<std::int32_t>(value);
  // The arithmetic shift gives all ones for a negative value, and the unsigned shift then clears
  // the top bit, so the XOR flips everything but the sign. That reverses the order of the
  // negatives: -0 (0x80000000) becomes -1, just below the 0 of +0. Positive values keep their
  // bits.
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

std::size_t rank(float fraction, std::size_t n) {
  // Nearest rank, without interpolation. `n` must be at least 1, as n - 1 would wrap around at 0.
  // With n = 60 the median is index 30 (29.5 rounds up) and p95 is index 56 (from 56.05).
  return static_cast<std::size_t>(std::round(fraction * static_cast<float>(n - 1)));
}

// The member is a template argument, so each instance is a plain function without captured state,
// which lets insights_metrics() build its table at compile time.
template <float InsightsSample::* Field>
float field(const InsightsSample& sample) {
  return sample.*Field;
}

struct Column {
  std::string_view name;
  std::size_t width;
  std::function<std::string(const InsightsSample&)> value;
};

// T is deduced, so counters of different integer types share this one helper.
template <class T>
std::function<std::string(const InsightsSample&)> integer(T InsightsSample::* member, std::size_t width) {
  return [member, width](const InsightsSample& s) { return pad_left(std::to_string(s.*member), width); };
}
std::function<std::string(const InsightsSample&)> decimal(float InsightsSample::* member, std::size_t width,
                                                          int decimals) {
  return [=](const InsightsSample& s) { return fixed(s.*member, width, decimals); };
}
std::function<std::string(const InsightsSample&)> percent(float InsightsSample::* member) {
  // Five characters and the percent sign fill the 6 given as column width: 42.4 becomes "   42%".
  return [=](const InsightsSample& s) { return fixed(s.*member, 5, 0) + "%"; };
}

const std::vector<Column>& history_columns() {
  using S = InsightsSample;
  // The first width pads the heading, the one inside the accessor pads the values. Both must
  // agree, or the heading no longer stands above its column.
  static const std::vector<Column> columns{
      {"t", 5, integer(&S::uptime_s, 5)},
      {"out", 6, decimal(&S::output_fps, 6, 1)},
      {"cap", 6, decimal(&S::capture_fps, 6, 1)},
      {"lat", 7, decimal(&S::latency_ms, 7, 1)},
      {"latmax", 7, decimal(&S::latency_max_ms, 7, 1)},
      {"pace", 6, decimal(&S::pace_ms, 6, 1)},
      {"gap", 6, decimal(&S::gap_max_ms, 6, 1)},
      {"ingest", 7, decimal(&S::ingest_ms, 7, 2)},
      {"render", 7, decimal(&S::render_ms, 7, 2)},
      {"busy", 6, percent(&S::busy_pct)},
      {"nudenet", 7, decimal(&S::inference_ms, 7, 1)},
      {"scan/s", 6, decimal(&S::scan_rate, 6, 1)},
      {"scene", 7, decimal(&S::scene_ms, 7, 1)},
      {"text", 7, decimal(&S::text_ms, 7, 1)},
      {"tinf", 5, decimal(&S::text_infer_ms, 5, 1)},
      {"tcpu", 5, decimal(&S::text_cpu_ms, 5, 1)},
      {"tread", 5, decimal(&S::text_read_ms, 5, 1)},
      {"tin", 5, decimal(&S::text_input_ms, 5, 1)},
      {"lines", 5, integer(&S::text_lines, 5)},
      {"read", 4, integer(&S::lines_read, 4)},
      {"fsafe", 5, integer(&S::failsafe, 5)},
      {"dense", 5, integer(&S::scene_dense_frames, 5)},
      {"ovfl", 4, integer(&S::overflow_frames, 4)},
      {"scrop", 5, integer(&S::scene_crops_max, 5)},
      {"in", 4, integer(&S::captured, 4)},
      {"sent", 4, integer(&S::sent, 4)},
      {"skip", 4, integer(&S::skipped, 4)},
      {"drop", 4, integer(&S::dropped, 4)},
      {"pend", 4, integer(&S::pending_max, 4)},
      {"reg", 4, integer(&S::active_regions, 4)},
      {"cpu", 6, percent(&S::cpu_process_pct)},
      {"syscpu", 6, percent(&S::cpu_system_pct)},
      {"ram", 7, decimal(&S::ram_mb, 7, 0)},
  };
  return columns;
}

// `samples` must not be empty: front(), back() and rank() need at least one value. The caller
// checks this.
std::string summary(const std::deque<InsightsSample>& samples) {
  std::string out;
  const std::size_t n = samples.size();
  for (const auto& metric : insights_metrics()) {
    std::vector<float> values;
    values.reserve(n);
    for (const auto& sample : samples) values.push_back(metric.value(sample));
    // Comparing the keys keeps the order strict even with a NaN among the values; a plain < on
    // floats would break what the sort requires.
    std::stable_sort(values.begin(), values.end(),
                     [](float a, float b) { return total_order_key(a) < total_order_key(b); });
    out += fmt::format("{} min {} · median {} · p95 {} · max {}\n", pad_right(metric.label, 16),
                       fixed(values.front(), 7, 1), fixed(values[rank(0.5F, n)], 7, 1),
                       fixed(values[rank(0.95F, n)], 7, 1), fixed(values.back(), 7, 1));
  }
  std::uint64_t failsafe = 0;
  std::uint32_t dense = 0, captured = 0, sent = 0, skipped = 0, dropped = 0, overflow = 0;
  for (const auto& s : samples) {
    failsafe += s.failsafe;
    dense += s.scene_dense_frames;
    captured += s.captured;
    sent += s.sent;
    skipped += s.skipped;
    dropped += s.dropped;
    overflow += s.overflow_frames;
  }
  // Without captured frames the share counts as 100 %, which avoids dividing by zero. The product
  // is formed in float, so it cannot wrap around in 32 bits. 570 sent of 600 captured give 95.0.
  const float share = captured == 0 ? 100.0F : static_cast<float>(sent) * 100.0F / static_cast<float>(captured);
  out += fmt::format("{} {} Bilder komplett verdeckt (KI nicht rechtzeitig fertig)\n", pad_right("Failsafe", 16),
                     failsafe);
  out += fmt::format("{} {} Bilder mit ganz verdecktem Inhalt (Szenen-Prüfung: über die Hälfte auffällig)\n",
                     pad_right("Szene dicht", 16), dense);
  out += fmt::format(
      "{} {} aufgenommen, {} gesendet ({} %), {} übersprungen (zu spät fertig), {} verworfen (Prüfung zu lang)\n",
      pad_right("Bilder", 16), captured, sent, fixed(share, 1), skipped, dropped);
  out += fmt::format("{} {} Bilder komplett verdeckt (mehr Bereiche als darstellbar)\n", pad_right("Zu viele", 16),
                     overflow);
  return out;
}

// Without samples the result is the heading line alone.
std::string history(const std::deque<InsightsSample>& samples) {
  const auto& columns = history_columns();
  std::string out;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += ' ';
    out += pad_left(std::string(columns[i].name), columns[i].width);
  }
  out += '\n';
  for (const auto& sample : samples) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) out += ' ';
      out += columns[i].value(sample);
    }
    out += '\n';
  }
  return out;
}

}  // namespace

// The order here is the order of the summary's lines. The size is part of the return type, so
// adding an entry means changing the declaration as well. Labels beyond 16 characters would break
// the alignment in summary().
const std::array<InsightsMetric, 20>& insights_metrics() {
  using S = InsightsSample;
  static constexpr std::array<InsightsMetric, 20> metrics{{
      {"Ausgabe fps", field<&S::output_fps>},
      {"Aufnahme fps", field<&S::capture_fps>},
      {"Latenz ms", field<&S::latency_ms>},
      {"Latenz max ms", field<&S::latency_max_ms>},
      {"Takt ms", field<&S::pace_ms>},
      {"Lücke max ms", field<&S::gap_max_ms>},
      {"Ingest ms", field<&S::ingest_ms>},
      {"Render ms", field<&S::render_ms>},
      {"Engine busy %", field<&S::busy_pct>},
      {"NudeNet ms", field<&S::inference_ms>},
      {"Scans/s", field<&S::scan_rate>},
      {"Szene ms", field<&S::scene_ms>},
      {"Text ms", field<&S::text_ms>},
      {"· Erkennung ms", field<&S::text_infer_ms>},
      {"· CPU ms", field<&S::text_cpu_ms>},
      {"· Lesen ms", field<&S::text_read_ms>},
      {"· Eingaben ms", field<&S::text_input_ms>},
      {"CPU Prozess %", field<&S::cpu_process_pct>},
      {"CPU System %", field<&S::cpu_system_pct>},
      {"RAM MB", field<&S::ram_mb>},
  }};
  return metrics;
}

std::string build_insights_report(const SharedState& shared, const core::Settings& settings,
                                  std::string_view caller_text) {
  // Three separate copies, so an engine still running may change one part between them; the
  // sections can differ by a moment.
  const Stats stats = shared.stats.copy();
  const Status status = shared.status.copy();
  const std::deque<InsightsSample> samples = shared.insights.copy();

  std::string out = "Veilcaster insights\n";
  out += std::string(19, '=') + "\n";
  out += fmt::format("Version {} · {} {} · GPU {}\n", core::kVersion, core::platform::os_family(),
                     core::platform::cpu_architecture(), stats.gpu);
  out += fmt::format("{}\n", caller_text);
  out += "\n## Status\n" + debug_form::status(status) + "\n";
  out += "\n## Aktuell\n" + debug_form::stats(stats) + "\n";

  // Neither the watched terms nor the source (a window title, a camera name) leave the machine.
  core::Settings anonymous = settings;
  // One placeholder replaces the whole list and keeps just its length: three terms leave "<3
  // Begriffe, nicht mitgeschrieben>".
  anonymous.text_terms = {fmt::format("<{} Begriffe, nicht mitgeschrieben>", settings.text_terms.size())};
  // A chosen source of whatever kind becomes display 0, so its kind is hidden too. An unset source
  // stays unset.
  if (anonymous.source) anonymous.source = core::SourceId{core::SourceId::Display{0}};
  out += "\n## Einstellungen (Quelle und Begriffe anonymisiert)\n" + debug_form::settings(anonymous) + "\n";

  // The number of samples stands in for seconds, since the sampler leaves at least one second
  // between two of them.
  out += fmt::format("\n## Zusammenfassung ({} s)\n", samples.size());
  if (!samples.empty()) out += summary(samples);
  out += "\n## Verlauf (1 Zeile pro Sekunde)\n" + history(samples);
  return out;
}

}  // namespace veilcaster::engine
