// Where the main window's elements lie, for a script that clicks on the running program with
// xdotool. It lays out the same window (the same QML, the same settings file, the same source
// listing of the display, at the same window size) offscreen, with an engine that reports
// every check ready, and prints one line per visible named element:
//
//   <named ancestors and the element, joined by "/"> <TAB> centre x <TAB> centre y <TAB> x <TAB> y
//   <TAB> width <TAB> height <TAB> its text, if it has one
//
// in window pixels, with the settings panel scrolled to its top or its bottom, after the lines
// "#settings-scroll-most <TAB> how far the panel scrolls" and "#settings-scroll-y <TAB> how far
// it is scrolled", in pixels.
//
//   veilcaster_layout_probe [--size 1440x900] [--tab 0|1|2] [--scroll top|bottom] [--exclude-pid PID]
//                           [--vcam off|not-installed|connected] [--show NAME] [--grab PNG]
//
// --show scrolls the panel so that the element lies in its middle instead; --grab saves a
// picture of the window as laid out, for finding the element in a picture of the real one.
// --vcam is the camera state the engine reports (the camera card shows unless it is connected).
// Sources of --exclude-pid are left out of the listing (the program lists no window of its own).
// Nothing is saved and no engine runs.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hotkeys/hotkey_manager.hpp"
#include "preview/preview_item.hpp"
#include "shell/asset_image_provider.hpp"
#include "shell/shell.hpp"
#include "shell/window_size.hpp"
#include "veilcaster/core/language.hpp"
#include "veilcaster/media/source_list.hpp"
#include "view/main_view.hpp"

namespace {

using namespace veilcaster;

class ReadyEngine final : public view::EngineLink {
 public:
  explicit ReadyEngine(engine::VcamState vcam) {
    shared_->status.with([vcam](engine::Status& status) {
      status.vcam = vcam;
      status.capturing = true;
      status.detector_ready = true;
      status.scene_ready = true;
      status.text_ready = true;
    });
  }
  void send(engine::EngineCommand) override {}
  void apply_settings(const core::Settings&) override {}
  std::shared_ptr<engine::SharedState> shared() const override { return shared_; }

 private:
  std::shared_ptr<engine::SharedState> shared_ = std::make_shared<engine::SharedState>();
};

class AcceptingHotkeys final : public hotkeys::HotkeyManager {
 public:
  core::Status register_hotkey(const hotkeys::Hotkey&) override { return {}; }
  void unregister_hotkey(const hotkeys::Hotkey&) override {}
};

struct Options {
  SizeF size = kDefaultWindowSize;
  int tab = -1;
  QString show;  // an element to scroll to the middle of the panel
  QString grab;  // where to save a picture of the window
  bool bottom = false;
  std::uint32_t exclude_pid = 0;
  engine::VcamState vcam = engine::VcamState::Off;
};

bool read_options(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--size") {
      auto size = parse_window_size(value);
      if (!size) return false;
      options.size = *size;
    } else if (name == "--tab") {
      options.tab = std::atoi(value.c_str());
    } else if (name == "--scroll") {
      options.bottom = value == "bottom";
    } else if (name == "--show") {
      options.show = QString::fromStdString(value);
    } else if (name == "--grab") {
      options.grab = QString::fromStdString(value);
    } else if (name == "--vcam") {
      if (value == "off") options.vcam = engine::VcamState::Off;
      else if (value == "not-installed") options.vcam = engine::VcamState::NotInstalled;
      else if (value == "connected") options.vcam = engine::VcamState::Connected;
      else return false;
    } else if (name == "--exclude-pid") {
      options.exclude_pid = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    } else {
      return false;
    }
  }
  return argc % 2 == 1;
}

QQuickItem* find_item(QQuickItem* from, const QString& name) {
  if (from->objectName() == name) return from;
  for (QQuickItem* child : from->childItems()) {
    if (QQuickItem* found = find_item(child, name)) return found;
  }
  return nullptr;
}

