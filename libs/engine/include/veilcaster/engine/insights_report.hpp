#pragma once
// The diagnostics ("insights") report text: status, statistics, anonymised settings, a summary
// of the per-second samples and their history table.

#include <array>
#include <string>
#include <string_view>

#include "veilcaster/core/settings.hpp"
#include "veilcaster/engine/shared_state.hpp"

namespace veilcaster::engine {

// One metric of the summary: its label and the sample field it reads.
struct InsightsMetric {
  std::string_view label;
  float (*value)(const InsightsSample&);
};

// The twenty summarised metrics, in the order of the summary lines.
const std::array<InsightsMetric, 20>& insights_metrics();

// The report for the shared state and the interface's live settings; `caller_text` goes in as
// its own lines below the version line. Takes the stats, status and history locks one at a time.
std::string build_insights_report(const SharedState& shared, const core::Settings& settings,
                                  std::string_view caller_text);

}  // namespace veilcaster::engine
