// The settings sliders and the watched-term input of the main view.
#include "view/main_view.hpp"

namespace veilcaster::view {

void MainView::on_slider(SliderKind kind, float position) {
  // Written even when unchanged: every call runs the whole sequence.
  change_settings([&](core::Settings& settings) { apply_slider(settings, kind, position); });
}

void MainView::onSlider(int kind, double position) {
  if (kind < 0 || kind > static_cast<int>(SliderKind::Delay)) return;
  on_slider(static_cast<SliderKind>(kind), static_cast<float>(position));
}

double MainView::sliderPosition(int kind) const {
  if (kind < 0 || kind > static_cast<int>(SliderKind::Delay)) return 0.0;
  return slider_position(live_settings_, static_cast<SliderKind>(kind));
}

void MainView::set_slider_bounds(SliderKind kind, TrackBounds bounds) {
  *slider_drags_[static_cast<std::size_t>(kind)].bounds = bounds;
}

void MainView::press_slider(SliderKind kind, float pointer_x) {
  dragged_slider_ = kind;
  const auto& bounds = *slider_drags_[static_cast<std::size_t>(kind)].bounds;
  on_slider(kind, track_position(pointer_x, bounds.x, bounds.width));
}

void MainView::on_pointer_move(float pointer_x, bool left_held) {
  if (!dragged_slider_) return;  // every move over the window comes here
  if (!left_held) {
    dragged_slider_.reset();
    return;
  }
  const auto& bounds = *slider_drags_[static_cast<std::size_t>(*dragged_slider_)].bounds;
  on_slider(*dragged_slider_, track_position(pointer_x, bounds.x, bounds.width));
}

void MainView::on_left_release() { dragged_slider_.reset(); }

void MainView::remove_term(int index) {
  // The sequence runs even when the position is gone: the settings are sent and saved again.
  change_settings([index](core::Settings& settings) {
    if (index >= 0 && static_cast<std::size_t>(index) < settings.text_terms.size()) {
      settings.text_terms.erase(settings.text_terms.begin() + index);
    }
  });
}

void MainView::add_term() {
  if (!term_input_) return;
  auto submission = submit_term(*term_input_, live_settings_.text_terms);
  switch (submission.kind) {
    case TermSubmission::Kind::Refused: return;  // the input keeps its text, nothing to draw
    case TermSubmission::Kind::Duplicate: redraw(); return;
    case TermSubmission::Kind::Accepted:
      change_settings([&](core::Settings& settings) { settings.text_terms.push_back(std::move(submission.term)); });
      return;
  }
}

void MainView::activateTermInput() {
  recording_hotkey_.reset();
  if (!term_input_) term_input_.emplace();
  redraw();
}

void MainView::addTerm() {
  if (!term_input_) {
    // The input turns active here, which the view must show even when nothing is added.
    term_input_.emplace();
    redraw();
  }
  add_term();
}

QString MainView::term_input_text() const { return term_input_ ? QString::fromStdString(*term_input_) : QString(); }

}  // namespace veilcaster::view
