// The design interface: the services a designer gives to the editors, the
// component and property editor bases, and the registries that Register
// fills (component editors by class; property editors by property type,
// component class and property name).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "varlen/platform/Component.h"
#include "varlen/platform/Exception.h"
#include "varlen/platform/SmallSet.h"

namespace varlen {

class TEditorInterface;

// A method's parameters as C++ ("varlen::TObject* Sender, bool& PNext")
// and the arguments that pass them on ("Sender, PNext").
struct TMethodSignature {
  std::string Params;
  std::string Args;
  bool operator==(const TMethodSignature&) const = default;
};

// What the editors may ask of the designer that hosts them.
class TFormDesigner {
 public:
  virtual ~TFormDesigner() = default;
  // Declares the method in the form's class and gives it an empty body in
  // the unit, or finds the one of that name; returns its name, empty when
  // the name is no identifier or is taken by a different signature.
  virtual std::string CreateMethod(const std::string& Name, const TMethodSignature& Signature) = 0;
  // The handler assigned to an event of a component; empty when none.
  virtual std::string GetEventHandler(const TComponent& Component, const std::string& Event) const = 0;
  // Assigns a method (empty: none) to an event of a component.
  virtual void SetEventHandler(TComponent& Component, const std::string& Event, const std::string& Method) = 0;
  virtual TComponent* FindComponent(const std::string& Name) const = 0;
  // The form has changed (properties, components, handlers).
  virtual void Modified() = 0;
  // The file name of the form open in the designer, and the source editor
  // of a unit of it (nullptr when it has none).
  virtual std::string GetCurrentFileName() const = 0;
  virtual TEditorInterface* GetSourceEditor(const std::string& UnitFileName) = 0;
};

// --- The project folder ----------------------------------------------------------

// Relative template and data names of a form are its project folder's,
// wherever the designer was started: every part resolves them here.
// The folder of the designer's form; empty when it has none yet (or no designer).
std::string ProjectDirOf(const TFormDesigner* Designer);
// Name against the project folder when relative (unchanged without one).
std::string InProjectDir(const TFormDesigner* Designer, const std::string& Name);
// An absolute name inside the project folder as relative to it, else as it is.
std::string RelativeToProjectDir(const TFormDesigner* Designer, const std::string& Name);
// The working directory is the project folder while it lives, for the
// tools that read the form's names themselves (the editor, the viewer,
// a run); a scope without a folder changes nothing.
class TProjectDirScope {
 public:
  explicit TProjectDirScope(const std::string& Dir);
  ~TProjectDirScope();
  TProjectDirScope(const TProjectDirScope&) = delete;
  TProjectDirScope& operator=(const TProjectDirScope&) = delete;

 private:
  std::string was_;
};

// --- Property editors ----------------------------------------------------------

enum TPropertyAttribute : uint8_t {
  paValueList = 0, paSubProperties, paDialog, paMultiSelect, paAutoUpdate, paSortList, paReadOnly
};
using TPropertyAttributes = SmallSet<TPropertyAttribute>;

// A value that a property cannot take, with the reason for the user.
class EPropertyError : public Exception {
 public:
  using Exception::Exception;
};

class TPropertyEditor {
 public:
  // Instance is the object that has the property: a component, or a nested
  // object of one (Component is then its owner component).
  TPropertyEditor(TFormDesigner* Designer, TComponent& Component, TPersistent& Instance, const PropInfo& Prop);
  virtual ~TPropertyEditor() = default;
  TPropertyEditor(const TPropertyEditor&) = delete;
  TPropertyEditor& operator=(const TPropertyEditor&) = delete;

  virtual TPropertyAttributes GetAttributes();
  // The value as the object pane shows it.
  virtual std::string GetValue();
  // Sets the value from the object pane's text; EPropertyError when it is not
  // one the property takes (nothing changes then).
  virtual void SetValue(const std::string& Value);
  // The value list (paValueList), in order.
  virtual void GetValues(const std::function<void(const std::string&)>& Proc);
  // The dialog (paDialog).
  virtual void Edit();
  // The editors of the sub-properties (paSubProperties).
  virtual std::vector<std::unique_ptr<TPropertyEditor>> GetProperties();

  const std::string& GetName() const { return prop_->Name; }
  TPersistent& GetInstance() const { return *instance_; }
  TComponent& GetComponent() const { return *component_; }
  const PropInfo& GetPropInfo() const { return *prop_; }
  TFormDesigner* GetDesigner() const { return designer_; }

 protected:
  nlohmann::json GetJson() const;
  void SetJson(const nlohmann::json& Value);
  // Tells the designer.
  void Modified();

