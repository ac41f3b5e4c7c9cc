// The listeners of the main window's sidebar and status strip.
#include "view/main_view.hpp"
#include "view/tick_rules.hpp"

namespace veilcaster::view {

void MainView::pick_source(const core::SourceId& source) {
  change_settings([&source](core::Settings& settings) {
    if (settings.source == source) {
      settings.source.reset();
    } else {
      settings.source = source;
    }
  });
}

void MainView::select_source_tab(std::uint8_t tab) {
  source_tab_ = tab;
  redraw();  // the list shows the new tab's entries at once, also while a listing still runs
  refresh_sources();
}

void MainView::set_blackout(bool on) {
  blackout_active_ = on;
  engine_->send(engine::Blackout{on});
  sync_preview();
  redraw();
}

void MainView::dump_delay() {
  if (auto command = dump_command(live_settings_.stream_delay_ms, status_.delay_live)) {
    engine_->send(std::move(*command));
    status_.delay_live = !status_.delay_live;
  }
  redraw();
}

}  // namespace veilcaster::view
