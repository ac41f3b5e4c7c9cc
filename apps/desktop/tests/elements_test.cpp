// The shared elements, built from their QML files in a window of their own.
#include <gtest/gtest.h>

#include <QColor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

#include "shell/asset_image_provider.hpp"
#include "view_fixture.hpp"

namespace veilcaster {
namespace {

// Builds QML elements from inline snippets in a real window and checks their visibility, geometry
// and pixels. A test hands its items to host(), which wraps them in a Window kept in window_;
// find() and find_in() then look items up by objectName. host() has to run first, because both
// lookups go through window_. Layout and drawing may not be finished when host() returns, so
// checks that depend on them spin the event loop with process_until.
class ElementsTest : public ::testing::Test {
 protected:
  // The engine takes ownership of the provider, so the bare new has no matching delete.
  ElementsTest() { qml_.addImageProvider(AssetImageProvider::kName, new AssetImageProvider); }

  // A shown window holding `items`; the elements' folder is the window's own.
  QQuickWindow& host(const QByteArray& items) {
    QQmlComponent component(&qml_);
    // The URL gives the snippet a place in qrc:/qml, so SettingRow, Icon and the others resolve
    // from that folder without an import.
    component.setData(
        "import QtQuick\nimport QtQuick.Layouts\nimport QtQuick.Window\n"
        "Window { width: 400; height: 300; visible: true; color: \"#000000\"\n" +
            items + "\n}",
        QUrl("qrc:/qml/ElementsTestHost.qml"));
    window_.reset(qobject_cast<QQuickWindow*>(component.create()));
    EXPECT_NE(window_, nullptr) << component.errorString().toStdString();
    return *window_;
  }

  QQuickItem* find(const char* name) const { return window_->findChild<QQuickItem*>(name); }
  // The item named `child` inside the item named `parent`.
  QQuickItem* find_in(const char* parent, const char* child) const {
    auto* outer = find(parent);
    return outer == nullptr ? nullptr : outer->findChild<QQuickItem*>(child);
  }

  // Declared before window_, so the window is destroyed first, while the engine its items came
  // from still exists.
  QQmlEngine qml_;
  std::unique_ptr<QQuickWindow> window_;
};

TEST_F(ElementsTest, OnlyAMissingRowDescriptionIsLeftOutButAnEmptyControlDescriptionIs) {
  host(R"(ColumnLayout {
    SettingRow { objectName: "missing"; title: "A" }
    SettingRow { objectName: "empty"; title: "B"; description: "" }
    SettingRow { objectName: "given"; title: "C"; description: "text"; Rectangle { objectName: "ctl"; implicitWidth: 40; implicitHeight: 20 } }
    LabelledControl { objectName: "control-empty"; title: "D"; description: "" }
    LabelledControl { objectName: "control-given"; title: "E"; description: "text" }
  })");
  ASSERT_NE(window_, nullptr);
  // SettingRow tells an unset description from an empty one and hides only the unset one;
  // LabelledControl hides its description for an empty string too.
  EXPECT_FALSE(find_in("missing", "setting-description")->isVisible());
  EXPECT_TRUE(find_in("empty", "setting-description")->isVisible());
  EXPECT_TRUE(find_in("given", "setting-description")->isVisible());
  EXPECT_FALSE(find_in("control-empty", "control-description")->isVisible());
  EXPECT_TRUE(find_in("control-given", "control-description")->isVisible());

  // The control sits at the right end of its row.
  view::fakes::process_until([&] { return find("ctl")->width() > 0 && find("given")->width() > 0; });
  // Maps the control's top right corner into row coordinates: in a row 400 wide, a control 40 wide
  // at x 360 gives 400. The half pixel of tolerance absorbs fractional layout positions.
  const QPointF control_right = find("ctl")->mapToItem(find("given"), QPointF(find("ctl")->width(), 0));
  EXPECT_NEAR(control_right.x(), find("given")->width(), 0.5);
}

TEST_F(ElementsTest, PillIsAtLeast64WideAndGrowsWithItsValue) {
  host(R"(Row {
    StatusPill { objectName: "short"; label: "AI"; value: "1" }
    StatusPill { objectName: "long"; label: "Latency"; value: "123456789012 ms" }
  })");
  ASSERT_NE(window_, nullptr);
  EXPECT_EQ(find("short")->width(), 64);
  EXPECT_GT(find("long")->width(), 64);
  // The pill is exactly as wide as its value text, so padding added around the value would fail
  // here.
  EXPECT_EQ(find("long")->width(), find_in("long", "pill-value")->implicitWidth());
}

TEST_F(ElementsTest, CardShowsItsTitleFirstThenTheContentInOrder) {
  host(R"(SectionCard { objectName: "card"; title: "Output"; width: 300
    Text { objectName: "first"; text: "1" }
    Text { objectName: "second"; text: "2" }
  })");
  ASSERT_NE(window_, nullptr);
  // The second text stays at y 0 until the layout has placed it below the first, so a positive y
  // shows that positions are usable.
  view::fakes::process_until([&] { return find("second")->y() > 0; });
  // y() is relative to an item's own parent, and the title may be nested deeper than the content;
  // mapping to the card makes the numbers comparable.
  const auto y_of = [&](const char* name) { return find(name)->mapToItem(find("card"), QPointF(0, 0)).y(); };
  EXPECT_EQ(y_of("card-title"), 16);
  EXPECT_LT(y_of("card-title"), y_of("first"));
  EXPECT_LT(y_of("first"), y_of("second"));
}

TEST_F(ElementsTest, IconIsDrawnInTheGivenColourAtItsSize) {
  host(R"(Icon { objectName: "icon"; name: "check"; size: 48; color: "#1ED760" })");
  ASSERT_NE(window_, nullptr);
  EXPECT_EQ(find("icon")->width(), 48);
  QImage shot;
  int tinted = 0, other = 0;
  // An early grab can show a frame without the icon, so grabbing repeats. The counters restart
  // each round, and only the last image is judged.
  view::fakes::process_until([&] {
    shot = window_->grabWindow();
    tinted = other = 0;
    for (int y = 0; y < 48 && !shot.isNull(); ++y) {
      for (int x = 0; x < 48; ++x) {
        const QColor pixel = shot.pixelColor(x, y);
        // Edge pixels blend with the black window: half coverage turns (30, 215, 96) into about
        // (15, 108, 48), darker but of nearly the same hue, so they count as neither. Pixels with
        // a value of 0.3 or less are skipped, since rounding makes the hue of dark colours
        // unreliable.
        if (pixel == QColor("#1ED760")) ++tinted;
        else if (pixel.valueF() > 0.3 && std::abs(pixel.hueF() - QColor("#1ED760").hueF()) > 0.03) ++other;
      }
    }
    return tinted > 20;
  });
  EXPECT_GT(tinted, 20);  // the stroke's inside is exactly the colour
  EXPECT_EQ(other, 0);     // no visible pixel of another hue
}

}  // namespace
}  // namespace veilcaster
