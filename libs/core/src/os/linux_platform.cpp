// Linux answers for the platform services.
#include <pthread.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <thread>

#include "veilcaster/core/platform.hpp"
#include "veilcaster/core/text.hpp"

namespace veilcaster::core::platform {
namespace {

// An empty variable counts as unset, so LC_ALL="" lets LC_MESSAGES or LANG decide.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> home() {
  if (auto value = env("HOME")) return std::filesystem::path(*value);
  return std::nullopt;
}

std::optional<std::filesystem::path> xdg_config_home() {
  if (auto value = env("XDG_CONFIG_HOME")) {
    std::filesystem::path path(*value);
    // A relative XDG_CONFIG_HOME is ignored in favour of ~/.config.
    if (path.is_absolute()) return path;
  }
  if (auto base = home()) return *base / ".config";
  return std::nullopt;
}

// XDG_DESKTOP_DIR="$HOME/Desktop" from user-dirs.dirs.
std::optional<std::filesystem::path> desktop_from_user_dirs() {
  // A missing file needs no check of its own: the first getline fails and the result is empty.
  auto config = xdg_config_home();
  auto base = home();
  if (!config || !base) return std::nullopt;
  std::ifstream file(*config / "user-dirs.dirs");
  std::string line;
  while (std::getline(file, line)) {
    constexpr std::string_view key = "XDG_DESKTOP_DIR=";
    if (!line.starts_with(key)) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // With the quotes gone, "$HOME/Desktop" leaves "/Desktop" after the five characters of
    // "$HOME". relative_path drops the leading slash, as joining an absolute path would discard
    // the home folder.
    if (value.starts_with("$HOME")) return *base / std::filesystem::path(value.substr(5)).relative_path();
    // Any other value is passed over, and the search goes on with the next line.
    if (!value.empty() && value.front() == '/') return std::filesystem::path(value);
  }
  return std::nullopt;
}

bool names_no_language(const std::string& value) {
  return value == "C" || value == "POSIX" || value.starts_with("C.") || value.starts_with("POSIX.");
}

}  // namespace

std::optional<std::filesystem::path> roaming_app_data() { return xdg_config_home(); }

// The configured folder comes first, then ~/Desktop, and each must exist as a directory. The
// error_code overload turns a failed check into "no" instead of an exception.
std::optional<std::filesystem::path> desktop_folder() {
  std::error_code error;
  if (auto path = desktop_from_user_dirs(); path && std::filesystem::is_directory(*path, error)) return path;
  if (auto base = home(); base && std::filesystem::is_directory(*base / "Desktop", error)) return *base / "Desktop";
  return std::nullopt;
}

std::optional<std::filesystem::path> executable_path() {
  std::error_code error;
  // The kernel's link names the running program whatever the working folder or the command line.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

// May be 0 when the count cannot be determined, so callers must allow for that.
unsigned processor_count() { return std::thread::hardware_concurrency(); }

// Best choice first: LANGUAGE="tr:de" with LANG="fr_FR.UTF-8" gives "tr", "de", "fr_FR.UTF-8".
// Names stay in the system's spelling, which parse_language_code accepts.
std::vector<std::string> preferred_ui_languages() {
  std::vector<std::string> languages;
  // LANGUAGE is a colon-separated priority list, honoured only with a real locale set.
  if (auto list = env("LANGUAGE")) {
    std::string_view rest = *list;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      std::string item(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
      if (!item.empty() && !names_no_language(item)) languages.push_back(item);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = env(name)) {
      // LC_ALL=C adds nothing and still ends the search, even if LANG names a language.
      if (!names_no_language(*value)) languages.push_back(*value);
      break;  // the first one set decides the locale
    }
  }
  return languages;
}

std::string os_family() { return "linux"; }

std::string cpu_architecture() {
  utsname name{};
  if (uname(&name) == 0) return name.machine;
  return "unknown";
}

// File names here are plain bytes in no guaranteed encoding; one that is not UTF-8 yields nullopt
// rather than an altered name.
std::optional<std::string> path_utf8(const std::filesystem::path& path) {
  if (!is_valid_utf8(path.native())) return std::nullopt;
  return path.native();
}

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

// Linux allows 15 bytes plus the terminator and rejects a longer name outright, so it is cut.
// "veilcaster-heap" just fits.
void name_current_thread(const std::string& name) { pthread_setname_np(pthread_self(), name.substr(0, 15).c_str()); }

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

// Nothing is requested from the system here, so the request counts as granted and the destructor
// has nothing to undo.
FineTimerResolution::FineTimerResolution() : granted_(true) {}
FineTimerResolution::~FineTimerResolution() = default;

}  // namespace veilcaster::core::platform
