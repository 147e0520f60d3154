// THTMLViewer, the HTML display control: shows, pages, searches, copies and
// prints an HTML document, and reports links, images and forms through the
// viewer events.
//
// Large documents: the document is cut into chunks at its PAGE elements (and
// inside long pages); the display holds only a few chunks around the place
// shown and swaps them as the user moves, while every operation (pages,
// positions, find, select all and copy, printing) covers the whole document.
// A document whose body is small enough is held whole. Positions are pixels
// of a vertical axis over the whole document: exact while it is held whole,
// estimated from the chunk sizes otherwise (stable for one document).
//
// Nothing remote is fetched: images come from the image and bitmap request
// events, else from local files (relative to the document's folder); links
// go to the hot-spot click event first, then to anchors and local files.
// Exceptions of event handlers called from inside the display are caught and
// shown after the display's work is done.
#pragma once

#include <QFrame>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "varlen/viewerpar/ViewerEvents.h"
#include "varlen/platform/qt/Control.h"
#include "varlen/viewerpar/ViewerTypes.h"

class QPrinter;
class QScrollBar;
class QTextBrowser;

namespace varlen {

// One section of the document, in order: a page-break section starts a page.
struct THTMLSection {
  bool PageBreak = false;
  int YPosition = 0;  // its top on the position axis
  int Page = 1;
};

class THTMLViewer : public QFrame, public TQtControl {
  Q_OBJECT

 public:
  explicit THTMLViewer(QWidget* Parent = nullptr);
  ~THTMLViewer() override;
  std::string ClassName() const override { return "THTMLViewer"; }
  QWidget* Widget() override { return this; }

  // --- Documents ----------------------------------------------------------
  // Loads a file, its bytes read in the character set, and shows its top;
  // the document joins the history. Throws EFOpenError when the file cannot
  // be read (the shown document stays).
  void LoadFromFile(const std::string& FileName);
  // Shows HTML bytes held in memory; links and images are relative to the
  // folder of BaseName (the current directory when empty).
  void LoadFromString(std::string_view Html, const std::string& BaseName = "");
  // Empties the display and the history.
  virtual void Clear();
  std::string GetCurrentFile() const;
  // The document's TITLE; "" when it has none.
  std::string GetTitle() const;
  TStringList GetNameList() const;
  // The form controls of the document in order, with their current state.
  TFormControlList GetFormControlList() const;
  // Ticks or clears a check box, or chooses a radio button, as a click on it
  // does. Other indexes are ignored.
  void SetControlChecked(int Index, bool Checked);

  // --- Sections, pages, positions -----------------------------------------
  std::vector<THTMLSection> SectionList() const;
  int PageCount() const;
  int GetPosition() const;
  // Shows the document from position Y (clamped to the axis).
  void SetPosition(int Y);
  void SetScrollPos(int Y) { SetPosition(Y); }
  // The largest position (the axis length less the visible height).
  int GetMaxPosition() const;
  // Scrolls to a named anchor ("#" in front is allowed); False when the
  // document has no such anchor.
  bool PositionTo(const std::string& Name);
  // Shows page Page (from 1) from its start, loading the part of a large
  // document it is in; False when there is no such page.
  bool PositionToPage(int Page);
  // Puts the caret, from which Find searches: 0 is the start of the
  // document, a larger value a character position in the part shown.
  void SetCaretPos(int Pos);

  // --- Finding and copying ------------------------------------------------
  // Searches onward from the caret (to the end, no wrap) with or without
  // regard to case; the match is selected and shown, and the caret moves
  // behind it. False when nothing is found (caret and selection stay).
  bool Find(const std::string& Text, bool MatchCase);
  void SelectAll();
  // The selected text: table cells of a row separated by U+00A0 (a
  // non-breaking space), rows and paragraphs by line breaks. After SelectAll
  // it is the text of the whole document.
  std::string SelectedText() const;
  // Puts SelectedText (and the selection's HTML when it is in view) on the
  // clipboard; nothing when nothing is selected.
  void CopyToClipboard();

