// TrptTXTViewer: the RTF viewer with its edit in plain-text mode, for
// reports written as text. Files load as text decoded by the viewer's
// character set (RTF markup is shown as it is), and the Print TXT command
// prints the report as raw text through the report's PrintTXT.
//
// A text report lines its columns up with blanks, so the edit shows and
// prints it in the viewer's pre-format font (a fixed-pitch one, "Courier
// New" unless set otherwise); DefFontName is used only while the
// pre-format font is empty.
#pragma once

#include <string>
#include <vector>

#include "varlen/viewers/RptRTFViewer.h"

namespace varlen {

class TrptTXTViewer : public TrptRTFViewer {
 public:
  explicit TrptTXTViewer(TComponent* AOwner = nullptr);
  std::string ClassName() const override { return "TrptTXTViewer"; }

  std::string GetDefFontName() override { return fontName_; }
  void SetDefFontName(const std::string& Value) override;
  std::string GetDefPreFontName() override { return preFontName_; }
  void SetDefPreFontName(const std::string& Value) override;

  // With a served report: its PrintTXT on the current printer with
  // FromPage, ToPage and width 128; the report's character conversion is
  // left as the application set it. Nothing without a report.
  void ThePrintTXTClick(TObject* Sender) override;

  // Pages end at form feeds, as the report's printing breaks them: the
  // page commands show a page from its first line. A form feed at the very
  // end starts no page.
  void LoadFromFile(const std::string& FileName) override;
  // Prints the report file FileName as LoadFromFile and then PrintPages
  // would, read a page at a time instead of loaded (the shown text stays
  // as it is): the pages printed, or -1 when the file must be loaded to be
  // printed so. Throws Exception when it cannot be read or printed.
  int PrintFile(const std::string& FileName);
  bool PositionToPage(int PageNo) override;
  int GetLastPageNumber() override { return static_cast<int>(pageStarts_.size()); }
  // The RTF viewer's commands, and the counter shows the page they reach.
  void ThePageFirst(TObject* Sender) override;
  void ThePageLast(TObject* Sender) override;
  void ThePageNext(TObject* Sender) override;
  void ThePagePrior(TObject* Sender) override;

 private:
  // The edit's font: the pre-format font, or the default font without one.
  void ApplyFont();

  std::string fontName_;
  std::string preFontName_ = "Courier New";
  std::vector<int> pageStarts_{0};  // the edit position where each page begins
};

}  // namespace varlen
