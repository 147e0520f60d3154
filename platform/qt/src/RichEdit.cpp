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
#include <memory>

#include "varlen/platform/Exception.h"
#include "varlen/platform/Stream.h"
#include "varlen/platform/qt/Menus.h"
#include "varlen/platform/qt/QtPrinter.h"
#include "varlen/platform/qt/RtfTextDocument.h"
#include "varlen/platform/rtf/RtfReader.h"
#include "varlen/viewerpar/CodePage.h"
#include "PlainPrint.h"

namespace varlen {

namespace {

// Tried in this order when pasting: the first type the clipboard offers is read and the rest are
// passed over.
constexpr const char* rtfMimeTypes[] = {"text/rtf", "application/rtf", "text/richtext"};
// U+2028 is a line break inside a block: it takes one position like a character and does not raise
// the block count. The interface sees it as "\v".
constexpr char16_t lineSeparator = 0x2028;

QString fromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Characters that mean structure in a QTextDocument never come in as text.
QString cleanText(QString text) {
  // Each replacement is one character for one, so the text keeps its length and positions computed
  // from it still hold.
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
  // CR LF goes first. Were the lone CR replaced before it, "a\r\nb" would become "a\n\nb" and gain
  // an empty line.
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(QChar('\r'), QChar('\n'));
  t.replace(QChar('\v'), QChar(lineSeparator));
  return t.split(QChar('\n'));
}

// TColor keeps red in the low byte, so 0xFF8000 comes out as red 0x00, green 0x80, blue 0xFF.
// ColorToRGB runs first because the color may be a named system color, not plain RGB.
QColor toQColor(TColor c) {
  const TColor rgb = ColorToRGB(c);
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

TColor fromQColor(const QColor& c) {
  return MakeColor(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()));
}

// The list of families wins over the single family property. SetName and Assign clear the single
// one and write the list, so after them the two cannot disagree. Empty when the format names no
// family; GetName then takes the control's font.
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
  // Default text gives an empty format on purpose: none of its properties are set, so the getters
  // fall through to the control's own font, pitch, charset and color. With a selection the format
  // is that of the first selected character, even when the selection mixes several.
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
  // The point size may be fractional and the interface has whole points, so it is rounded: 10.5 is
  // reported as 11. Assign therefore passes on the rounded size.
  const double points = f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : owner_.font().pointSizeF();
  return static_cast<int>(std::lround(points));
}

TFontStyles TTextAttributes::GetStyle() const {
  const QTextCharFormat f = Current();
  const QFont font = owner_.font();
  TFontStyles s;
  // Each style falls back by itself: a run that sets only italic still takes bold, underline and
  // strikeout from the control's font. DemiBold and heavier count as bold, though SetStyle writes
  // Bold or Normal.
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
  // Qt's fixed pitch flag cannot tell variable from default, so our own property holds 1 for fixed
  // and 2 for variable and is asked first. Without it, a format with the flag off reads as
  // default.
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
  // A brush without a style draws no color of its own, so it counts as not set and the control's
  // text color is reported.
  if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
    return fromQColor(f.foreground().color());
  return owner_.fontColor_;
}

bool TTextAttributes::GetProtected() const { return type_ == atSelected && isProtected(Current()); }

// Applies Modify to the selection, or to the attributes for typing when nothing is selected. The
// selection goes through mayChange first and then runs in ownEdit as a format-only edit, so
// OnChange is not called for it. Modify is called once per piece with that piece's present format
// and should touch only the properties it means to change.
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
        // The edit block makes all the pieces one undo step. Without it a selection of five runs
        // would take five undos.
        edit.beginEditBlock();
        // Piece by piece, each keeping what it has and changing only what
        // Modify changes; line ends are pieces of their own.
        for (int pos = from; pos < to;) {
          // The block and its fragments are looked up afresh for each piece, since setCharFormat
          // may split or merge fragments and leave older iterators stale.
          const QTextBlock block = doc->findBlock(pos);
          const int separator = block.position() + block.length() - 1;
          // The end for a line end, which is one position long. Inside a line the end becomes that
          // of the fragment holding pos. With "abcd" at 0, "ab" bold, and a selection from 1 to 5,
          // the pieces are 1 to 2, 2 to 4, and 4 to 5 for the line end.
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
          // The last fragment may reach past the selection; what lies behind it must keep its
          // format.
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
    // The single family property is removed so that only the list names a font.
    f.clearProperty(QTextFormat::FontFamily);
    f.setFontFamilies(QStringList{name});
  });
}

