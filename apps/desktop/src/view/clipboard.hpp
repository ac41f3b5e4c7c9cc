#pragma once
// The system clipboard's text, read on the user-interface thread.

#include <optional>
#include <string>

namespace veilcaster::view {

// None when the clipboard holds no text.
std::optional<std::string> system_clipboard_text();

}  // namespace veilcaster::view
