// CalcPnl: the floating calculator panel over the preview. It edits the
// expression of the grid row it was opened on: operators, functions and
// field names go in at the caret with one click, and Check runs the
// expression through the calculator in check mode, which reports every
// error through the message dialogs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "varlen/platform/qt/Buttons.h"
#include "varlen/platform/qt/Panels.h"
#include "varlen/platform/qt/StdCtrls.h"

class QListWidget;

namespace varlen {

class TFieldGrid;
class TrptCalculator;
class TVJUADOR;

class TCalcPanel : public TPanel {
  Q_OBJECT

 public:
  TCalcPanel(TVJUADOR& Editor, QWidget* Parent);
  ~TCalcPanel() override;
  std::string ClassName() const override { return "TPanel"; }

  TEdit* CalcEdit = nullptr;
  TLabel* CalcEditTxt = nullptr;
  QListWidget* FieldsLBox = nullptr;
  TSpeedButton *FieldsSBtn = nullptr, *CheckSBtn = nullptr, *ExitSBtn = nullptr;
  // Function buttons (Round .. Sum) and operator buttons (~ .. &&), in
  // the order they are shown.
  std::vector<TSpeedButton*> FunctionButtons;
  std::vector<TSpeedButton*> OperatorButtons;
  TSpeedButton* AndSBtn = nullptr;
  std::unique_ptr<TrptCalculator> Calculator;

  // CalcBtn down: fills the panel from the selected row of Grid and shows it.
  void Open(TFieldGrid* Grid);
  // CalcBtn up: the panel goes behind the preview.
  void Hide();
  void ExitSBtnClick();
  void RoundSBtnClick(TSpeedButton* Sender);
  void PowerSBtnClick(TSpeedButton* Sender);
  void AndSBtnClick();
  void FieldsSBtnClick();
  void CheckSBtnClick();
  // The button of a caption ("Round", "*", ...), nullptr when none.
  TSpeedButton* Button(const std::string& Caption) const;

 protected:
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;

 private:
  void calcEditChange();
  TVJUADOR& editor_;
  TFieldGrid* grid_ = nullptr;
  int code_ = 0;   // the field code of the row being edited
  int row_ = -1;   // its row when the code connects nothing
  bool filling_ = false;
  QPoint dragFrom_;
};

}  // namespace varlen
