#pragma once
// The decisions of a preview that need no window: what it shows in which state, the size of
// its picture box, where a censor region lies in it, and the explanation panels.

#include <QRectF>
#include <QSizeF>
#include <cstdint>
#include <optional>
#include <string_view>

#include "veilcaster/engine/censor_region.hpp"

namespace veilcaster::preview {

enum class PreviewState : std::uint8_t { Paused = 0, Off = 1, Live = 2 };

// What the picture box holds.
enum class PreviewContent : std::uint8_t {
  Picture,          // the newest frame's picture
  Black,            // nothing: a frame without a usable picture, or the output window without one
  NothingToStream,  // the panel asking for a source
  PreviewOff,       // the panel saying the preview is switched off
  PreviewPaused,    // the panel saying the preview waits for the window to come back
};

// Without a source the preview behaves as live, whatever it was told.
PreviewState effective_state(PreviewState state, bool has_source);

// `picture` tells whether a frame was taken and turned into a picture element (possibly an
// empty one); `projector` whether the preview belongs to the output window.
PreviewContent preview_content(PreviewState effective, bool picture, bool projector);

// The box of `aspect` (width / height) that fits the viewport, at least 1 x 1.
QSizeF picture_box_size(QSizeF viewport, float aspect);

// A region normalised to the frame, in pixels of the picture box.
QRectF region_rect(const engine::CensorRegion& region, QSizeF box);

// An image of `image` size scaled into `box` with its proportions kept, centred.
QRectF contain_rect(const QRectF& box, QSizeF image);

struct PanelText {
  std::string_view icon;
  int icon_size = 0;
  std::string_view title;
  int title_size = 0;
  std::string_view text;
  int horizontal_padding = 0;
  int text_max_width = 0;  // 0: no limit
  bool centred = false;    // the text's alignment
};

// The panel of a content, in the current language; none for a picture or a black box.
std::optional<PanelText> panel_text(PreviewContent content);

}  // namespace veilcaster::preview
