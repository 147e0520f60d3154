// A viewer that records what the report asks of it: the report's side of
// the viewer contract, without a window.
#pragma once

#include <string>
#include <vector>

#include "varlen/engine/Contracts.h"

namespace varlen::testing {

// Takes the place of a report viewer and keeps what it is told in public members, so that a test
// can read it back afterwards. Loading, showing, printing, searching, clearing and closing each
// append one line of text to a shared list, which therefore holds them in call order. Some
// properties, such as the title and the margins, store their value for the getter to return.
// Others drop what is set and answer with a fixed value, so a setting made there can't be read
// back. Nothing is drawn, opened or sent to a printer.
class RecordingViewer : public TCustomRepViewer {
 public:
  using TCustomRepViewer::TCustomRepViewer;
  std::string ClassName() const override { return "RecordingViewer"; }
  // One entry per recorded request, oldest first, with its arguments in the text, as in "load
  // a.htm" or "print 1-3 +header". Tests compare these strings, so a change of wording breaks
  // them.
  std::vector<std::string> calls;
  std::string file;
  // No method here fills this list; a test puts in the controls that GetFormControlList is to hand
  // out.
  TFormControlList controls;
  // The order is left, right, top, bottom, as the getters and setters below index it.
  double margins[4] = {};
  int cache = 5;
  std::string title;
  TTitlePrintStyle style = psNone;
  TPagePrinted header, footer;