void TTextAttributes::SetSize(int Points) {
  // A size of zero or less is ignored, as Qt takes point sizes above zero.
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
    // Default is stored as no property at all, so GetPitch goes on to the Qt flag. The numbers 1
    // and 2 have to stay as GetPitch reads them.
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
    // These colors mean "as the control", so the foreground is removed and the text follows the
    // palette. A fixed color here would stay behind when applyPalette sets another text color.
    if (Color == clWindowText || Color == clDefault || Color == clNone) f.clearForeground();
    else f.setForeground(toQColor(Color));
  });
}

void TTextAttributes::SetProtected(bool Value) {
  if (type_ == atDefaultText) return;  // the defaults of typing are never protected
  TRichEdit& e = owner_;
  if (!e.textCursor().hasSelection()) return;
  // Set before Change so that rangeTouchesProtected looks at the document even while the snapshot
  // is empty, and so that finishEdit takes a new snapshot. The flag is cleared below as well
  // because a refused change does not reach finishEdit.
  e.protectionTouched_ = true;
  Change([&](QTextCharFormat& f) {
    if (Value) f.setProperty(RtfProtectedProperty, true);
    else f.clearProperty(RtfProtectedProperty);
  });
  e.refreshProtection();
  e.protectionTouched_ = false;
}

void TTextAttributes::Assign(const TTextAttributes& Source) {
  // Everything is read before anything is set: Source may belong to the same control, and setting
  // the name or size could change what its later getters return.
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
  // Protection is carried over only to selected text. Without a selection the format is for
  // typing, and typed text is not protected.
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
  // A last block holding nothing but its separator is not a line for the interface. An empty
  // document counts 0, "a" counts 1, and "a" with a line end after it has two blocks and still
  // counts 1.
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
  // The range stops before the line's end, so the line stays apart from the next one. Line ends
  // within S add lines.
  const int to = from + block.length() - 1;
  if (!e.mayChange(from, to, false)) return;
  // The new text takes the format of the line's first character; an empty line has none, so its
  // block's character format serves. This is read before the removal, which would take the
  // character away.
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
  // Index may equal Count(), which appends. Anything outside gives -1, as does a refusal by the
  // protection.
  if (Index < 0 || Index > Count()) return -1;
  const QString text = toLines(S).join(QChar('\n'));
  // The new line goes in front of the block at Index, with its line end behind it. This also
  // serves an append when the last block is empty: with "a" and an empty block, Count() is 1 and
  // block 1 exists, so "b" lands there and a new empty block follows.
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
  // characterCount includes the final separator, which cannot be removed, so an empty document
  // gives 0 here and there is nothing to do.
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
  // Count() bounds the loop so that an empty last block adds no line. Each counted line gets CR
  // LF, the last one too: "a" comes out as "a\r\n". saveBytes differs and writes line ends only
  // between blocks.
  for (int i = 0; i < count && block.isValid(); ++i, block = block.next()) {
    text += toInterface(block.text());
    text += "\r\n";
  }
  return text;
}

void TRichEditStrings::SetText(std::string_view Text) {
  TRichEdit& e = owner_;
  const int end = e.document()->characterCount() - 1;
  // An empty document is not asked about, since no text of it is replaced.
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
    // All bytes are gathered before loadBytes is called, so a read error leaves the document as it
    // was.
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
  // The bytes are made before the file is created: should the export throw, an existing file of
  // that name has not been touched.
  const std::string bytes = owner_.saveBytes();
  TFileStream file(FileName, fmCreate);
  file.WriteString(bytes);
  file.Close();
}

void TRichEditStrings::BeginUpdate() {
  // Calls may nest; only the outermost pair switches the viewport's painting off and on again. An
  // EndUpdate without its BeginUpdate is ignored, so the count cannot fall below zero.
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
  // Both signals are needed, as a selection may change while the caret stays put. One move can
  // raise both, and selectionMoved drops the second by comparing positions.
  connect(this, &QTextEdit::cursorPositionChanged, this, [this] { selectionMoved(); });
  connect(this, &QTextEdit::selectionChanged, this, [this] { selectionMoved(); });
  applyPalette();
}

