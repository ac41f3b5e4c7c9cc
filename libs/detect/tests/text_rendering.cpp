/*
 * Draws known text with Qt and converts pictures into the inputs the text models take. The two
 * render functions paint black on white in the same font, and both first make sure that a GUI
 * application exists, which Qt needs for fonts. One keeps the ink rectangle of every line for
 * comparison with detector boxes. The other two functions turn an image into packed bytes or into
 * scaled float planes, and need no font.
 */
#include "text_rendering.hpp"

#include <algorithm>
#include <cstdlib>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

namespace veilcaster::detect::testing {
namespace {

// Fonts need a GUI application; the offscreen platform needs no display.
void ensure_application() {
  // Qt allows one application object per process, so an existing one is reused. The 0 passed to
  // setenv leaves a platform chosen by the caller in place.
  if (QGuiApplication::instance() != nullptr) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // QGuiApplication keeps references to argc and argv, so they must live as long as it does;
  // locals would dangle after the return.
  static int argc = 1;
  static char name[] = "veilcaster_detect_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication application(argc, argv);
}

// A size in pixels, unlike one in points, does not depend on the screen's resolution.
QFont text_font(int pixel_size) {
  QFont font("DejaVu Sans");
  font.setPixelSize(pixel_size);
  return font;
}

}  // namespace

RenderedFrame render_frame(int width, int height, int pixel_size,
                           const std::vector<std::pair<std::string, QPoint>>& lines) {
  ensure_application();
  RenderedFrame frame{QImage(width, height, QImage::Format_RGBX8888), {}};
  frame.image.fill(Qt::white);
  QPainter painter(&frame.image);
  painter.setFont(text_font(pixel_size));
  painter.setPen(Qt::black);
  const QFontMetrics metrics(painter.font());
  for (const auto& [text, top_left] : lines) {
    const QString qtext = QString::fromStdString(text);
    // drawText places the baseline, not the top edge, so the ascent is added to the wanted
    // top-left corner.
    const QPoint baseline = top_left + QPoint(0, metrics.ascent());
    painter.drawText(baseline, qtext);
    frame.lines.push_back({text, metrics.tightBoundingRect(qtext).translated(baseline)});
  }
  return frame;
}

QImage render_line(const std::string& text, int pixel_size) {
  ensure_application();
  const QFont font = text_font(pixel_size);
  const QFontMetrics metrics(font);
  const QString qtext = QString::fromStdString(text);
  // At size 32 the margin is 8: 8 columns on each side, and 8 extra rows of which 4 lie above the
  // text.
  const int margin = pixel_size / 4;
  QImage image(metrics.horizontalAdvance(qtext) + 2 * margin, metrics.height() + margin, QImage::Format_RGBX8888);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QPoint(margin, margin / 2 + metrics.ascent()), qtext);
  return image;
}

std::vector<std::uint8_t> packed_pixels(const QImage& image) {
  const QImage rgbx = image.convertToFormat(QImage::Format_RGBX8888);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(rgbx.width()) * rgbx.height() * 4);
  for (int y = 0; y < rgbx.height(); ++y) {
    // Read row by row, because an image may pad its rows while the result must not. The fourth
    // byte is written as 0 whatever the image holds there.
    const uchar* row = rgbx.constScanLine(y);
    for (int x = 0; x < rgbx.width(); ++x) bytes.insert(bytes.end(), {row[4 * x], row[4 * x + 1], row[4 * x + 2], 0});
  }
  return bytes;
}

std::vector<float> line_image(const QImage& line, std::uint32_t line_width) {
  constexpr int rows = 48;
  // A 600 x 45 line becomes 600 x 48 / 45 = 640 columns. A longer one is squeezed to `line_width`,
  // and a very narrow one keeps at least one column.
  const int scaled_width = std::clamp(line.width() * rows / std::max(line.height(), 1), 1,
                                      static_cast<int>(line_width));
  const QImage scaled = line.scaled(scaled_width, rows, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_RGBX8888);
  const std::size_t plane = static_cast<std::size_t>(rows) * line_width;
  std::vector<float> values(3 * plane, 0.0F);
  for (int y = 0; y < rows; ++y) {
    const uchar* row = scaled.constScanLine(y);
    // Stops at the scaled width. White ends up as 1 and black as -1, so the untouched 0 beyond it
    // is mid grey.
    for (int x = 0; x < scaled_width; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * line_width + static_cast<std::size_t>(x);
      for (int channel = 0; channel < 3; ++channel) {
        // Planes blue, green, red from bytes R, G, B.
        values[static_cast<std::size_t>(channel) * plane + at] = (row[4 * x + 2 - channel] / 255.0F - 0.5F) / 0.5F;
      }
    }
  }
  return values;
}

}  // namespace veilcaster::detect::testing
