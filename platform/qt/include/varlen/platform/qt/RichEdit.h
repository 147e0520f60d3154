// The rich edit: a multi-line edit control for plain or rich text on
// QTextEdit, as the viewers and the report editor use it.
//
// Text crosses this interface as UTF-8. Character positions count UTF-16
// units of the document, one for each line end (so a character outside
// the basic plane counts two). Lines are the document's paragraphs, also
// with word wrap on; a line break inside a paragraph reads as "\v".
//
// Protected text: characters whose format has the protected attribute
// (SelAttributes().SetProtected, or \protect in RTF) cannot be changed by
// the user or through this interface unless OnProtectChange allows it. A
// change touches protected text when it removes or reformats a protected
// character or the line end that follows one, when a removal would join
// the start of a protected line to the text before it (so a protected line
// is never joined with another), or when it inserts right after a
// protected character (typing at the start of a protected line does not).
// Typing and pasting never make new text protected. Changes that bypass
// the input points (drag and drop, undo, edits through the QTextEdit
// interface) are checked afterwards and undone when refused. Loading
// replaces the whole text without asking.
#pragma once

#include <QTextEdit>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "varlen/platform/SmallSet.h"
#include "varlen/platform/Stream.h"
#include "varlen/platform/qt/Control.h"
#include "varlen/platform/qt/Form.h"
#include "varlen/viewerpar/ViewerTypes.h"

class QMimeData;
class QPrinter;
class QTextCharFormat;

namespace varlen {

class TPopupMenu;
class TRichEdit;
struct PlainPageSetup;

enum TFontPitch : uint8_t { fpDefault = 0, fpVariable, fpFixed };
enum TAttributeType : uint8_t { atSelected = 0, atDefaultText };
enum TSearchType : uint8_t { stWholeWord = 0, stMatchCase };
using TSearchTypes = SmallSet<TSearchType>;

// Text attributes of a rich edit: those of the selection (atSelected) or
// the control's defaults, which are also its font (atDefaultText).
//
// Selected, reading: the first selected character, or the attributes for
// typing at the caret when nothing is selected; what the text does not set
// comes from the defaults. Selected, writing: changes every selected
// character (line ends included), or only the attributes for typing when
// nothing is selected; a selection that touches protected text changes
// only when OnProtectChange allows it. The colour clWindowText means the
// automatic colour (the control's font colour).
//
// Default: the control's font (name, size, style, pitch), its font colour
// and character set; text without attributes of its own shows in them. The
// character set also decides how plain text files are decoded and encoded.
class TTextAttributes {
 public:
  TTextAttributes(const TTextAttributes&) = delete;
  TTextAttributes& operator=(const TTextAttributes&) = delete;

  std::string GetName() const;
  void SetName(std::string_view Name);
  int GetSize() const;  // points
  void SetSize(int Points);
  TFontStyles GetStyle() const;
  void SetStyle(TFontStyles Style);
  TFontPitch GetPitch() const;
  void SetPitch(TFontPitch Pitch);
  TFontCharset GetCharset() const;
  void SetCharset(TFontCharset Charset);
  TColor GetColor() const;
  void SetColor(TColor Color);
  bool GetProtected() const;
  void SetProtected(bool Value);
  // Every attribute of Source, as one change.
  void Assign(const TTextAttributes& Source);

 private:
  friend class TRichEdit;
  TTextAttributes(TRichEdit& Owner, TAttributeType Type) : owner_(Owner), type_(Type) {}
  QTextCharFormat Current() const;
  void Change(const std::function<void(QTextCharFormat&)>& Modify);

  TRichEdit& owner_;
  TAttributeType type_;
};

// The lines of a rich edit, as a string list. Count does not count an
// empty last line, so that a text ending in a line break has as many lines
// as it has line breaks, and an empty control has none.
class TRichEditStrings {
 public:
  TRichEditStrings(const TRichEditStrings&) = delete;
  TRichEditStrings& operator=(const TRichEditStrings&) = delete;

  int Count() const;
  // Empty for an index outside the document.
  std::string Get(int Index) const;
  std::string operator[](int Index) const { return Get(Index); }
  // Replaces the text of line Index (0 .. the document's last line), which
  // keeps the formatting of its first character; line breaks in S make
  // more lines. Other indexes do nothing.
  void Set(int Index, std::string_view S);
  // Inserts S as a new line before line Index (0 .. Count); the new text
  // takes the formatting of the line end before it. Returns Index, or -1
  // when Index is outside that range or the change is refused.
  int Insert(int Index, std::string_view S);
  int Add(std::string_view S) { return Insert(Count(), S); }
  // Removes line Index with its line end; the last line loses its text.
  void Delete(int Index);
  void Clear();
  // The lines, each followed by CR LF.
  std::string GetText() const;
  // Replaces the whole text; CR LF, LF and CR each end a line.
  void SetText(std::string_view Text);

