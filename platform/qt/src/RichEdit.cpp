// The rich edit on QTextEdit. Qt has neither protected text nor RTF: the
// RTF comes from our own reader and writer, and protection is enforced at
// the input points (keys, input methods, pastes and drops, this class's
// own operations) before a change, with a check afterwards of every change
// that came another way: a snapshot of the protected text per line is
// compared, and a refused change is undone.
#include "varlen/platform/qt/RichEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <deque>
#include <future>
#include <memory>
#include <thread>

#include "varlen/platform/Exception.h"
#include "varlen/platform/qt/Menus.h"
#include "varlen/platform/qt/QtPrinter.h"
#include "varlen/platform/qt/RtfTextDocument.h"
#include "varlen/platform/rtf/RtfReader.h"
#include "varlen/viewerpar/CodePage.h"
#include "PrintThreads.h"

// The resolution documents without a paint device are laid out at (Qt's own
// print scales from it).
Q_GUI_EXPORT int qt_defaultDpiX();
Q_GUI_EXPORT int qt_defaultDpiY();

namespace varlen {

namespace {

constexpr const char* rtfMimeTypes[] = {"text/rtf", "application/rtf", "text/richtext"};
constexpr char16_t lineSeparator = 0x2028;

QString fromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Characters that mean structure in a QTextDocument never come in as text.
QString cleanText(QString text) {
  for (QChar& c : text) {
    const char16_t u = c.unicode();
    if (u == 0xFDD0 || u == 0xFDD1 || u == 0xFFFC) c = QChar(0xFFFD);
    else if (u == 0x2029) c = QChar(lineSeparator);
  }
  return text;
}

// Line text as the interface gives it: "\v" for a line break in a line.
std::string toInterface(QString text) {
  text.replace(QChar(lineSeparator), QChar('\v'));
  return text.toStdString();
}

// Interface text into lines: CR LF, LF and CR end a line, "\v" is a line
// break inside one.
QStringList toLines(std::string_view text) {
  QString t = cleanText(fromUtf8(text));
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(QChar('\r'), QChar('\n'));
  t.replace(QChar('\v'), QChar(lineSeparator));
  return t.split(QChar('\n'));
}

QColor toQColor(TColor c) {
  const TColor rgb = ColorToRGB(c);
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

TColor fromQColor(const QColor& c) {
  return MakeColor(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()));
}

std::string familyOf(const QTextCharFormat& f) {
  const QStringList families = f.fontFamilies().toStringList();
  if (!families.isEmpty()) return families.front().toStdString();
  if (f.hasProperty(QTextFormat::FontFamily)) return f.stringProperty(QTextFormat::FontFamily).toStdString();
  return {};
}

bool isProtected(const QTextCharFormat& f) { return f.boolProperty(RtfProtectedProperty); }

// Typed text of a key: printable characters (and tab), no shortcut.
bool isTypedText(const QKeyEvent* e) {
  const QString text = e->text();
  if (text.isEmpty()) return false;
  if (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
  return text.at(0).isPrint() || text.at(0) == QChar('\t');
}

}  // namespace

// --- TTextAttributes --------------------------------------------------------

QTextCharFormat TTextAttributes::Current() const {
  TRichEdit& e = owner_;
  QTextCharFormat f;
  if (type_ == atSelected) {
    const QTextCursor c = e.textCursor();
    f = c.hasSelection() ? e.formatAt(c.selectionStart()) : c.charFormat();
  }
  return f;
}

std::string TTextAttributes::GetName() const {
  std::string name = familyOf(Current());
  return name.empty() ? owner_.font().family().toStdString() : name;
}

int TTextAttributes::GetSize() const {
  const QTextCharFormat f = Current();
  const double points = f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : owner_.font().pointSizeF();
  return static_cast<int>(std::lround(points));
}

TFontStyles TTextAttributes::GetStyle() const {
  const QTextCharFormat f = Current();
  const QFont font = owner_.font();
  TFontStyles s;
  if (f.hasProperty(QTextFormat::FontWeight) ? f.fontWeight() >= QFont::DemiBold : font.bold()) s.Include(fsBold);
  if (f.hasProperty(QTextFormat::FontItalic) ? f.fontItalic() : font.italic()) s.Include(fsItalic);
  const bool underline = f.hasProperty(QTextFormat::TextUnderlineStyle) || f.hasProperty(QTextFormat::FontUnderline)
                             ? f.fontUnderline()
                             : font.underline();
  if (underline) s.Include(fsUnderline);
  if (f.hasProperty(QTextFormat::FontStrikeOut) ? f.fontStrikeOut() : font.strikeOut()) s.Include(fsStrikeOut);
  return s;
}

TFontPitch TTextAttributes::GetPitch() const {
  const QTextCharFormat f = Current();
  if (f.hasProperty(RtfFontPitchProperty)) {
    const int p = f.intProperty(RtfFontPitchProperty);
    return p == 1 ? fpFixed : p == 2 ? fpVariable : fpDefault;
  }
  if (f.hasProperty(QTextFormat::FontFixedPitch)) return f.fontFixedPitch() ? fpFixed : fpDefault;
  return owner_.pitch_;
}

TFontCharset TTextAttributes::GetCharset() const {
  const QTextCharFormat f = Current();
  if (f.hasProperty(RtfCharsetProperty)) return static_cast<TFontCharset>(f.intProperty(RtfCharsetProperty));
  return owner_.charset_;
}

TColor TTextAttributes::GetColor() const {
  const QTextCharFormat f = Current();
  if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
    return fromQColor(f.foreground().color());
  return owner_.fontColor_;
}

bool TTextAttributes::GetProtected() const { return type_ == atSelected && isProtected(Current()); }

void TTextAttributes::Change(const std::function<void(QTextCharFormat&)>& Modify) {
  TRichEdit& e = owner_;
  QTextCursor c = e.textCursor();
  if (!c.hasSelection()) {
    QTextCharFormat f = c.charFormat();
    Modify(f);
    c.setCharFormat(f);  // only the attributes for typing: nothing is selected
    e.setTextCursor(c);
    return;
  }
  const int from = c.selectionStart();
  const int to = c.selectionEnd();
  if (!e.mayChange(from, to, false)) return;
  e.ownEdit(
      [&] {
        QTextDocument* doc = e.document();
        QTextCursor edit(doc);
        edit.beginEditBlock();
        // Piece by piece, each keeping what it has and changing only what
        // Modify changes; line ends are pieces of their own.
        for (int pos = from; pos < to;) {
          const QTextBlock block = doc->findBlock(pos);
          const int separator = block.position() + block.length() - 1;
          int end = pos + 1;
          if (pos < separator) {
            end = separator;
            for (auto it = block.begin(); !it.atEnd(); ++it) {
              const QTextFragment fragment = it.fragment();
              if (fragment.contains(pos)) {
                end = fragment.position() + fragment.length();
                break;
              }
            }
          }
          end = std::min(end, to);
          QTextCharFormat f = e.formatAt(pos);
          Modify(f);
          edit.setPosition(pos);
          edit.setPosition(end, QTextCursor::KeepAnchor);
          edit.setCharFormat(f);
          pos = end;
        }
        edit.endEditBlock();
      },
      true);
}

void TTextAttributes::SetName(std::string_view Name) {
  if (type_ == atDefaultText) {
    QFont f = owner_.font();
    f.setFamily(fromUtf8(Name));
    owner_.setFont(f);
    return;
  }
  const QString name = fromUtf8(Name);
  Change([&](QTextCharFormat& f) {
    f.clearProperty(QTextFormat::FontFamily);
    f.setFontFamilies(QStringList{name});
  });
}

void TTextAttributes::SetSize(int Points) {
  if (Points <= 0) return;
  if (type_ == atDefaultText) {
    QFont f = owner_.font();
    f.setPointSize(Points);
    owner_.setFont(f);
    return;
  }
  Change([&](QTextCharFormat& f) { f.setFontPointSize(Points); });
}

void TTextAttributes::SetStyle(TFontStyles Style) {
  if (type_ == atDefaultText) {
    QFont f = owner_.font();
    f.setBold(Style.Contains(fsBold));
    f.setItalic(Style.Contains(fsItalic));
    f.setUnderline(Style.Contains(fsUnderline));
    f.setStrikeOut(Style.Contains(fsStrikeOut));
    owner_.setFont(f);
    return;
  }
  Change([&](QTextCharFormat& f) {
    f.setFontWeight(Style.Contains(fsBold) ? QFont::Bold : QFont::Normal);
    f.setFontItalic(Style.Contains(fsItalic));
    f.setFontUnderline(Style.Contains(fsUnderline));
    f.setFontStrikeOut(Style.Contains(fsStrikeOut));
  });
}

void TTextAttributes::SetPitch(TFontPitch Pitch) {
  if (type_ == atDefaultText) {
    owner_.pitch_ = Pitch;
    QFont f = owner_.font();
    f.setFixedPitch(Pitch == fpFixed);
    owner_.setFont(f);
    return;
  }
  Change([&](QTextCharFormat& f) {
    f.setFontFixedPitch(Pitch == fpFixed);
    if (Pitch == fpDefault) f.clearProperty(RtfFontPitchProperty);
    else f.setProperty(RtfFontPitchProperty, Pitch == fpFixed ? 1 : 2);
  });
}

void TTextAttributes::SetCharset(TFontCharset Charset) {
  if (type_ == atDefaultText) {
    owner_.charset_ = Charset;
    return;
  }
  Change([&](QTextCharFormat& f) { f.setProperty(RtfCharsetProperty, static_cast<int>(Charset)); });
}

void TTextAttributes::SetColor(TColor Color) {
  if (type_ == atDefaultText) {
    owner_.fontColor_ = Color;
    owner_.applyPalette();
    return;
  }
  Change([&](QTextCharFormat& f) {
    if (Color == clWindowText || Color == clDefault || Color == clNone) f.clearForeground();
    else f.setForeground(toQColor(Color));
  });
}

void TTextAttributes::SetProtected(bool Value) {
  if (type_ == atDefaultText) return;  // the defaults of typing are never protected
  TRichEdit& e = owner_;
  if (!e.textCursor().hasSelection()) return;
  e.protectionTouched_ = true;
  Change([&](QTextCharFormat& f) {
    if (Value) f.setProperty(RtfProtectedProperty, true);
    else f.clearProperty(RtfProtectedProperty);
  });
  e.refreshProtection();
  e.protectionTouched_ = false;
}

void TTextAttributes::Assign(const TTextAttributes& Source) {
  const std::string name = Source.GetName();
  const int size = Source.GetSize();
  const TFontStyles style = Source.GetStyle();
  const TFontPitch pitch = Source.GetPitch();
  const TFontCharset charset = Source.GetCharset();
  const TColor color = Source.GetColor();
  const bool protect = Source.GetProtected();
  if (type_ == atDefaultText) {
    SetName(name);
    SetSize(size);
    SetStyle(style);
    SetPitch(pitch);
    SetCharset(charset);
    SetColor(color);
    return;
  }
  const bool hadSelection = owner_.textCursor().hasSelection();
  if (hadSelection) owner_.protectionTouched_ = true;
  Change([&](QTextCharFormat& f) {
    f.clearProperty(QTextFormat::FontFamily);
    f.setFontFamilies(QStringList{fromUtf8(name)});
    f.setFontPointSize(size);
    f.setFontWeight(style.Contains(fsBold) ? QFont::Bold : QFont::Normal);
    f.setFontItalic(style.Contains(fsItalic));
    f.setFontUnderline(style.Contains(fsUnderline));
    f.setFontStrikeOut(style.Contains(fsStrikeOut));
    f.setFontFixedPitch(pitch == fpFixed);
    if (pitch == fpDefault) f.clearProperty(RtfFontPitchProperty);
    else f.setProperty(RtfFontPitchProperty, pitch == fpFixed ? 1 : 2);
    f.setProperty(RtfCharsetProperty, static_cast<int>(charset));
    if (color == clWindowText) f.clearForeground();
    else f.setForeground(toQColor(color));
    if (protect && hadSelection) f.setProperty(RtfProtectedProperty, true);
    else f.clearProperty(RtfProtectedProperty);
  });
  if (hadSelection) {
    owner_.refreshProtection();
    owner_.protectionTouched_ = false;
  }
}

// --- TRichEditStrings -------------------------------------------------------

int TRichEditStrings::Count() const {
  const QTextDocument* doc = owner_.document();
  const int blocks = doc->blockCount();
  return doc->lastBlock().length() <= 1 ? blocks - 1 : blocks;
}

std::string TRichEditStrings::Get(int Index) const {
  const QTextBlock block = owner_.document()->findBlockByNumber(Index);
  return block.isValid() ? toInterface(block.text()) : std::string();
}

void TRichEditStrings::Set(int Index, std::string_view S) {
  TRichEdit& e = owner_;
  const QTextBlock block = e.document()->findBlockByNumber(Index);
  if (!block.isValid()) return;
  const int from = block.position();
  const int to = from + block.length() - 1;
  if (!e.mayChange(from, to, false)) return;
  const QTextCharFormat format = block.length() > 1 ? e.formatAt(from) : block.charFormat();
  e.ownEdit([&] {
    QTextCursor c(e.document());
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    c.beginEditBlock();
    c.removeSelectedText();
    e.insertPlain(c, toLines(S).join(QChar('\n')), format);
    c.endEditBlock();
  });
}

int TRichEditStrings::Insert(int Index, std::string_view S) {
  TRichEdit& e = owner_;
  QTextDocument* doc = e.document();
  if (Index < 0 || Index > Count()) return -1;
  const QString text = toLines(S).join(QChar('\n'));
  if (Index < doc->blockCount()) {
    const int pos = doc->findBlockByNumber(Index).position();
    if (!e.mayChange(pos, pos, true)) return -1;
    e.ownEdit([&] {
      QTextCursor c(doc);
      c.setPosition(pos);
      c.beginEditBlock();
      e.insertPlain(c, text + QChar('\n'), e.typingFormat(c));
      c.endEditBlock();
    });
    return Index;
  }
  // After a last line that has text: a new line at the end.
  QTextCursor c(doc);
  c.movePosition(QTextCursor::End);
  const int pos = c.position();
  if (!e.mayChange(pos, pos, true)) return -1;
  e.ownEdit([&] {
    c.beginEditBlock();
    e.insertPlain(c, QChar('\n') + text, e.typingFormat(c));
    c.endEditBlock();
  });
  return Index;
}

void TRichEditStrings::Delete(int Index) {
  TRichEdit& e = owner_;
  QTextDocument* doc = e.document();
  const QTextBlock block = doc->findBlockByNumber(Index);
  if (!block.isValid()) return;
  const int from = block.position();
  const int to = block.next().isValid() ? block.next().position() : from + block.length() - 1;
  if (from == to || !e.mayChange(from, to, false)) return;
  e.ownEdit([&] {
    QTextCursor c(doc);
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    c.removeSelectedText();
  });
}

void TRichEditStrings::Clear() {
  TRichEdit& e = owner_;
  const int end = e.document()->characterCount() - 1;
  if (end <= 0 || !e.mayChange(0, end, false)) return;
  e.ownEdit([&] {
    QTextCursor c(e.document());
    c.select(QTextCursor::Document);
    c.removeSelectedText();
    // An empty document starts again from the defaults.
    c.setBlockFormat(QTextBlockFormat());
    c.setBlockCharFormat(QTextCharFormat());
    c.setCharFormat(QTextCharFormat());
    e.setTextCursor(c);
  });
}

std::string TRichEditStrings::GetText() const {
  std::string text;
  const int count = Count();
  QTextBlock block = owner_.document()->begin();
  for (int i = 0; i < count && block.isValid(); ++i, block = block.next()) {
    text += toInterface(block.text());
    text += "\r\n";
  }
  return text;
}

void TRichEditStrings::SetText(std::string_view Text) {
  TRichEdit& e = owner_;
  const int end = e.document()->characterCount() - 1;
  if (end > 0 && !e.mayChange(0, end, false)) return;
  e.ownEdit([&] {
    QTextCursor c(e.document());
    c.select(QTextCursor::Document);
    c.beginEditBlock();
    c.removeSelectedText();
    e.insertPlain(c, toLines(Text).join(QChar('\n')), e.typingFormat(c));
    c.endEditBlock();
  });
}

void TRichEditStrings::LoadFromStream(TStream& Stream) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const int64_t n = Stream.Read(buffer, sizeof buffer);
    if (n < 0) throw EStreamError("Stream read error");
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  owner_.loadBytes(bytes);
}

void TRichEditStrings::LoadFromFile(const std::string& FileName) {
  TMemoryStream stream;
  stream.LoadFromFile(FileName);
  owner_.loadBytes(stream.Data());
}

void TRichEditStrings::SaveToStream(TStream& Stream) const { Stream.WriteString(owner_.saveBytes()); }

void TRichEditStrings::SaveToFile(const std::string& FileName) const {
  const std::string bytes = owner_.saveBytes();
  TFileStream file(FileName, fmCreate);
  file.WriteString(bytes);
  file.Close();
}

void TRichEditStrings::BeginUpdate() {
  if (owner_.updateCount_++ == 0) owner_.viewport()->setUpdatesEnabled(false);
}

void TRichEditStrings::EndUpdate() {
  if (owner_.updateCount_ == 0) return;
  if (--owner_.updateCount_ == 0) {
    owner_.viewport()->setUpdatesEnabled(true);
    owner_.viewport()->update();
  }
}

// --- TRichEdit --------------------------------------------------------------

TRichEdit::TRichEdit(QWidget* Parent) : QTextEdit(Parent) {
  setAcceptRichText(true);
  setTabChangesFocus(true);
  setLineWrapMode(QTextEdit::WidgetWidth);
  setFrameShape(QFrame::StyledPanel);
  document()->setUndoRedoEnabled(true);
  watchDocument();
  connect(this, &QTextEdit::cursorPositionChanged, this, [this] { selectionMoved(); });
  connect(this, &QTextEdit::selectionChanged, this, [this] { selectionMoved(); });
  applyPalette();
}

TRichEdit::~TRichEdit() = default;

void TRichEdit::watchDocument() {
  QTextDocument* doc = document();
  connect(doc, &QTextDocument::contentsChange, this, [this](int pos, int removed, int added) {
    changeFrom_ = changeFrom_ < 0 ? pos : std::min(changeFrom_, pos);
    changeTo_ = std::max(changeTo_, pos + std::max(removed, added));
  });
  connect(doc, &QTextDocument::contentsChanged, this, [this] { contentsChangedSlot(); });
}

// Shows Fresh (a child of this control) in place of the document, which
// goes.
void TRichEdit::useDocument(QTextDocument* Fresh) {
  QPointer<QTextDocument> old = document();
  disconnect(old, nullptr, this, nullptr);
  Fresh->setUndoRedoEnabled(true);
  setDocument(Fresh);
  if (old && old != Fresh) old->deleteLater();  // Qt deletes only documents that are the control's children
  watchDocument();
}

void TRichEdit::AdoptDocument(QTextDocument* Fresh) {
  ownEdit(
      [&] {
        useDocument(Fresh);
        Fresh->setModified(false);
        setTextCursor(QTextCursor(Fresh));
        protectionTouched_ = true;
      },
      true);
}

void TRichEdit::Notification(TComponent* AComponent, TOperation Operation) {
  TQtControl::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == popupMenu_) popupMenu_ = nullptr;
}

