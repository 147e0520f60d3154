// TVJUADOR, the report editor form: one format section of a format file as
// editable text in which fields are coloured placeholders, beside a grid
// of field names. The first page edits HTML or TXT sections (with a live
// preview of HTML), the RTF page RTF sections. Saving turns placeholders
// back into markers and rewrites only the edited section of the file.
//
// The form is built in code; its controls carry the names the rest of the
// editor (tools, calculator, levels manager, keyboard) addresses.
#pragma once

#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "varlen/editor/EditorText.h"
#include "varlen/editor/FieldGrid.h"
#include "varlen/editor/FormatFiles.h"
#include "varlen/editor/RtfSection.h"
#include "varlen/editor/qt/CRRichEdit.h"
#include "varlen/platform/qt/Buttons.h"
#include "varlen/platform/qt/Form.h"
#include "varlen/platform/qt/HtmlViewer.h"
#include "varlen/platform/qt/Panels.h"
#include "varlen/platform/qt/StdCtrls.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QStatusBar;
class QTabWidget;
class QTextDocumentFragment;
class QTimer;

namespace varlen {

class TCalcPanel;
class TFontControls;
class TKeyboardEditing;
class TVarlen;
class TEditTools;
class TVJUADOR1;

// The field grid (LBB1, LBB2): name and expression per row, the field code
// in the row's first cell. Names are typed as the loader reads them back.
class TFieldGrid : public QTableWidget {
  Q_OBJECT

 public:
  explicit TFieldGrid(QWidget* Parent = nullptr);
  editor::TFieldGridModel Model() const;
  void SetModel(const editor::TFieldGridModel& Model);
  int RowCode(int Row) const;
  void SetRowCode(int Row, int Code);
  std::string RowName(int Row) const;
  std::string RowExpression(int Row) const;
  // Called for grid keys before the grid handles them; Handled swallows.
  std::function<void(QKeyEvent* Event, bool& Handled)> OnGridKey;

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
};

class TVJUADOR : public TForm {
  Q_OBJECT

 public:
  explicit TVJUADOR(QWidget* Parent = nullptr);
  ~TVJUADOR() override;
  std::string ClassName() const override { return "TVJUADOR"; }

  // --- Opening ------------------------------------------------------------
  // Prepares the editor for FormatPath and section FormatName ("*": the
  // first) and loads it: the mode, the counterpart, the page, the caption.
  // Report may be nullptr (stand-alone use).
  void Open(const std::string& FormatPath, const std::string& FormatName, TVarlen* Report,
            const std::string& ComponentName = "");
  // Stand-alone use on a scratch "Temp.htm" in the temporary folder.
  void OpenStandAlone();

  // --- State --------------------------------------------------------------
  TVarlen* Report = nullptr;
  std::string ComponentName;
  std::string FormatPath;
  std::string CounterpartPath;
  std::string FormatName;
  bool RTFMode = false;
  bool TXTMode = false;
  bool UseStoredName = true;
  bool FieldListOff = false;
  bool ProtectHeaders = true;
  bool InsertMode = true;
  bool UpdatingFontControls = false;
  std::string LastFieldFormat = "7.2";
  // Set by every successful save (of either page).
  bool Saved = false;

  // --- Controls -------------------------------------------------------------
  TPanel* PARAM = nullptr;
  TFieldGrid* LBB1 = nullptr;
  TFieldGrid* LBB2 = nullptr;
  TButton *ConnBtn = nullptr, *DiscBtn = nullptr, *DelBtn = nullptr, *FindBtn = nullptr, *FindNBtn = nullptr;
  TButton *LevMngBtn = nullptr, *AddLev = nullptr, *CalcBtn = nullptr;
  TSpeedButton* SpeedButton2 = nullptr;
  TEditorSplitter* Splitter1 = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget* HTMLPage = nullptr;
  QWidget* RTFPage = nullptr;
  TPanel* Panel1 = nullptr;
  TPanel* Panel2 = nullptr;
  TPanel* Panel3 = nullptr;
  TPanel* TxtPanel = nullptr;
  TEditorSplitter* Splitter2 = nullptr;
  THTMLViewer* PreviewViewer = nullptr;
  TCRRichEdit* SMemo1 = nullptr;
  TCRRichEdit* SMemoRTF = nullptr;
  TSpeedButton *LoadBtn = nullptr, *SaveBtn = nullptr, *SaveAsBtn = nullptr, *HTMLPrintBtn = nullptr;
  TSpeedButton *RekvBtn = nullptr, *ConnectSBtn = nullptr;
  TSpeedButton *RTFLoadBtn = nullptr, *SaveRTF = nullptr, *SaveAsRTFBtn = nullptr, *Rtf2HtmlBtn = nullptr,
               *RTFPrintBtn = nullptr;
  QCheckBox* NLVisible = nullptr;
  QStatusBar* SB1 = nullptr;
  QLabel* SBPanels[4] = {nullptr, nullptr, nullptr, nullptr};
  // The tag tools (PageControl2), Modify Tag and the table editor.
  TEditTools* Tools = nullptr;
  TCalcPanel* CalcPnl = nullptr;
  TVJUADOR1* VJUADOR1 = nullptr;  // the levels manager, made on first use
  TKeyboardEditing* Keyboard = nullptr;
  TFontControls* FontControls = nullptr;

