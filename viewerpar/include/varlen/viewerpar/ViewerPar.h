// The viewer parameter set that every report owns and hands to its viewer
// each time the viewer loads a file; the viewer writes margins, window size
// and page range back when its window closes.
#pragma once

#include <string>

#include "varlen/platform/Component.h"
#include "varlen/viewerpar/ViewerTypes.h"

namespace varlen {

class tRepViewerPar : public TPersistent {
 public:
  // NotifyTarget, when given, is asked to be told (FreeNotification) about
  // the destruction of every menu or parent control the set is made to
  // refer to, so that its Notification can call ForgetComponent even for
  // components that live on another form. The set never owns them.
  explicit tRepViewerPar(TComponent* NotifyTarget = nullptr);
  tRepViewerPar(const tRepViewerPar&) = delete;
  tRepViewerPar& operator=(const tRepViewerPar&) = delete;

  std::string ClassName() const override { return "tRepViewerPar"; }
  // Published properties in declaration order with their stored defaults.
  const PropertyTable& Properties() const override;

  // Copies every value, FromPage and ToPage included; the notify target
  // stays this set's own.
  void Assign(const tRepViewerPar& Source);

  // Clears every menu or parent-control reference equal to AComponent;
  // true when one was cleared. Null is ignored.
  bool ForgetComponent(const TComponent* AComponent);

  TComponent* GetNotifyTarget() const { return notifyTarget_; }

  // Page range that printing uses; 1 to 9999 means all pages.
  int FromPage = 1;
  int ToPage = 9999;

  const std::string& GetTitle() const { return title_; }
  void SetTitle(const std::string& Value) { title_ = Value; }
  TTitlePrintStyle GetTitlePrintStyle() const { return titlePrintStyle_; }
  // Values outside the enumeration are ignored.
  void SetTitlePrintStyle(TTitlePrintStyle Value);
  bool GetViewImages() const { return viewImages_; }
  void SetViewImages(bool Value) { viewImages_ = Value; }
  bool GetPositionBackground() const { return positionBackground_; }
  void SetPositionBackground(bool Value) { positionBackground_ = Value; }
  THTMLBorderStyle GetBorderStyle() const { return borderStyle_; }
  // Values outside the enumeration are ignored.
  void SetBorderStyle(THTMLBorderStyle Value);
  TFontStyles GetHotSpotStyle() const { return hotSpotStyle_; }
  // Only the four font styles are kept.
  void SetHotSpotStyle(TFontStyles Value);
  TColor GetDefBackground() const { return defBackground_; }
  void SetDefBackground(TColor Value) { defBackground_ = Value; }
  TColor GetDefFontColor() const { return defFontColor_; }
  void SetDefFontColor(TColor Value) { defFontColor_ = Value; }
  const std::string& GetDefFontName() const { return defFontName_; }
  void SetDefFontName(const std::string& Value) { defFontName_ = Value; }
  int GetDefFontSize() const { return defFontSize_; }
  void SetDefFontSize(int Value) { defFontSize_ = Value; }
  TColor GetDefHotSpotColor() const { return defHotSpotColor_; }
  void SetDefHotSpotColor(TColor Value) { defHotSpotColor_ = Value; }
  const std::string& GetDefPreFontName() const { return defPreFontName_; }
  void SetDefPreFontName(const std::string& Value) { defPreFontName_ = Value; }
  int GetImageCacheCount() const { return imageCacheCount_; }
  void SetImageCacheCount(int Value) { imageCacheCount_ = Value; }
  // The display control's context menu; not owned.
  TComponent* GetPopupMenu() const { return popupMenu_; }
  void SetPopupMenu(TComponent* Value);
  // The viewer window's menu bar; not owned.
  TComponent* GetMainMenu() const { return mainMenu_; }
  void SetMainMenu(TComponent* Value);
  bool GetMenuDefault() const { return menuDefault_; }
  void SetMenuDefault(bool Value) { menuDefault_ = Value; }
  const std::string& GetWCaption() const { return wCaption_; }
  void SetWCaption(const std::string& Value) { wCaption_ = Value; }
  bool GetWMaximize() const { return wMaximize_; }
  void SetWMaximize(bool Value) { wMaximize_ = Value; }
  // 0 or less means the screen width.
  int GetWWidth() const { return wWidth_; }
  void SetWWidth(int Value) { wWidth_ = Value; }
  // 0 or less means the screen height less 2.5 %.
  int GetWHeight() const { return wHeight_; }
  void SetWHeight(int Value) { wHeight_ = Value; }
  // Print margins in centimetres.
  double GetPrintMarginLeft() const { return printMarginLeft_; }
  void SetPrintMarginLeft(double Value) { printMarginLeft_ = Value; }
  double GetPrintMarginRight() const { return printMarginRight_; }
  void SetPrintMarginRight(double Value) { printMarginRight_ = Value; }
  double GetPrintMarginTop() const { return printMarginTop_; }
  void SetPrintMarginTop(double Value) { printMarginTop_ = Value; }
  double GetPrintMarginBottom() const { return printMarginBottom_; }
  void SetPrintMarginBottom(double Value) { printMarginBottom_ = Value; }
  // The application's control that takes the display control in place of
  // the viewer window; not owned.
  TComponent* GetViewerParent() const { return viewerParent_; }
  void SetViewerParent(TComponent* Value);
  TViewerBtnSet GetVisibleButtons() const { return visibleButtons_; }
  // Only the twelve buttons are kept.
  void SetVisibleButtons(TViewerBtnSet Value);
  TFontCharset GetCharSet() const { return charSet_; }
  void SetCharSet(TFontCharset Value) { charSet_ = Value; }

 private:
  void Watch(TComponent* AComponent);

  TComponent* notifyTarget_ = nullptr;
  std::string title_;
  TTitlePrintStyle titlePrintStyle_ = psNone;
  bool viewImages_ = true;
  bool positionBackground_ = false;
  THTMLBorderStyle borderStyle_ = htSingle;
  TFontStyles hotSpotStyle_{fsUnderline};
  TColor defBackground_ = clWindow;
  TColor defFontColor_ = clWindowText;
  std::string defFontName_ = "Times New Roman";
  int defFontSize_ = 10;
  TColor defHotSpotColor_ = clBlue;
  std::string defPreFontName_ = "Courier New";
  int imageCacheCount_ = 5;
  TComponent* popupMenu_ = nullptr;
  TComponent* mainMenu_ = nullptr;
  bool menuDefault_ = true;
  std::string wCaption_;
  bool wMaximize_ = true;
  int wWidth_ = 550;
  int wHeight_ = 400;
  double printMarginLeft_ = 1.0;
  double printMarginRight_ = 1.0;
  double printMarginTop_ = 1.0;
  double printMarginBottom_ = 1.0;
  TComponent* viewerParent_ = nullptr;
  TViewerBtnSet visibleButtons_{vbPrint};
  TFontCharset charSet_ = DEFAULT_CHARSET;
};

}  // namespace varlen
