/*
 * Shows one component's properties and events in two trees and writes edits back through property
 * editors and the TDesignForm. Nothing is updated in place: SetComponent and Refresh both lead to
 * Rebuild, which drops all rows and makes them anew from the component. The rows' handlers use
 * plain pointers to the property editors in editors_, so rows and editors are replaced together.
 * An edit arrives as a signal from a widget that the rebuild will delete, so handlers ask for it
 * through Refresh, which waits for the event loop. Choosing or creating an event handler also
 * emits ShowMethod with the method's name.
 */
#include "ObjectPane.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "varlen/platform/MessageDialog.h"

namespace varlen {
namespace {

QTreeWidget* MakeTree(QWidget* parent, const QString& name) {
  auto* t = new QTreeWidget(parent);
  t->setObjectName(name);
  t->setColumnCount(2);
  t->setHeaderLabels({QObject::tr("Property"), QObject::tr("Value")});
  t->header()->setSectionResizeMode(0, QHeaderView::Interactive);
  t->setColumnWidth(0, 150);
  t->setAlternatingRowColors(true);
  t->setRootIsDecorated(true);
  return t;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

ObjectPane::ObjectPane(TDesignForm& Form, QWidget* Parent) : QTabWidget(Parent), form_(Form) {
  setObjectName("objectPane");
  properties_ = MakeTree(this, "properties");
  events_ = MakeTree(this, "events");
  events_->setHeaderLabels({tr("Event"), tr("Handler")});
  addTab(properties_, tr("Properties"));
  addTab(events_, tr("Events"));
  connect(events_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { EventActivated(item); });
  // The open branches are remembered by path, because a rebuild makes new items. The set is not
  // cleared for another component, so the same path opens there too.
  connect(properties_, &QTreeWidget::itemExpanded, this,
          [this](QTreeWidgetItem* i) { expanded_.insert(i->data(0, Qt::UserRole).toString()); });
  connect(properties_, &QTreeWidget::itemCollapsed, this,
          [this](QTreeWidgetItem* i) { expanded_.erase(i->data(0, Qt::UserRole).toString()); });
}

ObjectPane::~ObjectPane() = default;

// Rebuilds at once, not through Refresh: a caller may delete the old component right after this
// returns. Null leaves both trees empty.
void ObjectPane::SetComponent(TComponent* Component) {
  component_ = Component;
  Rebuild();
}

// Calls made before the event loop runs again share one rebuild, which uses whatever component is
// set by then. The delay lets the signal of a row's widget finish before that widget is deleted.
void ObjectPane::Refresh() {
  if (pending_) return;
  pending_ = true;
  QTimer::singleShot(0, this, [this] {
    pending_ = false;
    Rebuild();
  });
}

// Visits nested items too, by full path such as "A.B". Null when there is none; a pointer it
// returns is good only until the next rebuild.
QTreeWidgetItem* ObjectPane::PropertyItem(const QString& Path) const {
  for (QTreeWidgetItemIterator it(properties_); *it; ++it)
    if ((*it)->data(0, Qt::UserRole).toString() == Path) return *it;
  return nullptr;
}

QTreeWidgetItem* ObjectPane::EventItem(const QString& Event) const {
  for (int i = 0; i < events_->topLevelItemCount(); ++i)
    if (events_->topLevelItem(i)->text(0) == Event) return events_->topLevelItem(i);
  return nullptr;
}

void ObjectPane::Apply(TPropertyEditor* Editor, const QString& Text) {
  // editingFinished also comes when a field just loses the focus; without this check, leaving it
  // would set the value again.
  if (Q(Editor->GetValue()) == Text) return;
  try {
    Editor->SetValue(Text.toStdString());
  } catch (const Exception& e) {
    ShowMessage(e.Message());
  }
  // Runs after a refused value too, which brings the stored one back into the field.
  Refresh();
}

void ObjectPane::AddProperty(QTreeWidgetItem* Parent, std::unique_ptr<TPropertyEditor> Editor, const QString& Path) {
  // The plain pointer stays good when editors_ grows, since the vector then moves only the owning
  // pointers and not the editors. The handlers below capture it.
  TPropertyEditor* e = Editor.get();
  editors_.push_back(std::move(Editor));
  auto* item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(properties_);
  item->setText(0, Q(e->GetName()));
  item->setData(0, Qt::UserRole, Path);
  const TPropertyAttributes a = e->GetAttributes();

  QWidget* editor = nullptr;
  if (a.Contains(paValueList)) {
    auto* box = new QComboBox;
    // Only a String property accepts text that is not in the list.
    const bool fixed = e->GetPropInfo().Kind != PropKind::String;
    box->setEditable(!fixed);
    // The blank entry lets a component reference be cleared.
    if (e->GetPropInfo().Kind == PropKind::Component) box->addItem(QString());
    e->GetValues([box](const std::string& v) { box->addItem(Q(v)); });
    // A box that is not editable can show only what it lists, so a current value missing from the
    // list is added.
    if (box->findText(Q(e->GetValue())) < 0) box->addItem(Q(e->GetValue()));
    box->setCurrentText(Q(e->GetValue()));
    // A value taken from the list counts at once; a typed one when done.
    connect(box, &QComboBox::activated, this, [this, e, box](int) { Apply(e, box->currentText()); });
    if (!fixed)
      connect(box->lineEdit(), &QLineEdit::editingFinished, this, [this, e, box] { Apply(e, box->currentText()); });
    editor = box;
  } else if (a.Contains(paReadOnly) && !a.Contains(paDialog)) {
    // A read-only value with a dialog goes to the branch below instead, so that it gets its "..."
    // button.
    editor = new QLabel(Q(e->GetValue()));
  } else {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QString text = Q(e->GetValue());
    // Lines "a" and "b" show as "a; b". The joined text is display only: the field is read-only
    // for a list, so it never goes back through Apply.
    if (e->GetPropInfo().Kind == PropKind::StringList) text.replace('\n', "; ");
    auto* edit = new QLineEdit(text);
    edit->setToolTip(text);  // the whole value, wider than the column
    edit->setFrame(false);
    edit->setReadOnly(a.Contains(paReadOnly) || e->GetPropInfo().Kind == PropKind::StringList);
    if (!edit->isReadOnly())
      connect(edit, &QLineEdit::editingFinished, this, [this, e, edit] { Apply(e, edit->text()); });
    layout->addWidget(edit, 1);
    if (a.Contains(paDialog)) {
      auto* dots = new QToolButton;
      dots->setObjectName("dialog");
      dots->setText("...");
      connect(dots, &QToolButton::clicked, this, [this, e] {
        try {
          e->Edit();
        } catch (const Exception& ex) {
          ShowMessage(ex.Message());
        }
        Refresh();
      });
      layout->addWidget(dots);
    }
    editor = row;
  }
  editor->setObjectName("value");
  // The tree now owns the widget and disposes of it when the row goes.
  properties_->setItemWidget(item, 1, editor);

  if (a.Contains(paSubProperties)) {
    for (auto& sub : e->GetProperties()) {
      // Built before the sub-editor is moved away. "B" under "A" becomes "A.B", and the recursion
      // makes "A.B.C" of its own "C".
      const QString subPath = Path + "." + Q(sub->GetName());
      AddProperty(item, std::move(sub), subPath);
    }
    // Done after the children are in, so that there is something to open.
    item->setExpanded(expanded_.count(Path) != 0);
  }
}

void ObjectPane::Rebuild() {
  // The rows go before the editors that their handlers point to.
  properties_->clear();
  events_->clear();
  editors_.clear();
  if (!component_) return;

  // The name is a row of its own, without a property editor: it is changed through the form's
  // Rename. The refresh afterwards shows the name that the component really has.
  auto* name = new QTreeWidgetItem(properties_);
  name->setText(0, "Name");
  name->setData(0, Qt::UserRole, QString("Name"));
  auto* nameEdit = new QLineEdit(Q(component_->GetName()));
  nameEdit->setObjectName("value");
  nameEdit->setFrame(false);
  connect(nameEdit, &QLineEdit::editingFinished, this, [this, nameEdit] {
    if (nameEdit->text().toStdString() == component_->GetName()) return;
    form_.Rename(*component_, nameEdit->text().toStdString());
    Refresh();
  });
  properties_->setItemWidget(name, 1, nameEdit);
  for (auto& e : GetPropertyEditors(&form_, *component_)) {
    // Read while the editor is still here; the next line moves it away.
    const QString path = Q(e->GetName());
    AddProperty(nullptr, std::move(e), path);
  }

  for (const TEventInfo& ev : EventsOf(component_->ClassName())) {
    auto* item = new QTreeWidgetItem(events_);
    item->setText(0, Q(ev.Name));
    item->setToolTip(0, Q("(" + ev.Signature.Params + ")"));
    auto* box = new QComboBox;
    box->setObjectName("handler");
    box->setEditable(true);
    box->addItem(QString());
    // Only methods with the event's own signature are offered.
    for (const auto& m : form_.Methods())
      if (m.Signature == ev.Signature) box->addItem(Q(m.Name));
    box->setCurrentText(Q(form_.GetEventHandler(*component_, ev.Name)));
    // Copies for the handler below, which runs long after the loop's ev is gone.
    const std::string event = ev.Name;
    const TMethodSignature sig = ev.Signature;
    // A name picked from the list counts only when the field is left or Enter is pressed. An empty
    // name clears the handler. CreateMethod answers with an empty name when it refuses; the old
    // handler then stays, and the refresh shows it again.
    connect(box->lineEdit(), &QLineEdit::editingFinished, this, [this, box, event, sig] {
      const std::string name = box->currentText().trimmed().toStdString();
      if (name == form_.GetEventHandler(*component_, event)) return;
      if (!name.empty() && form_.CreateMethod(name, sig).empty()) {
        ShowMessage("\"" + name + "\" cannot be a handler of " + event + ": it is no free C++ name, or a handler "
                    "of that name has another signature");
      } else {
        form_.SetEventHandler(*component_, event, name);
        if (!name.empty()) emit ShowMethod(Q(name));
      }
      Refresh();
    });
    events_->setItemWidget(item, 1, box);
  }
}

// A double click in either column works, since the event's name is always read from column 0. An
// empty result opens no source, but the rows are still refreshed.
void ObjectPane::EventActivated(QTreeWidgetItem* Item) {
  if (!component_ || !Item) return;
  const std::string name = form_.CreateEventHandler(*component_, Item->text(0).toStdString());
  if (!name.empty()) emit ShowMethod(Q(name));
  Refresh();
}

}  // namespace varlen
