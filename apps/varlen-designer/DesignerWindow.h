// The designer's main window: the palette, the form view, the object
// object pane and the source of the form's unit, over one TDesignForm.
#pragma once

#include <QMainWindow>

#include <memory>

#include "varlen/design/DesignForm.h"

class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;
class QTabWidget;
class QTextBrowser;
class QTextDocument;
class QTimer;
class QToolButton;

namespace varlen {

class ObjectPane;

class DesignerWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit DesignerWindow(QWidget* Parent = nullptr);
  ~DesignerWindow() override;

  // Opens the project in Dir, or makes a new one there when Dir holds no
  // form. False after a message.
  bool OpenOrCreate(const QString& Dir);
  bool Save();
  // Runs the selected report (the first one when none is selected).
  bool RunReport();

  TDesignForm& Form() { return *form_; }
  TComponent* Selected() const;
  void Select(TComponent* Component);
  TComponent* AddComponent(const QString& ClassName);
  // The form view's context menu for the selected component, as it pops up.
  QMenu* ContextMenu();
  void ShowMethod(const QString& Name);

  QListWidget* FormView() const { return formView_; }
  ObjectPane* Objects() const { return objectPane_; }
  QPlainTextEdit* UnitEditor() const { return unitEdit_; }
  QPlainTextEdit* HeaderEditor() const { return headerEdit_; }
  QTabWidget* SourceTabs() const { return sourceTabs_; }
  QToolButton* PaletteButton(const QString& ClassName) const;
  // The first page of the selected (or first) report from the form's data,
  // made a moment after the last change; a change before it is made puts
  // it off again.
  QTextBrowser* Preview() const { return preview_; }
  QTimer* PreviewTimer() const { return previewTimer_; }
  void UpdatePreview();

 protected:
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void BuildPalette();
  void RefreshFormView();
  void UpdateTitle();
  void EditComponent(TComponent* Component);
  void DeleteSelected();
  // Undo (or redo) one change of the form.
  void UndoForm(bool Redo);
  void RenameSelected();
  bool AskSave();

  std::unique_ptr<TDesignForm> form_;
  QTextDocument* unitDoc_;
  QTextDocument* headerDoc_;
  QTabWidget* palette_;
  QListWidget* formView_;
  ObjectPane* objectPane_;
  QTabWidget* sourceTabs_;
  QPlainTextEdit* unitEdit_;
  QPlainTextEdit* headerEdit_;
  QTextBrowser* preview_;
  QTimer* previewTimer_;
  bool refreshing_ = false;
};

// The Qt dialogs of the property editors (file, text, installed fonts).
void InstallDesignDialogs();

}  // namespace varlen
