/*
 * Handles keys of the editor's two text edits before the edits see them. eventFilter offers a key
 * press first to keyDown, for the Insert switch, Ctrl commands and box drawing, and, if that does
 * not take it, to keyPress, for tab keys and overwriting. A result of true ends the event there,
 * while false lets the edit handle it as usual. InsertMode is kept in the editor, so one switch
 * serves both edits. DrawBox changes the document itself, as a single undo step.
 */
#include "varlen/editor/qt/KeyboardEditing.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

#include "varlen/editor/BoxDrawing.h"
#include "varlen/editor/qt/EditTools.h"
#include "varlen/editor/qt/FontControls.h"
#include "varlen/editor/qt/StyleTags.h"
#include "varlen/editor/qt/VJUADOR.h"

namespace varlen {
namespace {

// A level header starts with the character 15 plus its level, so codes 15 to 30 mean levels 0 to
// 15. An empty line is no header.
bool IsHeader(const QTextBlock& B) {
  const QString t = B.text();
  return !t.isEmpty() && t.at(0).unicode() >= 15 && t.at(0).unicode() <= 30;
}

// An invalid block or a column outside the line counts as no box, so DrawBox can ask about
// neighbours beyond the edges of the text.
bool IsBox(const QTextBlock& B, int Column) {
  if (!B.isValid() || Column < 0) return false;
  const QString t = B.text();
  return Column < t.size() && editor::IsBoxChar(t.at(Column).unicode());
}

}  // namespace

TKeyboardEditing::TKeyboardEditing(TVJUADOR& Editor) : QObject(&Editor), editor_(Editor) {
  Editor.SMemo1->installEventFilter(this);
  Editor.SMemoRTF->installEventFilter(this);
}

bool TKeyboardEditing::eventFilter(QObject* Watched, QEvent* Event) {
  auto* edit = qobject_cast<TCRRichEdit*>(Watched);
  if (!edit) return false;
  if (Event->type() == QEvent::ShortcutOverride) {
    // Ctrl+A is ours, not the edit's "select all".
    auto* k = static_cast<QKeyEvent*>(Event);
    if ((k->modifiers() & Qt::ControlModifier) && k->key() == Qt::Key_A) {
      // Accepting the override makes Qt deliver the key as a normal KeyPress instead of firing a
      // shortcut, and keyDown gets it there.
      Event->accept();
      return true;
    }
    return false;
  }
  if (Event->type() != QEvent::KeyPress) return false;
  auto* k = static_cast<QKeyEvent*>(Event);
  return keyDown(*edit, *k) || keyPress(*edit, *k);
}

bool TKeyboardEditing::keyDown(TCRRichEdit& Edit, QKeyEvent& Event) {
  const Qt::KeyboardModifiers m = Event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
  if (m == Qt::NoModifier) {
    if (Event.key() == Qt::Key_Insert) editor_.InsertMode = !editor_.InsertMode;
    // The panel is rewritten on every key without modifiers, but only Insert is taken; the others
    // go on to keyPress.
    editor_.SBPanels[2]->setText(editor_.InsertMode ? QStringLiteral("Insert") : QStringLiteral("Overwrite"));
    return Event.key() == Qt::Key_Insert;
  }
  if (m & Qt::ControlModifier) {
    const int key = Event.key();
    if (key == Qt::Key_F && !(m & (Qt::AltModifier | Qt::ShiftModifier))) {
      editor_.ShowFind();
      return true;
    }
    // Zoom: Ctrl with plus (or =) and minus.
    if (key == Qt::Key_Plus || key == Qt::Key_Equal) {
      Edit.zoomIn(1);
      return true;
    }
    if (key == Qt::Key_Minus) {
      Edit.zoomOut(1);
      return true;
    }
    const char letter = key == Qt::Key_B ? 'B' : key == Qt::Key_I ? 'I' : key == Qt::Key_U ? 'U' : 0;
    if (&Edit == editor_.SMemo1 && editor_.HtmlPageActive()) {
      if (letter) {
        // The same tools as the Start page's B, I and U buttons.
        if (editor_.Tools) {
          if (letter == 'B') editor_.Tools->HBoldBtnClick();
          if (letter == 'I') editor_.Tools->HItalicBtnClick();
          if (letter == 'U') editor_.Tools->HUnderlineBtnClick();
        } else {
          ApplyStyleTag(Edit, letter);
        }
        return true;
      }
      if (key == Qt::Key_A) {
        editor_.AddLevClick();
        return true;
      }
    } else if (&Edit == editor_.SMemoRTF && letter && editor_.FontControls) {
      editor_.FontControls->ToggleStyle(letter);
      return true;
    }
  }
  if (m & Qt::AltModifier) {
    switch (Event.key()) {
      case Qt::Key_Left:
      case Qt::Key_Right:
      case Qt::Key_Up:
      case Qt::Key_Down:
        DrawBox(Edit, Event.key());
        return true;
      default:
        break;
    }
  }
  return false;
}

bool TKeyboardEditing::keyPress(TCRRichEdit& Edit, QKeyEvent& Event) {
  if (Event.key() == Qt::Key_Tab || Event.key() == Qt::Key_Backtab) return true;
  const QString text = Event.text();
  if (editor_.InsertMode || text.isEmpty() || text.at(0).unicode() < 32) return false;
  if (Event.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
  QTextCursor c = Edit.textCursor();
  // At the end of a line nothing is selected, so the character is added and the line break stays.
  // An existing selection is replaced as a whole.
  if (!c.hasSelection() && !c.atBlockEnd()) {
    // Typed over: the character at the caret is selected and the edit
    // replaces it as it types, with its own checks.
    c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    Edit.setTextCursor(c);
  }
  return false;
}

void TKeyboardEditing::DrawBox(TCRRichEdit& Edit, int Key) {
  QTextDocument* doc = Edit.document();
  QTextCursor c = Edit.textCursor();
  c.clearSelection();
  const QTextBlock block = c.block();
  const int line = block.blockNumber();
  const int column = c.positionInBlock();
  // Level headers are protected: no box goes on them, nor across them.
  if (IsHeader(block)) return;
  // length() counts the line break: for "abc" it is 4, so column 2 has a character to replace and
  // column 3, the line's end, has none.
  const bool hasC = column < block.length() - 1;
  // The character gets an arm towards the pressed arrow and towards each neighbour that already
  // holds a box character. Right pressed with a box character on the left sets the right and left
  // arms.
  const bool right = Key == Qt::Key_Right || IsBox(block, column + 1);
  const bool up = Key == Qt::Key_Up || (line > 0 && IsBox(block.previous(), column));
  const bool left = Key == Qt::Key_Left || IsBox(block, column - 1);
  const bool down = Key == Qt::Key_Down || IsBox(block.next(), column);
  const char32_t ch = editor::BoxCharOfCode(editor::BoxTableCode(editor::BoxIndex(right, up, left, down)));

  QTextCharFormat f = c.charFormat();
  f.clearProperty(FieldCodeProperty);
  f.clearForeground();
  const QFont def = doc->defaultFont();
  f.setFontFamilies({Edit.DefAttributes().GetName().empty() ? def.family()
                                                             : QString::fromStdString(Edit.DefAttributes().GetName())});
  if (Key == Qt::Key_Up || Key == Qt::Key_Down) f.setFontPointSize(Edit.DefAttributes().GetSize());

  c.beginEditBlock();
  if (hasC) c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
  c.insertText(QString(QChar(static_cast<char16_t>(ch))), f);
  int targetLine = line;
  int targetColumn = column;
  switch (Key) {
    case Qt::Key_Right: targetColumn = column + 1; break;
    case Qt::Key_Left: targetColumn = std::max(0, column - 1); break;
    case Qt::Key_Up:
      if (line > 0 && IsHeader(block.previous())) {
        targetLine = line;
      } else if (line == 0) {
        c.movePosition(QTextCursor::Start);
        c.insertText(QStringLiteral(" "), f);
        c.insertBlock();
        targetLine = 0;
      } else {
        targetLine = line - 1;
      }
      break;
    case Qt::Key_Down:
      if (block.next().isValid() && IsHeader(block.next())) break;
      if (!block.next().isValid()) {
        c.movePosition(QTextCursor::End);
        c.insertBlock();
        c.insertText(QStringLiteral(" "), f);
      }
      targetLine = line + 1;
      break;
    default: break;
  }
  const QTextBlock target = doc->findBlockByNumber(targetLine);
  const int length = target.length() - 1;
  c.setPosition(target.position() + length);
  // Pads a short line so that the caret keeps its column: Down from column 6 of the last line
  // finds a new line of length 1, adds 5 spaces and sets the caret at column 6.
  if (length < targetColumn) c.insertText(QString(targetColumn - length, QChar(' ')), f);
  c.setPosition(target.position() + targetColumn);
  c.endEditBlock();
  Edit.setTextCursor(c);
}

}  // namespace varlen
