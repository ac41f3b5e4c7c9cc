// A window that shows the drawn test screens (chat columns, settings pages, terminals and forms
// with names, addresses and phone numbers in them) one after the other, for a long run of the
// program that captures it as a display or as a window.
//
//   veilcaster_soak_screens [--seconds 4] [--title "Soak screens"] [--geometry 1920x1080+0+0]
//
// The screens are drawn once at the start; the window shows the next one every --seconds. A
// small player bar in a corner moves 60 times a second, as a video on a desktop does, so that a
// capture that delivers only changed pictures delivers them at a full rate.

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "text_screens.hpp"

namespace {

constexpr int kScreens = 8;

class ScreensWindow final : public QRasterWindow {
 public:
  explicit ScreensWindow(std::vector<QImage> screens) : screens_(std::move(screens)) {}

  void next() {
    shown_ = (shown_ + 1) % static_cast<int>(screens_.size());
    update();
  }

  void tick() {
    ++ticks_;
    update(player());
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    const QImage& screen = screens_[static_cast<std::size_t>(shown_)];
    if (event->rect() != player()) painter.drawImage(QRect(0, 0, width(), height()), screen);
    const QRect bar = player();
    painter.fillRect(bar, QColor(20, 20, 24));
    const int travel = bar.width() - 24;
    const int at = travel > 0 ? ticks_ % travel : 0;
    painter.fillRect(QRect(bar.x() + at, bar.y() + 4, 24, bar.height() - 8), QColor(230, 60, 60));
  }

 private:
  QRect player() const { return {width() - 340, height() - 40, 320, 24}; }

  std::vector<QImage> screens_;
  int shown_ = 0;
  int ticks_ = 0;
};

struct Options {
  int seconds = 4;
  QString title = QStringLiteral("Soak screens");
  int width = 1920, height = 1080, x = 0, y = 0;
};

bool read_options(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--seconds") {
      options.seconds = std::atoi(value);
    } else if (name == "--title") {
      options.title = QString::fromUtf8(value);
    } else if (name == "--geometry") {
      if (std::sscanf(value, "%dx%d+%d+%d", &options.width, &options.height, &options.x, &options.y) != 4) return false;
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && options.seconds > 0 && options.width > 0 && options.height > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!read_options(argc, argv, options)) {
    std::fprintf(stderr, "usage: %s [--seconds N] [--title TEXT] [--geometry WxH+X+Y]\n", argv[0]);
    return 2;
  }
  QGuiApplication app(argc, argv);
  std::vector<QImage> screens;
  for (int variant = 0; variant < kScreens; ++variant)
    screens.push_back(veilcaster::detect::testing::draw_screen(variant, options.width, options.height).image);

  ScreensWindow window(std::move(screens));
  window.setTitle(options.title);
  window.setGeometry(options.x, options.y, options.width, options.height);
  window.show();
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, &window, &ScreensWindow::next);
  timer.start(options.seconds * 1000);
  QTimer frames;
  frames.setTimerType(Qt::PreciseTimer);
  QObject::connect(&frames, &QTimer::timeout, &window, &ScreensWindow::tick);
  frames.start(16);
  std::printf("showing\n");
  std::fflush(stdout);
  return QGuiApplication::exec();
}
