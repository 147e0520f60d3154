// The marker-colouring rich edit and the glued splitter.
#include "varlen/editor/qt/CRRichEdit.h"

#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

#include "varlen/platform/Exception.h"
#include "varlen/platform/qt/RtfTextDocument.h"

namespace varlen {
namespace {

// Both characters can stand in a placeholder; PlaceholderAround grows a run over them. colourBlock
// is stricter and takes a '^' only directly before a '?'.
bool IsRunChar(QChar c) { return c == QChar('?') || c == QChar('^'); }

// TColor keeps red in the lowest byte, so 0x0000FF becomes QColor(255, 0, 0) and 0xFF0000 becomes
// blue.
QColor ColourOf(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

bool HasCode(const QTextCharFormat& f) { return f.hasProperty(FieldCodeProperty); }

// The field codes of a copy: "edit|offset:length:code,..." (offsets from
// the copy's start), for pastes into the same edit only.
constexpr char kCodesMime[] = "application/x-varlen-field-codes";

// Codes 15 to 30 mark the level of a header line. They lie below the space, which is how Change
// and colourBlock recognise such lines and leave them uncoloured.
bool IsLevelChar(QChar c) { return c.unicode() >= 15 && c.unicode() <= 30; }

// Text with the level characters taken out: pasted, one would read as a
// header line that nothing protects.
QString WithoutLevelChars(QString Text) {
  Text.removeIf([](QChar c) { return IsLevelChar(c); });
  return Text;
}

}  // namespace

// Converts the prefix and counts its UTF-16 units: in "aéb" the byte offset 3 gives 2, because é
// takes two bytes in UTF-8 and one unit in UTF-16. Offsets past the end count as the end.
int Utf16Offset(const std::string& Utf8, size_t Bytes) {
  return static_cast<int>(QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(std::min(Bytes, Utf8.size()))).size());
}

size_t Utf8Offset(const QString& Text, int Utf16) { return static_cast<size_t>(Text.left(Utf16).toUtf8().size()); }

// Gives the 1-based position of the first differing byte: "abc" and "abd" give 3. It gives 0 also
// when one text is only the beginning of the other, so "ab" and "abc" give 0 and the caller has to
// compare the lengths itself.
int CompareStrP(std::string_view A, std::string_view B) {
  const size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i)
    if (A[i] != B[i]) return static_cast<int>(i + 1);
  return 0;
}

TCRRichEdit::TCRRichEdit(QWidget* Parent) : TRichEdit(Parent) {
  // Typing and colouring never change protected text unasked.
  KeepProtectionSnapshot = true;
  watch();
  // Typing never continues a field code: the code belongs to placeholders
  // the editor connected, not to text typed beside them.
  connect(this, &QTextEdit::cursorPositionChanged, this, [this] { clearTypingCode(); });
}

// Follows the document the edit currently shows. Rebuild replaces it, so the connection to the old
// one is dropped first; with an unchanged document the call does nothing, which lets Change call
// it each time.
void TCRRichEdit::watch() {
  if (watched_ == document()) return;
  if (watched_) disconnect(watched_, nullptr, this, nullptr);
  watched_ = document();
  connect(watched_, &QTextDocument::contentsChange, this, [this](int pos, int removed, int added) {
    // Format changes made by the colouring itself must not count as edits, or Change would colour
    // them again.
    if (colouring_) return;
    // Several changes may arrive before the next Change, so the range grows to cover them all.
    // Five characters typed at 10 give 10 to 15; -1 means that nothing is recorded.
    changedFrom_ = changedFrom_ < 0 ? pos : std::min(changedFrom_, pos);
    changedTo_ = std::max(changedTo_, pos + std::max(removed, added));
  });
}

