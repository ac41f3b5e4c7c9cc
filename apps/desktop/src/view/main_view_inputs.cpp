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

void MainView::add_term() {
  if (!term_input_) return;
  auto submission = submit_term(*term_input_, live_settings_.text_terms);
  switch (submission.kind) {
    case TermSubmission::Kind::Refused:
      return;  // the input keeps its text, nothing to draw
    case TermSubmission::Kind::Duplicate:
      redraw();
      return;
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

QString MainView::term_input_text() const {
  return term_input_ ? QString::fromStdString(*term_input_) : QString();
}

}  // namespace veilcaster::view
