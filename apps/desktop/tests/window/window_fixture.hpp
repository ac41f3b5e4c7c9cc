#pragma once
// The main window's QML with a real view on the X display, and a user's clicks on it. The
// settings are written to a real "settings.toml" in a private folder as well as recorded.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "preview/preview_item.hpp"
#include "scoped_env.hpp"
#include "shell/asset_image_provider.hpp"
#include "shell/shell.hpp"
#include "veilcaster/core/language.hpp"
#include "view_fixture.hpp"

namespace veilcaster::view::window_testing {

class MainWindowFixture : public ::testing::Test {
 protected:
  MainWindowFixture() {
    core::init_language(core::Language::English);
    std::string pattern = (std::filesystem::temp_directory_path() / "vc-window-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) config_home_ = pattern;
    config_env_.emplace("XDG_CONFIG_HOME", config_home_.string());
    fakes_.stored.accepted_terms = 1;
  }
  ~MainWindowFixture() override {
    if (window_ != nullptr) window_->setProperty("vm", QVariant());
    view_.reset();
    config_env_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(config_home_, ignored);
  }

  // Loads the main window, shows it and waits until the first listing is drawn.
  QQuickWindow& open() {
    static bool registered = [] {
      preview::register_preview_types();
      return true;
    }();
    (void)registered;
    qml_.addImageProvider(AssetImageProvider::kName, new AssetImageProvider);
    qml_.rootContext()->setContextProperty("shell", &shell_);
    qml_.load(QUrl(QStringLiteral("qrc:/qml/Main.qml")));
    EXPECT_FALSE(qml_.rootObjects().isEmpty());
    window_ = qobject_cast<QQuickWindow*>(qml_.rootObjects().first());
    MainViewDeps deps = fakes_.deps();
    if (adjust_deps) adjust_deps(deps);
    deps.save_settings = [recorded = deps.save_settings](const core::Settings& settings) {
      (void)recorded(settings);
      return settings.save();  // into the private folder
    };
    view_ = std::make_unique<MainView>(*window_, std::move(deps));
    window_->setProperty("vm", QVariant::fromValue(view_.get()));
    window_->setPosition(0, 0);
    window_->resize(1440, 900);
    window_->show();
    EXPECT_TRUE(fakes::process_until([&] { return window_->isExposed() && item("source-0") != nullptr; }));
    return *window_;
  }

  // Searched through the visual tree: delegates have no object parent to find them by.
  QQuickItem* item(const char* name) const { return find_item(window_->contentItem(), QString::fromUtf8(name)); }
  static QQuickItem* find_item(QQuickItem* from, const QString& name) {
    if (from->objectName() == name) return from;
    for (QQuickItem* child : from->childItems()) {
      if (QQuickItem* found = find_item(child, name)) return found;
    }
    return nullptr;
  }

  // Scrolls the settings panel until the item lies inside it, when the item is in the panel.
  void scroll_into_view(QQuickItem& target) {
    QQuickItem* scroller = item("settings-scroll");
    if (scroller == nullptr || !is_inside(target, *scroller)) return;
    const QPointF top = target.mapToItem(scroller, QPointF(0, 0));
    const double content_y = scroller->property("contentY").toDouble();
    const double wanted = content_y + top.y() - (scroller->height() - target.height()) / 2;
    const double most = scroller->property("contentHeight").toDouble() - scroller->height();
    scroller->setProperty("contentY", std::clamp(wanted, 0.0, std::max(most, 0.0)));
    QCoreApplication::processEvents();
  }
  static bool is_inside(QQuickItem& target, QQuickItem& outer) {
    for (QQuickItem* at = &target; at != nullptr; at = at->parentItem()) {
      if (at == &outer) return true;
    }
    return false;
  }

  // The middle of the item in window coordinates, after scrolling it into view.
  QPointF centre_of(const char* name) {
    QQuickItem* target = item(name);
    if (target == nullptr) return {-1, -1};
    scroll_into_view(*target);
    return target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
  }

  // A left click in the middle of the item, delivered by the window as the X server's would be.
  void click(const char* name) {
    QQuickItem* target = item(name);
    ASSERT_NE(target, nullptr) << name;
    ASSERT_TRUE(target->isVisible()) << name;
    const QPointF at = centre_of(name);
    QMouseEvent press(QEvent::MouseButtonPress, at, window_->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QGuiApplication::sendEvent(window_, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, window_->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QGuiApplication::sendEvent(window_, &release);
    QCoreApplication::processEvents();
  }

  QString text_of(const char* name) const {
    QQuickItem* found = item(name);
    return found == nullptr ? QString() : found->property("text").toString();
  }

  // Changes the view's parts before it is made.
  std::function<void(MainViewDeps&)> adjust_deps;
  std::filesystem::path config_home_;
  std::optional<detect::testing::ScopedEnv> config_env_;
  fakes::Fakes fakes_;
  Shell shell_;
  QQmlApplicationEngine qml_;
  QQuickWindow* window_ = nullptr;
  std::unique_ptr<MainView> view_;
};

}  // namespace veilcaster::view::window_testing