 private:
  TFormDesigner* designer_;
  TComponent* component_;
  TPersistent* instance_;
  const PropInfo* prop_;
};

// The editors every kind of property gets unless one is registered.
class TStringProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
};
class TIntegerProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  std::string GetValue() override;
  // Whole numbers only.
  void SetValue(const std::string& Value) override;
};
class TFloatProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  std::string GetValue() override;
  void SetValue(const std::string& Value) override;  // "." is the decimal point
};
// Enumerations and Booleans: a value list of the names ("False", "True").
class TEnumProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;
  void SetValue(const std::string& Value) override;
  void GetValues(const std::function<void(const std::string&)>& Proc) override;
};
// Sets: "[a,b]"; one Boolean sub-property per member.
class TSetProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;
  void SetValue(const std::string& Value) override;
  std::vector<std::unique_ptr<TPropertyEditor>> GetProperties() override;
};
// Nested objects: their own properties as sub-properties.
class TClassProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;
  void SetValue(const std::string& Value) override;
  std::vector<std::unique_ptr<TPropertyEditor>> GetProperties() override;
  TPersistent* GetObject();
};
// References: a value list of the form's components that the property takes.
class TComponentProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;
  void SetValue(const std::string& Value) override;
  void GetValues(const std::function<void(const std::string&)>& Proc) override;
};
// Colours: the stored text ("clWindow", "$00FF0000").
class TColorProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  TPropertyAttributes GetAttributes() override { return {paDialog}; }
  std::string GetValue() override;
  void SetValue(const std::string& Value) override;
  // The colour chooser (DesignDialogs().ChooseColor).
  void Edit() override;
};
// String lists: one line per entry, edited in a dialog.
class TStringListProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;
  void SetValue(const std::string& Value) override;  // lines separated by "\n"
  void Edit() override;
};

// "String", "Integer", ... by kind; a nested object's own class name.
std::string PropertyTypeOf(TPersistent& Instance, const PropInfo& Prop);

using TPropertyEditorFactory =
    std::function<std::unique_ptr<TPropertyEditor>(TFormDesigner*, TComponent&, TPersistent&, const PropInfo&)>;

// Registers an editor for properties of PropertyType; ComponentClass and
// PropertyName narrow it when not empty. The most specific registration
// wins (class before name), the later one among equals.
void RegisterPropertyEditor(const std::string& PropertyType, const std::string& ComponentClass,
                            const std::string& PropertyName, TPropertyEditorFactory Factory);
// The editor of one property of Instance (owned by Component).
std::unique_ptr<TPropertyEditor> GetPropertyEditor(TFormDesigner* Designer, TComponent& Component,
                                                   TPersistent& Instance, const PropInfo& Prop);
// The editors of all published properties of a component, in table order.
std::vector<std::unique_ptr<TPropertyEditor>> GetPropertyEditors(TFormDesigner* Designer, TComponent& Component);

template <class E>
TPropertyEditorFactory PropertyEditorOf() {
  return [](TFormDesigner* d, TComponent& c, TPersistent& i, const PropInfo& p) {
    return std::unique_ptr<TPropertyEditor>(std::make_unique<E>(d, c, i, p));
  };
}

// --- Component editors -------------------------------------------------------

class TComponentEditor {
 public:
  TComponentEditor(TComponent& Component, TFormDesigner* Designer) : component_(&Component), designer_(Designer) {}
  virtual ~TComponentEditor() = default;
  // Double-click on the component.
  virtual void Edit() {}
  virtual void ExecuteVerb(int) {}
  virtual std::string GetVerb(int) { return {}; }
  virtual int GetVerbCount() { return 0; }
  // A verb that cannot run in this build is shown disabled.
  virtual bool GetVerbEnabled(int) { return true; }

  TComponent& GetComponent() const { return *component_; }
  TFormDesigner* GetDesigner() const { return designer_; }

 private:
  TComponent* component_;
  TFormDesigner* designer_;
};

// The editor of components without one of their own: no verbs.
class TDefaultEditor : public TComponentEditor {
 public:
  using TComponentEditor::TComponentEditor;
};

using TComponentEditorFactory = std::function<std::unique_ptr<TComponentEditor>(TComponent&, TFormDesigner*)>;
void RegisterComponentEditor(const std::string& ComponentClass, TComponentEditorFactory Factory);
// The registered editor of the component's class, else a TDefaultEditor.
std::unique_ptr<TComponentEditor> GetComponentEditor(TComponent& Component, TFormDesigner* Designer);

// --- Events ----------------------------------------------------------------------

// A published event: its member name and the handler's signature.
struct TEventInfo {
  std::string Name;
  TMethodSignature Signature;
};
void RegisterEvents(const std::string& ComponentClass, std::vector<TEventInfo> Events);
// The events of a class, in declaration order; empty when it has none.
const std::vector<TEventInfo>& EventsOf(const std::string& ComponentClass);
// The handler name the designer proposes: component name and event name
// without its "On" ("Report1" "OnNext" -> "Report1Next").
std::string DefaultHandlerName(const std::string& ComponentName, const std::string& EventName);

// --- Dialogs of the editors ------------------------------------------------------

// How the editors ask the user; a GUI designer sets them, and without them
// every dialog is cancelled.
struct TDesignDialogs {
  // A file to open: FileName holds the current value and receives the
  // choice; Filter is "Text (*.htm)|*.htm|...". False when cancelled.
  std::function<bool(std::string& FileName, const std::string& Filter)> OpenFile;
  // Lines of text; False when cancelled.
  std::function<bool(const std::string& Caption, std::string& Text)> EditText;
  // Whether a font family is installed (no answer: taken as installed).
  std::function<bool(const std::string& Family)> FontInstalled;
  // A colour ($00BBGGRR); Color holds the current one. False when cancelled.
  std::function<bool(uint32_t& Color)> ChooseColor;
  // A font family; Family holds the current one. False when cancelled.
  std::function<bool(std::string& Family)> ChooseFont;
  // One value per row (Rows are their labels), each typed or taken from
  // Choices; Lines holds the current values and receives the choice.
  std::function<bool(const std::string& Caption, const std::vector<std::string>& Rows,
                     const std::vector<std::string>& Choices, std::vector<std::string>& Lines)>
      ChooseLines;
};
TDesignDialogs& DesignDialogs();

}  // namespace varlen