TRichEdit::~TRichEdit() = default;

void TRichEdit::watchDocument() {
  QTextDocument* doc = document();
  // Joins the spans of all changes until the next reset, so that ProtectChange can be told where
  // they were; -1 means none yet. The larger of removed and added is used: 3 characters replaced
  // by 5 at position 10 give 10 to 15. Qt sends contentsChange before contentsChanged, so the span
  // is ready when contentsChangedSlot runs.
  connect(doc, &QTextDocument::contentsChange, this, [this](int pos, int removed, int added) {
    changeFrom_ = changeFrom_ < 0 ? pos : std::min(changeFrom_, pos);
    changeTo_ = std::max(changeTo_, pos + std::max(removed, added));
  });
  connect(doc, &QTextDocument::contentsChanged, this, [this] { contentsChangedSlot(); });
}

// Shows Fresh (a child of this control) in place of the document, which
// goes.
void TRichEdit::useDocument(QTextDocument* Fresh) {
  // Guarded, because setDocument may already delete the old document; the pointer is then null and
  // deleteLater is not called on it.
  QPointer<QTextDocument> old = document();
  // The old document lives on until the event loop runs, and its signals must not be taken for
  // changes of the new one. The new one is connected at the end, once document() returns it.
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
        // The snapshot still describes the old document, so finishEdit has to build it anew even
        // if nothing was protected before. As a format-only edit, adopting a document does not
        // call OnChange.
        protectionTouched_ = true;
      },
      true);
}

void TRichEdit::Notification(TComponent* AComponent, TOperation Operation) {
  TQtControl::Notification(AComponent, Operation);
  // The menu belongs to someone else; forgetting it here keeps contextMenuEvent from using a
  // deleted one. SetPopupMenu asks for this notice and withdraws it when the menu changes.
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
  // Hiding the selection works through the inactive colors: without the focus it is drawn in the
  // ordinary text and background colors. They are taken from the active group, so turning
  // HideSelection off brings the highlight back.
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
  // Positions out of range are moved to the nearest end. The selection collapses to the caret, so
  // SetSelStart has to come before SetSelLength. A line end is one position here, although
  // GetSelText gives it as CR LF.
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
  // Qt marks line ends in selected text with U+2029; these become CR LF before toInterface turns
  // the line breaks inside a line into "\v".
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
    // c is a copy of the control's cursor, so it is set back to put the caret after the new text
    // with nothing selected.
    setTextCursor(c);
  });
}

// The final separator is counted by Qt but is not text: an empty document has a characterCount of
// 1 and a length of 0.
int TRichEdit::GetTextLen() const { return document()->characterCount() - 1; }

bool TRichEdit::GetModified() const { return document()->isModified(); }

void TRichEdit::SetModified(bool Value) { document()->setModified(Value); }

int TRichEdit::FindText(std::string_view SearchStr, int StartPos, int Length, TSearchTypes Options) const {
  if (SearchStr.empty()) return -1;
  const int textLen = GetTextLen();
  const int from = std::clamp(StartPos, 0, textLen);
  // A negative Length searches to the end of the text. Otherwise the whole match has to fit: from
  // 5 with length 10, to is 15, and a match at 12 to 16 gives -1. Qt finds the first match from
  // there, so there is no need to look for a later one.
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
  // Copied before the deletion. When the protection refuses the deletion, the text stays and the
  // clipboard holds the copy all the same.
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
  // A negative index means the line where the selection starts, which LineIndex(-1) also relies
  // on.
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
  // Walks the blocks from the top, so the time grows with the line number. A block whose bottom
  // lies exactly at the scroll position is already out of view; a wrapped line still showing its
  // last row counts as visible.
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
    // Handles one form feed per pass and then looks at the resulting block again, so a line with
    // several of them is split at each.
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
      // The form feed was the last thing in the text: no break is set, as it would add an empty
      // sheet.
      if (!block.next().isValid()) break;
      c.deleteChar();  // the empty line joins the next one, which keeps its text
      block = c.block();
    }
    QTextBlockFormat f = block.blockFormat();
    // Added to the present policy, so that a break after the block is kept if there was one.
    f.setPageBreakPolicy(f.pageBreakPolicy() | QTextFormat::PageBreak_AlwaysBefore);
    c.setBlockFormat(f);
  }
}