void TRichEdit::SetPlainText(bool Value) {
  plainText_ = Value;
  setAcceptRichText(!Value);
}

bool TRichEdit::GetWordWrap() const { return lineWrapMode() != QTextEdit::NoWrap; }

void TRichEdit::SetWordWrap(bool Value) { setLineWrapMode(Value ? QTextEdit::WidgetWidth : QTextEdit::NoWrap); }

TFormBorderStyle TRichEdit::GetBorderStyle() const { return frameShape() == QFrame::NoFrame ? bsNone : bsSingle; }

void TRichEdit::SetBorderStyle(TFormBorderStyle Value) {
  setFrameShape(Value == bsNone ? QFrame::NoFrame : QFrame::StyledPanel);
}

void TRichEdit::SetHideSelection(bool Value) {
  hideSelection_ = Value;
  applyPalette();
}

void TRichEdit::SetColor(TColor Value) {
  color_ = Value;
  applyPalette();
}

void TRichEdit::applyPalette() {
  QPalette p = palette();
  const QColor base = toQColor(color_);
  const QColor text = toQColor(fontColor_);
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(g, QPalette::Base, base);
    p.setColor(g, QPalette::Text, text);
  }
  const QColor highlight = p.color(QPalette::Active, QPalette::Highlight);
  const QColor highlighted = p.color(QPalette::Active, QPalette::HighlightedText);
  p.setColor(QPalette::Inactive, QPalette::Highlight, hideSelection_ ? base : highlight);
  p.setColor(QPalette::Inactive, QPalette::HighlightedText, hideSelection_ ? text : highlighted);
  setPalette(p);
}

