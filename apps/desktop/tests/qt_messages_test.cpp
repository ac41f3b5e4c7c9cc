/*
 * Checks that messages from Qt's logging functions, and a QML runtime error, become records of the
 * program's log while a QtMessageRoute exists, and no longer once it is destroyed. A CapturedLog
 * collects the records that the tests then compare. The route works by scope, so its lifetime
 * relative to the messages decides where they go.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>

#include "logging/qt_messages.hpp"

namespace veilcaster {
namespace {

// The category name lands in front of the message text, while the record's target stays "qt".
Q_LOGGING_CATEGORY(test_platform, "qt.qpa.test")

struct LogEntry {
  core::LogLevel level;
  std::string target;
  std::string message;
  friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

// Keeps just the three compared fields, in order, so a single comparison checks content, order and
// number of records.
std::vector<LogEntry> entries_of(const core::CapturedLog& log) {
  std::vector<LogEntry> entries;
  for (const auto& entry : log.entries()) entries.push_back({entry.level, entry.target, entry.message});
  return entries;
}

TEST(QtMessages, ReachTheLogWithTheirLevelAndCategory) {
  core::set_log_filter(core::LogFilter::parse("debug"));
  {
    const QtMessageRoute route;
    core::CapturedLog log;
    qDebug("a debug line");
    qInfo("an info line");
    qCWarning(test_platform) << "could not connect to display :90";
    qCritical("a critical line");
    EXPECT_EQ(entries_of(log), (std::vector<LogEntry>{
                                   {core::LogLevel::Debug, "qt", "a debug line"},
                                   {core::LogLevel::Info, "qt", "an info line"},
                                   {core::LogLevel::Warn, "qt", "qt.qpa.test: could not connect to display :90"},
                                   {core::LogLevel::Error, "qt", "a critical line"},
                               }));
  }
  // The filter outlives the block above, so it is put back by hand; the second half relies on the
  // default.
  core::set_log_filter(core::LogFilter());

  // The filter applies as to every record: debug is dropped at the default level.
  const QtMessageRoute route;
  core::CapturedLog log;
  qDebug("dropped");
  qWarning("kept");
  EXPECT_EQ(entries_of(log), (std::vector<LogEntry>{{core::LogLevel::Warn, "qt", "kept"}}));
}

TEST(QtMessages, AQmlErrorIsAWarningInTheLog) {
  const QtMessageRoute route;
  core::CapturedLog log;
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData("import QtQml\nQtObject { Component.onCompleted: missingThing.call() }", QUrl("qrc:/broken.qml"));
  std::unique_ptr<QObject> object(component.create());
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(log.count(core::LogLevel::Warn, "qrc:/broken.qml:2: ReferenceError: missingThing is not defined"), 1u);
}

TEST(QtMessages, TheHandlerBeforeIsBackOnceTheRouteEnds) {
  {
    const QtMessageRoute route;
  }
  core::CapturedLog log;
  qWarning("to standard error, not the log");
  EXPECT_TRUE(log.entries().empty());
}

}  // namespace
}  // namespace veilcaster
