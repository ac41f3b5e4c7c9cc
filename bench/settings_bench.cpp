/*
 * Times turning one settings record into TOML text, parsing that text back, and saving the record
 * to disk. All three benchmarks build the same sample record outside their timed loops, so the
 * cost of a save can be set against that of the text alone.
 */
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "veilcaster/core/settings_file.hpp"

namespace {

using veilcaster::core::Settings;
using veilcaster::core::SourceId;

// A record as a user with a chosen window and a few watched words has it.
Settings typical_settings() {
  Settings settings;
  // The double quotes in the title, like the apostrophe in the last term below, make the TOML
  // writer and parser handle quoting too.
  settings.source = SourceId{SourceId::Window{4242, "browser", "Stream \"setup\" — draft"}};
  settings.text_terms = {"Alice Example", "alice@example.org", "Main Street 12", "it's me"};
  settings.censor_image = "/home/user/.config/Veilcaster/cover.png";
  return settings;
}

void BM_SettingsToText(benchmark::State& state) {
  const Settings settings = typical_settings();
  for (auto _ : state) benchmark::DoNotOptimize(veilcaster::core::settings_to_toml(settings));
}
BENCHMARK(BM_SettingsToText);

void BM_SettingsFromText(benchmark::State& state) {
  const std::string text = veilcaster::core::settings_to_toml(typical_settings()).value();
  for (auto _ : state) benchmark::DoNotOptimize(veilcaster::core::settings_from_toml(text));
}
BENCHMARK(BM_SettingsFromText);

// The whole save the user interface does after every change: folder, text, synced temporary
// file, rename.
void BM_SettingsSave(benchmark::State& state) {
  // mkdtemp replaces the six X's in place, so `folder` must be writable and afterwards holds the
  // real name.
  std::string folder = (std::filesystem::temp_directory_path() / "veilcaster-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  // The subfolder does not exist before the first save; later iterations replace the file already
  // there.
  const auto file = std::filesystem::path(folder) / "Veilcaster" / "settings.toml";
  const Settings settings = typical_settings();
  for (auto _ : state) {
    if (!veilcaster::core::save_settings_file(settings, file)) {
      state.SkipWithError("save failed");
      // Leaves the loop rather than the function, so the temporary folder is still removed.
      break;
    }
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SettingsSave)->Unit(benchmark::kMicrosecond);

}  // namespace