void TCRRichEdit::clearTypingCode() {
  QTextCursor c = textCursor();
  // With a selection, setCharFormat would reformat the selected text instead of only the
  // attributes for typing.
  if (c.hasSelection()) return;
  QTextCharFormat f = c.charFormat();
  if (!HasCode(f)) return;
  f.clearProperty(FieldCodeProperty);
  f.clearForeground();
  c.setCharFormat(f);  // only the attributes for typing: nothing is selected
  // Setting the cursor can emit cursorPositionChanged, which is connected to this very method.
  QSignalBlocker block(this);
  setTextCursor(c);
}

int TCRRichEdit::GetCurrentLine() const { return LineFromChar(GetSelStart()); }

int TCRRichEdit::GetCurrentPosition() const { return GetSelStart() - LineIndex(GetCurrentLine()); }

void TCRRichEdit::SetCurrentLine(int Line) {
  Line = std::clamp(Line, 0, std::max(0, GetLineCount() - 1));
  SetSelStart(LineIndex(Line));
}

void TCRRichEdit::SetCurrentPosition(int Column) {
  const QTextBlock block = textCursor().block();
  // A block's length counts its paragraph separator, so length() - 1 is the column behind the last
  // character.
  Column = std::clamp(Column, 0, std::max(0, block.length() - 1));
  SetSelStart(block.position() + Column);
}

void TCRRichEdit::LoadColouredText(std::string_view Text) {
  const bool undo = document()->isUndoRedoEnabled();
  const bool was = ccActive_;
  // Colouring is held off while the text goes in, so that the lines are coloured in one pass
  // afterwards and not by Change during the load.
  ccActive_ = false;
  Lines().SetText(Text);
  ccActive_ = was;
  if (ccActive_) ColourLines();
  document()->setUndoRedoEnabled(false);
  document()->setUndoRedoEnabled(undo);  // a load is no step to undo
  document()->setModified(false);
  // The remembered line belongs to the text just replaced; Change must not compare new text with
  // it.
  lastLine_ = 0;
  lastText_.clear();
}

// Builds and colours the new content in a document that is not yet shown, then swaps it in whole.
// Colouring goes through colourRange because ColourLines works on the shown document, which is
// still the old one here.
void TCRRichEdit::Rebuild(const std::function<void(QTextDocument& Document)>& Build) {
  auto* fresh = new QTextDocument(this);
  fresh->setDefaultFont(font());
  fresh->setUndoRedoEnabled(false);
  {
    QTextCursor outer(fresh);
    outer.beginEditBlock();
    Build(*fresh);
    if (ccActive_) colourRange(*fresh, 0, fresh->blockCount() - 1);
    outer.endEditBlock();
  }
  AdoptDocument(fresh);
  watch();
  lastLine_ = 0;
  lastText_.clear();
  // Recorded positions refer to the old document and mean nothing in the new one.
  changedFrom_ = changedTo_ = -1;
}

// A header line needs both signs: a level character in first place and the protected property on
// it. A level character without protection does not make a header. A length of 1 is an empty line,
// which has only its separator.
bool TCRRichEdit::IsHeaderBlock(const QTextBlock& Block) {
  if (!Block.isValid() || Block.length() <= 1) return false;
  const auto first = Block.begin();
  if (first.atEnd()) return false;
  const QTextFragment f = first.fragment();
  return IsLevelChar(f.text().at(0)) && f.charFormat().boolProperty(RtfProtectedProperty);
}

// Tells whether a change from From to To would touch a header and is not permitted. ProtectChange
// is asked only when a header is concerned.
bool TCRRichEdit::headerRefuses(int From, int To) {
  const QTextDocument* doc = document();
  const QTextBlock at = doc->findBlock(From);
  bool splits = IsHeaderBlock(at);
  if (!splits && To > From) {
    const QTextBlock end = doc->findBlock(To);
    // A range that starts on an earlier line and ends at or in a header takes out the break before
    // it, which would move the level character away from its line start.
    splits = IsHeaderBlock(end) && end.position() > From;
  }
  return splits && !ProtectChange(From, std::max(From, To));
}

