/*
 * Collects text for the insights report and writes the finished report to disk. The extra text
 * joins a state line, the end of the program log, the crash log and the update logs, in that
 * order. The log tails share one reader, which loads a whole file and cuts the lines afterwards. A
 * log that cannot be read shrinks to empty text instead of stopping the report; a failed write of
 * the report itself is told to the user.
 */
#include "actions/insights_export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "veilcaster/core/text.hpp"
#include "veilcaster/core/translation.hpp"

namespace veilcaster::actions {
namespace {

constexpr std::string_view kUpdateFolderPrefix = "veilcaster-update-";

std::string_view flag(bool value) { return value ? "true" : "false"; }

// The file's bytes; nullopt when it cannot be read (a folder, no permission).
std::optional<std::string> read_whole(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A signal arrived before any byte was read; the read is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    // Opening a folder for reading succeeds, so it is this first read that fails and turns a
    // folder into nullopt.
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

// Not a link, of the wanted kind, and owned by this user.
bool ours(const std::filesystem::path& path, mode_t kind) {
  struct stat info{};
  // lstat describes a link itself rather than its target, so a link has its own kind and fails the
  // comparison with a folder or a regular file.
  return ::lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == kind && info.st_uid == ::geteuid();
}

// The part after the last dot, when that dot is not the first character.
std::string_view extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  // "setup.log" gives "log", "setup.log.1" gives "1", and ".log" gives an empty extension, so a
  // file of that name is not taken for a log.
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

void append_crash_section(std::string& text, const std::filesystem::path& crash_log,
                          std::chrono::system_clock::time_point now) {
  std::error_code error;
  const auto written = std::filesystem::last_write_time(crash_log, error);
  // A missing crash log ends here, before the heading is written, so the report then has no crash
  // section.
  if (error) return;
  const auto age = now - std::chrono::file_clock::to_sys(written);
  // The age is negative when the file's time lies after `now`, for instance after the clock was
  // set back; it counts as 0 then. Otherwise the minutes are cut, not rounded: 150 seconds give 2.
  const auto minutes = age.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::minutes>(age).count();
  text += fmt::format("\n## crash.log (vor {} min geschrieben)\n", minutes);
  text += tail_lines(crash_log, 80);
  text += "\n";
}

void append_update_logs(std::string& text, const std::filesystem::path& temp_dir) {
  std::error_code error;
  std::filesystem::directory_iterator entries(temp_dir, error);
  if (error) return;
  for (const auto& entry : entries) {
    // Names that are not valid UTF-8 never start with our prefix, so bytes compare as well.
    if (!entry.path().filename().string().starts_with(kUpdateFolderPrefix)) continue;
    if (!ours(entry.path(), S_IFDIR)) continue;
    std::filesystem::directory_iterator files(entry.path(), error);
    // A folder that cannot be listed is skipped, and the search goes on with the next one.
    if (error) continue;
    for (const auto& file : files) {
      if (extension_of(file.path().filename().string()) != "log" || !ours(file.path(), S_IFREG)) continue;
      text += fmt::format("\n## Update-Log {}\n", file.path().string());
      text += tail_lines(file.path(), 120);
      text += "\n";
    }
  }
}

}  // namespace

std::string tail_lines(const std::filesystem::path& path, std::size_t count) {
  const auto bytes = read_whole(path);
  // The whole file is validated, not just its end: one invalid byte in an early line makes the
  // result empty.
  if (!bytes || !core::is_valid_utf8(*bytes)) return {};

  // The lines are views into `bytes`, which therefore has to outlive them.
  std::vector<std::string_view> lines;
  std::string_view rest = *bytes;
  while (!rest.empty()) {
    // "a\r\nb\n" gives "a" and "b": after the last newline the rest is empty and the loop ends.
    // Without a final newline the search returns npos, and the line takes all that is left.
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  // 500 lines with a count of 400 start at index 100. The comparison keeps the unsigned
  // subtraction from wrapping round when the file has fewer lines than asked for.
  const std::size_t first = lines.size() > count ? lines.size() - count : 0;
  std::string tail;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) tail += '\n';
    tail += lines[i];
  }
  return tail;
}

std::string insights_extra_text(const ReportContext& context) {
  std::string text = fmt::format("Fenster aktiv: {} · Vorschau: {} · App in Aufnahmen sichtbar: {}\n",
                                 flag(context.window_active), flag(context.show_preview),
                                 flag(context.capture_visible));
  text += "\n## Log (Ende)\n";
  text += tail_lines(context.app_dir / "veilcaster.log", 400);
  text += "\n";
  append_crash_section(text, context.app_dir / "crash.log", context.now);
  append_update_logs(text, context.temp_dir);
  return text;
}

std::filesystem::path report_folder(const std::optional<std::filesystem::path>& desktop,
                                    const std::filesystem::path& app_dir) {
  std::error_code error;
  // A failed folder check counts as no desktop folder, so the report goes to the application data
  // folder.
  if (desktop && !desktop->empty() && std::filesystem::is_directory(*desktop, error)) return *desktop;
  return app_dir;
}

std::filesystem::path report_path(const std::filesystem::path& folder, std::uint64_t unix_seconds) {
  return folder / fmt::format("veilcaster-insights-{}.txt", unix_seconds);
}

ExportNotice write_report(const std::filesystem::path& file, std::string_view content) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // Holds the first error of open, write or close; later ones do not replace it, so the notice
  // names the original cause.
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    for (std::string_view rest = content; !rest.empty() && error == 0;) {
      // A write may take just part of the data; the loop removes what was written and continues
      // with the rest.
      const ssize_t written = ::write(fd, rest.data(), rest.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) error = errno;
      else rest.remove_prefix(static_cast<std::size_t>(written));
    }
    // Closing can report a write error that had not shown before, so a file counts as saved only
    // when this succeeds as well.
    if (::close(fd) != 0 && error == 0) error = errno;
  }
  if (error != 0) {
    return {fmt::format("{}: {}", core::tr("Could not save", "Speichern fehlgeschlagen"),
                        std::generic_category().message(error)),
            false};
  }
  return {fmt::format("{} {}", core::tr("Saved:", "Gespeichert:"), file.string()), true};
}

}  // namespace veilcaster::actions
