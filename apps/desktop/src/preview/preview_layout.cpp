/*
 * Works out what a preview shows and where, from the arguments and the current language alone. A
 * state passes through `effective_state` and `preview_content` to a content, for which
 * `panel_text` may supply a panel. On the geometry side, `picture_box_size` yields the box that
 * `region_rect` scales regions into, and `contain_rect` places an image inside a rectangle.
 */
#include "preview/preview_layout.hpp"

#include <algorithm>

#include "veilcaster/core/translation.hpp"

namespace veilcaster::preview {

// A paused preview without a source thus asks for one instead of explaining the pause.
PreviewState effective_state(PreviewState state, bool has_source) { return has_source ? state : PreviewState::Live; }

PreviewContent preview_content(PreviewState effective, bool picture, bool projector) {
  // Off and Paused win over an available picture, and in the output window too.
  switch (effective) {
    case PreviewState::Off: return PreviewContent::PreviewOff;
    case PreviewState::Paused: return PreviewContent::PreviewPaused;
    case PreviewState::Live: break;
  }
  if (picture) return PreviewContent::Picture;
  return projector ? PreviewContent::Black : PreviewContent::NothingToStream;
}

QSizeF picture_box_size(QSizeF viewport, float aspect) {
  const double width = viewport.width();
  const double height = viewport.height();
  // The side that runs out first sets the scale. At 16:9, a 1000 x 500 viewport (ratio 2) is
  // limited by its height and gives about 889 x 500; 800 x 600 (ratio 1.33) gives 800 x 450.
  // Raising the divisor to 1 avoids dividing by a height of 0.
  QSizeF box = width / std::max(height, 1.0) > aspect ? QSizeF(height * aspect, height) : QSizeF(width, width / aspect);
  return {std::max(box.width(), 1.0), std::max(box.height(), 1.0)};
}

QRectF region_rect(const engine::CensorRegion& region, QSizeF box) {
  // In an 800 x 450 box, a region at 0.25, 0.5 sized 0.1 x 0.2 lands at 200, 225 with 80 x 90
  // pixels.
  return {region.x * box.width(), region.y * box.height(), region.w * box.width(), region.h * box.height()};
}

QRectF contain_rect(const QRectF& box, QSizeF image) {
  if (image.isEmpty() || box.isEmpty()) return {box.topLeft(), QSizeF(0, 0)};
  const QSizeF scaled = image.scaled(box.size(), Qt::KeepAspectRatio);
  // The unused space is halved on each axis: 1920 x 1080 in a 1000 x 1000 box becomes 1000 x
  // 562.5, placed 218.75 below the top.
  return {box.x() + (box.width() - scaled.width()) / 2, box.y() + (box.height() - scaled.height()) / 2, scaled.width(),
          scaled.height()};
}

std::optional<PanelText> panel_text(PreviewContent content) {
  // With no default case, compilers can warn when a new content has no branch here.
  switch (content) {
    case PreviewContent::NothingToStream:
      // The values follow the field order of `PanelText`, so reordering its fields means changing
      // each panel. The closing 0, 0, false stand for no padding, no width limit and text that is
      // not centred.
      return PanelText{"video",
                       40,
                       core::tr("Nothing to stream yet", "Noch nichts zu streamen"),
                       20,
                       core::tr("Pick a display, window or capture card in Sources.",
                                "Wähle links unter Quellen einen Bildschirm, ein Fenster oder eine Capture-Karte."),
                       0,
                       0,
                       false};
    case PreviewContent::PreviewOff:
      return PanelText{
          "eye-off",
          36,
          core::tr("Preview off", "Vorschau aus"),
          18,
          core::tr(
              "The live preview is turned off in Settings → Output. Your stream and the virtual camera keep running.",
              "Die Live-Vorschau ist unter Einstellungen → Ausgabe abgeschaltet. Dein Stream und "
              "die virtuelle Kamera laufen weiter."),
          32,
          420,
          true};
    case PreviewContent::PreviewPaused:
      return PanelText{
          "eye-off",
          36,
          core::tr("Preview paused", "Vorschau pausiert"),
          18,
          core::tr(
              "Veilcaster is in the background, so the preview is paused to save GPU. Your stream and the virtual camera keep running.",
              "Veilcaster ist im Hintergrund, deshalb pausiert die Vorschau und spart GPU. Dein "
              "Stream und die virtuelle Kamera laufen weiter."),
          32,
          420,
          true};
    case PreviewContent::Picture:
    case PreviewContent::Black: break;
  }
  return std::nullopt;
}

}  // namespace veilcaster::preview
