// Labels and edit fields.
#include "varlen/platform/qt/StdCtrls.h"

namespace varlen {

// Both controls take UTF-8 text; a label resizes to fit each new caption, while setting an edit
// field's text leaves its size alone.
TLabel::TLabel(QWidget* Parent) : QLabel(Parent) {}

void TLabel::SetCaption(std::string_view Utf8) {
  setText(QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size())));
  adjustSize();
}

TEdit::TEdit(QWidget* Parent) : QLineEdit(Parent) { resize(121, 21); }

void TEdit::SetText(std::string_view Utf8) {
  setText(QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size())));
}

}  // namespace varlen
