#pragma once
// The pieces of the insights report that only the desktop program knows: the window state and
// the tails of our log files, and where the report file goes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veilcaster::actions {

// The last `count` lines of a UTF-8 text file, joined with "\n" and without a final newline.
// A "\r" before a "\n" is dropped; a final newline starts no empty line. A missing,
// unreadable or non-UTF-8 file gives "".
std::string tail_lines(const std::filesystem::path& path, std::size_t count);

struct ReportContext {
  bool window_active = false;
  bool show_preview = false;
  bool capture_visible = false;
  std::filesystem::path app_dir;
  std::filesystem::path temp_dir;
  std::chrono::system_clock::time_point now;
};

// The state line and the log sections the report builder places after its heading. Update
// folders in the temporary folder are read only when they are ours and not links, and so are
// the log files in them: the temporary folder is shared with other users.
std::string insights_extra_text(const ReportContext& context);

// The desktop folder when it is known and exists as a folder; else the application data folder.
std::filesystem::path report_folder(const std::optional<std::filesystem::path>& desktop,
                                    const std::filesystem::path& app_dir);

// "veilcaster-insights-<seconds>.txt" in `folder`.
std::filesystem::path report_path(const std::filesystem::path& folder, std::uint64_t unix_seconds);

// The line the settings panel shows after an export.
struct ExportNotice {
  std::string text;
  bool ok = false;
  friend bool operator==(const ExportNotice&, const ExportNotice&) = default;
};

// Writes (creates or truncates) the file; the notice names the file or the system's error.
ExportNotice write_report(const std::filesystem::path& file, std::string_view content);

}  // namespace veilcaster::actions