// A file's text as loading it gives the document's blocks, read a piece at
// a time: the bytes decoded by the character set, line ends as loadBytes
// makes them. Pieces end after a line feed, which no character of any
// code page holds, so that each decodes as within the whole.
class FileLines {
 public:
  FileLines(const std::string& FileName, TFontCharset Charset) : file_(FileName, fmOpenRead), charset_(Charset) {}
  bool operator()(QString& Line) {
    for (;;) {
      // The last line of a piece is held back, since the next piece may go on with it. It is put
      // in front of that piece's first line, or given out as the last line once the file has
      // ended.
      if (next_ + 1 < lines_.size()) {
        Line = std::move(lines_[next_++]);
        return true;
      }
      if (ended_) {
        // The last line moves next_ past the list, so later calls come back here and keep
        // returning false.
        if (next_ >= lines_.size()) return false;
        Line = std::move(lines_[next_++]);  // the last line, empty after a final line end
        return true;
      }
      QString carry = lines_.isEmpty() ? QString() : std::move(lines_.back());
      lines_ = read().split(QChar('\n'));
      lines_.front().prepend(carry);
      next_ = 0;
    }
  }

 private:
  QString read() {
    constexpr size_t piece = 1 << 20;
    size_t end = std::string::npos;
    // Reads on until the bytes hold a line feed or the file ends, so a line longer than a piece
    // makes the buffer grow. What follows the last line feed stays in bytes_ for the next call.
    // Ending at a line feed also keeps a CR LF from being split between two pieces, which would
    // give an extra empty line.
    while (!ended_ && end == std::string::npos) {
      const size_t had = bytes_.size();
      bytes_.resize(had + piece);
      const int64_t got = file_.Read(bytes_.data() + had, static_cast<int64_t>(piece));
      if (got < 0) throw EStreamError("Cannot read " + file_.FileName());
      bytes_.resize(had + static_cast<size_t>(got));
      // A short read does not mean the end; only a read of zero bytes does.
      if (got == 0) ended_ = true;
      end = bytes_.rfind('\n');
    }
    const size_t take = ended_ ? bytes_.size() : end + 1;
    const std::string decoded = DecodeForDisplay(std::string_view(bytes_).substr(0, take), charset_);
    QString text = cleanText(QString::fromStdString(decoded));
    bytes_.erase(0, take);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar('\r'), QChar('\n'));
    return text;
  }

  TFileStream file_;
  TFontCharset charset_;
  std::string bytes_;
  QStringList lines_;
  qsizetype next_ = 0;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<QTextDocument> TRichEdit::printCopy(QPrinter& Printer) const {
  // A copy laid out on pages of the printer's shape, in screen units as
  // the document's own layout; printing scales it to the printer.
  std::unique_ptr<QTextDocument> copy(document()->clone());
  copy->setUndoRedoEnabled(false);
  // Done on the copy, so the form feeds stay in the document itself. Searching first spares texts
  // without any the walk over their blocks.
  if (copy->toPlainText().contains(QChar(u'\f'))) FormFeedsToPageBreaks(*copy);
  // The printable area comes in points, 72 to the inch, and is turned into pixels at 96 to the
  // inch: a width of 540 points gives 720 pixels.
  const QRectF page = Printer.pageRect(QPrinter::Point);
  constexpr double pixelsPerPoint = 96.0 / 72.0;
  copy->setPageSize(QSizeF(page.width() * pixelsPerPoint, page.height() * pixelsPerPoint));
  QTextFrameFormat frame = copy->rootFrame()->frameFormat();
  frame.setMargin(2.0 / 2.54 * 96.0);  // 2 cm
  copy->rootFrame()->setFrameFormat(frame);
  return copy;
}

// Clones and lays out the whole document on each call, so it takes time on a long text and is
// better not called repeatedly.
int TRichEdit::PrintedPageCount(QPrinter& Printer) const { return printCopy(Printer)->pageCount(); }