void TRichEdit::SetPopupMenu(TPopupMenu* Value) {
  if (popupMenu_ == Value) return;
  if (popupMenu_) RemoveFreeNotification(popupMenu_);
  popupMenu_ = Value;
  if (popupMenu_) FreeNotification(popupMenu_);
}

int TRichEdit::GetSelStart() const { return textCursor().selectionStart(); }

void TRichEdit::SetSelStart(int Value) {
  QTextCursor c = textCursor();
  c.setPosition(std::clamp(Value, 0, GetTextLen()));
  setTextCursor(c);
}

int TRichEdit::GetSelLength() const {
  const QTextCursor c = textCursor();
  return c.selectionEnd() - c.selectionStart();
}

void TRichEdit::SetSelLength(int Value) {
  QTextCursor c = textCursor();
  const int start = c.selectionStart();
  c.setPosition(start);
  c.setPosition(std::clamp(start + Value, 0, GetTextLen()), QTextCursor::KeepAnchor);
  setTextCursor(c);
}

std::string TRichEdit::GetSelText() const {
  QString text = textCursor().selectedText();
  text.replace(QChar(0x2029), QStringLiteral("\r\n"));
  return toInterface(text);
}

void TRichEdit::SetSelText(std::string_view Text) {
  QTextCursor c = textCursor();
  if (!mayChange(c.selectionStart(), c.selectionEnd(), true)) return;
  ownEdit([&] {
    c.beginEditBlock();
    c.removeSelectedText();
    insertPlain(c, toLines(Text).join(QChar('\n')), typingFormat(c));
    c.endEditBlock();
    setTextCursor(c);
  });
}

