#pragma once
// The output window: a second, ordinary top-level window that shows only the censored picture,
// so that screen sharing can pick it as a window.

#include <QPointer>
#include <QQuickWindow>
#include <QSize>
#include <memory>
#include <vector>

#include "preview/preview.hpp"
#include "veilcaster/core/error.hpp"
#include "veilcaster/core/settings.hpp"
#include "veilcaster/engine/shared_state.hpp"

class QQmlEngine;

namespace veilcaster::projector {

// An open output window and its preview; either is null once it has gone.
struct OutputWindow {
  QPointer<QQuickWindow> window;
  QPointer<preview::Preview> preview;
};

inline constexpr QSize kOutputWindowMinimumSize{320, 180};

// The content size for the resolution's aspect A: A x 720 wide, 720 high.
QSize output_window_size(core::Resolution resolution);

// Opens output windows from their own QML engine. Windows still open when it is released are
// closed first.
class OutputWindowOpener {
 public:
  OutputWindowOpener();
  ~OutputWindowOpener();
  OutputWindowOpener(const OutputWindowOpener&) = delete;
  OutputWindowOpener& operator=(const OutputWindowOpener&) = delete;

  // Shows a new window centred on the primary display. Its ProjectorView lives until the
  // window closes, by the user or by the program.
  core::Result<OutputWindow> open(std::shared_ptr<engine::SharedState> shared, core::Resolution resolution);

 private:
  std::unique_ptr<QQmlEngine> qml_;
  std::vector<QPointer<QQuickWindow>> windows_;
};

}  // namespace veilcaster::projector