  // Loading reads from the stream's position to its end. In rich-text mode
  // bytes that start like RTF are read as RTF and anything else as plain
  // text; plain text is decoded by the default character set (see
  // TTextAttributes) and its lines end at CR LF, LF or CR. The text is
  // replaced only when the whole input was read; the undo history is
  // emptied and Modified cleared. Stream and file errors propagate
  // (EStreamError, EFOpenError).
  void LoadFromStream(TStream& Stream);
  void LoadFromFile(const std::string& FileName);
  // Saving writes RTF in rich-text mode, and in plain-text mode the text
  // with CR LF between lines, encoded by the default character set (UTF-8
  // for DEFAULT_CHARSET). EWriteError or EFCreateError propagate.
  void SaveToStream(TStream& Stream) const;
  void SaveToFile(const std::string& FileName) const;

  // Screen updates wait until as many EndUpdate calls as BeginUpdate calls;
  // events still come.
  void BeginUpdate();
  void EndUpdate();

 private:
  friend class TRichEdit;
  explicit TRichEditStrings(TRichEdit& Owner) : owner_(Owner) {}
  TRichEdit& owner_;
};

class TRichEdit : public QTextEdit, public TQtControl {
  Q_OBJECT

 public:
  explicit TRichEdit(QWidget* Parent = nullptr);
  ~TRichEdit() override;
  std::string ClassName() const override { return "TRichEdit"; }
  QWidget* Widget() override { return this; }
  void Notification(TComponent* AComponent, TOperation Operation) override;

  TRichEditStrings& Lines() { return lines_; }
  TTextAttributes& DefAttributes() { return defAttributes_; }
  TTextAttributes& SelAttributes() { return selAttributes_; }

  // Plain-text mode: files and streams load and save as plain text and
  // pastes insert plain text. Switching it changes nothing of the text.
  bool GetPlainText() const { return plainText_; }
  void SetPlainText(bool Value);
  bool GetReadOnly() const { return isReadOnly(); }
  void SetReadOnly(bool Value) { setReadOnly(Value); }
  bool GetWordWrap() const;
  void SetWordWrap(bool Value);
  // bsNone: no border; any other value: a single border.
  TFormBorderStyle GetBorderStyle() const;
  void SetBorderStyle(TFormBorderStyle Value);
  // Whether the selection disappears while the control has no focus.
  bool GetHideSelection() const { return hideSelection_; }
  void SetHideSelection(bool Value);
  // Whether Tab types a tab character (otherwise it moves the focus).
  bool GetWantTabs() const { return !tabChangesFocus(); }
  void SetWantTabs(bool Value) { setTabChangesFocus(!Value); }
  // The background colour (clWindow at start).
  TColor GetColor() const { return color_; }
  void SetColor(TColor Value);
  TPopupMenu* GetPopupMenu() const { return popupMenu_; }
  // The menu of a right click; none shows no menu.
  void SetPopupMenu(TPopupMenu* Value);

  int GetSelStart() const;
  // Puts the caret at Value (clamped to the text); no selection remains.
  void SetSelStart(int Value);
  int GetSelLength() const;
  // Selects Value characters from the selection start (clamped).
  void SetSelLength(int Value);
  // The selection; line ends read as CR LF.
  std::string GetSelText() const;
  // Replaces the selection (protection applies); the caret follows the new
  // text, which takes the attributes for typing.
  void SetSelText(std::string_view Text);
  int GetTextLen() const;
  bool GetModified() const;
  void SetModified(bool Value);

  // The position of the first match of SearchStr that lies wholly in
  // StartPos .. StartPos + Length (Length below 0: to the end), or -1.
  // Case-insensitive unless stMatchCase; stWholeWord matches whole words.
  int FindText(std::string_view SearchStr, int StartPos, int Length, TSearchTypes Options) const;

  void SelectAll() { selectAll(); }
  void CopyToClipboard() { copy(); }
  void CutToClipboard();
  void PasteFromClipboard() { paste(); }
  // Deletes the selection.
  void ClearSelection();
  void Clear() { lines_.Clear(); }
  void Undo();
  bool CanUndo() const;

  // Every line of the document, an empty last one included.
  int GetLineCount() const;
  // The line of character CharIndex (the last line beyond the end); -1
  // gives the line of the selection start.
  int LineFromChar(int CharIndex) const;
  // The position of the first character of Line; -1 gives the line of the
  // selection start; -1 for a line beyond the document.
  int LineIndex(int Line) const;
  int GetFirstVisibleLine() const;

  // Prints the whole document with the control's own layout (the printer's
  // page with margins of 2 cm, the document's page breaks; a form feed in
  // the text starts a new page too, the text before it staying on the old
  // one) under the job title Caption. Print(Caption) prints to the
  // platform's printer (see CreatePrinter: a PDF file when one is named)
  // and throws Exception when there is none.
  void Print(const std::string& Caption);
  // Returns the pages printed.
  int Print(const std::string& Caption, QPrinter& Printer);
  // The pages Print makes on Printer.
  int PrintedPageCount(QPrinter& Printer) const;
  // In plain-text mode, prints the file FileName as loading it and Print
  // would, read a page at a time instead of held in the document (which
  // stays as it is): the pages printed, or -1 when it must be loaded to
  // print so (outside plain-text mode, or when Print would print the
  // whole document as one: a single page, a break before the first
  // line, a page range, copies). Throws Exception when the file cannot
  // be read or the printer fails.
  int PrintFile(const std::string& Caption, const std::string& FileName, QPrinter& Printer);
  // In plain-text mode, the lines the last Print or PrintFile printed
  // that ran past their sheet's edge, which cuts them.
  int LastPrintCutLines() const { return cutLines_; }