// A header that lost its place at the start of its line or took text in:
// a protected level character anywhere but first, or a line that starts
// with one and holds text that is not protected.
bool TCRRichEdit::headerSplitIn(int From, int To) const {
  const QTextDocument* doc = document();
  QTextBlock b = doc->findBlock(std::max(0, From));
  // The check starts one line before the change and, through the + 1 below, includes a line that
  // begins right behind it.
  if (b.isValid() && b.previous().isValid()) b = b.previous();
  for (; b.isValid() && b.position() <= To + 1; b = b.next()) {
    const bool header = IsHeaderBlock(b);
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      const bool guarded = f.charFormat().boolProperty(RtfProtectedProperty);
      if (header && !guarded) return true;
      if (!header && guarded && std::any_of(f.text().begin(), f.text().end(), IsLevelChar)) return true;
    }
  }
  return false;
}

void TCRRichEdit::keyPressEvent(QKeyEvent* Event) {
  if (isReadOnly()) {
    TRichEdit::keyPressEvent(Event);
    return;
  }
  if (Event->key() == Qt::Key_Y && (Event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
    // Ctrl+Y redoes as well as the platform's own redo key.
    QKeyEvent redo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    TRichEdit::keyPressEvent(&redo);
    Event->accept();
    return;
  }
  const bool paragraph = Event->matches(QKeySequence::InsertParagraphSeparator);
  const QString text = Event->text();
  // Only keys that put text in are checked here. Backspace and Delete carry no printable text and
  // go on to the base class; what they do to a header is seen later in Change.
  const bool typed = paragraph || Event->matches(QKeySequence::InsertLineSeparator) ||
                     (!text.isEmpty() && !(Event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) &&
                      (text.at(0).isPrint() || text.at(0) == QChar('\t')));
  if (typed) {
    QTextCursor c = textCursor();
    const QTextBlock block = c.block();
    // This case comes before headerRefuses, which would treat the caret in a header line as a
    // change to the header.
    if (paragraph && !c.hasSelection() && IsHeaderBlock(block) && c.atBlockEnd()) {
      // Return at the end of a header: the level's new first line.
      GuardedCall([&] {
        // The empty format keeps the header's protection from passing to the new line, so that it
        // can be typed in.
        QTextCharFormat plain;
        c.beginEditBlock();
        c.insertBlock(c.blockFormat(), plain);
        c.setCharFormat(plain);
        c.endEditBlock();
        setTextCursor(c);
        ensureCursorVisible();
      });
      Event->accept();
      return;
    }
    bool refused = false;
    GuardedCall([&] { refused = headerRefuses(c.selectionStart(), c.selectionEnd()); });
    if (refused) {
      Event->accept();
      return;
    }
  }
  TRichEdit::keyPressEvent(Event);
}

void TCRRichEdit::inputMethodEvent(QInputMethodEvent* Event) {
  // Only committed text changes the document. When it is refused, the composition text is still
  // passed on without the commit, so the input method's state stays in step.
  if (!Event->commitString().isEmpty()) {
    const QTextCursor c = textCursor();
    bool refused = false;
    GuardedCall([&] { refused = headerRefuses(c.selectionStart(), c.selectionEnd()); });
    if (refused) {
      QInputMethodEvent preeditOnly(Event->preeditString(), Event->attributes());
      TRichEdit::inputMethodEvent(&preeditOnly);
      return;
    }
  }
  TRichEdit::inputMethodEvent(Event);
}

// Pastes in up to three steps: a paste that would break a header is refused, text with level
// characters goes in as plain text without them, and otherwise the field codes of a copy from this
// same edit are put back on the pasted placeholders.
void TCRRichEdit::insertFromMimeData(const QMimeData* Source) {
  const QTextCursor c = textCursor();
  bool refused = false;
  GuardedCall([&] { refused = headerRefuses(c.selectionStart(), c.selectionEnd()); });
  if (refused) return;
  const QString text = Source->text();
  if (WithoutLevelChars(text) != text) {
    QMimeData plain;
    plain.setText(WithoutLevelChars(text));
    TRichEdit::insertFromMimeData(&plain);
    return;
  }
  const int start = c.selectionStart();
  // The selection is about to be replaced, so its length is taken off first. With 100 characters
  // and 10 to 14 selected this is 96; if the count is 102 after the paste, 6 characters came in.
  const int before = document()->characterCount() - (c.selectionEnd() - start);
  TRichEdit::insertFromMimeData(Source);
  const QString codes = QString::fromUtf8(Source->data(QLatin1String(kCodesMime)));
  const qsizetype bar = codes.indexOf(QChar('|'));
  // The part before the bar is the address of the edit that made the copy. A field code has a
  // meaning only in the edit whose grid it belongs to, so copies from elsewhere bring none.
  if (bar < 0 || codes.left(bar) != QString::number(reinterpret_cast<quintptr>(this))) return;
  // Only when the copy came in as it went out.
  const int inserted = document()->characterCount() - before;
  const QString copied = text;
  QTextCursor check(document());
  check.setPosition(start);
  check.setPosition(std::min(start + inserted, document()->characterCount() - 1), QTextCursor::KeepAnchor);
  // selectedText gives paragraph breaks as U+2029, the copied text as line feeds. If the two
  // differ after that, the recorded offsets no longer fit and no code is set.
  if (check.selectedText().replace(QChar(0x2029), QChar('\n')) != copied) return;
  for (const QString& run : codes.mid(bar + 1).split(QChar(','), Qt::SkipEmptyParts)) {
    const QStringList part = run.split(QChar(':'));
    if (part.size() != 3) continue;
    const int from = start + part[0].toInt(), length = part[1].toInt(), code = part[2].toInt();
    if (from + length > start + inserted) continue;
    SetFieldCode(from, from + length, code);
  }
}

QMimeData* TCRRichEdit::createMimeDataFromSelection() const {
  QMimeData* data = TRichEdit::createMimeDataFromSelection();
  const QTextCursor c = textCursor();
  if (!data || !c.hasSelection()) return data;
  QString codes = QString::number(reinterpret_cast<quintptr>(this)) + QChar('|');
  bool any = false;
  for (int pos = c.selectionStart(); pos < c.selectionEnd();) {
    const int code = FieldCodeAt(pos);
    if (code == 0) {
      ++pos;
      continue;
    }
    int end = pos + 1;
    while (end < c.selectionEnd() && FieldCodeAt(end) == code) ++end;
    codes += QStringLiteral("%1:%2:%3,").arg(pos - c.selectionStart()).arg(end - pos).arg(code);
    any = true;
    pos = end;
  }
  if (any) data->setData(QLatin1String(kCodesMime), codes.toUtf8());
  return data;
}

void TCRRichEdit::dropEvent(QDropEvent* Event) {
  const int at = cursorForPosition(Event->position().toPoint()).position();
  const QTextCursor c = textCursor();
  bool refused = false;
  GuardedCall([&] {
    refused = headerRefuses(at, at);
    // A move takes the dragged text out first: that may not glue a header.
    if (!refused && Event->source() == this && c.hasSelection() && Event->dropAction() == Qt::MoveAction) {
      // A header is glued only if the selection ends exactly at its start and begins in the middle
      // of a line: the rest of that line would then come before the level character. A selection
      // that begins at a line start leaves the header at one.
      const QTextBlock end = document()->findBlock(c.selectionEnd());
      refused = IsHeaderBlock(end) && end.position() == c.selectionEnd() &&
                document()->findBlock(c.selectionStart()).position() != c.selectionStart() &&
                !ProtectChange(c.selectionStart(), c.selectionEnd());
    }
  });
  if (refused) {
    Event->ignore();
    return;
  }
  TRichEdit::dropEvent(Event);
}

void TCRRichEdit::wheelEvent(QWheelEvent* Event) {
  if (Event->modifiers() & Qt::ControlModifier) {
    // One notch of a usual wheel is 120, so 240 zooms by two steps.
    const int steps = Event->angleDelta().y() / 120;
    if (steps > 0) zoomIn(steps);
    else if (steps < 0) zoomOut(-steps);
    Event->accept();
    return;
  }
  TRichEdit::wheelEvent(Event);
}

// Runs after each change of the text: it first looks for damaged headers, then colours as little
// as it can. A change over several lines colours them all, a change in one line colours that line,
// and a single plain character outside a tag colours nothing.
void TCRRichEdit::Change() {
  const int from = changedFrom_, to = changedTo_;
  if (from >= 0 && !colouring_ && headerSplitIn(from, to) && !ProtectChange(from, to) &&
      document()->isUndoAvailable()) {
    // Something got past the checks: the header comes back.
    QTimer::singleShot(0, this, [this] {
      // The undo waits until the current change is finished. By then the text may have changed
      // again, so the whole document is checked once more before anything is undone.
      if (document()->isUndoAvailable() && headerSplitIn(0, document()->characterCount())) document()->undo();
    });
  }
  TRichEdit::Change();
  watch();
  changedFrom_ = changedTo_ = -1;
  if (!ccActive_ || colouring_ || !isEnabled()) return;
  QTextDocument* doc = document();
  if (from >= 0) {
    const int first = doc->findBlock(from).blockNumber();
    // After a deletion the recorded end can lie behind the end of the text, so it is limited to
    // the last position.
    const QTextBlock lastBlock = doc->findBlock(std::min(to, doc->characterCount() - 1));
    const int last = lastBlock.isValid() ? lastBlock.blockNumber() : doc->blockCount() - 1;
    if (first >= 0 && last > first) {
      // A paste or another change of several lines: all of them anew.
      ColourLines(first, last);
      const int n = GetCurrentLine();
      lastLine_ = n;
      lastText_ = Lines().Get(n);
      return;
    }
  }
  const int n = GetCurrentLine();
  const std::string t = Lines().Get(n);
  // Empty lines and lines that begin with a control character, headers among them, are never
  // coloured.
  if (t.empty() || static_cast<unsigned char>(t[0]) < ' ') return;
  if (n == lastLine_) {
    if (t == lastText_) return;
    const size_t a = lastText_.size(), b = t.size();
    // Lengths are in UTF-8 bytes, so this shortcut serves single-byte characters; typing é adds
    // two bytes and colours the line anew.
    if (a + 1 == b || b + 1 == a) {
      int f = CompareStrP(lastText_, t);
      // No difference was found because the character was added or removed at the end: "ab" to
      // "abc" gives 2 + 1 = 3, thus index 2.
      if (f == 0) f = static_cast<int>(std::min(a, b)) + 1;
      const size_t i = static_cast<size_t>(f - 1);
      auto delimiter = [this](const std::string& s, size_t at) {
        return at < s.size() && (s[at] == ColorFromChar || s[at] == ColorToChar);
      };
      const std::string rest = i + 1 < t.size() ? t.substr(i + 1) : std::string();
      const size_t to1 = rest.find(ColorToChar);
      const size_t from1 = rest.find(ColorFromChar);
      // The change lies inside a tag when the next closing mark comes before any opening mark.
      // Then the line is coloured, since the tag's colour may have to reach the new character.
      const bool outsideTag = to1 == std::string::npos || (from1 != std::string::npos && from1 < to1);
      if (!delimiter(t, i) && !delimiter(lastText_, i) && outsideTag) {
        // The text is remembered even though nothing is coloured; otherwise the next character
        // would show as a difference of two bytes and miss the shortcut.
        lastText_ = t;
        return;
      }
    }
  }
  lastLine_ = n;
  lastText_ = t;
  ColourLines(n, n);
}

void TCRRichEdit::ColourLines(int From, int To) {
  QTextDocument* doc = document();
  // A negative or too large To means the last line.
  if (To < 0 || To >= doc->blockCount()) To = doc->blockCount() - 1;
  From = std::max(0, From);
  if (From > To) return;
  // Setting formats marks the document as modified. For a pass over the whole text the flag is put
  // back, as colouring alone is nothing to save.
  const bool modified = doc->isModified();
  colouring_ = true;
  FormatEdit([&] {
    // One edit for all lines: the layout takes the change once.
    QTextCursor outer(doc);
    if (To > From) outer.beginEditBlock();
    colourRange(*doc, From, To);
    if (To > From) outer.endEditBlock();
  });
  colouring_ = false;
  if (!modified && From == 0 && To == doc->blockCount() - 1) doc->setModified(false);
}

// Takes the document as a parameter so that Rebuild can colour one that is not shown yet.
void TCRRichEdit::colourRange(QTextDocument& Doc, int From, int To) {
  for (int b = From; b <= To; ++b) colourBlock(Doc, b);
}

// Sorts each character into a class: 0 is plain text, 1 lies within a tag, marks included, and 2
// belongs to a placeholder. Then it corrects only those runs whose format does not match their
// class.
void TCRRichEdit::colourBlock(QTextDocument& Doc, int Block) {
  ++ColouredLineCount;
  const QTextBlock block = Doc.findBlockByNumber(Block);
  if (!block.isValid()) return;
  const QString text = block.text();
  if (text.isEmpty() || text.at(0).unicode() < ' ') return;
  ++ClassifiedLineCount;
  const int n = static_cast<int>(text.size());
  classes_.assign(static_cast<size_t>(n), 0);
  const QChar from(ColorFromChar), to(ColorToChar);
  int p1 = text.indexOf(from), p2 = text.indexOf(to);
  // The first tag starts at the line's first opening mark, later ones at the last opening mark
  // before their closing mark. With F and T as the marks, "FaTbFcFdT" gives 0 to 2 and 6 to 8, and
  // the F at 4 stays plain. The walk ends at a closing mark with no opening mark before it.
  while (p1 >= 0 && p1 < p2) {
    std::fill(classes_.begin() + p1, classes_.begin() + p2 + 1, 1);
    const int m = text.indexOf(from, p2 + 1), u = text.indexOf(to, p2 + 1);
    if (m < 0 || u < 0 || m >= u) break;
    p1 = text.lastIndexOf(from, u);
    p2 = u;
  }
  for (int i = 0; i < n; ++i) {
    const QChar c = text.at(i);
    if (c == QChar('?') || (c == QChar('^') && i + 1 < n && text.at(i + 1) == QChar('?'))) classes_[i] = 2;
  }
  const QColor tagColour = ColourOf(ColorValue);
  // Formats change after the walk: setting one splits the fragments the
  // walk is on.
  struct Change {
    int From, To;
    QTextCharFormat Format;
  };
  std::vector<Change> changes;
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    const QTextCharFormat format = fragment.charFormat();
    const int start = fragment.position() - block.position();
    const int end = start + fragment.length();
    for (int i = start; i < end;) {
      const uint8_t cls = classes_[i];
      int j = i + 1;
      while (j < end && classes_[j] == cls) ++j;
      if (cls != 2) {
        const bool tag = cls == 1;
        const bool hasColour = format.hasProperty(QTextFormat::ForegroundBrush);
        // Runs that already look right are left out, so a line with nothing to correct makes no
        // edit at all.
        const bool right = !HasCode(format) && (tag ? hasColour && format.foreground().color() == tagColour : !hasColour);
        if (!right) {
          QTextCharFormat f = format;
          // Text that is not a placeholder loses any code it took over from one beside it.
          f.clearProperty(FieldCodeProperty);
          if (tag) f.setForeground(tagColour);
          else f.clearForeground();
          changes.push_back({block.position() + i, block.position() + j, f});
        }
      }
      i = j;
    }
  }
  if (changes.empty()) return;
  QTextCursor edit(&Doc);
  // The colouring belongs to the edit that caused it: one undo step.
  edit.joinPreviousEditBlock();
  // Only formats change here, never the length of the text, so the collected positions stay valid
  // throughout.
  for (const Change& c : changes) {
    edit.setPosition(c.From);
    edit.setPosition(c.To, QTextCursor::KeepAnchor);
    edit.setCharFormat(c.Format);
  }
  edit.endEditBlock();
}

