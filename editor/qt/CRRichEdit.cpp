// The marker-colouring rich edit and the glued splitter.
#include "varlen/editor/qt/CRRichEdit.h"

#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

#include "varlen/platform/Exception.h"

namespace varlen {
namespace {

bool IsRunChar(QChar c) { return c == QChar('?') || c == QChar('^'); }

// The lowest byte of a TColor is red and the third is blue, so 0xFF8040 becomes red 64, green 128,
// blue 255.
QColor ColourOf(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

bool HasCode(const QTextCharFormat& f) { return f.hasProperty(FieldCodeProperty); }

}  // namespace

// Decodes only the first Bytes bytes and counts the UTF-16 units: two bytes of "é?" give 1. Bytes
// past the end are clamped, and a count that splits a character does not give a usable offset.
int Utf16Offset(const std::string& Utf8, size_t Bytes) {
  return static_cast<int>(QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(std::min(Bytes, Utf8.size()))).size());
}

size_t Utf8Offset(const QString& Text, int Utf16) { return static_cast<size_t>(Text.left(Utf16).toUtf8().size()); }

// Returns the 1-based position of the first differing byte, or 0 when the common length matches.
// So 0 also covers one string being the start of the other: "ab" against "abc" gives 0, "abc"
// against "axc" gives 2.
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

// Follows the current document and gathers its changes into one range until Change() takes it.
// Must run again after each document swap, or the range would stay tied to the old document.
void TCRRichEdit::watch() {
  if (watched_ == document()) return;
  if (watched_) disconnect(watched_, nullptr, this, nullptr);
  watched_ = document();
  connect(watched_, &QTextDocument::contentsChange, this, [this](int pos, int removed, int added) {
    if (colouring_) return;
    changedFrom_ = changedFrom_ < 0 ? pos : std::min(changedFrom_, pos);
    // The larger of removed and added keeps the range wide enough for deletions too; Change() cuts
    // it back to the document's end.
    changedTo_ = std::max(changedTo_, pos + std::max(removed, added));
  });
}

void TCRRichEdit::clearTypingCode() {
  QTextCursor c = textCursor();
  if (c.hasSelection()) return;
  QTextCharFormat f = c.charFormat();
  if (!HasCode(f)) return;
  f.clearProperty(FieldCodeProperty);
  f.clearForeground();
  c.setCharFormat(f);  // only the attributes for typing: nothing is selected
  // Setting the cursor could emit cursorPositionChanged and enter this method again, so signals
  // are held back. The cursor has to be set at all because textCursor() returned a copy.
  QSignalBlocker block(this);
  setTextCursor(c);
}

int TCRRichEdit::GetCurrentLine() const { return LineFromChar(GetSelStart()); }

int TCRRichEdit::GetCurrentPosition() const { return GetSelStart() - LineIndex(GetCurrentLine()); }

void TCRRichEdit::SetCurrentLine(int Line) {
  // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
  Line = std::clamp(Line, 0, std::max(0, GetLineCount() - 1));
  SetSelStart(LineIndex(Line));
}

void TCRRichEdit::SetCurrentPosition(int Column) {
  const QTextBlock block = textCursor().block();
  // A block's length counts its paragraph separator, so length - 1 is the place after the last
  // character.
  Column = std::clamp(Column, 0, std::max(0, block.length() - 1));
  SetSelStart(block.position() + Column);
}

void TCRRichEdit::LoadColouredText(std::string_view Text) {
  const bool undo = document()->isUndoRedoEnabled();
  const bool was = ccActive_;
  // With colouring off, the changes SetText reports are not coloured one by one; the whole text is
  // coloured once afterwards.
  ccActive_ = false;
  Lines().SetText(Text);
  ccActive_ = was;
  if (ccActive_) ColourLines();
  // Turning undo off empties Qt's undo stack, and the second call restores the earlier setting.
  document()->setUndoRedoEnabled(false);
  document()->setUndoRedoEnabled(undo);  // a load is no step to undo
  document()->setModified(false);
  lastLine_ = 0;
  lastText_.clear();
}

// Fills and colours a separate document before the widget shows it, so the widget does not follow
// each step. The colouring goes through colourRange, because ColourLines works on the document
// still in the widget.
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
  // Positions gathered from the old document mean nothing in the new one.
  changedFrom_ = changedTo_ = -1;
}