int TRichEdit::GetTextLen() const { return document()->characterCount() - 1; }

bool TRichEdit::GetModified() const { return document()->isModified(); }

void TRichEdit::SetModified(bool Value) { document()->setModified(Value); }

int TRichEdit::FindText(std::string_view SearchStr, int StartPos, int Length, TSearchTypes Options) const {
  if (SearchStr.empty()) return -1;
  const int textLen = GetTextLen();
  const int from = std::clamp(StartPos, 0, textLen);
  const int to = Length < 0 ? textLen : std::clamp(from + Length, from, textLen);
  QTextDocument::FindFlags flags;
  if (Options.Contains(stMatchCase)) flags |= QTextDocument::FindCaseSensitively;
  if (Options.Contains(stWholeWord)) flags |= QTextDocument::FindWholeWords;
  const QString needle = cleanText(fromUtf8(SearchStr)).replace(QChar('\v'), QChar(lineSeparator));
  const QTextCursor found = document()->find(needle, from, flags);
  if (found.isNull() || found.selectionEnd() > to) return -1;
  return found.selectionStart();
}

void TRichEdit::CutToClipboard() {
  const QTextCursor c = textCursor();
  if (!c.hasSelection()) return;
  copy();
  ClearSelection();
}

void TRichEdit::ClearSelection() {
  QTextCursor c = textCursor();
  if (!c.hasSelection() || !mayChange(c.selectionStart(), c.selectionEnd(), false)) return;
  ownEdit([&] {
    c.removeSelectedText();
    setTextCursor(c);
  });
}

void TRichEdit::Undo() { undoRedo(false); }

bool TRichEdit::CanUndo() const { return document()->isUndoAvailable(); }

int TRichEdit::GetLineCount() const { return document()->blockCount(); }

