// The slider knob drawn by the window's own scene graph on the X display: its two shadows fade
// out softly below it instead of ending in hard-edged discs.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <memory>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "view_fixture.hpp"

namespace veilcaster::view {
namespace {

TEST(SliderKnob, ItsShadowsAreBlurredBelowIt) {
  QQmlEngine engine;
  // Beside the knob's own file, so that it is found by its name.
  QQmlComponent component(&engine);
  component.setData(
      "import QtQuick\nWindow { width: 60; height: 60; color: \"white\"; visible: true\n"
      "  SliderKnob { x: 24; y: 18 } }",
      QUrl("qrc:/qml/KnobTest.qml"));
  std::unique_ptr<QObject> root(component.create());
  ASSERT_NE(root, nullptr) << component.errorString().toStdString();
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(fakes::process_until([&] { return window->isExposed(); }));
  fakes::process_until([] { return false; }, 300);  // let the canvas paint
  const QImage picture = window->grabWindow();
  ASSERT_EQ(picture.size(), QSize(60, 60));
  QDir().mkpath(QStringLiteral(VEILCASTER_SCREENSHOT_DIR));
  picture.save(QStringLiteral(VEILCASTER_SCREENSHOT_DIR "/slider-knob.png"));  // for a person to look at

  // The column through the knob's middle, from its lower edge down.
  std::vector<int> below;
  for (int y = 30; y < 50; ++y) below.push_back(qGray(picture.pixel(30, y)));
  EXPECT_EQ(qGray(picture.pixel(30, 24)), 255) << "the knob itself is white";
  EXPECT_LE(*std::min_element(below.begin(), below.end()), 240) << "a shadow lies below the knob";
  EXPECT_GE(below.back(), 253) << "and ends";
  int steepest = 0;
  for (std::size_t i = 1; i < below.size(); ++i) steepest = std::max(steepest, std::abs(below[i] - below[i - 1]));
  // Hard-edged discs of 10 % black on white step by about 25 from one row to the next.
  EXPECT_LE(steepest, 12) << "shadow edge too hard";
  // Blurred, it reaches a little beyond where a disc of the knob's size would end.
  EXPECT_LT(qGray(picture.pixel(30, 34)), 254);
}

}  // namespace
}  // namespace veilcaster::view