// Decides how much to recolour after an edit: all touched lines for a change over several,
// otherwise the caret's line, and nothing when one ordinary byte came or went outside a tag.
void TCRRichEdit::Change() {
  TRichEdit::Change();
  watch();
  const int from = changedFrom_, to = changedTo_;
  // Cleared before the early return, so a range gathered while colouring is off does not leak into
  // a later change.
  changedFrom_ = changedTo_ = -1;
  if (!ccActive_ || colouring_ || !isEnabled()) return;
  QTextDocument* doc = document();
  if (from >= 0) {
    const int first = doc->findBlock(from).blockNumber();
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
  // colourBlock leaves such lines alone as well. The cast matters where char is signed: the lead
  // byte of a non-ASCII character would otherwise be negative and count as a control character.
  if (t.empty() || static_cast<unsigned char>(t[0]) < ' ') return;
  if (n == lastLine_) {
    if (t == lastText_) return;
    const size_t a = lastText_.size(), b = t.size();
    // A length difference of one byte is taken as one character typed or deleted. A typed "é" adds
    // two bytes and goes on to the full recolouring.
    if (a + 1 == b || b + 1 == a) {
      int f = CompareStrP(lastText_, t);
      // No difference within the common length puts the change at the end of the shorter text:
      // "ab" to "abc" gives f = 3 and i = 2, the new "c".
      if (f == 0) f = static_cast<int>(std::min(a, b)) + 1;
      const size_t i = static_cast<size_t>(f - 1);
      auto delimiter = [this](const std::string& s, size_t at) {
        return at < s.size() && (s[at] == ColorFromChar || s[at] == ColorToChar);
      };
      const std::string rest = i + 1 < t.size() ? t.substr(i + 1) : std::string();
      const size_t to1 = rest.find(ColorToChar);
      const size_t from1 = rest.find(ColorFromChar);
      // If a closing marker comes next with no opening marker before it, the edit is inside a tag
      // and the line needs new colours.
      const bool outsideTag = to1 == std::string::npos || (from1 != std::string::npos && from1 < to1);
      if (!delimiter(t, i) && !delimiter(lastText_, i) && outsideTag) {
        lastText_ = t;
        return;
      }
    }
  }
  lastLine_ = n;
  lastText_ = t;
  ColourLines(n, n);
}

// Recolours an inclusive range of lines; a To below 0 or past the end means the last line. While
// colouring_ is set, the watcher ignores the format changes and Change() does not start another
// colouring.
void TCRRichEdit::ColourLines(int From, int To) {
  QTextDocument* doc = document();
  if (To < 0 || To >= doc->blockCount()) To = doc->blockCount() - 1;
  From = std::max(0, From);
  if (From > To) return;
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
  // Colouring the whole text of an unmodified document must not make it count as edited. For a
  // partial range the flag is left as the edit set it.
  if (!modified && From == 0 && To == doc->blockCount() - 1) doc->setModified(false);
}

void TCRRichEdit::colourRange(QTextDocument& Doc, int From, int To) {
  for (int b = From; b <= To; ++b) colourBlock(Doc, b);
}

// Gives each character a class, 0 for plain text, 1 for a tag and 2 for a placeholder, then
// corrects the formats that disagree. Class 2 is left untouched, so field codes and their colours
// survive; elsewhere a code is removed.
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
  while (p1 >= 0 && p1 < p2) {
    std::fill(classes_.begin() + p1, classes_.begin() + p2 + 1, 1);
    const int m = text.indexOf(from, p2 + 1), u = text.indexOf(to, p2 + 1);
    if (m < 0 || u < 0 || m >= u) break;
    // Takes the opening marker nearest to the closing one. With [ and ] as markers, "[a] [b [c]"
    // marks 0 to 2 and then 7 to 9, leaving "[b " plain.
    p1 = text.lastIndexOf(from, u);
    p2 = u;
  }
  for (int i = 0; i < n; ++i) {
    const QChar c = text.at(i);
    // Overrides the tag class, so a placeholder inside a tag keeps its own format. A "^" counts
    // only directly before a "?".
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
        const bool right = !HasCode(format) && (tag ? hasColour && format.foreground().color() == tagColour : !hasColour);
        if (!right) {
          QTextCharFormat f = format;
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
  // Format changes do not move text, so the positions collected earlier stay valid throughout the
  // loop.
  for (const Change& c : changes) {
    edit.setPosition(c.From);
    edit.setPosition(c.To, QTextCursor::KeepAnchor);
    edit.setCharFormat(c.Format);
  }
  edit.endEditBlock();
}

int TCRRichEdit::FieldCodeAt(int Pos) const {
  const QTextBlock block = document()->findBlock(Pos);
  if (!block.isValid()) return 0;
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment f = it.fragment();
    if (f.contains(Pos)) return HasCode(f.charFormat()) ? f.charFormat().intProperty(FieldCodeProperty) : 0;
  }
  return 0;
}

// Works piece by piece, ending each at a fragment or block boundary, so every piece keeps its
// other attributes. A Code above 0 is stored as a property and as the blue part of the colour; 0
// or less removes both.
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
      // pos is on the paragraph separator, which carries no code. For "ab" at position 0, pos 2
      // gives end 2 and the walk goes on at 3.
      if (end <= pos) {
        pos = block.position() + block.length();
        continue;
      }
      if (Code > 0) {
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

// Glues the splitter to a control aligned to one side, taking over its parent and align. Null
// detaches it; an unsuitable align detaches it first and then throws, so no old control stays
// attached.
void TEditorSplitter::SetResizingControl(QWidget* Control) {
  if (!Control) {
    resizing_ = nullptr;
    SetAlign(alNone);
    return;
  }
  const TAlign a = GetWidgetAlign(Control);
  if (a == alNone || a == alClient) {
    resizing_ = nullptr;
    SetAlign(alNone);
    throw Exception("Control's align must be left, right, top or bottom");
  }
  if (parentWidget() != Control->parentWidget()) setParent(Control->parentWidget());
  SetThickness(4);
  SetSplitterAlign(a);
  resizing_ = Control;
  // Qt hides a widget when its parent changes, so it has to be shown again.
  show();
}

// The base class handles the move before OnMoving is told, and the coordinates passed are relative
// to the splitter itself.
void TEditorSplitter::mouseMoveEvent(QMouseEvent* Event) {
  TSplitter::mouseMoveEvent(Event);
  if (OnMoving && (Event->buttons() & Qt::LeftButton) && resizing_)
    OnMoving(this, static_cast<int>(Event->position().x()), static_cast<int>(Event->position().y()));
}

}  // namespace varlen