int TRichEdit::LineFromChar(int CharIndex) const {
  if (CharIndex < 0) CharIndex = GetSelStart();
  const QTextBlock block = document()->findBlock(std::min(CharIndex, GetTextLen()));
  return block.isValid() ? block.blockNumber() : document()->blockCount() - 1;
}

int TRichEdit::LineIndex(int Line) const {
  if (Line < 0) Line = LineFromChar(-1);
  const QTextBlock block = document()->findBlockByNumber(Line);
  return block.isValid() ? block.position() : -1;
}

int TRichEdit::GetFirstVisibleLine() const {
  const int top = verticalScrollBar()->value();
  const QAbstractTextDocumentLayout* layout = document()->documentLayout();
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
    if (layout->blockBoundingRect(block).bottom() > top) return block.blockNumber();
  return std::max(0, document()->blockCount() - 1);
}

void TRichEdit::Print(const std::string& Caption) {
  std::unique_ptr<QPrinter> printer = CreatePrinter();
  Print(Caption, *printer);
}

namespace {

// Form feeds of the text become page breaks: what follows one starts a
// new page. A line that holds only a form feed (as the engine writes a
// text report's page breaks) goes; a form feed at the very end starts no
// empty page.
void FormFeedsToPageBreaks(QTextDocument& Doc) {
  const QChar formFeed(u'\f');
  for (QTextBlock block = Doc.begin(); block.isValid();) {
    const int at = block.text().indexOf(formFeed);
    if (at < 0) {
      block = block.next();
      continue;
    }
    QTextCursor c(block);
    c.setPosition(block.position() + at);
    c.deleteChar();
    if (at > 0) {
      c.insertBlock();  // the text before the form feed stays on its page
      block = c.block();
    } else if (block.length() == 1) {
      if (!block.next().isValid()) break;
      c.deleteChar();  // the empty line joins the next one, which keeps its text
      block = c.block();
    }
    QTextBlockFormat f = block.blockFormat();
    f.setPageBreakPolicy(f.pageBreakPolicy() | QTextFormat::PageBreak_AlwaysBefore);
    c.setBlockFormat(f);
  }
}

// The pages of a plain text as FormFeedsToPageBreaks makes them: each the
// text of its lines. False when the text starts with a break (whose page
// only Qt's own layout tells).
bool PlainPages(const QTextDocument& Doc, std::vector<QString>& Pages) {
  const QChar formFeed(u'\f');
  Pages.assign(1, QString());
  bool lines = false;  // the last page has a line
  auto line = [&](const QString& t, bool breaks) {
    if (breaks && !lines) return false;  // a break before anything
    if (breaks) Pages.emplace_back();
    else if (lines) Pages.back() += QLatin1Char('\n');
    Pages.back() += t;
    lines = true;
    return true;
  };
  QTextBlock block = Doc.begin();
  while (block.isValid()) {
    QString t = block.text();
    bool breaks = false;
    block = block.next();
    for (int at; (at = t.indexOf(formFeed)) >= 0;) {
      t.remove(at, 1);
      if (at > 0) {  // the text before it stays on its page
        if (!line(t.left(at), breaks)) return false;
        t.remove(0, at);
      } else if (t.isEmpty()) {
        if (!block.isValid()) break;  // at the very end: no empty page
        t = block.text();  // the empty line joins the next one
        block = block.next();
      }
      breaks = true;
    }
    if (!line(t, breaks)) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<QTextDocument> TRichEdit::printCopy(QPrinter& Printer) const {
  // A copy laid out on pages of the printer's shape, in screen units as
  // the document's own layout; printing scales it to the printer.
  std::unique_ptr<QTextDocument> copy(document()->clone());
  copy->setUndoRedoEnabled(false);
  if (copy->toPlainText().contains(QChar(u'\f'))) FormFeedsToPageBreaks(*copy);
  const QRectF page = Printer.pageRect(QPrinter::Point);
  constexpr double pixelsPerPoint = 96.0 / 72.0;
  copy->setPageSize(QSizeF(page.width() * pixelsPerPoint, page.height() * pixelsPerPoint));
  QTextFrameFormat frame = copy->rootFrame()->frameFormat();
  frame.setMargin(2.0 / 2.54 * 96.0);  // 2 cm
  copy->rootFrame()->setFrameFormat(frame);
  return copy;
}

int TRichEdit::PrintedPageCount(QPrinter& Printer) const { return printCopy(Printer)->pageCount(); }

// A plain text printed as the copy's own print would print it, its pages
// laid out ahead on other threads, each in a document of its own starting
// at the top of its sheet. -1 when the text or the printer asks for the
// copy's print (a page range, copies, the last page first, a leading break).
int TRichEdit::printPlainAhead(QPrinter& Printer) const {
  if (!plainText_ || Printer.fromPage() != 0 || Printer.toPage() != 0 || Printer.copyCount() != 1 ||
      Printer.pageOrder() != QPrinter::FirstPageFirst)
    return -1;
  std::vector<QString> texts;
  if (!PlainPages(*document(), texts) || texts.size() < 2) return -1;
  // What the copy would hold besides the text.
  const QTextDocument& source = *document();
  const QRectF paper = Printer.pageRect(QPrinter::Point);
  constexpr double pixelsPerPoint = 96.0 / 72.0;
  const QSizeF pageSize(paper.width() * pixelsPerPoint, paper.height() * pixelsPerPoint);
  QTextFrameFormat frame = source.rootFrame()->frameFormat();
  frame.setMargin(2.0 / 2.54 * 96.0);  // 2 cm
  const QString font = source.defaultFont().toString();
  const QTextOption option = source.defaultTextOption();
  const qreal indent = source.indentWidth();

  const int threads = static_cast<int>(std::min<size_t>({8, std::max(1u, std::thread::hardware_concurrency()),
                                                         texts.size()}));
  auto pool = std::make_unique<LayoutThreads>(threads);  // until the painter has ended: the fonts are its
  using Page = std::unique_ptr<QTextDocument, PrintDocumentDelete>;
  std::deque<std::future<Page>> ahead;
  size_t next = 0;
  auto submit = [&] {
    const int thread = static_cast<int>(next % static_cast<size_t>(threads));
    QTextFrameFormat own = frame;
    own.setMargin(own.margin());  // a copy of its own: a format caches its hash
    auto task = std::make_shared<std::packaged_task<Page()>>(
        [text = std::move(texts[next]), font, option, indent, frame = std::move(own), pageSize, pool = pool.get(),
         thread] {
          Page doc(new QTextDocument, PrintDocumentDelete{pool, thread});
          doc->setUndoRedoEnabled(false);
          QFont own;
          own.fromString(font);
          doc->setDefaultFont(own);
          doc->setDefaultTextOption(option);
          doc->setIndentWidth(indent);
          doc->setPlainText(text);
          doc->rootFrame()->setFrameFormat(frame);
          doc->setPageSize(pageSize);
          // Laid out here, the shaped text kept for the painting.
          for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) b.layout()->setCacheEnabled(true);
          doc->pageCount();
          return doc;
        });
    ahead.push_back(task->get_future());
    pool->Run(thread, [task] { (*task)(); });
    ++next;
  };
  struct Drain {  // no task may outlive what it reads
    std::deque<std::future<Page>>& ahead;
    ~Drain() {
      for (auto& f : ahead)
        if (f.valid()) f.wait();
    }
  } drain{ahead};

  // As QTextDocument::print draws a paged document: scaled from the
  // layout's resolution to the printer's and its page, a sheet per page.
  QPainter painter(&Printer);
  if (!painter.isActive()) throw Exception("Printing failed");
  const qreal dpiX = qreal(Printer.logicalDpiX()) / qt_defaultDpiX();
  const qreal dpiY = qreal(Printer.logicalDpiY()) / qt_defaultDpiY();
  painter.scale(dpiX, dpiY);
  painter.scale(Printer.width() / (pageSize.width() * dpiX), Printer.height() / (pageSize.height() * dpiY));
  const QRectF body(QPointF(0, 0), pageSize);
  int printed = 0;
  while (next < texts.size() || !ahead.empty()) {
    while (next < texts.size() && ahead.size() < static_cast<size_t>(3 * threads)) submit();
    const Page doc = ahead.front().get();
    ahead.pop_front();
    for (int index = 1; index <= doc->pageCount(); ++index) {
      if (Printer.printerState() == QPrinter::Aborted || Printer.printerState() == QPrinter::Error) break;
      if (printed > 0) Printer.newPage();
      painter.save();
      painter.translate(body.left(), body.top() - (index - 1) * body.height());
      const QRectF view(0, (index - 1) * body.height(), body.width(), body.height());
      QAbstractTextDocumentLayout::PaintContext ctx;
      painter.setClipRect(view);
      ctx.clip = view;
      ctx.palette.setColor(QPalette::Text, Qt::black);
      doc->documentLayout()->draw(&painter, ctx);
      painter.restore();
      ++printed;
    }
  }
  painter.end();
  if (Printer.printerState() == QPrinter::Error) throw Exception("Printing failed");
  return printed;
}

int TRichEdit::Print(const std::string& Caption, QPrinter& Printer) {
  Printer.setDocName(QString::fromStdString(Caption));
  if (const int pages = printPlainAhead(Printer); pages >= 0) return pages;
  // Counted on the copy it prints: one copy and one layout.
  const std::unique_ptr<QTextDocument> copy = printCopy(Printer);
  const int pages = copy->pageCount();
  copy->print(&Printer);
  if (Printer.printerState() == QPrinter::Error) throw Exception("Printing failed");
  return pages;
}

void TRichEdit::Change() {
  if (OnChange) OnChange(this);
}

void TRichEdit::SelectionChange() {
  if (OnSelectionChange) OnSelectionChange(this);
}

bool TRichEdit::ProtectChange(int StartPos, int EndPos) {
  bool allow = false;
  if (OnProtectChange) OnProtectChange(this, StartPos, EndPos, allow);
  return allow;
}

// --- Our own changes --------------------------------------------------------

void TRichEdit::ownEdit(const std::function<void()>& Action, bool FormatOnly) {
  struct Scope {
    TRichEdit& e;
    bool formatOnly;
    Scope(TRichEdit& edit, bool format) : e(edit), formatOnly(edit.formatOnly_) {
      ++e.trusted_;
      if (format) e.formatOnly_ = true;
    }
    ~Scope() {
      --e.trusted_;
      e.formatOnly_ = formatOnly;
    }
  };
  {
    Scope scope(*this, FormatOnly);
    Action();
  }
  if (trusted_ == 0) finishEdit();
}

void TRichEdit::finishEdit() {
  changeFrom_ = changeTo_ = -1;
  if (protectionTouched_ || (!protected_.empty() && !KeepProtectionSnapshot)) refreshProtection();
  protectionTouched_ = false;
  if (changedInEdit_) {
    changedInEdit_ = false;
    Change();
  }
}

void TRichEdit::contentsChangedSlot() {
  if (trusted_ > 0) {
    if (!formatOnly_) changedInEdit_ = true;
    return;
  }
  if (checking_) return;
  GuardedCall([this] {
    checkUntrustedChange();
    Change();
  });
}

// A change that came past the input points: allowed when it leaves the
// protected text as it was or ProtectChange agrees; otherwise undone as
// soon as the change has finished.
void TRichEdit::checkUntrustedChange() {
  std::vector<QString> runs = protectedRuns();
  const int from = std::max(changeFrom_, 0);
  const int to = std::max(changeTo_, from);
  changeFrom_ = changeTo_ = -1;
  if (runs == protected_) return;
  if (ProtectChange(from, to) || !document()->isUndoAvailable()) {
    protected_ = std::move(runs);
    return;
  }
  QTimer::singleShot(0, this, [this] {
    checking_ = true;
    document()->undo();
    checking_ = false;
    refreshProtection();
  });
}

void TRichEdit::undoRedo(bool Redo) {
  const std::vector<QString> before = protected_;
  changeFrom_ = changeTo_ = -1;
  ownEdit([&] {
    Redo ? redo() : undo();
    if (protectedRuns() == before) return;
    if (ProtectChange(std::max(changeFrom_, 0), std::max(changeTo_, changeFrom_))) return;
    Redo ? undo() : redo();  // refused: the step goes back
  });
}

// --- Protection -------------------------------------------------------------

QTextCharFormat TRichEdit::formatAt(int Pos) const {
  const QTextBlock block = document()->findBlock(Pos);
  if (!block.isValid()) return QTextCharFormat();
  if (Pos == block.position() + block.length() - 1) {
    const QTextBlock next = block.next();
    return next.isValid() ? next.charFormat() : block.charFormat();
  }
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    if (fragment.contains(Pos)) return fragment.charFormat();
  }
  return block.charFormat();
}

bool TRichEdit::charProtected(int Pos) const {
  const QTextBlock block = document()->findBlock(Pos);
  if (!block.isValid()) return false;
  const int separator = block.position() + block.length() - 1;
  if (Pos == separator) return Pos > block.position() && charProtected(Pos - 1);
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    if (fragment.contains(Pos)) return isProtected(fragment.charFormat());
  }
  return false;
}