  // Find in the source (Ctrl+F): a bar above the status bar.
  QWidget* FindBar = nullptr;
  QLineEdit* FindEdit = nullptr;
  TButton *FindNextBtn = nullptr, *FindPrevBtn = nullptr;
  QLabel* FindState = nullptr;

  // --- Operations -----------------------------------------------------------
  TCRRichEdit* CurEdit() const;
  TFieldGrid* CurGrid() const;
  bool HtmlPageActive() const;
  void LoadFormatText();
  // Shows the find bar with the selection (of one line) as the text.
  void ShowFind();
  // The next (or previous) match of the find bar's text in the current
  // page's source, going round at the end; False when there is none.
  bool FindInSource(bool Backward);
  void ConnBtnClick();
  void DiscBtnClick();
  bool FindFieldPlaceholder(bool Next);
  void DelBtnClick();
  void DisconnectField(int Row);
  void NLVisibleClick();
  void PageControl1Change();
  // Lays the preview out now (the first lines of a long template).
  void UpdatePreview();
  // Whether the preview waits for the source's first paint and its turn.
  bool PreviewPending() const;
  // The first page's save (HTML or TXT) and the RTF page's; False when
  // nothing was written (the text and its modified flag then stay).
  bool SaveBtnClick();
  bool SaveRTFClick();
  bool SaveAsBtnClick();
  bool SaveAsRTFBtnClick();
  void LoadBtnClick();
  void Rtf2HtmlBtnClick();
  void HTMLPrintBtnClick();
  void RTFPrintBtnClick();
  void SpeedButton2Click();
  // Levels (LevelsManager.cpp): the level choice dialog, Add level, the
  // levels manager, and inserting and deleting level sections of the
  // current page. Content: the lines to put under the new header.
  bool SelectRepLevel(const std::string& Caption, int& Level, std::string& Name);
  void AddLevClick();
  void LevMngBtnClick();
  void InsertLevelSection(int Level, const std::string& Name, const QTextDocumentFragment* Content = nullptr);
  void DeleteLevelSection(int Level);
  // CalcBtn pressed or released.
  void CalcBtnClick();
  // The text of the first page as the model sees it.
  editor::TEditorText FirstPageText() const;
  // The placeholders of the RTF page with their codes.
  std::vector<editor::TRtfPlaceholder> RtfPagePlaceholders() const;
  // The target of the first page and of the RTF page.
  std::string FirstPagePath() const { return RTFMode ? CounterpartPath : FormatPath; }
  std::string RtfPagePath() const { return RTFMode ? FormatPath : CounterpartPath; }

  // Chooses a file for Load and Save As: (saving, title, filter, proposed
  // name) -> name, "" for cancelled. Unset: the platform's file dialog.
  std::function<std::string(bool Saving, const std::string& Title, const std::string& Filter,
                            const std::string& Proposed)>
      OnChooseFile;

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void buildForm();
  void arrangeTxtLayout();
  void fillGrid(TFieldGrid* Grid, const editor::TFieldGridModel& Model);
  void showSelectedRow();
  void selectionChanged(TCRRichEdit* Edit);
  void gridKey(TFieldGrid* Grid, QKeyEvent* Event, bool& Handled);
  void loadFirstPage();
  void loadRtfPage();
  void setFirstPageText(const editor::TEditorText& Text);
  bool saveFirstPageTo(const std::string& Path);
  bool saveRtfPageTo(const std::string& Path);
  bool confirmSaveAs(const std::string& Path);
  bool namesKept(const editor::TFieldGridModel& Grid, int CodePage);
  void savedAs(const std::string& Path, bool Rtf);
  std::string chooseFile(bool Saving, const std::string& Title, const std::string& Filter,
                         const std::string& Proposed);
  void formClose(TCloseAction& Action);
  void updateCaption();
  void tellLost(const std::vector<std::string>& Lost);

  editor::TTextEncoding encoding_;
  bool standAlone_ = false;
  bool closedOnce_ = false;
  bool loading_ = false;
  bool shownOnce_ = false;
  std::unique_ptr<editor::TScratchFile> scratch_;
  QTimer* previewTimer_ = nullptr;
  QTimer* firstPreview_ = nullptr;
  bool previewPending_ = false;
  QPointer<TForm> helpForm_;
};

// The start window of the stand-alone editor: the editor's name and
// version and one OK button that opens the editor on a scratch file.
class THtmlEditor : public TForm {
  Q_OBJECT

 public:
  explicit THtmlEditor(TVJUADOR* Editor, QWidget* Parent = nullptr);
  std::string ClassName() const override { return "THtmlEditor"; }
  void OKButtonClick();
  TLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr;
  TButton* OKButton = nullptr;
  TButton* DummyButton = nullptr;
  // Whether OK was pressed (the editor then ran).
  bool EditorShown = false;

 private:
  TVJUADOR* editor_;
};

}  // namespace varlen
