// Menu items on QActions, main menus and popup menus.
#include "varlen/platform/qt/Menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>

#include <algorithm>

#include "varlen/platform/qt/Control.h"

namespace varlen {

// Wraps each menu item around one QAction, so that the same action serves the menu bar, the
// submenu it sits in and its shortcut. Items form a tree through plain pointers in both
// directions: Add and Remove keep parent_, children_ and the QMenu in step, and the destructor
// unlinks both ways without deleting the children. Main and popup menus each own a root item whose
// children are the entries shown. A choice in a menu, a shortcut or Click arrives at the triggered
// handler, which runs OnClick.
TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner), action_(std::make_unique<QAction>()) {
  // The action is also the context object, so the connection ends with it and the captured item is
  // not called after its action is gone.
  QObject::connect(action_.get(), &QAction::triggered, action_.get(), [this] {
    // Qt flips a checkable action when chosen; the tick is the program's.
    if (action_->isCheckable() && action_->isChecked() != checked_) {
      // Blocked so that putting the tick back is not announced as another toggle.
      const QSignalBlocker block(action_.get());
      action_->setChecked(checked_);
    }
    if (OnClick) GuardedCall([this] { OnClick(this); });
  });
  // Shortcuts work while the window holding the menu bar is active.
  action_->setShortcutContext(Qt::WindowShortcut);
}

TMenuItem::~TMenuItem() {
  // Takes the action out of the parent's QMenu while both still exist.
  if (parent_) parent_->Remove(this);
  // Children live on without a parent; a stale pointer here would make their own destructors call
  // Remove on a dead item.
  for (TMenuItem* child : children_) child->parent_ = nullptr;
  children_.clear();
}

std::string TMenuItem::GetCaption() const {
  return action_->isSeparator() ? std::string("-") : action_->text().toStdString();
}

void TMenuItem::SetCaption(std::string_view Utf8) {
  const QString text = QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size()));
  const bool separator = text == QLatin1String("-");
  action_->setSeparator(separator);
  // Styles draw a separator's text as a section title: a "-" would show.
  action_->setText(separator ? QString() : text);
}

bool TMenuItem::GetChecked() const { return checked_; }

void TMenuItem::SetChecked(bool Value) {
  checked_ = Value;
  // Even false makes the item checkable from then on; without this a tick would not show.
  action_->setCheckable(true);
  action_->setChecked(Value);
}

bool TMenuItem::GetEnabled() const { return action_->isEnabled(); }
void TMenuItem::SetEnabled(bool Value) { action_->setEnabled(Value); }
bool TMenuItem::GetVisible() const { return action_->isVisible(); }
void TMenuItem::SetVisible(bool Value) { action_->setVisible(Value); }

void TMenuItem::SetShortCut(std::string_view Keys) {
  action_->setShortcut(QKeySequence::fromString(QString::fromUtf8(Keys.data(), static_cast<qsizetype>(Keys.size())),
                                                QKeySequence::PortableText));
}

std::string TMenuItem::GetShortCut() const {
  return action_->shortcut().toString(QKeySequence::PortableText).toStdString();
}

void TMenuItem::Add(TMenuItem* Item) {
  if (!Item || Item == this) return;
  // An item has one parent at a time, so adding it again to the same parent moves it to the end.
  if (Item->parent_) Item->parent_->Remove(Item);
  // The QMenu is made for the first child, so an item without children opens no submenu.
  if (!menu_) {
    menu_ = std::make_unique<QMenu>();
    menu_->setTitle(action_->text());
    action_->setMenu(menu_.get());
  }
  Item->parent_ = this;
  children_.push_back(Item);
  menu_->addAction(Item->action_.get());
}

void TMenuItem::Remove(TMenuItem* Item) {
  auto it = std::find(children_.begin(), children_.end(), Item);
  if (it == children_.end()) return;
  children_.erase(it);
  Item->parent_ = nullptr;
  if (menu_) menu_->removeAction(Item->action_.get());
}

TMenuItem* TMenuItem::Items(int Index) const {
  return Index >= 0 && Index < Count() ? children_[static_cast<size_t>(Index)] : nullptr;
}

// Searches depth first in menu order and returns the first exact match: an item is tested before
// its own children, and those before its next sibling.
TMenuItem* TMenuItem::Find(std::string_view Caption) const {
  for (TMenuItem* child : children_) {
    if (child->GetCaption() == Caption) return child;
    if (TMenuItem* found = child->Find(Caption)) return found;
  }
  return nullptr;
}

void TMenuItem::Click() {
  // Goes through the triggered handler as a user's choice does; a disabled item does nothing.
  if (action_->isEnabled()) action_->trigger();
}

TMainMenu::TMainMenu(TComponent* AOwner) : TComponent(AOwner), items_(std::make_unique<TMenuItem>(nullptr)) {}
TMainMenu::~TMainMenu() = default;

QMenuBar* TMainMenu::CreateMenuBar(QWidget* Parent) const {
  auto* bar = new QMenuBar(Parent);
  for (int i = 0; i < items_->Count(); ++i) {
    TMenuItem* top = items_->Items(i);
    // The submenu's title follows the item's caption at the time the bar is made.
    if (top->SubMenu()) top->SubMenu()->setTitle(top->Action()->text());
    bar->addAction(top->Action());
  }
  return bar;
}

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner), items_(std::make_unique<TMenuItem>(nullptr)) {}
TPopupMenu::~TPopupMenu() = default;

QMenu* TPopupMenu::Menu() const { return items_->SubMenu(); }

}  // namespace varlen
