// Clipboard text through QGuiApplication::clipboard.
#include "varlen/platform/qt/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace varlen {

// Exchanges the clipboard's text as UTF-8. If Qt offers no clipboard object, reading gives an
// empty string and writing does nothing.
std::string GetClipboardText() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  return clipboard ? clipboard->text().toStdString() : std::string();
}

void SetClipboardText(std::string_view Utf8) {
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setText(QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size())));
}

}  // namespace varlen
