/*
 * Runs each update step under core::call_guarded and turns its outcome into one state for the
 * shared cell. The check builds a single result and leaves it to the cell whether that may land;
 * the download stores every stage itself, without asking, from the first progress value to
 * Restarting or Failed.
 */
#include "update/update_workers.hpp"

#include "veilcaster/core/log.hpp"
#include "veilcaster/core/thread.hpp"
#include "veilcaster/core/version.hpp"
#include "veilcaster/updater/download.hpp"
#include "veilcaster/updater/installer.hpp"
#include "veilcaster/updater/update_check.hpp"

namespace veilcaster::update {
namespace {

constexpr std::string_view kTarget = "veilcaster::view";

}  // namespace

void update_check_worker(SharedUpdateCell state, bool manual, const updater::AgentOptions& agent) {
  // An exception is a failed check, so the state never stays at Checking.
  auto checked = core::call_guarded(
      [&] { return updater::check_for_update(updater::update_base_url(), core::kVersion, agent); });
  UpdateState next;
  if (!checked) {
    const std::string text = checked.error().full();
    VC_LOG_INFO(kTarget, "Update-Prüfung: {}", text);
    // Only a check the user asked for shows its failure; an automatic one falls back to Idle and
    // leaves just the log line.
    next = manual ? UpdateState(Failed{text}) : UpdateState(Idle{});
  } else if (*checked) {
    // The outer dereference opens the guarded result, the inner one the offer in it.
    next = Available{std::move(**checked)};
  } else {
    next = UpToDate{};
  }
  state->store_check_result(std::move(next));
}

void update_download_worker(updater::UpdateInfo info, SharedUpdateCell state, const updater::AgentOptions& agent) {
  // An exception is a failed download or start, so the state never stays at Downloading.
  auto installer = core::call_guarded([&] {
    return updater::download_installer(info, [&state](float fraction) { state->store(Downloading{fraction}); }, agent);
  });
  if (!installer) {
    state->store(Failed{installer.error().full()});
    return;
  }
  // Stored before the start, so a check that ends meanwhile is dropped by the cell.
  state->store(Installing{});
  if (auto started = core::call_guarded([&] { return updater::run_installer(*installer); }); !started) {
    state->store(Failed{started.error().full()});
    return;
  }
  state->store(Restarting{});
}

}  // namespace veilcaster::update
