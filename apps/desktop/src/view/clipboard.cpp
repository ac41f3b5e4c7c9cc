/*
 * Copies the clipboard's text out as UTF-8; a missing clipboard and an empty text both give none.
 */
#include "view/clipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>

namespace veilcaster::view {

std::optional<std::string> system_clipboard_text() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return std::nullopt;
  const QString text = clipboard->text();
  if (text.isEmpty()) return std::nullopt;
  return text.toStdString();
}

}  // namespace veilcaster::view
