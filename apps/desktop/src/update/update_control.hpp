#pragma once
// The main view's side of updating: the state cell, starting checks and installations, and the
// periodic rule that starts automatic checks and quits once an installer runs.

#include <QUrl>
#include <functional>
#include <optional>

#include "update/update_state.hpp"
#include "veilcaster/core/clock.hpp"
#include "veilcaster/updater/http_agent.hpp"

namespace veilcaster::update {

// What updating reaches outside itself. The defaults are the program's; tests replace them.
struct UpdateDeps {
  const core::Clock* clock = &core::SystemClock::instance();
  updater::AgentOptions agent;
  std::function<bool()> is_installed_copy;
  std::function<void(const QUrl&)> open_page;  // in the default browser
  std::function<void()> quit;                  // the application
};

UpdateDeps program_update_deps();

class UpdateControl {
 public:
  // The cell starts Idle; the first automatic check comes more than 5 s after this.
  explicit UpdateControl(UpdateDeps deps);

  // Stores Checking and starts a check thread. An automatic check is skipped while
  // VEILCASTER_NO_UPDATE is present; a manual one while an update is being downloaded, installed
  // or restarted.
  void check_for_updates(bool manual);
  // Acts only in Available: an installed copy starts the download thread (true: redraw); any
  // other copy gets the release page opened in the browser.
  bool install_update();
  // The periodic step of the tick: quits in Restarting, otherwise starts an automatic check
  // when one is due, switched on and the state allows it.
  void on_period(bool auto_update);

  UpdateState state() const { return cell_->copy(); }
  const SharedUpdateCell& cell() const { return cell_; }
  std::optional<core::TimePoint> last_update_check() const { return last_update_check_; }

 private:
  UpdateDeps deps_;
  SharedUpdateCell cell_;
  core::TimePoint created_at_;
  std::optional<core::TimePoint> last_update_check_;
};

}  // namespace veilcaster::update
