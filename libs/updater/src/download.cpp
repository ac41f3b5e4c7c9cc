/*
 * Streams an offered installer to disk and hashes it on the way. The version and file name are
 * checked first because both become path components, then the private folder is made. The agent
 * hands each piece of the body to a callback that opens the file on first use, writes, hashes and
 * reports progress. The path is returned only after the file has been closed and its digest equals
 * the offered one.
 */
#include "veilcaster/updater/download.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "output_file.hpp"
#include "private_folder.hpp"
#include "sha256.hpp"

namespace veilcaster::updater {
namespace {

// The 64-bit operand matters: shifting a 32-bit integer by 32 is undefined.
constexpr std::uint64_t kInstallerLimit = std::uint64_t{1} << 32;  // 4 GiB

}  // namespace

std::filesystem::path update_folder(const std::filesystem::path& temporary, std::string_view version) {
  return temporary / fmt::format("veilcaster-update-{}", version);
}

bool is_single_component(std::string_view text) {
  return !text.empty() && text != "." && text != ".." && text.find_first_of("/\\:") == std::string_view::npos;
}

core::Result<std::filesystem::path> download_installer(const UpdateInfo& info, const DownloadProgress& progress,
                                                       const AgentOptions& agent_options) {
  // Runs before any path is built: a version such as "1/../x" contains "/" and ends the download
  // here, with no folder made.
  if (!is_single_component(info.version)) {
    return core::fail(fmt::format("Update-Version „{}“ taugt nicht als Ordnername", info.version));
  }
  if (!is_single_component(info.name)) {
    return core::fail(fmt::format("Installer-Name „{}“ taugt nicht als Dateiname", info.name));
  }
  std::error_code error;
  const auto temporary = std::filesystem::temp_directory_path(error);
  if (error) return core::fail(error.message());
  const auto folder = update_folder(temporary, info.version);
  if (auto made = make_private_folder(folder); !made) return core::fail(std::move(made.error()));
  auto installer = folder / info.name;  // not const: returned by move

  // The file is created with the first piece of the body, so a refused request leaves an
  // earlier download untouched.
  std::optional<OutputFile> file;
  Sha256 digest;
  std::uint64_t total = 0;
  // An offered size of 0 would divide by zero, so 1 stands in and any non-empty piece reports 1.
  // With size 200, the first 50 bytes report 0.25.
  const float denominator = info.size == 0 ? 1.0f : static_cast<float>(info.size);
  const auto open_file = [&]() -> core::Status {
    if (file) return {};
    auto created = OutputFile::create(installer);
    if (!created) return core::fail(std::move(created.error()));
    file.emplace(std::move(*created));
    return {};
  };
  const auto store = [&](std::span<const char> piece) -> core::Status {
    if (auto opened = open_file(); !opened) return opened;
    if (auto written = file->write_all(piece); !written) return written;
    digest.update(piece);
    total += piece.size();
    // Capped because the body may be longer than the offered size.
    progress(std::min(static_cast<float>(total) / denominator, 1.0f));
    return {};
  };

  auto agent = update_agent(agent_options);
  if (auto fetched = agent.get(info.url, kInstallerLimit, store); !fetched) {
    auto& failure = fetched.error();
    if (failure.stage == HttpFailure::Stage::Request) return core::fail(std::move(failure.error).context("Download"));
    return core::fail(std::move(failure.error));
  }
  // The callback runs only for body pieces, so without this call `file` would hold nothing when it
  // is closed below.
  if (auto opened = open_file(); !opened) return core::fail(std::move(opened.error()));  // an empty body
  if (auto closed = file->close(); !closed) return core::fail(std::move(closed.error()));

  if (!info.sha256) return core::fail("Keine Prüfsumme – Update verworfen");
  // Compared as text, so a digest in the other letter case would count as different.
  if (digest.hex() != *info.sha256) {
    std::filesystem::remove(installer, error);  // a file that stays is harmless: it is never started
    return core::fail("Prüfsumme stimmt nicht – Download verworfen");
  }
  return installer;
}

}  // namespace veilcaster::updater