template <class Predicate>
bool process_until(Predicate done, int limit_ms) {
  for (int waited = 0; !done() && waited < limit_ms; waited += 10)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

void click(QQuickWindow& window, QQuickItem& target) {
  const QPointF at = target.mapToScene(QPointF(target.width() / 2, target.height() / 2));
  QMouseEvent press(QEvent::MouseButtonPress, at, window.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QGuiApplication::sendEvent(&window, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, window.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QGuiApplication::sendEvent(&window, &release);
  QCoreApplication::processEvents();
}

void print_items(QQuickItem* item, const std::string& path) {
  if (!item->isVisible()) return;
  std::string here = path;
  const std::string name = item->objectName().toStdString();
  if (!name.empty()) {
    here = path.empty() ? name : path + "/" + name;
    const QPointF top_left = item->mapToScene(QPointF(0, 0));
    const QString text = item->property("text").toString().simplified();
    std::printf("%s\t%.0f\t%.0f\t%.0f\t%.0f\t%.0f\t%.0f\t%s\n", here.c_str(), top_left.x() + item->width() / 2,
                top_left.y() + item->height() / 2, top_left.x(), top_left.y(), item->width(), item->height(),
                text.toUtf8().constData());
  }
  for (QQuickItem* child : item->childItems()) print_items(child, here);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!read_options(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: %s [--size WxH] [--tab 0|1|2] [--scroll top|bottom] [--exclude-pid PID] [--vcam STATE]\n",
                 argv[0]);
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("QT_QUICK_BACKEND", "software", 1);
  QGuiApplication app(argc, argv);
  core::init_language(core::Settings::load().language);  // as the program starts

  view::MainViewDeps deps = view::program_deps();
  deps.save_settings = [](const core::Settings&) { return core::Status{}; };
  deps.start_engine = [vcam = options.vcam](core::Settings, engine::NotifyUi) -> std::unique_ptr<view::EngineLink> {
    return std::make_unique<ReadyEngine>(vcam);
  };
  deps.list_sources = [pid = options.exclude_pid] {
    return media::list_sources(media::SourceListing{media::x11_screen_library(), media::v4l2_camera_driver(), pid});
  };
  deps.take_mouse_codes = [] { return std::vector<std::uint8_t>{}; };
  deps.take_hotkey_events = [] { return std::vector<hotkeys::HotkeyEvent>{}; };
  deps.start_discord = [](auto, std::string) { return core::Status{}; };
  deps.open_hotkeys = []() -> core::Result<std::unique_ptr<hotkeys::HotkeyManager>> {
    return std::make_unique<AcceptingHotkeys>();
  };
  deps.start_mouse_thread = [] {};
  deps.open_output_at_start = false;

  preview::register_preview_types();
  Shell shell;
  QQmlApplicationEngine qml;
  qml.addImageProvider(AssetImageProvider::kName, new AssetImageProvider);
  qml.rootContext()->setContextProperty("shell", &shell);
  qml.load(QUrl(QStringLiteral("qrc:/qml/Main.qml")));
  auto* window = qml.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(qml.rootObjects().first());
  if (window == nullptr) {
    std::fprintf(stderr, "the main window did not load\n");
    return 1;
  }
  auto view = std::make_unique<view::MainView>(*window, std::move(deps));
  window->setProperty("vm", QVariant::fromValue(view.get()));
  window->setPosition(0, 0);
  window->resize(static_cast<int>(options.size.width), static_cast<int>(options.size.height));
  window->show();
  QQuickItem* root = window->contentItem();
  // The listing takes its thumbnails of every window: on a machine as busy as a soak makes it,
  // that can take well over 20 s.
  if (!process_until([&] { return window->isExposed() && !view->sources_loading(); }, 90000)) {
    std::fprintf(stderr, "the source listing did not end\n");
    return 1;
  }
  if (options.tab >= 0) {
    QQuickItem* tab = find_item(root, QStringLiteral("source-tab-opt-%1").arg(options.tab));
    if (tab == nullptr) {
      std::fprintf(stderr, "no source tab %d\n", options.tab);
      return 1;
    }
    click(*window, *tab);
    process_until([&] { return !view->sources_loading(); }, 20000);
  }
  // A few more passes so that the tick has copied the status and the layout has settled.
  process_until([] { return false; }, 600);
  if (QQuickItem* scroller = find_item(root, QStringLiteral("settings-scroll"))) {
    const double most = std::max(scroller->property("contentHeight").toDouble() - scroller->height(), 0.0);
    double content_y = options.bottom ? most : 0.0;
    if (!options.show.isEmpty()) {
      if (QQuickItem* shown = find_item(root, options.show)) {
        const double top = shown->mapToItem(scroller, QPointF(0, 0)).y();
        content_y = std::clamp(top - (scroller->height() - shown->height()) / 2, 0.0, most);
      }
    }
    scroller->setProperty("contentY", content_y);
    process_until([] { return false; }, 100);
    std::printf("#settings-scroll-most\t%.0f\n#settings-scroll-y\t%.0f\n", most, content_y);
  }
  if (!options.grab.isEmpty()) window->grabWindow().save(options.grab);
  print_items(root, "");
  window->setProperty("vm", QVariant());
  view.reset();
  return 0;
}
