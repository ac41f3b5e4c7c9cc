// The insights report text: its sections, the debug form, the summary and the history table.
#include "veilcaster/engine/insights_report.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "debug_form.hpp"

namespace veilcaster::engine {
namespace {

// Checks the plain-text insights report as exact strings, so wording, column widths, number forms
// and section order are part of what is pinned. Most report tests put samples into a SharedState
// through report_of, build the whole report and pull out one line with line_starting; the first
// test compares a full report without samples, and the history test compares the tail. The last
// two tests call the debug form directly for the floats and quoted text that the Status, Stats and
// Settings blocks print. A deliberate change to the report's layout needs the literals here
// changed with it.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The line of the report that starts with `start`, without its line feed; empty when none.
std::string line_starting(const std::string& report, std::string_view start) {
  for (std::size_t at = 0; at < report.size();) {
    // On a last line without a line feed `end` is npos, and substr cuts the oversized count back
    // to the rest of the text.
    const auto end = report.find('\n', at);
    const std::string line = report.substr(at, end - at);
    if (line.starts_with(start)) return line;
    // Must come before the step to the next line: npos + 1 wraps to 0 and the loop would start
    // over without end.
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

// Builds a report from samples alone: status, statistics and settings stay at their defaults and
// the extra header text is empty. The samples go in through `with`, in the order given, so a test
// decides which one counts as oldest.
std::string report_of(const std::vector<InsightsSample>& samples) {
  SharedState shared;
  shared.insights.with([&](std::deque<InsightsSample>& kept) { kept.assign(samples.begin(), samples.end()); });
  return build_insights_report(shared, core::Settings{}, "");
}

// One full comparison that fixes the field order of the three debug blocks and their defaults.
// With no samples the summary has its heading with 0 s and no lines, and the history has just its
// column header.
TEST(InsightsReport, WithoutSamplesShowsTheStateTheAnonymisedSettingsAndAnEmptyHistory) {
  SharedState shared;
  shared.status.with([](Status& s) {
    s.capturing = true;
    // The quotes and the tab must come out escaped inside the Some(...) block, while an error left
    // unset prints None.
    s.detector_error = "Modell \"320n\"\tfehlt";
    s.vcam = VcamState::Connected;
  });
  shared.stats.with([](Stats& s) {
    s.capture_fps = 29.5F;
    s.output_size = {1280, 720};
    s.gpu = "llvmpipe · Vulkan";
    s.inference_ms = 0.3F;
    // Small enough to need the exponent form, next to 0.3 above, which must not print as the
    // longer decimal expansion of the float.
    s.delay_mb = 1e-5F;
  });
  core::Settings settings;
  // Neither the window's number nor its texts may reach the report: the expected output shows
  // Display 0 in place of this source. The two terms below likewise become one placeholder that
  // tells just their count, whereas the image path is printed as it is.
  settings.source = core::SourceId{core::SourceId::Window{7, "app", "secret"}};
  settings.text_terms = {"a", "b"};
  settings.censor_image = "/home/u/bild.png";

  const std::string report = build_insights_report(shared, settings, "Fenster: offen");
  EXPECT_EQ(report, R"(Veilcaster insights
===================
Version 0.1.14 · linux x86_64 · GPU llvmpipe · Vulkan
Fenster: offen

## Status
Status {
    capturing: true,
    capture_error: None,
    detector_error: Some(
        "Modell \"320n\"\tfehlt",
    ),
    detector_ready: false,
    scene_error: None,
    scene_ready: false,
    text_error: None,
    text_ready: false,
    vcam: Connected,
    delay_live: false,
}

## Aktuell
Stats {
    capture_fps: 29.5,
    output_fps: 0.0,
    inference_ms: 0.3,
    scene_ms: 0.0,
    text_ms: 0.0,
    text_lines: 0,
    text_infer_ms: 0.0,
    text_cpu_ms: 0.0,
    text_read_ms: 0.0,
    text_input_ms: 0.0,
    latency_ms: 0.0,
    pace_ms: 0.0,
    scan_rate: 0.0,
    active_regions: 0,
    nsfw_active: false,
    failsafe_frames: 0,
    output_size: (
        1280,
        720,
    ),
    gpu: "llvmpipe · Vulkan",
    delay_buffered_s: 0.0,
    delay_mb: 1e-5,
}

## Einstellungen (Quelle und Begriffe anonymisiert)
Settings {
    source: Some(
        Display(
            0,
        ),
    ),
    resolution: P1080,
    frame_rate: Fps60,
    protection_enabled: true,
    nudity_guard: true,
    model: Accurate,
    threshold: 0.3,
    labels: [
        ButtocksExposed,
        FemaleBreastExposed,
        FemaleGenitaliaExposed,
        AnusExposed,
        MaleGenitaliaExposed,
    ],
    scan_before_show: true,
    scene_guard: true,
    hold_ms: 600,
    censor_area: 3.0,
    style: Blur,
    censor_color: [
        18,
        18,
        23,
    ],
    censor_image: Some(
        "/home/u/bild.png",
    ),
    scope: Regions,
    strength: 0.8,
    virtual_camera: true,
    stream_delay_ms: 0,
    hotkeys: Hotkeys {
        blackout: "Alt+Shift+KeyB",
        protection: "Alt+Shift+KeyP",
        dump: "Alt+Shift+KeyD",
    },
    show_detections: false,
    show_preview: true,
    text_guard: true,
    text_terms: [
        "<2 Begriffe, nicht mitgeschrieben>",
    ],
    text_system_names: true,
    text_emails: false,
    text_phones: false,
    auto_update: true,
    discord_presence: true,
    language: Auto,
    last_version: "",
    accepted_terms: 0,
}

## Zusammenfassung (0 s)

## Verlauf (1 Zeile pro Sekunde)
    t    out    cap     lat  latmax   pace    gap  ingest  render   busy nudenet scan/s   scene    text  tinf  tcpu tread   tin lines read fsafe dense ovfl scrop   in sent skip drop pend  reg    cpu syscpu     ram
)");
}

// The index into the sorted values is (n - 1) times the quantile, rounded. For n = 10 the median
// is at 4.5, so 5, and p95 at 8.55, so 9; for n = 300 they are at 149.5, so 150, and 284.05, so
// 284. With one sample each index is 0.
TEST(InsightsReport, TheSummaryPicksMedianAndP95ByRoundedIndex) {
  struct Case {
    std::size_t n;
    const char* line;
  };
  const Case cases[] = {
      {1, "Ausgabe fps      min     0.0 · median     0.0 · p95     0.0 · max     0.0"},
      {10, "Ausgabe fps      min     0.0 · median     5.0 · p95     9.0 · max     9.0"},
      {300, "Ausgabe fps      min     0.0 · median   150.0 · p95   284.0 · max   299.0"},
  };
  for (const auto& c : cases) {
    std::vector<InsightsSample> samples(c.n);
    // Values run from n - 1 down to 0, so a summary that forgot to sort would show the largest
    // value as min. Once sorted, each value equals its own index, which lets the expected line be
    // read as indices.
    for (std::size_t i = 0; i < c.n; ++i) samples[i].output_fps = static_cast<float>(c.n - 1 - i);  // descending
    const auto report = report_of(samples);
    EXPECT_EQ(line_starting(report, "Ausgabe fps"), c.line) << c.n;
    // The seconds in the heading are the number of samples: uptime_s is 0 in each of them here.
    EXPECT_NE(report.find(fmt::format("## Zusammenfassung ({} s)\n", c.n)), std::string::npos);
  }
}

// NaN compares false with everything, so a sort by plain `<` has no valid order once one is
// present. A total order gives NaN of either sign a fixed place at the ends, which is why min and
// max both read NaN.
TEST(InsightsReport, TheSummarySortsInTotalOrderAndLongValuesOverflowTheirWidth) {
  // Sorted: -NaN, -inf, -1, -0, +0, 1, NaN; a sort that took -0 and +0 as equal would keep +0 first.
  std::vector<InsightsSample> samples(7);
  // With seven values the median is index 3, the -0 that must print its sign, and p95 is 5.7
  // rounded to 6, the last value.
  const float values[] = {1, 0.0F, -0.0F, -nan, nan, -inf, -1};
  for (std::size_t i = 0; i < 7; ++i) samples[i].scene_ms = values[i];
  samples[0].ram_mb = 12345.67F;
  const auto report = report_of(samples);
  EXPECT_EQ(line_starting(report, "Szene ms"),
            "Szene ms         min     NaN · median    -0.0 · p95     NaN · max     NaN");
  // Six zeros and one large value: p95 lands on index 6 as well, so it equals max.
  EXPECT_EQ(line_starting(report, "RAM MB"),
            "RAM MB           min     0.0 · median     0.0 · p95 12345.7 · max 12345.7");
  // A label of 14 characters, two of its bytes one character, is padded to 16 characters.
  EXPECT_EQ(line_starting(report, "· Erkennung ms"),
            "· Erkennung ms   min     0.0 · median     0.0 · p95     0.0 · max     0.0");
}

// Each count line adds up one field over the samples, for example 4 + 5 = 9 for the failsafe.
// Different fields are set in different samples, so reading just the first or the last sample
// would fail.
TEST(InsightsReport, CountLinesSumTheSamples) {
  std::vector<InsightsSample> samples(2);
  samples[0].failsafe = 4;
  samples[1].failsafe = 5;
  samples[0].scene_dense_frames = 2;
  samples[1].overflow_frames = 3;
  samples[0].skipped = 1;
  samples[1].dropped = 6;
  auto report = report_of(samples);
  EXPECT_EQ(line_starting(report, "Failsafe"),
            "Failsafe         9 Bilder komplett verdeckt (KI nicht rechtzeitig fertig)");
  EXPECT_EQ(line_starting(report, "Szene dicht"),
            "Szene dicht      2 Bilder mit ganz verdecktem Inhalt (Szenen-Prüfung: über die Hälfte auffällig)");
  EXPECT_EQ(line_starting(report, "Zu viele"),
            "Zu viele         3 Bilder komplett verdeckt (mehr Bereiche als darstellbar)");
  // With nothing captured the share sent is given as 100 %, which avoids dividing by zero.
  EXPECT_EQ(
      line_starting(report, "Bilder "),
      "Bilder           0 aufgenommen, 0 gesendet (100.0 %), 1 übersprungen (zu spät fertig), 6 verworfen (Prüfung zu lang)");

  // The share comes from the sums, 1 of 3, so 33.3 %. Averaging the two samples' own shares, 0 of
  // 2 and 1 of 1, would give 50 %.
  samples[0].captured = 2;
  samples[1].captured = 1;
  samples[1].sent = 1;
  report = report_of(samples);
  EXPECT_NE(line_starting(report, "Bilder ").find("3 aufgenommen, 1 gesendet (33.3 %)"), std::string::npos);
}

TEST(InsightsReport, EachSampleIsOneHistoryLineOldestFirst) {
  InsightsSample first;
  first.uptime_s = 3;
  // Seven characters where the column has room for six: the number is not cut, and the rest of
  // this row moves one place to the right of the header.
  first.output_fps = 12345.67F;
  first.busy_pct = 40;
  // The nearest float lies just below 1.005, so two decimals give 1.00 and not 1.01.
  first.ingest_ms = 1.005F;
  first.ram_mb = 512.4F;
  first.cpu_system_pct = 99.5F;
  first.captured = 10;
  first.sent = 9;
  first.text_lines = 12;
  InsightsSample second;
  second.uptime_s = 4;
  const auto report = report_of({first, second});
  // Takes everything from the heading to the end, so the comparison also proves that the history
  // is the last section and ends with a line feed.
  const auto history = report.substr(report.find("## Verlauf (1 Zeile pro Sekunde)\n"));
  EXPECT_EQ(
      history,
      "## Verlauf (1 Zeile pro Sekunde)\n"
      "    t    out    cap     lat  latmax   pace    gap  ingest  render   busy nudenet scan/s   scene    text  tinf  "
      "tcpu tread   tin lines read fsafe dense ovfl scrop   in sent skip drop pend  reg    cpu syscpu     ram\n"
      "    3 12345.7    0.0     0.0     0.0    0.0    0.0    1.00    0.00    40%     0.0    0.0     0.0     0.0   0.0 "
      "  0.0   0.0   0.0    12    0     0     0    0     0   10    9    0    0    0    0     0%   100%     512\n"
      "    4    0.0    0.0     0.0     0.0    0.0    0.0    0.00    0.00     0%     0.0    0.0     0.0     0.0   0.0 "
      "  0.0   0.0   0.0     0    0     0     0    0     0    0    0    0    0    0    0     0%     0%       0\n");
}

// The fewest digits that still identify the float, with .0 added to whole numbers. Small values
// switch to an exponent between 0.0001 and 1e-5, and the exponent has neither a plus sign nor
// leading zeros.
TEST(DebugForm, FloatsInTheirShortestForm) {
  const std::pair<float, const char*> cases[] = {
      {3.0F, "3.0"},
      {0.3F, "0.3"},
      {1e-5F, "1e-5"},
      {1e16F, "1e16"},
      {1.5e-7F, "1.5e-7"},
      {0.0001F, "0.0001"},
      {123456.7F, "123456.7"},
      {-0.0F, "-0.0"},
      {0.0F, "0.0"},
      {nan, "NaN"},
      {inf, "inf"},
      {-inf, "-inf"},
      {1.2345678e20F, "1.2345678e20"},
      {-2.5e-9F, "-2.5e-9"},
  };
  for (auto [value, text] : cases) EXPECT_EQ(debug_form::shortest(value), text) << text;
}

TEST(DebugForm, TextIsQuotedWithEscapes) {
  const std::pair<std::string_view, const char*> cases[] = {
      {"plain ü ' text", R"("plain ü ' text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\t\r\n", R"("\t\r\n")"},
      {std::string_view("nul\0end", 7), R"("nul\0end")"},
      {"\x01\x7f", R"("\u{1}\u{7f}")"},
      {"e\xCC\x81", R"("e\u{301}")"},           // a combining acute accent
      {"\xE2\x80\x8B", R"("\u{200b}")"},        // zero-width space, a format character
      {"\xFF", "\"\xEF\xBF\xBD\""},                   // no UTF-8
  };
  for (auto [text, expected] : cases) EXPECT_EQ(debug_form::text_literal(text), expected) << expected;
}

}  // namespace
}  // namespace veilcaster::engine