PlainPageSetup TRichEdit::plainSetup(QPrinter& Printer) const {
  // What the copy would hold besides the text.
  const QTextDocument& source = *document();
  const QRectF paper = Printer.pageRect(QPrinter::Point);
  constexpr double pixelsPerPoint = 96.0 / 72.0;
  PlainPageSetup setup;
  // Page size and margin have to stay the same as in printCopy. Otherwise lines would wrap and
  // pages end at other places depending on which way a text is printed.
  setup.pageSize = QSizeF(paper.width() * pixelsPerPoint, paper.height() * pixelsPerPoint);
  setup.frame = source.rootFrame()->frameFormat();
  setup.frame.setMargin(2.0 / 2.54 * 96.0);  // 2 cm
  setup.font = source.defaultFont().toString();
  setup.option = source.defaultTextOption();
  setup.indentWidth = source.indentWidth();
  return setup;
}

// A plain text printed as the copy's own print would print it, but each
// page from the top of its sheet (the one document crept up its sheets).
// -1 when the text or the printer asks for the copy's print (a page range,
// copies, the last page first, a leading break, a single page).
int TRichEdit::printPlainAhead(QPrinter& Printer, const std::function<bool(QString&)>& Lines) const {
  cutLines_ = 0;
  if (!plainText_ || Printer.fromPage() != 0 || Printer.toPage() != 0 || Printer.copyCount() != 1 ||
      Printer.pageOrder() != QPrinter::FirstPageFirst)
    return -1;
  PlainPager pager(Lines);
  QString first[2];
  // Two pages are read ahead to learn whether there is more than one. By then Lines has been used
  // up that far, so a caller that gets -1 cannot go on with the same source and has to start over.
  if (!pager.Next(first[0]) || !pager.Next(first[1])) return -1;
  int given = 0;
  return PrintPlainPages(
      Printer, plainSetup(Printer),
      [&](QString& page) {
        // The two pages already read are handed out first, then the pager goes on with the third.
        if (given == 2) return pager.Next(page);
        page = std::move(first[given++]);
        return true;
      },
      &cutLines_);
}

int TRichEdit::PrintFile(const std::string& Caption, const std::string& FileName, QPrinter& Printer) {
  if (!plainText_) return -1;
  Printer.setDocName(QString::fromStdString(Caption));
  FileLines lines(FileName, charset_);
  // Passed by reference because std::function would otherwise store a copy of the reader, which
  // holds the open file and its position. The reader outlives the call. On -1 nothing has been
  // printed and the caller has to print in another way.
  return printPlainAhead(Printer, std::ref(lines));
}

int TRichEdit::Print(const std::string& Caption, QPrinter& Printer) {
  Printer.setDocName(QString::fromStdString(Caption));
  QTextBlock block = document()->begin();
  // block is captured by reference, so each call goes on from where the last one stopped.
  const int printed = printPlainAhead(Printer, [&block](QString& line) {
    if (!block.isValid()) return false;
    line = block.text();
    block = block.next();
    return true;
  });
  if (printed >= 0) return printed;
  // Counted on the copy it prints: one copy and one layout.
  const std::unique_ptr<QTextDocument> copy = printCopy(Printer);
  int pages = copy->pageCount();
  // Of 4 pages with a range of 2 to 5, min(4, 5) - 2 + 1 gives 3 sheets. A range starting at 6
  // gives -1, which becomes 0, and nothing is printed.
  if (Printer.fromPage() > 0)  // the sheets of the range that there are
    pages = std::max(0, std::min(pages, Printer.toPage()) - Printer.fromPage() + 1);
  if (pages > 0) copy->print(&Printer);
  if (Printer.printerState() == QPrinter::Error) throw Exception("Printing failed");
  if (plainText_) cutLines_ = LinesPastWidth(*copy, copy->pageSize().width());  // of all its sheets
  return pages;
}

void TRichEdit::Change() {
  if (OnChange) OnChange(this);
}

void TRichEdit::SelectionChange() {
  if (OnSelectionChange) OnSelectionChange(this);
}

bool TRichEdit::ProtectChange(int StartPos, int EndPos) {
  // Without a handler a change of protected text is refused; a handler has to set allow itself.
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
      // trusted_ counts nested edits, and contentsChangedSlot takes every change made while it is
      // above zero for our own. The destructor restores both values even when Action throws, or
      // later foreign changes would pass unchecked.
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
  // Only the outermost edit finishes, so a group of nested ones gives a single OnChange. trusted_
  // is back at zero by then, and an edit made in the handler is finished on its own. When Action
  // throws, this is not reached. ownEdit does not ask about protection itself; callers do so with
  // mayChange beforehand.
  if (trusted_ == 0) finishEdit();
}

