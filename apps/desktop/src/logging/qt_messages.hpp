#pragma once
// Qt's own messages (QML warnings, platform errors) go into the program's log, target "qt", at
// their level: debug and info as they are, a warning as WARN, a critical message as ERROR. A
// fatal message is recorded as a crash with Qt's text and Qt's last warning before it (crash.log
// and an error record) and then handed to the handler installed before, which prints it before
// Qt ends the process.

#include <QString>
#include <QtGlobal>

#include <string>

#include "veilcaster/core/log.hpp"

namespace veilcaster {

inline constexpr std::string_view kQtTarget = "qt";

core::LogLevel qt_message_level(QtMsgType type);

// The record's message: Qt's text, led by its logging category unless that is the default one
// ("qt.qpa.xcb: could not connect to display :90").
std::string qt_message_text(const char* category, const QString& message);

// Installs the routing for as long as it lives, then restores the handler that was there.
class QtMessageRoute {
 public:
  QtMessageRoute();
  ~QtMessageRoute();
  QtMessageRoute(const QtMessageRoute&) = delete;
  QtMessageRoute& operator=(const QtMessageRoute&) = delete;

 private:
  QtMessageHandler previous_;
};

}  // namespace veilcaster