  std::function<void(TObject* Sender)> OnChange;
  std::function<void(TObject* Sender)> OnSelectionChange;
  // Asked before a change touches protected text (StartPos .. EndPos);
  // AllowChange starts False. Without a handler such changes are refused.
  std::function<void(TObject* Sender, int StartPos, int EndPos, bool& AllowChange)> OnProtectChange;

 protected:
  // After each change of the text (not of formatting alone): OnChange.
  virtual void Change();
  // After each move of the caret or the selection: OnSelectionChange.
  virtual void SelectionChange();
  // Whether a change of StartPos .. EndPos that touches protected text may
  // go ahead: OnProtectChange, False without one.
  virtual bool ProtectChange(int StartPos, int EndPos);

  // Runs Action, which changes only formatting through QTextCursor, as a
  // change of the control's own: no protection check, no OnChange.
  void FormatEdit(const std::function<void()>& Action) { ownEdit(Action, true); }
  // Shows Fresh (a document made with this control as its parent and
  // filled apart, which is much faster than filling the shown one) in
  // place of the document, as a load: no OnChange, not modified, the
  // protection taken from its text.
  void AdoptDocument(QTextDocument* Fresh);
  // True: after a change of the control's own that did not touch protected
  // text, the protection snapshot is kept instead of taken anew (taking it
  // walks the whole document, too slow per keystroke in long texts).
  bool KeepProtectionSnapshot = false;

  void keyPressEvent(QKeyEvent* Event) override;
  void inputMethodEvent(QInputMethodEvent* Event) override;
  bool canInsertFromMimeData(const QMimeData* Source) const override;
  void insertFromMimeData(const QMimeData* Source) override;
  QMimeData* createMimeDataFromSelection() const override;
  void contextMenuEvent(QContextMenuEvent* Event) override;

 private:
  friend class TTextAttributes;
  friend class TRichEditStrings;

  // Runs Action as a change of our own: the protection check of untrusted
  // changes stays out of it, and OnChange comes once afterwards.
  void ownEdit(const std::function<void()>& Action, bool FormatOnly = false);
  void finishEdit();

  // Protection.
  bool charProtected(int Pos) const;
  bool rangeTouchesProtected(int From, int To) const;
  bool insertionBlocked(int Pos) const;
  // Whether a change of From .. To (inserting at From when Inserting) may
  // go ahead; asks ProtectChange when it touches protected text and then
  // sets protectionTouched_.
  bool mayChange(int From, int To, bool Inserting);
  QTextCharFormat typingFormat(const QTextCursor& Cursor) const;
  std::vector<QString> protectedRuns() const;
  void refreshProtection();
  void contentsChangedSlot();
  void checkUntrustedChange();
  void undoRedo(bool Redo);

  void watchDocument();
  void useDocument(QTextDocument* Fresh);
  QTextCharFormat formatAt(int Pos) const;
  void applyPalette();
  void loadBytes(const std::string& Bytes);
  // The document as Print lays it out on Printer's pages.
  std::unique_ptr<QTextDocument> printCopy(QPrinter& Printer) const;
  PlainPageSetup plainSetup(QPrinter& Printer) const;
  int printPlainAhead(QPrinter& Printer, const std::function<bool(QString&)>& Lines) const;
  std::string saveBytes() const;
  void insertPlain(QTextCursor& Cursor, const QString& Text, const QTextCharFormat& Format);
  void selectionMoved();

  TRichEditStrings lines_{*this};
  TTextAttributes defAttributes_{*this, atDefaultText};
  TTextAttributes selAttributes_{*this, atSelected};
  bool plainText_ = false;
  mutable int cutLines_ = 0;
  bool hideSelection_ = true;
  TColor color_ = clWindow;
  TColor fontColor_ = clWindowText;
  TFontCharset charset_ = DEFAULT_CHARSET;
  TFontPitch pitch_ = fpDefault;
  TPopupMenu* popupMenu_ = nullptr;
  int updateCount_ = 0;

  int trusted_ = 0;               // our own changes in progress
  bool formatOnly_ = false;       // a change of formatting alone
  bool changedInEdit_ = false;    // the text changed during our own change
  bool protectionTouched_ = false;
  bool checking_ = false;
  int changeFrom_ = -1;  // extent of the untrusted changes since the last check
  int changeTo_ = -1;
  std::vector<QString> protected_;  // protected runs as last checked
  int lastAnchor_ = -1;
  int lastPosition_ = -1;
};

}  // namespace varlen
