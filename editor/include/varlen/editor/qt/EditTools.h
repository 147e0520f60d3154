// The tag tools of the report editor's first page: the tool tab control
// PageControl2 above the text, its buttons, Modify Tag, Insert Table, the
// insert-field tool of both pages, zoom and the text's popup menu.
//
// Every tool inserts at the caret (or around the selection) and never
// replaces a whole line, so the placeholders of the line keep their field
// connections.
#pragma once

#include <QObject>

#include <string>

class QHBoxLayout;
class QTabWidget;
class QWidget;

namespace varlen {

class TVJUADOR;
class TSpeedButton;
class TPopupMenu;
class TMenuItem;
class TTableEditor;

class TEditTools : public QObject {
  Q_OBJECT

 public:
  explicit TEditTools(TVJUADOR* Form);

  TVJUADOR* Form;
  QTabWidget* PageControl2 = nullptr;
  QWidget *StartPage = nullptr, *FontsPage = nullptr, *TablesPage = nullptr, *ListsPage = nullptr,
          *FormsPage = nullptr, *FilesPage = nullptr;
  // The Fonts tab's row: the preview font controls go after the tag tools.
  QHBoxLayout* FontsLayout = nullptr;
  TSpeedButton *BodyTag = nullptr, *HParagrBtn = nullptr, *HPreBtn = nullptr, *IMGBtn = nullptr, *NEditBtn = nullptr,
               *HBoldBtn = nullptr, *HItalicBtn = nullptr, *HUnderlineBtn = nullptr, *HBtn = nullptr, *HRBtn = nullptr,
               *LBrBtn = nullptr, *ZoomOn = nullptr, *HTitleBtn = nullptr, *QCBtn = nullptr;
  TSpeedButton *HTMLFontBtn = nullptr, *HFEndBtn = nullptr, *FontBtn = nullptr, *HFPlusBtn = nullptr,
               *HFMinusBtn = nullptr;
  TSpeedButton *TBLBtn = nullptr, *HTRowBtn = nullptr, *HTDataBtn = nullptr;
  TSpeedButton *HOLBtn = nullptr, *HULBtn = nullptr, *HLIBtn = nullptr;
  TSpeedButton *HFormBtn = nullptr, *HFResetBtn = nullptr, *HFSubmitBtn = nullptr, *HFCheckBtn = nullptr,
               *HFTextBtn = nullptr, *HFTXTAreaBtn = nullptr, *HFSelectBtn = nullptr, *HFOptionBtn = nullptr;
  TSpeedButton *FLoadBtn = nullptr, *FSaveBtn = nullptr, *FSaveAsBtn = nullptr, *FPrintBtn = nullptr;
  // The RTF page's twins of QCBtn and ZoomOn.
  TSpeedButton *SpeedButton1 = nullptr, *ZomIn = nullptr;
  TPopupMenu* PopupMenu2 = nullptr;
  TMenuItem *MN00 = nullptr, *MN01 = nullptr, *MN02 = nullptr, *MN03 = nullptr, *MN05 = nullptr, *MN06 = nullptr,
            *MN07 = nullptr, *MN08 = nullptr, *MN09 = nullptr, *MN10 = nullptr, *MN11 = nullptr, *MN12 = nullptr,
            *MN13 = nullptr, *MN14 = nullptr;
  TTableEditor* TableEditor = nullptr;

  // Inserts Tag before the selection; with ClosePair its closing tags
  // after it.
  void InsertTag(const std::string& Tag, bool ClosePair);
  // Whether the style tag of letter Ch is open at text position Pos.
  bool FontStyleON(char Ch, int Pos) const;

  // The style tools (also called by the keyboard shortcuts).
  void HBoldBtnClick() { styleClick('B'); }
  void HItalicBtnClick() { styleClick('I'); }
  void HUnderlineBtnClick() { styleClick('U'); }

  void LBrBtnClick();
  void HBtnClick();
  void BodyTagClick();
  void HTMLFontBtnClick();
  void HRBtnClick();
  void HParagrBtnClick();
  void IMGBtnClick();
  void FontBtnClick();
  void NEditBtnClick();
  void TBLBtnClick();
  void QCBtnClick();
  void InsertFieldClick();
  void SpeedButton1Click();
  void ZoomOnClick(TSpeedButton* Pressed);
  void PopupMenu2Popup();
  // TXT mode: the tab control hidden, zoom and the insert-field tool moved
  // onto the TXT panel.
  void ArrangeTxtLayout();
  // The tools the table editor disables while it is open.
  void SetTextToolsEnabled(bool Enabled);

 private:
  void styleClick(char Ch);
  // Inserts Text at Pos of the first page's text as one tool step.
  void insertAt(int Pos, const std::string& Text);
  // A new tag at the caret from its attribute dialog; Bare when the dialog
  // gives no attributes.
  void insertNewTag(bool (*Dialog)(bool, const std::string&, std::string&, QWidget*), const std::string& Caption,
                    const std::string& Name, const std::string& Bare);
  void modifyTag(const std::string& Name, int Kind);
  // Asks for a field's length and decimals; its placeholder, empty when
  // cancelled or refused.
  std::string askPlaceholder();
};

}  // namespace varlen
