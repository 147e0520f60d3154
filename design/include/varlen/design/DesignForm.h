// The form being designed and its project folder: the components (read and
// written as the JSON form file), their event handlers, the form's unit
// (Form1.h and Form1.cpp, the developer's own code) and the files the
// designer writes (the wiring, main.cpp and CMakeLists.txt at creation).
//
// A project folder holds:
//   Form1.json          the form: components, properties, events, methods
//   Form1.h, Form1.cpp  the unit; the designer keeps one marked block of
//                       Form1.h (components and handler declarations) and
//                       adds handler bodies to Form1.cpp
//   Form1.designer.cpp  written at every save: reads the form, assigns the
//                       handlers explicitly, attaches the data bindings
//   main.cpp, CMakeLists.txt  written once; build with find_package(Varlen)
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "varlen/design/CppText.h"
#include "varlen/design/DesignIntf.h"
#include "varlen/design/EditorBridge.h"

namespace varlen {

class TVarlen;

// The first page of a report of the form, made from a copy of the form
// (its data sets and bindings) in the project folder, without viewer and
// without the form's handlers. Error says why there is none.
struct TPreviewPage {
  std::string Text;  // the page as the report wrote it
  bool Html = false;
  std::string Error;
};
class TDesignForm;
TPreviewPage PreviewFirstPage(TDesignForm& Form, const std::string& ReportName);

// The form's root: owns the designed components.
class TDesignRoot : public TComponent {
 public:
  using TComponent::TComponent;
  std::string ClassName() const override { return "TForm1"; }
};

class TDesignForm : public TFormDesigner {
 public:
  struct TMethod {
    std::string Name;
    TMethodSignature Signature;
  };

  // Buffers of the unit and the header; in memory unless the GUI gives its
  // own (SetBuffers) before New or Open.
  TDesignForm();
  ~TDesignForm() override;
  void SetBuffers(std::unique_ptr<TSourceBuffer> Unit, std::unique_ptr<TSourceBuffer> Header);

  // --- The project ------------------------------------------------------------------
  static bool IsProject(const std::string& Dir);
  // A new, empty form in Dir (made when missing); refuses a folder that
  // already holds a form. Throws Exception.
  void NewProject(const std::string& Dir);
  // Makes Dir the form's folder (with main.cpp and CMakeLists.txt) and
  // saves; refuses a folder that already holds a form. Throws Exception.
  void SaveAs(const std::string& Dir);
  // Throws Exception (EReadError for a bad form file); the form is empty then.
  void Open(const std::string& Dir);
  // Writes the form file, the unit and the wiring. Throws Exception.
  void Save();
  const std::string& GetDir() const { return dir_; }
  std::string FormFile() const { return dir_ + "/Form1.json"; }
  std::string UnitFile() const { return dir_ + "/Form1.cpp"; }
  std::string HeaderFile() const { return dir_ + "/Form1.h"; }
  std::string WiringFile() const { return dir_ + "/Form1.designer.cpp"; }
  bool GetModified() const;

  TComponent& Root() { return *root_; }
  TSourceBuffer& Unit() { return *unit_; }
  TSourceBuffer& Header() { return *header_; }

  // --- Components ----------------------------------------------------------------------
  // A new component of a registered class with a free default name;
  // nullptr for an unknown class.
  TComponent* AddComponent(const std::string& ClassName);
  void DeleteComponent(TComponent* Component);
  // Why Name cannot be Component's name (a C++ identifier that is no
  // keyword, not used by another component, a handler or the form's class);
  // empty when it can.
  std::string CheckName(const TComponent* Component, const std::string& Name) const;
  // Renames, or shows why not and returns False.
  bool Rename(TComponent& Component, const std::string& Name);
  std::string UniqueName(const std::string& ClassName) const;

  // --- Handlers -------------------------------------------------------------------------
  const std::vector<TMethod>& Methods() const { return methods_; }
  // The line (from 0) of the handler's body header in the unit; -1 when absent.
  int MethodLine(const std::string& Name);
  // Creates (or finds) the default handler of an event and assigns it;
  // returns its name, empty when it could not be made.
  std::string CreateEventHandler(TComponent& Component, const std::string& Event);

  // --- TFormDesigner ---------------------------------------------------------------------
  std::string CreateMethod(const std::string& Name, const TMethodSignature& Signature) override;
  std::string GetEventHandler(const TComponent& Component, const std::string& Event) const override;
  void SetEventHandler(TComponent& Component, const std::string& Event, const std::string& Method) override;
  TComponent* FindComponent(const std::string& Name) const override;
  void Modified() override;
  std::string GetCurrentFileName() const override { return FormFile(); }
  TEditorInterface* GetSourceEditor(const std::string& UnitFileName) override;

  // Called after every change (the GUI refreshes).
  std::function<void()> OnModified;

  // --- Undo ---------------------------------------------------------------------------
  // The form's changes (components, names, properties, handler choices)
  // step back and forth; the unit's text has its own undo, and handlers
  // once made stay declared. Components are made anew: pointers to them
  // do not survive a step.
  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  bool Undo();
  bool Redo();

  // --- Running without compiling ------------------------------------------------------
  // Runs the report with the form's components and the bindings that name
  // it, in the project folder, and shows it in its viewer. False after a
  // message.
  bool RunReport(TVarlen& Report);

  // --- What the designer writes ----------------------------------------------------------
  std::string FormJson() const;
  std::string WiringSource() const;
  std::string HeaderBlock() const;

 private:
  void Clear();
  void UpdateHeaderBlock();
  void LoadSource(TSourceBuffer& Buffer, const std::string& File);
  void ReadForm(const nlohmann::json& Form);
  void Restore(const std::string& State);
  bool Step(std::vector<std::string>& From, std::vector<std::string>& To);
  void ResetHistory();

  std::string dir_;
  std::unique_ptr<TDesignRoot> root_;
  std::unique_ptr<TSourceBuffer> unit_, header_;
  std::vector<TMethod> methods_;
  std::map<const TComponent*, std::vector<std::pair<std::string, std::string>>> events_;
  bool modified_ = false;
  std::vector<std::string> undo_, redo_;
  std::string state_;  // the form as the last change left it
};


}  // namespace varlen
