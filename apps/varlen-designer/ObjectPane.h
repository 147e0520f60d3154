// The object pane: the selected component's properties, through the
// property editors, and its events.
#pragma once

#include <QPointer>
#include <QTabWidget>

#include <memory>
#include <set>
#include <vector>

#include "varlen/design/DesignForm.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace varlen {

class ObjectPane : public QTabWidget {
  Q_OBJECT
 public:
  ObjectPane(TDesignForm& Form, QWidget* Parent = nullptr);
  ~ObjectPane() override;

  void SetComponent(TComponent* Component);
  TComponent* Component() const { return component_; }
  // Rebuilds once the current event is done (an editor may be the sender).
  void Refresh();

  QTreeWidget* PropertiesTree() const { return properties_; }
  QTreeWidget* EventsTree() const { return events_; }
  // The row of a property ("Viewer.DefFontSize" for a sub-property).
  QTreeWidgetItem* PropertyItem(const QString& Path) const;
  QTreeWidgetItem* EventItem(const QString& Event) const;

 signals:
  // A handler was made or chosen: show it in the source.
  void ShowMethod(const QString& Name);

 private:
  void Rebuild();
  void AddProperty(QTreeWidgetItem* Parent, std::unique_ptr<TPropertyEditor> Editor, const QString& Path);
  void Apply(TPropertyEditor* Editor, const QString& Text);
  void EventActivated(QTreeWidgetItem* Item);

  TDesignForm& form_;
  TComponent* component_ = nullptr;
  QTreeWidget* properties_;
  QTreeWidget* events_;
  std::vector<std::unique_ptr<TPropertyEditor>> editors_;
  std::set<QString> expanded_;
  bool pending_ = false;
};

}  // namespace varlen
