/*
 * Paints whole screens of text and records where each string that must be covered landed. A style
 * supplies the colours, and a small wrapper around QPainter draws background, panels and text and
 * measures the ink of a chosen part. One function lays out a mixed desktop with settings, terminal
 * and chat; the other repeats a single line in many renderings. Nothing is random, so the same
 * arguments give the same layout and colours. Painting has to end before another painter opens the
 * image or the image is handed out.
 */
#include "text_screens.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>

#include "text_rendering.hpp"

namespace veilcaster::detect::testing {
namespace {

// The flags default to a plain background. `low_contrast` has an effect only together with `busy`,
// as it merely picks the colours of the clutter.
struct Style {
  QColor background, panel, text, muted;
  bool gradient = false, busy = false, low_contrast = false;
};

// Indexed by variant / 4 % 4, while the colours follow variant % 4. The family thus changes every
// four screens, and each family is seen in all four colour styles: variants 4 to 7 are monospaced,
// 8 to 11 serif.
constexpr std::array<const char*, 4> kFamilies{"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif", "DejaVu Sans"};

// In turn: dark, light, gradient, and busy. The panel of the last one has an alpha of 110, so the
// clutter shines through behind the text.
Style style_of(int variant) {
  switch (variant % 4) {
    case 0: return {QColor(30, 31, 36), QColor(44, 46, 52), QColor(225, 225, 230), QColor(140, 140, 150)};
    case 1: return {QColor(246, 247, 249), QColor(255, 255, 255), QColor(25, 25, 30), QColor(110, 110, 120)};
    case 2: return {QColor(20, 40, 70), QColor(30, 60, 100), QColor(240, 240, 240), QColor(150, 170, 200), true};
    default:
      return {QColor(60, 80, 50), QColor(0, 0, 0, 110), QColor(250, 250, 240), QColor(200, 200, 170), false, true};
  }
}

// Holds its QPainter open on the image for its whole lifetime, so it must be destroyed before the
// image is used elsewhere. It keeps its own copy of the style.
class Painter {
 public:
  Painter(QImage& image, const Style& style, int variant) : painter_(&image), style_(style), variant_(variant) {}

  void background(int width, int height) {
    if (style_.gradient) {
      QLinearGradient gradient(0, 0, width, height);
      gradient.setColorAt(0, style_.background);
      gradient.setColorAt(1, style_.background.lighter(180));
      painter_.fillRect(0, 0, width, height, gradient);
    } else {
      painter_.fillRect(0, 0, width, height, style_.background);
    }
    if (style_.busy) {
      // Game-like clutter: blobs of colour that the text sits on; near the background's own
      // brightness when the text is to stand out little.
      const int value = style_.background.value();
      // Hue, size and place come from the index and the variant by remainders, which scatters the
      // blobs but repeats them exactly on each run. With low contrast the brightness stays between
      // 30 below and 29 above the background's; otherwise it lies between 90 and 209.
      for (int i = 0; i < 60; ++i) {
        const QColor c = style_.low_contrast
                             ? QColor::fromHsv((i * 47 + variant_ * 13) % 360, 60,
                                               std::clamp(value - 30 + (i * 31) % 60, 0, 255))
                             : QColor::fromHsv((i * 47 + variant_ * 13) % 360, 120, 90 + (i * 31) % 120);
        painter_.setBrush(c);
        painter_.setPen(Qt::NoPen);
        painter_.drawEllipse(QPoint((i * 397) % width, (i * 263) % height), 40 + (i * 17) % 160, 30 + (i * 29) % 120);
      }
    }
  }

  void panel(const QRect& r) { painter_.fillRect(r, style_.panel); }

  // Draws `text` with its top-left corner at `at`; returns where `part` of it landed.
  QRect text(const std::string& text, QPoint at, int pixel_size, bool muted = false, const std::string& part = {}) {
    QFont font(kFamilies[static_cast<std::size_t>(variant_ / 4 % 4)]);
    font.setPixelSize(pixel_size);
    painter_.setFont(font);
    painter_.setPen(muted ? style_.muted : style_.text);
    const QFontMetrics metrics(font);
    const QString whole = QString::fromStdString(text);
    const QPoint baseline = at + QPoint(0, metrics.ascent());
    painter_.drawText(baseline, whole);
    ++lines;
    // Without a part there is nothing to measure, and the caller gets an empty rectangle.
    if (part.empty()) return {};
    // `part` must occur in `text`; its first occurrence is taken. The ink is measured as if the
    // part stood alone and is then moved right by the advance of everything before it.
    const auto from = whole.indexOf(QString::fromStdString(part));
    return metrics.tightBoundingRect(QString::fromStdString(part))
        .translated(baseline + QPoint(metrics.horizontalAdvance(whole.left(from)), 0));
  }