bool TRichEdit::rangeTouchesProtected(int From, int To) const {
  if (protected_.empty() && !protectionTouched_) return false;  // nothing is protected
  for (QTextBlock block = document()->findBlock(From); block.isValid() && block.position() < To;
       block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      if (f.position() < To && f.position() + f.length() > From && isProtected(f.charFormat())) return true;
    }
    const int separator = block.position() + block.length() - 1;
    if (separator >= From && separator < To && charProtected(separator)) return true;
  }
  // Nor may a protected line's start join the text before the range.
  const QTextBlock after = document()->findBlock(To);
  if (To > From && after.isValid() && after.position() == To && after.length() > 1 && charProtected(To))
    return document()->findBlock(From).position() != From;
  return false;
}

bool TRichEdit::insertionBlocked(int Pos) const {
  if (Pos <= 0 || protected_.empty()) return false;
  const QTextBlock block = document()->findBlock(Pos - 1);
  if (!block.isValid() || Pos - 1 == block.position() + block.length() - 1) return false;  // after a line end
  return charProtected(Pos - 1);
}

bool TRichEdit::mayChange(int From, int To, bool Inserting) {
  const bool touches = rangeTouchesProtected(From, To) || (Inserting && insertionBlocked(From));
  if (!touches) return true;
  if (!ProtectChange(From, To)) return false;
  protectionTouched_ = true;
  return true;
}