  // --- History ------------------------------------------------------------
  // The documents seen, the newest at index 0 (their file names).
  TStringList GetHistory() const;
  int GetHistoryIndex() const;
  // Shows the document at Index of the history (at the place it was left);
  // other indexes are ignored. Throws EFOpenError when its file is gone.
  void SetHistoryIndex(int Index);
  int GetHistoryMaxCount() const;
  // 0 keeps no history; a smaller count drops the oldest entries.
  void SetHistoryMaxCount(int Value);
  // Called after every change of the history or its index.
  std::function<void(TObject* Sender)> OnHistoryChange;

  // --- Appearance (applies to the shown document at once) -----------------
  bool GetViewImages() const;
  void SetViewImages(bool Value);
  bool GetPositionBackground() const;
  void SetPositionBackground(bool Value);  // kept; backgrounds always scroll
  THTMLBorderStyle GetBorderStyle() const;
  void SetBorderStyle(THTMLBorderStyle Value);
  // The character set in which documents loaded from now on are read.
  TFontCharset GetCharset() const;
  void SetCharset(TFontCharset Value);
  TColor GetDefBackground() const;
  void SetDefBackground(TColor Value);
  TColor GetDefFontColor() const;
  void SetDefFontColor(TColor Value);
  std::string GetDefFontName() const;
  void SetDefFontName(const std::string& Value);
  int GetDefFontSize() const;
  void SetDefFontSize(int Value);  // points; values below 1 are ignored
  TColor GetDefHotSpotColor() const;
  void SetDefHotSpotColor(TColor Value);
  std::string GetDefPreFontName() const;
  void SetDefPreFontName(const std::string& Value);
  int GetImageCacheCount() const;
  void SetImageCacheCount(int Value);  // images kept decoded; 0 keeps none
  TComponent* GetPopupMenu() const;
  void SetPopupMenu(TComponent* Value);  // a TPopupMenu, or nullptr
  // The styles of links in every display control of the program.
  static TFontStyles GetHotSpotStyle();
  static void SetHotSpotStyle(TFontStyles Value);

  // --- Events (the sender is the control) ---------------------------------
  THotSpotClickEvent OnHotSpotClick;
  THotSpotEvent OnHotSpotCovered;  // "" when the pointer leaves a link
  TGetImageEvent OnImageRequest;
  TGetBitmapEvent OnBitmapRequest;
  TFormSubmitEvent OnFormSubmit;
  TPagePrinted OnPrintHeader;
  TPagePrinted OnPrintFooter;

  // --- Printing -----------------------------------------------------------
  // Print margins in centimetres from the paper's edges.
  double PrintMarginLeft = 1.0;
  double PrintMarginRight = 1.0;
  double PrintMarginTop = 1.0;
  double PrintMarginBottom = 1.0;
  // Printer pages of the document on the printer a print would use; 0 when
  // there is none.
  int NumPrinterPages();
  // Prints printer pages From..To (1-based, To beyond the end means to the
  // end) on the printer of CreatePrinter. A document with PAGE breaks puts
  // each of its pages on one printer page, scaled down to fit when it is
  // taller (a page that would shrink below half its size flows over several
  // printer pages instead); a document without them flows over as many as
  // it fills. The header and footer events are called for every printed
  // page. Returns the number of pages printed. Throws Exception when there
  // is no printer or it cannot be opened.
  int Print(int FromPage, int ToPage);
  int PrintTo(QPrinter& Printer, int FromPage, int ToPage);

  // --- Parts and tuning (programs and tests) ------------------------------
  QTextBrowser* Display() const;
  QScrollBar* PositionBar() const;
  // Documents whose body is at most WholeBytes are held whole; others in
  // chunks of about ChunkBytes, held as many as fill one and a half views
  // and at least WindowBytes.
  struct LoadTuning {
    size_t WholeBytes = 128 * 1024;
    size_t ChunkBytes = 16 * 1024;
    size_t WindowBytes = 8 * 1024;
  };
  void SetLoadTuning(const LoadTuning& Value);
  // Whether the shown document is held whole.
  bool HoldsWholeDocument() const;

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace varlen