  int lines = 0;

 private:
  QPainter painter_;
  Style style_;
  int variant_;
};

}  // namespace

std::vector<std::string> screen_terms() {
  return {"Kerstin Wagner", "LAPTOP-9F3KD2A", "Lena Fischer", "streamer_jonas"};
}

Screen draw_screen(int variant, int width, int height) {
  render_line("x", 12);  // makes sure a GUI application exists for the fonts
  Screen screen{QImage(width, height, QImage::Format_RGBA8888), {}, 0};
  const Style style = style_of(variant);
  // Held in an optional so that painting can be ended before the return, while `p` is used for all
  // the drawing until then.
  std::optional<Painter> painter(std::in_place, screen.image, style, variant);
  Painter& p = *painter;
  p.background(width, height);
  const double k = static_cast<double>(height) / 1080.0;
  // Scales with the height, adds 0, 2 or 4 pixels by variant, and never goes below 8. For variant
  // 2, size 16 becomes 20 at a height of 1080 and 12 at 540.
  const auto px = [&](int size) { return std::max(8, static_cast<int>(size * k + (variant % 3) * 2)); };
  // Each of four layouts in a row puts everything elsewhere.
  const int dx = (variant % 4) * 40, dy = (variant % 4) * 48;
  // Layout coordinates are for 1920 x 1080. Variant 3 shifts by 120 and 144, so (100, 90) lands at
  // (220, 234) at that size.
  const auto at = [&](int x, int y) {
    return QPoint(static_cast<int>((x + dx) * width / 1920.0), static_cast<int>((y + dy) * k));
  };
  // Every sensitive string must go through here; what is drawn without it counts as text that need
  // not be covered.
  const auto keep = [&](const std::string& part, QRect ink) { screen.sensitive.push_back({part, ink}); };

  // A window with a settings page or form on the left.
  p.panel(QRect(at(60, 60), at(1100, 1000)));
  p.text("Settings  ›  System  ›  About", at(100, 90), px(28));
  keep("LAPTOP-9F3KD2A", p.text("Device name      LAPTOP-9F3KD2A", at(100, 170), px(20), false, "LAPTOP-9F3KD2A"));
  p.text("Processor        Intel(R) Core(TM) i7-10750H CPU @ 2.60GHz", at(100, 215), px(18), true);
  p.text("Installed RAM    16.0 GB (15.8 GB usable)", at(100, 255), px(18), true);
  p.text("System type      64-bit operating system, x64-based processor", at(100, 295), px(18), true);
  p.text("Account", at(100, 360), px(24));
  keep("Kerstin Wagner", p.text("Signed in as Kerstin Wagner", at(100, 405), px(20), false, "Kerstin Wagner"));
  keep("kerstin.wagner@example.com",
       p.text("E-mail: kerstin.wagner@example.com", at(100, 445), px(18), true, "kerstin.wagner@example.com"));
  keep("(030) 123-4567", p.text("Phone  (030) 123-4567", at(100, 485), px(18), true, "(030) 123-4567"));
  // Times, build numbers, and the file listings further down contain digits and punctuation much
  // like a phone number, but they are not kept as sensitive.
  p.text("Windows Update — last checked today at 09:41", at(100, 545), px(16), true);
  p.text("Build 19045.3803 · Version 22H2", at(100, 580), px(16), true);
  keep("lena_fischer92@example.org",
       p.text("Shared with lena_fischer92@example.org", at(100, 640), px(18), false, "lena_fischer92@example.org"));
  p.text("Terminal", at(100, 710), px(22));
  // Only the user name is kept. What follows the @ is a bare host name, so this is no mail address
  // despite its look.
  keep("streamer_jonas",
       p.text("streamer_jonas@LAPTOP:~$ ls -la projects", at(100, 750), px(16), false, "streamer_jonas"));
  p.text("drwxr-xr-x  12 staff  4096 Dec 16 09:12 overlay", at(100, 780), px(16), true);
  p.text("-rw-r--r--   1 staff  8812 Dec 15 22:03 notes.txt", at(100, 810), px(16), true);
  keep("+49 171 2345678", p.text("Call me: +49 171 2345678 after six", at(100, 870), px(20), false, "+49 171 2345678"));
  // Another harmless @, this time inside a file name.
  p.text("logo@2x.png  banner_final_v3.psd  clip-0412.mp4", at(100, 920), px(16), true);

  // A chat column on the right.
  p.panel(QRect(at(1180, 60), at(1860, 1000)));
  p.text("STREAM CHAT", at(1210, 90), px(22));
  const char* chat[] = {"nightowl: that boss fight was insane",
                        "pixelqueen: gg wp",
                        "Mod_Tom: remember the giveaway at 8",
                        "lurker42: first time here, hi all",
                        "cozybear: what keyboard is that?",
                        "Lena Fischer: hey everyone!",
                        "snackattack: !uptime",
                        "bot: stream is live for 2h 14m"};
  for (int i = 0; i < 8; ++i) {
    const std::string line = chat[i];
    const bool name = line.starts_with("Lena Fischer");
    // The sizes cycle through 17, 20 and 23 before scaling. Only the line that starts with the
    // watched name passes a part, so only that one gets a usable rectangle back.
    const QRect ink = p.text(line, at(1210, 150 + i * 52), px(17 + (i % 3) * 3), false, name ? "Lena Fischer" : "");
    if (name) keep("Lena Fischer", ink);
  }
  screen.lines = p.lines;
  painter.reset();  // the picture is done before it is handed out
  return screen;
}

Screen draw_line_screen(const LineOnScreen& line, int width, int height) {
  render_line("x", 12);  // makes sure a GUI application exists for the fonts
  Screen screen{QImage(width, height, QImage::Format_RGBA8888), {}, 0};
  // No panel or muted text is drawn here, so those two colours just repeat the background and the
  // ink.
  Style style{line.background, line.background, line.ink, line.ink};
  style.busy = style.low_contrast = line.busy;
  // The temporary is destroyed at the end of this statement. That matters because only one painter
  // can be active on an image, and the next line opens another.
  Painter(screen.image, style, 0).background(width, height);
  QPainter p(&screen.image);
  const QString whole = QString::fromStdString(line.text), part = QString::fromStdString(line.sensitive);
  // At size 16 a row is 52 pixels high, so a height of 1080 holds 1060 / 52 = 20 rows, or 40
  // drawings in two columns. A very low screen still gets one row.
  const int row = line.pixel_size * 2 + 20;
  const int rows = std::max(1, (height - 20) / row);
  for (int i = 0; i < 2 * rows; ++i) {
    QFont font(QString::fromStdString(line.family));
    // Sizes cycle with i % 4 and the rendering changes every four drawings, so 12 drawings in a
    // row cover each size in each rendering once. For size 16 these are 15, 16, 17 and 18.
    font.setPixelSize(line.pixel_size - 1 + i % 4);
    if (i / 4 % 3 == 1) font.setHintingPreference(QFont::PreferFullHinting);
    if (i / 4 % 3 == 2) font.setStyleStrategy(QFont::NoAntialias);
    p.setFont(font);
    p.setPen(line.ink);
    const QFontMetrics metrics(font);
    // Even indices go to the left column and odd ones to the right. The extra 0 to 6 pixels vary
    // where the glyphs start.
    const QPoint at(20 + (i % 2) * (width / 2) + i % 7, 10 + (i / 2) * row + metrics.ascent());
    // Adds 0, 1/3 or 2/3 of a pixel, which changes how smoothed edges fall on the pixel grid.
    const QPointF baseline(at.x() + (i % 3) / 3.0, at.y());
    p.drawText(baseline, whole);
    const auto from = whole.indexOf(part);
    // The ink's box, a pixel wider for the fractional start.
    const QRect ink = metrics.tightBoundingRect(part).translated(
        at + QPoint(metrics.horizontalAdvance(whole.left(from)), 0));
    // Uses the whole-pixel position, so the rectangle's right edge has to make up for the
    // fraction. Each drawing adds one entry, which keeps `sensitive` and `lines` equal in number.
    screen.sensitive.push_back({line.sensitive, ink.adjusted(0, 0, 1, 0)});
    ++screen.lines;
  }
  return screen;
}

}  // namespace veilcaster::detect::testing