// Gives the code of the character that begins at Pos, the one to the right of a caret there, or 0
// when it has none.
int TCRRichEdit::FieldCodeAt(int Pos) const {
  const QTextBlock block = document()->findBlock(Pos);
  if (!block.isValid()) return 0;
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment f = it.fragment();
    if (f.contains(Pos)) return HasCode(f.charFormat()) ? f.charFormat().intProperty(FieldCodeProperty) : 0;
  }
  return 0;
}

// Connects the characters from From up to but not including To with Code; a Code of 0 or less
// removes the connection and the colour. It goes fragment by fragment so that the other properties
// of each, such as font or protection, are kept.
void TCRRichEdit::SetFieldCode(int From, int To, int Code) {
  if (To <= From) return;
  colouring_ = true;
  FormatEdit([&] {
    QTextCursor edit(document());
    edit.beginEditBlock();
    for (int pos = From; pos < To;) {
      const QTextBlock block = document()->findBlock(pos);
      int end = std::min(To, block.position() + block.length() - 1);
      QTextCharFormat format;
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (f.contains(pos)) {
          end = std::min(end, f.position() + f.length());
          format = f.charFormat();
          break;
        }
      }
      // There is no character left in this line, either because it is empty or because pos is at
      // its separator, so the walk goes on at the next line.
      if (end <= pos) {
        pos = block.position() + block.length();
        continue;
      }
      if (Code > 0) {
        // The code also shows in the blue part of the colour: code 12 gives QColor(0, 0, 12).
        format.setForeground(QColor(0, 0, Code));
        format.setProperty(FieldCodeProperty, Code);
      } else {
        format.clearForeground();
        format.clearProperty(FieldCodeProperty);
      }
      edit.setPosition(pos);
      edit.setPosition(end, QTextCursor::KeepAnchor);
      edit.setCharFormat(format);
      pos = end;
    }
    edit.endEditBlock();
  });
  colouring_ = false;
}

