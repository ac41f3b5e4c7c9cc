#pragma once
// Services of the operating system that several components need. The portable code calls only
// these; linux_platform.cpp holds the Linux answers, windows_platform.cpp the Windows ones.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veilcaster::core::platform {

// The per-user folder for roaming application data ($XDG_CONFIG_HOME, else ~/.config), or
// nullopt when the system cannot say.
std::optional<std::filesystem::path> roaming_app_data();

// The user's desktop folder (XDG_DESKTOP_DIR from the user-dirs file, else ~/Desktop), or
// nullopt when none exists.
std::optional<std::filesystem::path> desktop_folder();

// The running program's own file.
std::optional<std::filesystem::path> executable_path();

// Number of logical processors; 0 when the system cannot say.
unsigned processor_count();

// The user's preferred UI languages, most preferred first, as the system spells them
// ("de_DE.UTF-8", "pt_BR"). "C" and "POSIX" name no language and are left out.
std::vector<std::string> preferred_ui_languages();

// The name of the operating system family and processor architecture ("linux", "x86_64").
std::string os_family();
std::string cpu_architecture();

// A path as UTF-8 text; nullopt when it is not valid Unicode (Linux: bytes that are not UTF-8,
// Windows: an unpaired surrogate).
std::optional<std::string> path_utf8(const std::filesystem::path& path);
// The path that UTF-8 text names.
std::filesystem::path path_from_utf8(std::string_view text);

// Gives the calling thread its name in the system's tools (Linux keeps the first 15 bytes).
void name_current_thread(const std::string& name);

// The running process's identifier, as the system's process and window lists show it.
std::uint32_t process_id();

// Asks the system for timers and sleeps of 1 ms resolution while the object lives (Windows
// serves coarser ones otherwise); Linux timers are fine-grained already.
class FineTimerResolution {
 public:
  FineTimerResolution();
  // Trivial on Linux only; Windows ends its request here.
  ~FineTimerResolution();  // NOLINT(performance-trivially-destructible)
  FineTimerResolution(const FineTimerResolution&) = delete;
  FineTimerResolution& operator=(const FineTimerResolution&) = delete;

  // Whether the system granted the request (always on Linux).
  bool granted() const { return granted_; }

 private:
  bool granted_ = false;
};

}  // namespace veilcaster::core::platform
