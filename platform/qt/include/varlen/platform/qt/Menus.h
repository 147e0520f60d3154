// Menus built in code: items with captions, shortcuts, ticks and click
// callbacks, nested into main menus (a form's menu bar) and popup menus.
//
// Items are components: an item made with an owner is destroyed by it (a
// menu owns the items made with it as owner). Adding an item to another
// links it as a child without changing its owner; destroying an item takes
// it out of its parent and unlinks its children. The caption "-" makes a
// separator.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "varlen/platform/Component.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace varlen {

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* AOwner);
  ~TMenuItem() override;
  std::string ClassName() const override { return "TMenuItem"; }

  std::string GetCaption() const;
  void SetCaption(std::string_view Utf8);
  // The tick: changed only by SetChecked (choosing the item does not).
  bool GetChecked() const;
  void SetChecked(bool Value);
  bool GetEnabled() const;
  void SetEnabled(bool Value);
  bool GetVisible() const;
  void SetVisible(bool Value);
  // A key sequence in Qt's portable text ("Ctrl+P"); "" removes it.
  void SetShortCut(std::string_view Keys);
  std::string GetShortCut() const;

  void Add(TMenuItem* Item);
  void Remove(TMenuItem* Item);
  int Count() const { return static_cast<int>(children_.size()); }
  TMenuItem* Items(int Index) const;
  TMenuItem* Parent() const { return parent_; }
  // The first child whose caption is Caption, searched depth first.
  TMenuItem* Find(std::string_view Caption) const;

  // Called when the item is chosen, with the item as sender; exceptions are
  // shown, not thrown.
  std::function<void(TObject* Sender)> OnClick;
  // Chooses the item as the user does (nothing when disabled).
  void Click();

  QAction* Action() const { return action_.get(); }
  // The submenu of an item with children (made on the first child).
  QMenu* SubMenu() const { return menu_.get(); }

 private:
  std::unique_ptr<QAction> action_;
  std::unique_ptr<QMenu> menu_;
  TMenuItem* parent_ = nullptr;
  std::vector<TMenuItem*> children_;
  bool checked_ = false;
};

// A window's menu bar: its top-level items are the children of Items().
class TMainMenu : public TComponent {
 public:
  explicit TMainMenu(TComponent* AOwner);
  ~TMainMenu() override;
  std::string ClassName() const override { return "TMainMenu"; }

  TMenuItem* Items() const { return items_.get(); }
  // A new bar on Parent showing the top-level items as they are now;
  // items added later need a new bar.
  QMenuBar* CreateMenuBar(QWidget* Parent) const;

 private:
  std::unique_ptr<TMenuItem> items_;
};

// A context menu.
class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;
  std::string ClassName() const override { return "TPopupMenu"; }

  TMenuItem* Items() const { return items_.get(); }
  // The menu to pop up (the item tree's submenu; empty without items).
  QMenu* Menu() const;

 private:
  std::unique_ptr<TMenuItem> items_;
};

}  // namespace varlen
