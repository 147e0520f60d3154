// The report expert's wizard: a data set of the form, its fields, a title
// and options, and the code that runs the report, on four pages.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

#include "varlen/design/ReportExpert.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace varlen {

class TDataSet;

class TVarlenX : public QDialog {
 public:
  explicit TVarlenX(QWidget* Parent = nullptr);

  // The form's data set of a name (the designer's lookup); nullptr when none.
  std::function<TDataSet*(const std::string&)> FindDataSet;
  // Where relative data file names are found (the project folder).
  std::string ProjectDir;

  void AddSource(const std::string& Name);
  void SetExecutionCode(const std::string& ReportName);
  // The selected fields with their labels and widths, the title and options.
  TExpertReport Result() const;
  std::string ChosenDataSet() const { return loaded_; }
  int Page() const;

  // The controls, named as on the form.
  QLabel* SampleImage;
  QStackedWidget* Notebook;
  QListWidget* lbSources;
  QListWidget *SrcList, *DstList;
  QPushButton *BtnInclude, *BtnIncAll, *BtnExclude, *BtnExcAll, *BtnUp, *BtnDown;
  QLineEdit* eTitle;
  QCheckBox *cbxPageNo, *cbxDateTime;
  QRadioButton *rbPortrait, *rbLandscape;
  QPlainTextEdit *mExecution, *mThings;
  QPushButton *BtnCancel, *BtnBack, *BtnNext;
  QLabel *lblTitle, *lblVersion;

  void BtnNextClick();
  void BtnBackClick();
  void BtnCancelClick() { reject(); }
  void BtnIncludeClick();
  void BtnExcludeClick();
  void BtnIncAllClick();
  void BtnExcAllClick();
  void BtnUpClick();
  void BtnDownClick();
  // Asks first; Yes closes with Cancel.
  void reject() override;

 private:
  void SetPage(int Page);
  void UpdateButtons();
  void EnterFieldPage();
  static void MoveSelected(QListWidget* Src, QListWidget* Dst);
  static void MoveAll(QListWidget* Src, QListWidget* Dst);
  static void SelectAfter(QListWidget* List, int Row);

  std::string loaded_;
};

}  // namespace varlen
