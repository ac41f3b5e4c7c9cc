#pragma once
// Qt's key events in the terms of recording.hpp.

#include <QString>
#include <Qt>
#include <string>

#include "hotkeys/recording.hpp"

namespace veilcaster::hotkeys {

// The lower-case name of a Qt key; empty for keys without one here.
std::string qt_key_name(int key);

// The platform key is Qt's Meta modifier (the Windows or Super key).
KeyDown key_down_from_qt(int key, Qt::KeyboardModifiers modifiers, const QString& text);

}  // namespace veilcaster::hotkeys
