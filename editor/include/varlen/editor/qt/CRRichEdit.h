// TCRRichEdit: the report editor's rich edit. It colours, line by line as
// the user types, every stretch from ColorFromChar to ColorToChar (HTML
// tags by default), and leaves field placeholders alone: a placeholder's
// field code lives in a user property of its characters (and shows as the
// colour whose blue is the code), so colouring, pastes and font changes
// never drop a connection. Colouring changes formats in place and joins
// the edit that caused it, so the undo history stays whole.
//
// Level header lines (a protected line that starts with a level's control
// character) are kept whole: no typing, paste or drop goes into one or
// glues text before it, unless ProtectChange allows it; Return at the end
// of a header opens a line below it. A change that got past these checks
// and left a header split is undone.
//
// TEditorSplitter: a splitter glued to the edge of one aligned control.
#pragma once

#include <QPointer>
#include <QTextDocument>
#include <QTextFormat>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "varlen/platform/qt/Panels.h"
#include "varlen/platform/qt/RichEdit.h"

class QTextBlock;
class QTextDocument;

namespace varlen {

// The user property of the character format that carries a field code.
inline constexpr int FieldCodeProperty = QTextFormat::UserProperty + 0x5300;

// The 1-based position of the first byte in which A and B differ within
// their common length; 0 when that part is equal or either is empty.
int CompareStrP(std::string_view A, std::string_view B);

// The UTF-16 offset (a document position) of byte offset Bytes of Utf8, and
// the byte offset in Text's UTF-8 form of UTF-16 offset Utf16.
int Utf16Offset(const std::string& Utf8, size_t Bytes);
size_t Utf8Offset(const QString& Text, int Utf16);

class TCRRichEdit : public TRichEdit {
  Q_OBJECT

 public:
  explicit TCRRichEdit(QWidget* Parent = nullptr);
  std::string ClassName() const override { return "TCRRichEdit"; }

  char ColorFromChar = '<';
  char ColorToChar = '>';
  TColor ColorValue = clGreen;
  bool GetCCActive() const { return ccActive_; }
  void SetCCActive(bool Value) { ccActive_ = Value; }

  int GetCurrentLine() const;
  int GetCurrentPosition() const;
  int GetTopLine() const { return GetFirstVisibleLine(); }
  // Clamped to the lines; no selection remains.
  void SetCurrentLine(int Line);
  // Clamped to the current line; no selection remains.
  void SetCurrentPosition(int Column);

  // Replaces the text with plain lines (UTF-8, CR LF / LF / CR ends) and,
  // with CCActive, colours every line.
  void LoadColouredText(std::string_view Text);
  // Replaces the content as a load: Build fills the emptied document;
  // no undo step, no OnChange, not modified; protection is taken from the
  // new text. With CCActive every line is coloured afterwards.
  void Rebuild(const std::function<void(QTextDocument& Document)>& Build);
  // Colours lines From..To (block numbers) now; all lines by default.
  void ColourLines(int From = 0, int To = -1);

  // Field codes. A code of 0 disconnects (the font colour comes back).
  int FieldCodeAt(int Pos) const;
  void SetFieldCode(int From, int To, int Code);
  // The placeholder run (of "?" and "^") around Pos: start and length; a
  // length of 0 when Pos is on none.
  void PlaceholderAround(int Pos, int& Start, int& Length) const;

  // How many lines colouring has looked at, and how many it recoloured (for
  // tests of the quick exit).
  int ColouredLineCount = 0;
  int ClassifiedLineCount = 0;

  // Whether Block is a level header line.
  static bool IsHeaderBlock(const QTextBlock& Block);

 protected:
  void Change() override;
  void keyPressEvent(QKeyEvent* Event) override;
  void inputMethodEvent(QInputMethodEvent* Event) override;
  void insertFromMimeData(const QMimeData* Source) override;
  // Copies carry the field codes of their placeholders, which a paste into
  // this edit gives back (a plain-text paste would leave them unconnected).
  QMimeData* createMimeDataFromSelection() const override;
  void dropEvent(QDropEvent* Event) override;
  // Ctrl with the wheel zooms the text.
  void wheelEvent(QWheelEvent* Event) override;

 private:
  void watch();
  void colourBlock(QTextDocument& Doc, int Block);
  void colourRange(QTextDocument& Doc, int From, int To);
  void clearTypingCode();
  // Whether inserting at From (replacing From..To) would change a header
  // line or glue text before one, and ProtectChange does not allow it.
  bool headerRefuses(int From, int To);
  bool headerSplitIn(int From, int To) const;

  bool ccActive_ = true;
  int lastLine_ = 0;
  std::string lastText_;
  std::vector<uint8_t> classes_;  // per character of the line: 0 text, 1 tag, 2 placeholder
  QPointer<QTextDocument> watched_;  // the rich edit drops our connections when it swaps documents
  int changedFrom_ = -1;
  int changedTo_ = -1;
  bool colouring_ = false;
};

class TEditorSplitter : public TSplitter {
  Q_OBJECT

 public:
  explicit TEditorSplitter(QWidget* Parent = nullptr) : TSplitter(Parent) {}
  std::string ClassName() const override { return "TSplitter"; }

  QWidget* GetResizingControl() const { return resizing_; }
  // Glues the splitter to Control's free edge, 4 pixels thick, with the
  // same alignment. nullptr detaches it; a control aligned none or client
  // detaches it and throws Exception.
  void SetResizingControl(QWidget* Control);
  // Called while a drag moves the bar (Sender, X, Y of the pointer).
  std::function<void(TObject* Sender, int X, int Y)> OnMoving;

 protected:
  void mouseMoveEvent(QMouseEvent* Event) override;

 private:
  QPointer<QWidget> resizing_;
};

}  // namespace varlen
