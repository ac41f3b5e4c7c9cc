/*
 * Runs update work on detached threads that share a state cell with this object. Checks and
 * installations first read the cell to see whether they may start, store the new state and then
 * launch a worker. on_period reads the same cell to decide between quitting, checking and doing
 * nothing.
 */
#include "update/update_control.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "update/update_rules.hpp"
#include "update/update_workers.hpp"
#include "veilcaster/core/fatal.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/updater/installer.hpp"

namespace veilcaster::update {
namespace {

constexpr std::string_view kTarget = "veilcaster::view";

// Update threads are unnamed and detached: if the program ends while one runs, it ends with it.
template <class Body>
void start_worker(Body body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& error) {
    core::fatal(fmt::format("Update-Thread: {}", error.what()));
  }
}

}  // namespace

UpdateDeps program_update_deps() {
  UpdateDeps deps;
  deps.is_installed_copy = [] { return updater::is_installed_copy(); };
  deps.open_page = [](const QUrl& page) { QDesktopServices::openUrl(page); };
  deps.quit = [] { QCoreApplication::quit(); };
  return deps;
}

// created_at_ reads the clock through deps_, so deps_ must stay declared before it.
UpdateControl::UpdateControl(UpdateDeps deps)
    : deps_(std::move(deps)), cell_(std::make_shared<UpdateCell>()), created_at_(deps_.clock->now()) {}

void UpdateControl::check_for_updates(bool manual) {
  if (!manual && std::getenv("VEILCASTER_NO_UPDATE") != nullptr) return;
  if (manual && !allows_manual_check(cell_->copy())) return;
  // Noted at the start, so a check that fails also waits the full interval, and a manual check
  // puts off the next automatic one.
  last_update_check_ = deps_.clock->now();
  // Stored before the thread starts; afterwards it could overwrite the worker's result.
  cell_->store(Checking{});
  // The worker gets copies and a share of the cell, never `this`, because a detached thread may
  // outlive this object.
  start_worker([cell = cell_, manual, agent = deps_.agent] { update_check_worker(cell, manual, agent); });
}

bool UpdateControl::install_update() {
  // `available` points into this copy, so it stays valid when the cell is overwritten below.
  const UpdateState state = cell_->copy();
  const auto* available = std::get_if<Available>(&state);
  if (available == nullptr) return false;
  if (!deps_.is_installed_copy()) {
    const std::string& page = available->info.page;
    if (is_web_address(page)) {
      deps_.open_page(QUrl(QString::fromStdString(page)));
    } else {
      VC_LOG_WARN(kTarget, "Release-Seite ist keine Web-Adresse: {}", page);
    }
    return false;
  }
  // Leaves Available at once, so a repeated call returns false instead of starting a second
  // download.
  cell_->store(Downloading{0.0f});
  start_worker(
      [info = available->info, cell = cell_, agent = deps_.agent] { update_download_worker(info, cell, agent); });
  return true;
}

void UpdateControl::on_period(bool auto_update) {
  const UpdateState state = cell_->copy();
  if (std::holds_alternative<Restarting>(state)) {
    deps_.quit();
    return;
  }
  if (auto_update && allows_automatic_check(state) &&
      automatic_check_due(created_at_, last_update_check_, deps_.clock->now())) {
    check_for_updates(false);
  }
}

}  // namespace veilcaster::update