void TRichEdit::finishEdit() {
  changeFrom_ = changeTo_ = -1;
  // The snapshot costs a walk over the whole document, so ordinary typing in a text without
  // protection skips it. It is taken before Change() so that a handler which edits the text is
  // checked against the present state.
  if (protectionTouched_ || (!protected_.empty() && !KeepProtectionSnapshot)) refreshProtection();
  protectionTouched_ = false;
  if (changedInEdit_) {
    // Cleared before the handler runs: an edit made there comes through finishEdit again and would
    // otherwise report this change a second time.
    changedInEdit_ = false;
    Change();
  }
}

void TRichEdit::contentsChangedSlot() {
  if (trusted_ > 0) {
    // Only noted here; finishEdit calls OnChange once the edit is complete. Changes of format
    // alone are not reported.
    if (!formatOnly_) changedInEdit_ = true;
    return;
  }
  // The change is our own undo of a refused one. Checking it again would ask ProtectChange about
  // the way back.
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
  // Without an undo step the change cannot be taken back, so it is accepted whatever the answer.
  // The new runs become the snapshot, or the next change would be blamed for this one.
  if (ProtectChange(from, to) || !document()->isUndoAvailable()) {
    protected_ = std::move(runs);
    return;
  }
  // We are still inside the document's change signal, where undoing would alter it under the code
  // that is changing it. The undo therefore waits for the event loop, and checking_ lets it pass.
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
    // What an undo step will alter is not known beforehand, so the step is taken first and the
    // protected text compared afterwards. The span for ProtectChange is gathered by contentsChange
    // during the step, which is why it was reset above.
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
  // Qt keeps the character format of a line end as that of the block following it. The document's
  // last separator has no such block and answers with its own block's format.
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
  // A line end counts as protected when the character before it is; that of an empty line does
  // not. The recursion goes one step, since Pos - 1 lies inside the line.
  if (Pos == separator) return Pos > block.position() && charProtected(Pos - 1);
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    if (fragment.contains(Pos)) return isProtected(fragment.charFormat());
  }
  return false;
}

bool TRichEdit::rangeTouchesProtected(int From, int To) const {
  // An empty snapshot spares the search on ordinary edits. protectionTouched_ overrules it while
  // protection is being changed and the snapshot may be behind.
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
  // Take "ab" at 0 and a protected "cd" at 3. Removing 1 to 3 would pull "cd" up behind "a", so it
  // counts as touching; removing 0 to 3 takes the whole first line and leaves "cd" at the start of
  // a line, which is allowed.
  if (To > From && after.isValid() && after.position() == To && after.length() > 1 && charProtected(To))
    return document()->findBlock(From).position() != From;
  return false;
}

bool TRichEdit::insertionBlocked(int Pos) const {
  if (Pos <= 0 || protected_.empty()) return false;
  const QTextBlock block = document()->findBlock(Pos - 1);
  // Text may not be added directly behind a protected character in its line. At the start of a
  // line it may, even after a protected line and before a protected character.
  if (!block.isValid() || Pos - 1 == block.position() + block.length() - 1) return false;  // after a line end
  return charProtected(Pos - 1);
}