// The attributes for text typed at Cursor, never protected: at a line's
// start those of the line end before it, as the caret shows them.
QTextCharFormat TRichEdit::typingFormat(const QTextCursor& Cursor) const {
  QTextCharFormat f = Cursor.charFormat();
  if (isProtected(f) && Cursor.atBlockStart()) f = Cursor.block().charFormat();
  f.clearProperty(RtfProtectedProperty);
  return f;
}

// Per line, the protected characters, with a mark when the line ends in
// one: a change of any of it shows here.
std::vector<QString> TRichEdit::protectedRuns() const {
  std::vector<QString> runs;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    QString run;
    bool last = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      last = isProtected(f.charFormat());
      if (last) run += f.text();
    }
    if (run.isEmpty()) continue;
    if (last) run += QChar(1);
    runs.push_back(run);
  }
  return runs;
}

void TRichEdit::refreshProtection() { protected_ = protectedRuns(); }

// --- Input points -----------------------------------------------------------

void TRichEdit::keyPressEvent(QKeyEvent* e) {
  if (isReadOnly()) {
    QTextEdit::keyPressEvent(e);
    return;
  }
  if (e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo)) {
    e->accept();
    GuardedCall([&] { undoRedo(e->matches(QKeySequence::Redo)); });
    return;
  }
  QTextCursor c = textCursor();
  int from = c.selectionStart();
  int to = c.selectionEnd();
  const auto extend = [&](QTextCursor::MoveOperation op) {
    QTextCursor m = c;
    m.clearSelection();
    m.movePosition(op, QTextCursor::KeepAnchor);
    from = m.selectionStart();
    to = m.selectionEnd();
  };
  bool edits = true;
  bool inserts = false;
  const bool selection = c.hasSelection();
  if (e->matches(QKeySequence::Cut)) {
    edits = selection;
  } else if (e->matches(QKeySequence::Paste)) {
    edits = false;  // insertFromMimeData decides
  } else if (e->matches(QKeySequence::DeleteStartOfWord)) {
    if (!selection) extend(QTextCursor::PreviousWord);
  } else if (e->matches(QKeySequence::DeleteEndOfWord)) {
    if (!selection) extend(QTextCursor::NextWord);
  } else if (e->matches(QKeySequence::DeleteEndOfLine) || e->matches(QKeySequence::DeleteCompleteLine)) {
    const QTextBlock block = c.block();
    from = std::min(from, block.position());
    to = std::max(to, block.position() + block.length());
  } else if (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~Qt::ShiftModifier)) {
    if (!selection) extend(QTextCursor::PreviousCharacter);
  } else if (e->matches(QKeySequence::Delete) || (e->key() == Qt::Key_Delete && e->modifiers() == Qt::NoModifier)) {
    if (!selection) extend(QTextCursor::NextCharacter);
  } else if (e->matches(QKeySequence::InsertParagraphSeparator) || e->matches(QKeySequence::InsertLineSeparator)) {
    inserts = true;
  } else if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) {
    if (tabChangesFocus()) {
      // Tab is no text here; Qt would type it when the focus cannot move.
      e->ignore();
      return;
    }
    inserts = true;
  } else if (isTypedText(e)) {
    inserts = true;
  } else {
    edits = false;
  }
  if (!edits || (from == to && !inserts)) {
    QTextEdit::keyPressEvent(e);
    return;
  }
  GuardedCall([&] {
    if (!mayChange(from, to, inserts)) {
      e->accept();
      return;
    }
    ownEdit([&] {
      if (inserts && isProtected(c.charFormat())) {
        // Qt would type with the protected attributes of the character
        // after the caret: type ourselves with those of the line end.
        const QTextCharFormat format = typingFormat(c);
        c.beginEditBlock();
        c.removeSelectedText();
        if (e->matches(QKeySequence::InsertParagraphSeparator)) c.insertBlock(c.blockFormat(), format);
        else if (e->matches(QKeySequence::InsertLineSeparator)) c.insertText(QString(QChar(lineSeparator)), format);
        else if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) c.insertText(QStringLiteral("\t"), format);
        else c.insertText(e->text(), format);
        c.endEditBlock();
        setTextCursor(c);
        ensureCursorVisible();
        e->accept();
        return;
      }
      QTextEdit::keyPressEvent(e);
    });
  });
}