void TCRRichEdit::PlaceholderAround(int Pos, int& Start, int& Length) const {
  Start = Pos;
  Length = 0;
  const QTextBlock block = document()->findBlock(Pos);
  if (!block.isValid()) return;
  const QString text = block.text();
  int i = Pos - block.position();
  if (i < 0 || i >= text.size() || !IsRunChar(text.at(i))) return;
  int s = i;
  while (s > 0 && IsRunChar(text.at(s - 1))) --s;
  int e = i;
  while (e < text.size() && IsRunChar(text.at(e))) ++e;
  Start = block.position() + s;
  Length = e - s;
}

// Attaches the splitter to the side on which Control is aligned; nullptr detaches it.
void TEditorSplitter::SetResizingControl(QWidget* Control) {
  if (!Control) {
    resizing_ = nullptr;
    SetAlign(alNone);
    return;
  }
  const TAlign a = GetWidgetAlign(Control);
  // Without a side there is no edge to drag. The splitter is detached before the exception, so no
  // earlier control stays attached.
  if (a == alNone || a == alClient) {
    resizing_ = nullptr;
    SetAlign(alNone);
    throw Exception("Control's align must be left, right, top or bottom");
  }
  // Alignment works among the children of one parent, so the splitter has to be a sibling of the
  // control.
  if (parentWidget() != Control->parentWidget()) setParent(Control->parentWidget());
  SetThickness(4);
  SetSplitterAlign(a);
  resizing_ = Control;
  show();
}

void TEditorSplitter::mouseMoveEvent(QMouseEvent* Event) {
  TSplitter::mouseMoveEvent(Event);
  // Reported after the base class has handled the move, and only during a drag with the left
  // button while a control is attached.
  if (OnMoving && (Event->buttons() & Qt::LeftButton) && resizing_)
    OnMoving(this, static_cast<int>(Event->position().x()), static_cast<int>(Event->position().y()));
}

}  // namespace varlen
