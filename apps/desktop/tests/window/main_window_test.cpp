// The main window's QML with a real view on the X display: the sidebar lists the sources, a
// click on one chooses it, and the terms overlay keeps every click away from what lies beneath.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#include "preview/preview_item.hpp"
#include "shell/asset_image_provider.hpp"
#include "shell/shell.hpp"
#include "veilcaster/core/language.hpp"
#include "view_fixture.hpp"

namespace veilcaster::view {
namespace {

using namespace veilcaster::view::fakes;

const core::SourceId kPattern{core::SourceId::TestPattern{}};

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() {
    core::init_language(core::Language::English);
    *fakes_.listing = {{"Screen 1", "1920×1080", core::SourceId{core::SourceId::Display{1}}},
                       {"Test pattern", "Animated bars", kPattern}};
    fakes_.stored.accepted_terms = 1;
  }
  ~MainWindowTest() override {
    if (window_ != nullptr) window_->setProperty("vm", QVariant());
    view_.reset();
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
    view_ = std::make_unique<MainView>(*window_, fakes_.deps());
    window_->setProperty("vm", QVariant::fromValue(view_.get()));
    window_->resize(1440, 900);
    window_->show();
    EXPECT_TRUE(process_until([&] { return window_->isExposed() && item("source-1") != nullptr; }));
    return *window_;
  }

  // Searched through the visual tree: list delegates have no object parent to find them by.
  QQuickItem* item(const char* name) const { return find_item(window_->contentItem(), QString::fromUtf8(name)); }
  static QQuickItem* find_item(QQuickItem* from, const QString& name) {
    if (from->objectName() == name) return from;
    for (QQuickItem* child : from->childItems()) {
      if (QQuickItem* found = find_item(child, name)) return found;
    }
    return nullptr;
  }

  // A left click in the middle of the item, delivered by the window as the X server's would be.
  void click(const char* name) {
    QQuickItem* target = item(name);
    ASSERT_NE(target, nullptr) << name;
    const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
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

  Fakes fakes_;
  Shell shell_;
  QQmlApplicationEngine qml_;
  QQuickWindow* window_ = nullptr;
  std::unique_ptr<MainView> view_;
};

TEST_F(MainWindowTest, ClickingASourceInTheSidebarChoosesIt) {
  open();
  EXPECT_EQ(text_of("preview-source-name"), "No source");
  EXPECT_EQ(text_of("strip-title"), "Ready");
  EXPECT_FALSE(item("terms-overlay")->isVisible());
  fakes_.journal->saved.clear();

  click("source-1");
  EXPECT_EQ(view_->live_settings().source, kPattern);
  ASSERT_EQ(fakes_.journal->saved.size(), 1u);
  EXPECT_EQ(fakes_.journal->saved[0].source, kPattern);
  EXPECT_TRUE(process_until([&] { return text_of("preview-source-name") == "Test pattern"; }));
  EXPECT_EQ(text_of("preview-info"), "Live · 1920×1080 · 60 fps · Accurate");

  // The Cameras tab has none.
  click("source-tab-opt-2");
  EXPECT_EQ(view_->source_tab(), 2);
  EXPECT_TRUE(process_until([&] { return !view_->sources_loading() && text_of("source-list-empty") == "No cameras found."; }));
}

TEST_F(MainWindowTest, TermsOverlayBlocksClicksUntilAccepted) {
  fakes_.stored.accepted_terms = 0;
  open();
  ASSERT_TRUE(item("terms-overlay")->isVisible());
  click("source-1");
  click("btn-protection");
  EXPECT_EQ(view_->live_settings().source, std::nullopt);
  EXPECT_TRUE(view_->live_settings().protection_enabled);

  click("terms-accept");
  EXPECT_EQ(view_->live_settings().accepted_terms, 1u);
  ASSERT_FALSE(fakes_.journal->saved.empty());
  EXPECT_EQ(fakes_.journal->saved.back().accepted_terms, 1u);
  EXPECT_TRUE(process_until([&] { return !item("terms-overlay")->isVisible(); }));
  click("source-1");
  EXPECT_EQ(view_->live_settings().source, kPattern);
}

}  // namespace
}  // namespace veilcaster::view
