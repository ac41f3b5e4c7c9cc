/*
 * Fetches latest.json below a base address, reads it as a manifest and decides whether it offers
 * something newer than the running version. There are three outcomes: an error when the fetch, the
 * manifest or the digest length fails, an empty optional when there is nothing to install, and a
 * filled UpdateInfo otherwise. No state is kept between calls.
 */
#include "veilcaster/updater/update_check.hpp"

#include <fmt/format.h>

#include "environment.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/core/text.hpp"
#include "veilcaster/updater/manifest.hpp"
#include "veilcaster/updater/version_triple.hpp"

namespace veilcaster::updater {
namespace {

constexpr std::string_view kTarget = "veilcaster_updater";
constexpr std::string_view kPlatform = "windows";
constexpr std::uint64_t kManifestLimit = 10 * 1024 * 1024;
constexpr std::size_t kDigestLength = 64;

std::string_view without_trailing_slashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string_view default_update_base() { return VEILCASTER_UPDATE_BASE; }

std::string update_base_url() {
  const auto value = platform::unicode_environment_variable("VEILCASTER_UPDATE_URL");
  // A variable that is set wins even when it is empty; only an absent or non-Unicode one leads to
  // the built-in base.
  return std::string(without_trailing_slashes(value ? std::string_view(*value) : default_update_base()));
}

core::Result<std::optional<UpdateInfo>> check_for_update(std::string_view base, std::string_view current,
                                                         const AgentOptions& agent_options) {
  base = without_trailing_slashes(base);
  auto agent = update_agent(agent_options);
  std::string body;
  auto fetched = agent.get(fmt::format("{}/latest.json", base), kManifestLimit, [&body](std::span<const char> piece) {
    body.append(piece.data(), piece.size());
    return core::Status{};
  });
  if (!fetched) {
    // Only a failure while the body was arriving, such as a cut or overlong answer, is put down to
    // the manifest.
    const bool reached = fetched.error().stage == HttpFailure::Stage::Body;
    return core::fail(
        std::move(fetched.error().error).context(reached ? "Update-Manifest" : "Update-Server nicht erreichbar"));
  }
  auto manifest = read_manifest(body);
  if (!manifest) return core::fail(std::move(manifest.error()).context("Update-Manifest"));

  const auto offered = parse_version(manifest->version);
  const auto running = parse_version(current);
  // A version that cannot be parsed, on either side, means no update rather than an error.
  if (!offered || !running || !(*offered > *running)) return std::nullopt;

  const auto entry = manifest->files.find(std::string(kPlatform));
  if (entry == manifest->files.end()) {
    VC_LOG_INFO(kTarget, "Version {} hat keine Datei für {}", manifest->version, kPlatform);
    return std::nullopt;
  }
  auto& file = entry->second;
  if (file.sha256.size() != kDigestLength) return core::fail("Manifest ohne gültige Prüfsumme");

  UpdateInfo info;
  info.version = manifest->version;
  info.notes = std::move(manifest->notes);
  info.page = std::move(manifest->page);
  info.name = file.name;
  // Uses the version as written in the manifest, so "v2.0.0" keeps its "v" in the address.
  info.url = file.url.empty() ? fmt::format("{}/releases/{}/{}", base, manifest->version, file.name) : file.url;
  info.sha256 = core::ascii_lowercase(file.sha256);
  info.size = file.size;
  return info;
}

}  // namespace veilcaster::updater
