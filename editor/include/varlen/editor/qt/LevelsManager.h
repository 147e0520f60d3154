// TVJUADOR1, the levels manager: a small modal form that shows the levels
// of the current page's text as a tree in which levels are added, deleted
// and renumbered. The editor (LevMngBtnClick) applies the differences on
// Save and Exit; moved sections travel as document fragments with their
// formats (and so their field connections), never through the clipboard.
#pragma once

#include <QStyledItemDelegate>

#include "varlen/editor/LevelChanges.h"
#include "varlen/platform/qt/Buttons.h"
#include "varlen/platform/qt/Form.h"

class QComboBox;
class QTreeWidget;

namespace varlen {

class TVJUADOR1 : public TForm {
  Q_OBJECT

 public:
  explicit TVJUADOR1(QWidget* Parent = nullptr);
  std::string ClassName() const override { return "TVJUADOR1"; }

  QComboBox* ActiveLev = nullptr;
  TSpeedButton *AddBtn = nullptr, *DelBtn = nullptr, *ChangeBtn = nullptr, *SaveBtn = nullptr, *CCBtn = nullptr;
  QTreeWidget* TW = nullptr;
  editor::TLevelTree Tree;

  // Starts a use afresh on the levels of the text (nothing of an earlier
  // use stays); ActiveLev shows the last of them, or "Detail Line".
  void Prepare(const std::vector<int>& Present);
  void AddBtnClick();
  void DelBtnClick();
  void ChangeBtnClick();
  void SaveBtnClick();
  void CCBtnClick();
  void TWChange();
  // The level of the selected node; -1 for "SUM Levels" or none.
  int SelectedLevel() const;
  void SelectLevel(int Level);

 private:
  void rebuild(int Select);
};

}  // namespace varlen
