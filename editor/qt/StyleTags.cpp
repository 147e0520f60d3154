/*
 * Puts style tags into the text at the caret: a selection is wrapped in a pair, while a bare caret
 * gets the closing tag if FontStyleOn finds the style open there, else the opening one.
 */
#include "varlen/editor/qt/StyleTags.h"

#include <QTextCursor>
#include <QTextDocument>

#include "varlen/editor/qt/CRRichEdit.h"

namespace varlen {

bool FontStyleOn(const TCRRichEdit& Edit, char Letter, int Pos) {
  QString before = Edit.toPlainText().left(Pos).toUpper();
  // Without spaces, "< b >" counts as a tag too.
  before.remove(QChar(' '));
  const QString open = QStringLiteral("<%1>").arg(QChar(Letter).toUpper());
  const QString close = QStringLiteral("</%1>").arg(QChar(Letter).toUpper());
  const qsizetype o = before.lastIndexOf(open);
  const qsizetype c = before.lastIndexOf(close);
  return o >= 0 && (c < 0 || c < o);
}

void ApplyStyleTag(TCRRichEdit& Edit, char Letter) {
  const QString l = QChar(Letter).toUpper();
  QTextCursor c = Edit.textCursor();
  const int from = c.selectionStart();
  const int to = c.selectionEnd();
  // Tags never take a placeholder's field code.
  QTextCharFormat f = c.charFormat();
  f.clearProperty(FieldCodeProperty);
  f.clearForeground();
  c.beginEditBlock();
  if (from != to) {
    // The end goes first, as a tag put in at the start would shift it.
    c.setPosition(to);
    c.insertText(QStringLiteral("</%1>").arg(l), f);
    c.setPosition(from);
    c.insertText(QStringLiteral("<%1>").arg(l), f);
    c.setPosition(from);
    c.setPosition(to + 3, QTextCursor::KeepAnchor);
  } else {
    c.insertText(FontStyleOn(Edit, Letter, from) ? QStringLiteral("</%1>").arg(l) : QStringLiteral("<%1>").arg(l), f);
  }
  c.endEditBlock();
  Edit.setTextCursor(c);
}

}  // namespace varlen