// To be asked before any edit, with From equal to To for a plain insertion. ProtectChange, and
// with it the user's handler, is called only when protected text is affected. Once it agrees,
// protectionTouched_ makes finishEdit take a new snapshot, so the allowed change is not held
// against a later one.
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
    // Lines without protected text leave no entry, so adding or removing such lines elsewhere does
    // not look like a change of protection.
    if (run.isEmpty()) continue;
    // With "ab" and "ef" protected in "abcdef" the run is "abef" plus the mark. Text added after
    // the "f" leaves the characters alike but drops the mark, and so is noticed.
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
  // Taken from Qt, whose own undo would change the document without passing through undoRedo and
  // its check.
  if (e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo)) {
    e->accept();
    GuardedCall([&] { undoRedo(e->matches(QKeySequence::Redo)); });
    return;
  }
  QTextCursor c = textCursor();
  int from = c.selectionStart();
  int to = c.selectionEnd();
  // Works out what a deleting key would remove by moving a copy of the cursor: Backspace at 5
  // gives 4 to 5. At the start or end of the document the copy does not move and the range stays
  // empty.
  const auto extend = [&](QTextCursor::MoveOperation op) {
    QTextCursor m = c;
    m.clearSelection();
    m.movePosition(op, QTextCursor::KeepAnchor);
    from = m.selectionStart();
    to = m.selectionEnd();
  };
  // The branches below find the range the key would change and whether it puts text in. Keys that
  // change nothing, such as the arrows, end with edits false and go straight to Qt.
  bool edits = true;
  bool inserts = false;
  const bool selection = c.hasSelection();
  if (e->matches(QKeySequence::Cut)) {
    edits = selection;
  } else if (e->matches(QKeySequence::Paste)) {
    // Qt's paste comes back through insertFromMimeData, which asks about the protection; asking
    // here too would call the handler twice.
    edits = false;  // insertFromMimeData decides
  } else if (e->matches(QKeySequence::DeleteStartOfWord)) {
    if (!selection) extend(QTextCursor::PreviousWord);
  } else if (e->matches(QKeySequence::DeleteEndOfWord)) {
    if (!selection) extend(QTextCursor::NextWord);
  } else if (e->matches(QKeySequence::DeleteEndOfLine) || e->matches(QKeySequence::DeleteCompleteLine)) {
    const QTextBlock block = c.block();
    // Both keys are checked against the whole line with its line end, so protected text anywhere
    // in the line is asked about.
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
      // Accepted, so that a refused key does not travel on to the parent as unused.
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
  // Composition text that is not committed yet is no part of the document and needs no check.
  if (e->commitString().isEmpty() && e->replacementLength() == 0) {
    QTextEdit::inputMethodEvent(e);
    return;
  }
  GuardedCall([&] {
    const QTextCursor c = textCursor();
    if (!mayChange(c.selectionStart(), c.selectionEnd(), true)) {
      // The refused text is dropped, but the composition state is still passed on so that the
      // input method and the display stay in step.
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
            // Protection in pasted RTF is removed from both the runs and the paragraph marks;
            // otherwise a paste would create text the user could not edit again.
            p.MarkFormat.Protected = false;
            for (RtfRun& r : p.Runs) r.Format.Protected = false;
          }
          InsertRtf(rtf, c);
          setTextCursor(c);
          return;
        }
      }
      // RTF comes first, then HTML, then plain text. In plain text mode the formats are ignored
      // and the text alone is inserted with the attributes for typing.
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
  // Plain text mode needs no RTF, and without a selection there may be no data at all. The result
  // passes to the caller, who owns it.
  if (plainText_ || !base) return base.release();
  auto data = std::make_unique<QMimeData>();
  data->setText(base->text());
  data->setHtml(base->html());
  // The selection is put into a document of its own, since the RTF writer exports whole documents.
  // The default font is copied so that text without a font of its own is exported with the right
  // one.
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
  // Also drops the second of the two signals for one move, so OnSelectionChange is called once per
  // real change.
  if (c.anchor() == lastAnchor_ && c.position() == lastPosition_) return;
  lastAnchor_ = c.anchor();
  lastPosition_ = c.position();
  // Typing after the caret never continues protected text.
  if (!c.hasSelection() && isProtected(c.charFormat())) {
    QTextCursor t = c;
    t.setCharFormat(typingFormat(c));
    // Setting the cursor would raise the signals that lead here, and this call would enter itself
    // again.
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
  // Loading replaces everything, so ProtectChange is not asked, even when the old text has
  // protected parts.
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
      // Turning undo off empties the history and keeps the load out of it, so Undo cannot bring
      // back the text from before.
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
    // Set by hand because the RTF document was filled before its signals were connected, and
    // OnChange should still be called. The snapshot is rebuilt for the same reason: its protected
    // text came in unseen.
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
    // Line ends stand between blocks and none follows the last, so a text without a final line end
    // keeps that form when saved: "a" and "b" give "a\r\nb".
    if (block != document()->begin()) text += "\r\n";
    text += toInterface(block.text());
  }
  const int codePage = CodePageOfCharset(charset_);
  // Code page 0 leaves the UTF-8 bytes as they are.
  return codePage == 0 ? text : EncodeToCodePage(text, codePage);
}

}  // namespace varlen