  bool GetVisible() override { return false; }
  void SetVisible(bool) override {}
  bool GetViewerVisible() override { return false; }
  void SetViewerVisible(bool) override {}
  std::string GetTitle() override { return title; }
  void SetTitle(const std::string& v) override { title = v; }
  bool GetViewImages() override { return true; }
  void SetViewImages(bool) override {}
  bool GetPositionBackground() override { return false; }
  void SetPositionBackground(bool) override {}
  THTMLBorderStyle GetBorderStyle() override { return htSingle; }
  void SetBorderStyle(THTMLBorderStyle) override {}
  TTitlePrintStyle GetTitlePrintStyle() override { return style; }
  void SetTitlePrintStyle(TTitlePrintStyle v) override { style = v; }
  TColor GetDefBackground() override { return 0; }
  void SetDefBackground(TColor) override {}
  TFontStyles GetHotSpotStyle() override { return {}; }
  void SetHotSpotStyle(TFontStyles) override {}
  TColor GetDefFontColor() override { return 0; }
  void SetDefFontColor(TColor) override {}
  std::string GetDefFontName() override { return {}; }
  void SetDefFontName(const std::string&) override {}
  int GetDefFontSize() override { return 10; }
  void SetDefFontSize(int) override {}
  TColor GetDefHotSpotColor() override { return 0; }
  void SetDefHotSpotColor(TColor) override {}
  std::string GetDefPreFontName() override { return {}; }
  void SetDefPreFontName(const std::string&) override {}
  int GetImageCacheCount() override { return cache; }
  // Both stores and records, so lowering the count and restoring it leaves two entries: setting 0
  // and then 5 gives "cache 0" and "cache 5", though the count ends where it began.
  void SetImageCacheCount(int v) override {
    cache = v;
    calls.push_back("cache " + std::to_string(v));
  }
  TComponent* GetPopupMenu() override { return nullptr; }
  void SetPopupMenu(TComponent*) override {}
  TComponent* GetMainMenu() override { return nullptr; }
  void SetMainMenu(TComponent*) override {}
  void SetViewerCaption(const std::string&) override {}
  std::string GetViewerCaption() override { return {}; }
  void SetViewerWidth(int) override {}
  int GetViewerWidth() override { return 0; }
  void SetViewerHeight(int) override {}
  int GetViewerHeight() override { return 0; }
  double GetPrintMarginLeft() override { return margins[0]; }
  void SetPrintMarginLeft(double v) override { margins[0] = v; }
  double GetPrintMarginRight() override { return margins[1]; }
  void SetPrintMarginRight(double v) override { margins[1] = v; }
  double GetPrintMarginTop() override { return margins[2]; }
  void SetPrintMarginTop(double v) override { margins[2] = v; }
  double GetPrintMarginBottom() override { return margins[3]; }
  void SetPrintMarginBottom(double v) override { margins[3] = v; }
  bool GetShowMargins() override { return false; }
  void SetShowMargins(bool) override {}
  bool GetViewerMaximize() override { return false; }
  void SetViewerMaximize(bool) override {}
  bool GetDefaultMenuON() override { return true; }
  void SetDefaultMenuON(bool) override {}
  TViewerBtnSet GetVisibleButtons() override { return {}; }
  void SetVisibleButtons(TViewerBtnSet) override {}
  TFontCharset GetCharset() override { return 1; }
  void SetCharset(TFontCharset) override {}
  TComponent* GetViewerParent() override { return nullptr; }
  void SetViewerParent(TComponent*) override {}
  int GetPosition() override { return 0; }
  void SetPosition(int) override {}
  TStringList GetHistory() override { return {}; }
  int GetHistoryIndex() override { return 0; }
  void SetHistoryIndex(int) override {}
  TFormControlList GetFormControlList() override { return controls; }
  TStringList GetNameList() override { return {}; }
  THotSpotClickEvent GetHotSpot() override { return {}; }
  void SetHotSpot(THotSpotClickEvent) override {}
  THotSpotEvent GetHotSpotDescr() override { return {}; }
  void SetHotSpotDescr(THotSpotEvent) override {}
  TGetImageEvent GetImageRequest() override { return {}; }
  void SetImageRequest(TGetImageEvent) override {}
  TGetBitmapEvent GetBitmapRequest() override { return {}; }
  void SetBitmapRequest(TGetBitmapEvent) override {}
  TPagePrinted GetPrintHeader() override { return header; }
  void SetPrintHeader(TPagePrinted v) override { header = v; }
  TPagePrinted GetPrintFooter() override { return footer; }
  void SetPrintFooter(TPagePrinted v) override { footer = v; }
  TFormSubmitEvent GetFormSubmit() override { return {}; }
  void SetFormSubmit(TFormSubmitEvent) override {}
  // The bool reference is left as the caller set it, so the caller's own preset decides what
  // follows.
  void PrintTitle(TObject*, TCanvas*, int, int, int, bool&) override { calls.push_back("title"); }
  void Show(TVarlen*, bool modal) override { calls.push_back(modal ? "show modal" : "show"); }
  // The name is only remembered for CurrentFile; the file need not exist, and its contents are not
  // looked at.
  void LoadFromFile(const std::string& name) override {
    file = name;
    calls.push_back("load " + name);
  }
  int NumPrinterPages() override { return 3; }
  // Whether a header and a footer are set is tested at the moment of the call. With only a footer
  // assigned, Print(1, 3) records "print 1-3 +footer", and assigning a header later doesn't alter
  // that entry.
  void Print(int from, int to) override {
    calls.push_back("print " + std::to_string(from) + "-" + std::to_string(to) + (header ? " +header" : "") +
                    (footer ? " +footer" : ""));
  }
  void CopyToClipboard() override {}
  // Records the request only: CurrentFile still returns the last loaded name afterwards.
  void Clear() override { calls.push_back("clear"); }
  void CloseWindow() override { calls.push_back("close"); }
  void SetPageMargins() override {}
  std::string CurrentFile() override { return file; }
  bool PositionTo(const std::string&) override { return false; }
  bool PositionToPage(int) override { return false; }
  int GetLastPageNumber() override { return 1; }
  // Reports a hit for whatever text is sought, and the flag passed along is not recorded.
  bool Find(const std::string& text, bool) override {
    calls.push_back("find " + text);
    return true;
  }
};

}  // namespace varlen::testing
