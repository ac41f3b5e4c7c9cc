#include "logging/qt_messages.hpp"

#include <QString>

#include <atomic>
#include <cstring>
#include <mutex>

#include "crash/crash_handler.hpp"

namespace veilcaster {
namespace {

// The handler before ours; a fatal message is passed on to it. Qt's handler is process-wide.
std::atomic<QtMessageHandler> previous_handler{nullptr};

// Qt's last warning or worse: a fatal message often only sums up what that one said ("no
// platform plugin could be initialized" after "could not connect to display").
std::mutex last_warning_mutex;
std::string last_warning;

void route_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const std::string text = qt_message_text(context.category, message);
  if (type == QtFatalMsg) {
    std::string reason = text;
    {
      const std::lock_guard lock(last_warning_mutex);
      if (!last_warning.empty()) reason += "\nLetzte Qt-Warnung: " + last_warning;
    }
    // Qt aborts once this returns: the reason goes into the crash record, not only "Signal 6".
    record_crash_before_abort(reason, CrashPlace{context.file != nullptr ? context.file : "?",
                                                 static_cast<std::uint32_t>(context.line > 0 ? context.line : 0), 0});
    if (const QtMessageHandler previous = previous_handler.load()) previous(type, context, message);
    return;
  }
  const core::LogLevel level = qt_message_level(type);
  if (level <= core::LogLevel::Warn) {
    const std::lock_guard lock(last_warning_mutex);
    last_warning = text;
  }
  if (core::log_enabled(level, kQtTarget)) core::log_write(level, kQtTarget, text);
}

}  // namespace

core::LogLevel qt_message_level(QtMsgType type) {
  switch (type) {
    case QtDebugMsg: return core::LogLevel::Debug;
    case QtInfoMsg: return core::LogLevel::Info;
    case QtWarningMsg: return core::LogLevel::Warn;
    case QtCriticalMsg:
    case QtFatalMsg: return core::LogLevel::Error;
  }
  return core::LogLevel::Warn;
}

std::string qt_message_text(const char* category, const QString& message) {
  std::string text = message.toStdString();
  if (category == nullptr || *category == '\0' || std::strcmp(category, "default") == 0) return text;
  return std::string(category) + ": " + text;
}

QtMessageRoute::QtMessageRoute() : previous_(qInstallMessageHandler(route_qt_message)) {
  previous_handler.store(previous_);
}

QtMessageRoute::~QtMessageRoute() {
  qInstallMessageHandler(previous_);
  previous_handler.store(nullptr);
}

}  // namespace veilcaster