void TRichEdit::inputMethodEvent(QInputMethodEvent* e) {
  if (e->commitString().isEmpty() && e->replacementLength() == 0) {
    QTextEdit::inputMethodEvent(e);
    return;
  }
  GuardedCall([&] {
    const QTextCursor c = textCursor();
    if (!mayChange(c.selectionStart(), c.selectionEnd(), true)) {
      QInputMethodEvent preeditOnly(e->preeditString(), e->attributes());
      QTextEdit::inputMethodEvent(&preeditOnly);
      return;
    }
    ownEdit([&] { QTextEdit::inputMethodEvent(e); });
  });
}

bool TRichEdit::canInsertFromMimeData(const QMimeData* Source) const {
  if (!plainText_)
    for (const char* type : rtfMimeTypes)
      if (Source->hasFormat(QLatin1String(type))) return true;
  return QTextEdit::canInsertFromMimeData(Source);
}

void TRichEdit::insertFromMimeData(const QMimeData* Source) {
  GuardedCall([&] {
    QTextCursor c = textCursor();
    if (!mayChange(c.selectionStart(), c.selectionEnd(), true)) return;
    ownEdit([&] {
      if (!plainText_) {
        for (const char* type : rtfMimeTypes) {
          if (!Source->hasFormat(QLatin1String(type))) continue;
          const QByteArray bytes = Source->data(QLatin1String(type));
          RtfDocument rtf = ReadRtf(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
          for (RtfParagraph& p : rtf.Paragraphs) {
            p.MarkFormat.Protected = false;
            for (RtfRun& r : p.Runs) r.Format.Protected = false;
          }
          InsertRtf(rtf, c);
          setTextCursor(c);
          return;
        }
      }
      if (plainText_ || !Source->hasHtml()) {
        c.beginEditBlock();
        c.removeSelectedText();
        insertPlain(c, toLines(Source->text().toStdString()).join(QChar('\n')), typingFormat(c));
        c.endEditBlock();
        setTextCursor(c);
        return;
      }
      if (isProtected(c.charFormat())) {
        // Pasted text takes the attributes for typing: never protected.
        c.removeSelectedText();
        c.setCharFormat(typingFormat(c));
        setTextCursor(c);
      }
      QTextEdit::insertFromMimeData(Source);
    });
  });
}

QMimeData* TRichEdit::createMimeDataFromSelection() const {
  std::unique_ptr<QMimeData> base(QTextEdit::createMimeDataFromSelection());
  if (plainText_ || !base) return base.release();
  auto data = std::make_unique<QMimeData>();
  data->setText(base->text());
  data->setHtml(base->html());
  QTextDocument part;
  part.setDefaultFont(document()->defaultFont());
  QTextCursor(&part).insertFragment(textCursor().selection());
  RtfExportOptions options;
  options.DefaultCharset = charset_;
  const std::string rtf = TextDocumentToRtfBytes(part, options);
  data->setData(QStringLiteral("text/rtf"), QByteArray(rtf.data(), static_cast<qsizetype>(rtf.size())));
  return data.release();
}

void TRichEdit::contextMenuEvent(QContextMenuEvent* e) {
  QMenu* menu = popupMenu_ ? popupMenu_->Menu() : nullptr;
  if (!menu || menu->isEmpty()) {
    e->ignore();  // no menu of its own, as the platform's rich edit
    return;
  }
  menu->exec(e->globalPos());
  e->accept();
}

void TRichEdit::selectionMoved() {
  const QTextCursor c = textCursor();
  if (c.anchor() == lastAnchor_ && c.position() == lastPosition_) return;
  lastAnchor_ = c.anchor();
  lastPosition_ = c.position();
  // Typing after the caret never continues protected text.
  if (!c.hasSelection() && isProtected(c.charFormat())) {
    QTextCursor t = c;
    t.setCharFormat(typingFormat(c));
    QSignalBlocker block(this);
    setTextCursor(t);
  }
  GuardedCall([this] { SelectionChange(); });
}

// --- Loading and saving -----------------------------------------------------

void TRichEdit::insertPlain(QTextCursor& Cursor, const QString& Text, const QTextCharFormat& Format) {
  const QStringList lines = Text.split(QChar('\n'));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (i > 0) Cursor.insertBlock(Cursor.blockFormat(), Format);
    if (!lines[i].isEmpty()) Cursor.insertText(lines[i], Format);
  }
}

void TRichEdit::loadBytes(const std::string& Bytes) {
  ownEdit([&] {
    QTextDocument* doc = document();
    if (!plainText_ && LooksLikeRtf(Bytes)) {
      // Built apart and then shown: a document without a layout fills
      // several times faster than the one the control lays out.
      auto* fresh = new QTextDocument(this);
      fresh->setDefaultFont(font());
      RtfToTextDocument(Bytes, *fresh);
      useDocument(fresh);
      doc = fresh;
    } else {
      const bool undo = doc->isUndoRedoEnabled();
      doc->setUndoRedoEnabled(false);
      QString text = cleanText(QString::fromStdString(DecodeForDisplay(Bytes, charset_)));
      text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
      text.replace(QChar('\r'), QChar('\n'));
      doc->setPlainText(text);
      doc->setUndoRedoEnabled(undo);
    }
    doc->setModified(false);
    QTextCursor c(doc);
    setTextCursor(c);
    changedInEdit_ = true;
    protectionTouched_ = true;
  });
}

std::string TRichEdit::saveBytes() const {
  if (!plainText_) {
    RtfExportOptions options;
    options.DefaultCharset = charset_;
    return TextDocumentToRtfBytes(*document(), options);
  }
  std::string text;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    if (block != document()->begin()) text += "\r\n";
    text += toInterface(block.text());
  }
  const int codePage = CodePageOfCharset(charset_);
  return codePage == 0 ? text : EncodeToCodePage(text, codePage);
}

}  // namespace varlen
