// The designed form, its project files, its names and its handlers.
#include "varlen/design/DesignForm.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "varlen/data/CsvDataSet.h"
#include "varlen/data/RptDataBinding.h"
#include "varlen/design/FileKinds.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/MessageDialog.h"
#include "varlen/platform/Registry.h"
#include "varlen/platform/Streaming.h"
#include "varlen/viewers/ViewerFactory.h"

namespace varlen {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Keeps the designed form, its undo history and the program files made from it. The component
// tree, the events and the methods are turned into one JSON text, which serves as the form file,
// as each undo state and as the source of the preview copy. A change is made first and then
// reported through Modified, which compares that text with the last one, records a step and brings
// the marked block of the header up to date. Saving writes the form, the header, the unit and
// generated wiring code that rebuilds the form at run time.
const char* const kBlockBegin = "  // varlen-designer: components and handlers (kept by the designer)";
// UpdateHeaderBlock compares whole lines with the two marks, leading blanks included, so a mark
// that was indented differently is no longer found.
const char* const kBlockEnd = "  // varlen-designer: end";

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw Exception("Cannot open " + name);
  std::ostringstream s;
  // An empty file sets the fail bit of the string stream, not the bad bit of the input, so it is
  // read as an empty text and not reported as an error.
  s << in.rdbuf();
  if (in.bad()) throw Exception("Cannot read " + name);
  return s.str();
}

// Written beside the file and renamed over it, so a failed write keeps the
// old file; a symbolic link stays one (its target is written).
void WriteFile(const std::string& file, const std::string& text) {
  std::error_code linkError;
  const std::string name = fs::is_symlink(file, linkError) ? fs::canonical(file, linkError).string() : file;
  const std::string tmp = name + ".saving";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushed before the test, since a full disk may show only when the buffered text is written
    // out. The inner block then closes the file before it is renamed.
    out.flush();
    if (!out) {
      std::error_code ec;
      fs::remove(tmp, ec);
      throw Exception("Cannot write " + name);
    }
  }
  std::error_code ec;
  // The temporary file lies in the same folder, so the rename stays within one file system and
  // replaces the old file in one step.
  fs::rename(tmp, name, ec);
  if (ec) throw Exception("Cannot write " + name + ": " + ec.message());
}

bool IsIdentifier(const std::string& s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  // The casts matter: a byte of a UTF-8 letter can be a negative char, which the character
  // functions do not accept.
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

bool SameName(const std::string& a, const std::string& b) {
  // The sizes are compared first, because std::equal is given no end for the second string and
  // would otherwise read past it.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Members of the form's class and its base that a component must not hide.
const std::set<std::string>& FormMembers() {
  static const std::set<std::string> names = {
      "TForm1", "Run", "InitializeComponents", "ClassName", "Properties", "FindProperty", "GetName", "SetName",
      "GetOwner", "Components", "FindComponent", "FreeNotification", "RemoveFreeNotification",
      "GetComponentState", "IsDesigning", "SetDesigning", "InsertComponent", "RemoveComponent", "Notification",
      "varlen", "std", "main"};
  return names;
}

std::string DefaultBaseName(const std::string& cls) {
  static const std::map<std::string, std::string> names = {
      {"TVarlen", "Report"},         {"TrptHTMLViewer", "HTMLViewer"},   {"TrptRTFViewer", "RTFViewer"},
      {"TrptTXTViewer", "TXTViewer"}, {"TrptCalculator", "Calculator"},   {"TrptMAPIStorage", "MailStorage"},
      {"TSQLiteDataSet", "Table"},    {"TCsvDataSet", "CsvData"},         {"TrptDataBinding", "Binding"}};
  auto it = names.find(cls);
  if (it != names.end()) return it->second;
  // A class outside the table loses its leading T, so "TFoo" gives "Foo"; UniqueName then adds the
  // number.
  return !cls.empty() && cls[0] == 'T' ? cls.substr(1) : cls;
}

// The header a class's components need in generated code.
std::string HeaderOf(const std::string& cls) {
  static const std::map<std::string, std::string> headers = {
      {"TVarlen", "varlen/engine/Varlen.h"},
      {"TrptHTMLViewer", "varlen/viewers/RptHTMLViewer.h"},
      {"TrptRTFViewer", "varlen/viewers/RptRTFViewer.h"},
      {"TrptTXTViewer", "varlen/viewers/RptTXTViewer.h"},
      {"TrptCalculator", "varlen/calc/RptCalculator.h"},
      {"TrptMAPIStorage", "varlen/mail/MapiStorage.h"},
      {"TSQLiteDataSet", "varlen/data/SQLiteDataSet.h"},
      {"TCsvDataSet", "varlen/data/CsvDataSet.h"},
      {"TrptDataBinding", "varlen/data/RptDataBinding.h"}};
  auto it = headers.find(cls);
  // An empty result tells WiringSource that there is no header to include for the class.
  return it == headers.end() ? std::string() : it->second;
}

// Turns the folder's name into a CMake project and target name. "/work/My Report" gives
// "My_Report", "/work/test" gives "test_app", and the root folder, which has no name, gives
// "form1".
std::string ProgramName(const std::string& dir) {
  std::string n = fs::path(dir).filename().string();
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') c = '_';
  // Names CMake keeps for its own targets would clash.
  static const std::set<std::string> taken = {"all", "clean", "install", "test", "help", "package", "edit_cache",
                                              "rebuild_cache", "list_install_components", "."};
  if (n.empty()) return "form1";
  return taken.count(n) ? n + "_app" : n;
}

std::string HeaderTemplate() {
  // The two marks are written next to each other with nothing between them; UpdateHeaderBlock
  // later puts the members and handler declarations there. They stand in the public part, so code
  // outside the class can reach the components.
  return std::string(R"(// Form1: the form of this program, designed with varlen-designer.
#pragma once

#include <varlen/calc/RptCalculator.h>
#include <varlen/data/CsvDataSet.h>
#include <varlen/data/RptDataBinding.h>
#include <varlen/data/SQLiteDataSet.h>
#include <varlen/mail/MapiStorage.h>
#include <varlen/varlen.h>
#include <varlen/viewers/RptHTMLViewer.h>
#include <varlen/viewers/RptRTFViewer.h>
#include <varlen/viewers/RptTXTViewer.h>

class TForm1 : public varlen::TComponent {
 public:
  explicit TForm1(varlen::TComponent* AOwner = nullptr);
  std::string ClassName() const override { return "TForm1"; }
  // What the program does with the form (Form1.cpp).
  int Run(int argc, char** argv);

)") + kBlockBegin + "\n" + kBlockEnd + "\n" + R"(
 private:
  // Reads the form and assigns the handlers (Form1.designer.cpp).
  void InitializeComponents();
};
)";
}

// The constructor calls InitializeComponents, which is defined in the generated wiring file, so
// this text stays valid whatever is put on the form. Bodies made by CreateMethod are appended
// after Run.
const char* const kUnitTemplate = R"(// Form1: the program's own code, the handlers of the form's events among it.
#include "Form1.h"

#include <cstdio>
#include <cstring>

using namespace varlen;

TForm1::TForm1(TComponent* AOwner) : TComponent(AOwner) { InitializeComponents(); }

// Runs every report of the form: shown in its viewer when it has one, else
// (and always with --no-view) written to its files.
int TForm1::Run(int argc, char** argv) {
  const bool view = !(argc > 1 && std::strcmp(argv[1], "--no-view") == 0);
  for (TComponent* c : Components()) {
    auto* report = dynamic_cast<TVarlen*>(c);
    if (!report) continue;
    if (view && report->GetViewerExt()) {
      if (!report->ExecAndLoad()) return 1;
      report->ShowModal();
    } else if (!report->Execute(nullptr)) {
      return 1;
    }
    std::printf("%s: %d pages\n", report->GetName().c_str(), report->GetIntPgNumber());
  }
  return 0;
}
)";

const char* const kMainTemplate = R"(// The program: the application object, the form and its Run.
#include <cstdio>
#include <cstring>

#include <varlen/platform/qt/QtServices.h>

#include "Form1.h"

int main(int argc, char** argv) {
  // Without a viewer to show, messages go to standard error.
  const bool headless = argc > 1 && std::strcmp(argv[1], "--no-view") == 0;
  varlen::GuiApplication app(argc, argv, false, headless);
  try {
    TForm1 form;
    return form.Run(argc, argv);
  } catch (const varlen::Exception& e) {
    std::fprintf(stderr, "%s\n", e.Message().c_str());
    return 1;
  }
}
)";

// Builds the project file around one program name, used for the project and the target. The form's
// JSON becomes a raw string literal with its own delimiter, so quotes and backslashes in it need
// no escaping.
std::string CMakeTemplate(const std::string& program) {
  // The generated definition says extern because a const array at namespace scope is otherwise
  // local to its file, and the wiring source could not link to it. The escapes are doubled here,
  // once for this literal and once for CMake.
  return "# The program of the form, built against an installed Varlen:\n"
         "#   cmake -S . -B build -DCMAKE_PREFIX_PATH=PREFIX && cmake --build build\n"
         "cmake_minimum_required(VERSION 3.25)\n"
         "project(" + program + " LANGUAGES CXX)\n"
         "set(CMAKE_CXX_STANDARD 20)\n"
         "set(CMAKE_CXX_STANDARD_REQUIRED ON)\n"
         "find_package(Varlen REQUIRED)\n"
         "\n"
         "# The form file goes into the program as text; saving the form reconfigures.\n"
         "set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Form1.json)\n"
         "file(READ ${CMAKE_CURRENT_SOURCE_DIR}/Form1.json VARLEN_FORM1)\n"
         "file(CONFIGURE OUTPUT Form1.json.cpp\n"
         "     CONTENT \"extern const char kForm1Json[] = R\\\"varlen_form(@VARLEN_FORM1@)varlen_form\\\";\\n\" @ONLY)\n"
         "\n"
         "add_executable(" + program + " main.cpp Form1.cpp Form1.designer.cpp ${CMAKE_CURRENT_BINARY_DIR}/Form1.json.cpp)\n"
         "target_include_directories(" + program + " PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})\n"
         "target_link_libraries(" + program + " PRIVATE Varlen::varlen)\n";
}

}  // namespace

TDesignForm::TDesignForm()
    : root_(std::make_unique<TDesignRoot>(nullptr)),
      unit_(std::make_unique<TStringSourceBuffer>()),
      header_(std::make_unique<TStringSourceBuffer>()) {
  root_->SetName("Form1");
  root_->SetDesigning(true);
  header_->SetText(HeaderTemplate());
  unit_->SetText(kUnitTemplate);
  // Modified compares against this text, so it must describe the empty form before the first
  // change; that change then has a state to go back to.
  state_ = FormJson();
}

TDesignForm::~TDesignForm() = default;

// Moves the present texts into other buffers and takes ownership of them. The old buffers are
// destroyed with their undo steps, and pointers got from GetSourceEditor before this call are no
// longer valid.
void TDesignForm::SetBuffers(std::unique_ptr<TSourceBuffer> Unit, std::unique_ptr<TSourceBuffer> Header) {
  Unit->SetText(unit_->GetText());
  Header->SetText(header_->GetText());
  unit_ = std::move(Unit);
  header_ = std::move(Header);
}

bool TDesignForm::IsProject(const std::string& Dir) { return fs::exists(fs::path(Dir) / "Form1.json"); }

// The form and the two source texts are tracked apart; a change in one of them is enough.
bool TDesignForm::GetModified() const { return modified_ || unit_->GetModified() || header_->GetModified(); }

void TDesignForm::Clear() {
  // The events are keyed by component address, so they go together with the tree that owns those
  // components. The sources, the folder and the history are left to the callers.
  events_.clear();
  methods_.clear();
  root_ = std::make_unique<TDesignRoot>(nullptr);
  root_->SetName("Form1");
  root_->SetDesigning(true);
}

void TDesignForm::NewProject(const std::string& Dir) {
  // Tested before Clear, so a refusal leaves the form that is open now untouched. SaveAs tests
  // again for its own callers.
  if (IsProject(Dir)) throw Exception(Dir + " already holds a form");
  Clear();
  header_->SetText(HeaderTemplate());
  unit_->SetText(kUnitTemplate);
  SaveAs(Dir);
  // Comes last, so that undo cannot lead back into the form that was open before.
  ResetHistory();
}

void TDesignForm::SaveAs(const std::string& Dir) {
  std::error_code ec;
  fs::create_directories(Dir, ec);
  if (ec) throw Exception("Cannot make the folder " + Dir + ": " + ec.message());
  // The folder may exist and hold other files; a form file in it is what stops the save. dir_ is
  // set after this test, so a refused folder does not become the project's.
  if (IsProject(Dir)) throw Exception(Dir + " already holds a form");
  dir_ = fs::absolute(Dir).lexically_normal().string();
  // A normalized "/work/sales/" keeps its slash, and its last path part would be empty, so
  // ProgramName would answer "form1" instead of "sales". The size test keeps the root folder "/"
  // whole.
  if (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
  // The program's files are the developer's once written: never replaced.
  if (!fs::exists(dir_ + "/main.cpp")) WriteFile(dir_ + "/main.cpp", kMainTemplate);
  if (!fs::exists(dir_ + "/CMakeLists.txt")) WriteFile(dir_ + "/CMakeLists.txt", CMakeTemplate(ProgramName(dir_)));
  Save();
}

void TDesignForm::LoadSource(TSourceBuffer& Buffer, const std::string& File) {
  // The file is read before the buffer is touched, so a file that cannot be read leaves the old
  // text in place.
  Buffer.SetText(ReadFile(File));
  Buffer.SetModified(false);
}

void TDesignForm::Open(const std::string& Dir) {
  Clear();
  dir_ = fs::absolute(Dir).lexically_normal().string();
  if (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
  json form;
  try {
    form = json::parse(ReadFile(FormFile()));
  } catch (const json::exception& e) {
    // A syntax error is reported with the form file's path. A file that cannot be opened is
    // reported by ReadFile itself and passes through.
    throw EReadError(FormFile() + ": " + e.what());
  }
  ReadForm(form);
  if (auto it = form.find("Methods"); it != form.end() && it->is_array())
    for (const auto& m : *it)
      methods_.push_back({m.value("Name", ""), {m.value("Params", ""), m.value("Args", "")}});
  LoadSource(*unit_, UnitFile());
  LoadSource(*header_, HeaderFile());
  modified_ = false;
  // Must follow the reading of the methods. FormJson includes them, and a state taken earlier
  // would differ from the form at the first Modified, giving an undo step for no change.
  ResetHistory();
}

// The components and their events (the methods are read apart).
void TDesignForm::ReadForm(const json& Form) {
  // The old keys point to components that the next line destroys.
  events_.clear();
  root_ = std::make_unique<TDesignRoot>(nullptr);
  root_->SetDesigning(true);
  ReadComponent(*root_, Form);
  // Set after reading, so the root is called Form1 whatever name the file gives; the generated
  // class and CheckName rely on it.
  root_->SetName("Form1");
  root_->SetDesigning(true);
  if (auto it = Form.find("Components"); it != Form.end() && it->is_array())
    for (const auto& c : *it) {
      // Events are matched by component name. A component that could not be found, or has no
      // events object, is passed over and the rest are still read.
      TComponent* comp = root_->FindComponent(c.value("Name", ""));
      if (!comp || !c.contains("Events") || !c["Events"].is_object()) continue;
      for (const auto& [event, method] : c["Events"].items())
        if (method.is_string()) events_[comp].emplace_back(event, method.get<std::string>());
    }
}

void TDesignForm::ResetHistory() {
  undo_.clear();
  redo_.clear();
  state_ = FormJson();
}

void TDesignForm::Restore(const std::string& State) {
  // The whole tree is built anew, so component pointers held from before an undo or redo are
  // invalid; look them up again by name. methods_ stays as it is, as do the bodies in the unit.
  ReadForm(json::parse(State));
  // Set directly and not through Modified, which would push another undo state and empty the redo
  // list in the middle of the step.
  state_ = State;
  modified_ = true;
  UpdateHeaderBlock();
  if (OnModified) OnModified();
}

// One step from the top of From, the present going onto To.
bool TDesignForm::Step(std::vector<std::string>& From, std::vector<std::string>& To) {
  // With undo_ holding A and B and the form at C, an undo puts C on redo_, takes B off and
  // restores it, leaving A in undo_. Redo is the same move with the lists exchanged.
  if (From.empty()) return false;
  To.push_back(state_);
  // Moved out before the pop, since Restore works on a reference and the list's element no longer
  // exists by then.
  const std::string state = std::move(From.back());
  From.pop_back();
  Restore(state);
  return true;
}

bool TDesignForm::Undo() { return Step(undo_, redo_); }
bool TDesignForm::Redo() { return Step(redo_, undo_); }

std::string TDesignForm::FormJson() const {
  json form = WriteComponent(*root_);
  if (form.contains("Components"))
    for (auto& c : form["Components"]) {
      const TComponent* comp = root_->FindComponent(c.value("Name", ""));
      auto it = comp ? events_.find(comp) : events_.end();
      // An empty list is written like no list at all. SetEventHandler can leave one behind, and
      // without this test it would look like a change of the form.
      if (it == events_.end() || it->second.empty()) continue;
      json e = json::object();
      for (const auto& [event, method] : it->second) e[event] = method;
      c["Events"] = e;
    }
  json methods = json::array();
  for (const auto& m : methods_)
    methods.push_back({{"Name", m.Name}, {"Params", m.Signature.Params}, {"Args", m.Signature.Args}});
  // Left out when there are none, as the events are, so equal forms give equal texts.
  if (!methods.empty()) form["Methods"] = methods;
  return form.dump(2) + "\n";
}

std::string TDesignForm::HeaderBlock() const {
  std::string out;
  // A TVarlen named Report1 becomes "  varlen::TVarlen* Report1 = nullptr;". The pointers do not
  // own; InitializeComponents sets them.
  for (const TComponent* c : root_->Components())
    out += "  varlen::" + c->ClassName() + "* " + c->GetName() + " = nullptr;\n";
  for (const auto& m : methods_) out += "  void " + m.Name + "(" + m.Signature.Params + ");\n";
  return out;
}

std::string TDesignForm::WiringSource() const {
  // These headers serve the calls every form's InitializeComponents makes, whatever it holds. The
  // set sorts the names and drops repeats, so a second component of a class adds no second include
  // and the output stays stable.
  std::set<std::string> headers = {"varlen/platform/Streaming.h", "varlen/viewers/VarlenRegister.h",
                                   "varlen/calc/RptCalculator.h", "varlen/mail/MapiStorage.h",
                                   "varlen/data/RptDataBinding.h"};
  for (const TComponent* c : root_->Components())
    if (auto h = HeaderOf(c->ClassName()); !h.empty()) headers.insert(h);
  std::string out =
      "// Written by varlen-designer from Form1.json at every save: change the form in the designer,\n"
      "// not here.\n"
      "#include \"Form1.h\"\n\n#include <cstdlib>\n#include <filesystem>\n#include <string>\n\n"
      "#include <nlohmann/json.hpp>\n";
  for (const auto& h : headers) out += "#include <" + h + ">\n";
  out += "\nextern const char kForm1Json[];  // the form file, built in by CMakeLists.txt\n\n";
  // With the project in "/work/sales", the generated function turns "data/a.csv" into
  // "/work/sales/data/a.csv" and leaves empty, absolute and device names alone. dir_ goes in as a
  // literal for the last case, so WiringSource needs the folder to be set.
  out += "namespace {\n\n"
         "// Relative names in the form are the project folder's, as in the designer, wherever the\n"
         "// program starts: VARLEN_PROJECT_DIR names the folder, else the one this file was built in\n"
         "// (where the compiler names it by a relative path, the folder the form was saved in).\n"
         "std::string InProject(const std::string& name) {\n"
         "  if (name.empty() || name == \"-\" || name == \"CON\" || std::filesystem::path(name).is_absolute()) return name;\n"
         "  const char* given = std::getenv(\"VARLEN_PROJECT_DIR\");\n"
         "  const std::filesystem::path built = std::filesystem::path(__FILE__).parent_path();\n"
         "  const std::filesystem::path dir = given && *given ? std::filesystem::path(given)\n"
         "                                   : built.is_absolute() ? built\n"
         "                                                         : std::filesystem::path(" + CppStringLiteral(dir_) + ");\n"
         "  return (dir / name).lexically_normal().string();\n"
         "}\n\n"
         "}  // namespace\n\n";
  out += "void TForm1::InitializeComponents() {\n";
  // The order of the generated steps matters: register the classes, build the components from the
  // JSON, set the members, resolve the paths, assign the handlers, attach the bindings.
  out += "  varlen::VarlenRegister();\n  varlen::RPTCalcRegister();\n  varlen::RPTMapiRegister();\n"
         "  varlen::DataRegister();\n";
  out += "  varlen::ReadComponent(*this, nlohmann::json::parse(kForm1Json));\n";
  // The members are set in a loop of their own, since the path and handler lines that follow use
  // them.
  for (const TComponent* c : root_->Components())
    out += "  " + c->GetName() + " = dynamic_cast<varlen::" + c->ClassName() + "*>(FindComponent(\"" +
           c->GetName() + "\"));\n";
  for (const TComponent* c : root_->Components()) {
    const std::string n = c->GetName();
    // For Table1 and "DatabaseName" this gives "
    // Table1->SetDatabaseName(InProject(Table1->GetDatabaseName()));".
    auto resolve = [&](const std::string& prop) {
      return "  " + n + "->Set" + prop + "(InProject(" + n + "->Get" + prop + "()));\n";
    };
    if (c->ClassName() == "TVarlen") {
      // Under an alias the format files are the alias folder's.
      out += "  if (" + n + "->GetAliasName().empty()) {\n";
      // The extra blanks indent the lines inside the generated if. PrnFile is resolved after the
      // block, with or without an alias.
      for (const char* prop : {"FormatFile", "FormatFile1", "FormatFile2"}) out += "  " + resolve(prop);
      out += "  }\n" + resolve("PrnFile");
    } else if (c->ClassName() == "TSQLiteDataSet") {
      out += resolve("DatabaseName");
    } else if (c->ClassName() == "TCsvDataSet") {
      out += resolve("FileName");
    }
  }
  for (const TComponent* c : root_->Components()) {
    auto it = events_.find(c);
    if (it == events_.end()) continue;
    for (const auto& [event, method] : it->second) {
      auto m = std::find_if(methods_.begin(), methods_.end(), [&](const TMethod& x) { return x.Name == method; });
      // Without the method's entry its parameters are unknown, so the event is left out of the
      // wiring; its name stays in the form file.
      if (m == methods_.end()) continue;
      // The lambda takes the event's parameters and passes the matching argument list on to the
      // member function, so Params and Args of a signature must name the same things.
      out += "  " + c->GetName() + "->" + event + " = [this](" + m->Signature.Params + ") { " + method + "(" +
             m->Signature.Args + "); };\n";
    }
  }
  // After the handlers, so that the bindings call them once they have
  // filled the fields.
  for (const TComponent* c : root_->Components())
    if (c->ClassName() == "TrptDataBinding") out += "  " + c->GetName() + "->Attach();\n";
  out += "}\n";
  return out;
}

void TDesignForm::UpdateHeaderBlock() {
  TEditorStrings lines;
  lines.LoadFromEditor(*header_);
  int begin = -1, end = -1;
  for (int i = 0; i < lines.GetCount(); ++i) {
    // The first begin mark counts, and an end mark is looked for only after it, so a stray end
    // mark above the block does no harm.
    if (begin < 0 && lines.Get(i) == kBlockBegin) begin = i;
    else if (begin >= 0 && lines.Get(i) == kBlockEnd) {
      end = i;
      break;
    }
  }
  if (begin < 0 || end < 0) return;  // the developer took the marks out: leave the header alone
  std::vector<std::string> wanted;
  std::istringstream block(HeaderBlock());
  for (std::string l; std::getline(block, l);) wanted.push_back(l);
  std::vector<std::string> have;
  for (int i = begin + 1; i < end; ++i) have.push_back(lines.Get(i));
  // Leaves the buffer alone when nothing differs. Modified comes here after every change, and
  // saving each time would add an undo step to the header for text that is the same.
  if (have == wanted) return;
  for (int i = end - 1; i > begin; --i) lines.Delete(i);
  for (size_t i = 0; i < wanted.size(); ++i) lines.Insert(begin + 1 + static_cast<int>(i), wanted[i]);
  lines.SaveToEditor(*header_);
}

void TDesignForm::Save() {
  if (dir_.empty()) throw Exception("No project folder");
  // Brings the header text up to date before it is written, so that its members match the wiring
  // source written below.
  UpdateHeaderBlock();
  WriteFile(FormFile(), FormJson());
  WriteFile(HeaderFile(), header_->GetText());
  WriteFile(UnitFile(), unit_->GetText());
  WriteFile(WiringFile(), WiringSource());
  // The flags are cleared after the last file. If a write throws, the project still counts as
  // modified and can be saved again.
  unit_->SetModified(false);
  header_->SetModified(false);
  modified_ = false;
}

// --- Components -----------------------------------------------------------------

std::string TDesignForm::UniqueName(const std::string& ClassName) const {
  const std::string base = DefaultBaseName(ClassName);
  for (int n = 1;; ++n) {
    // No component is passed to CheckName, so every existing one counts. With Report1 on the form
    // a second TVarlen becomes Report2; a number freed by deleting is used again.
    const std::string name = base + std::to_string(n);
    if (CheckName(nullptr, name).empty()) return name;
  }
}

TComponent* TDesignForm::AddComponent(const std::string& ClassName) {
  const std::string name = UniqueName(ClassName);
  TComponent* c = CreateComponent(ClassName, root_.get());
  if (!c) return nullptr;
  // Named before Modified is called, so the recorded state holds the component under its final
  // name.
  c->SetName(name);
  c->SetDesigning(true);
  Modified();
  return c;
}

void TDesignForm::DeleteComponent(TComponent* Component) {
  // Refuses null and anything the root does not own directly, since the component is destroyed
  // here.
  if (!Component || Component->GetOwner() != root_.get()) return;
  // Erased before the delete: a component created later at the same address would otherwise
  // inherit these handlers. The methods and their bodies stay, as they may hold the developer's
  // code.
  events_.erase(Component);
  delete Component;
  Modified();
}

// Returns the reason a name is refused, or an empty string when it can be used. Names are compared
// without regard to case, so "run" is refused because of Run.
std::string TDesignForm::CheckName(const TComponent* Component, const std::string& Name) const {
  if (!IsIdentifier(Name)) return "\"" + Name + "\" is not a valid name: use letters, digits and \"_\", not first a digit";
  if (IsCppKeyword(Name)) return "\"" + Name + "\" is a C++ keyword";
  // "__x" and "_X" are refused, while "_x" passes.
  if (Name.rfind("__", 0) == 0 || (Name.size() > 1 && Name[0] == '_' && std::isupper(static_cast<unsigned char>(Name[1]))))
    return "\"" + Name + "\" is reserved for the compiler";
  for (const auto& m : FormMembers())
    if (SameName(m, Name)) return "\"" + Name + "\" is a name of the form's class";
  if (SameName(Name, root_->GetName())) return "\"" + Name + "\" is the form's name";
  // The component being renamed is left out, which allows a change of case alone, such as Report1
  // to report1.
  for (const TComponent* c : root_->Components())
    if (c != Component && SameName(c->GetName(), Name)) return "A component named \"" + c->GetName() + "\" already exists";
  for (const auto& m : methods_)
    if (SameName(m.Name, Name)) return "\"" + Name + "\" is the name of a handler";
  return {};
}

bool TDesignForm::Rename(TComponent& Component, const std::string& Name) {
  // The same name succeeds without a message and without calling Modified.
  if (Component.GetName() == Name) return true;
  const std::string why = CheckName(&Component, Name);
  if (!why.empty()) {
    ShowMessage(why);
    return false;
  }
  // Handlers stay linked, since the events are keyed by the component and not its name; methods
  // named after the old name keep it.
  Component.SetName(Name);
  Modified();
  return true;
}

TComponent* TDesignForm::FindComponent(const std::string& Name) const { return root_->FindComponent(Name); }

// --- Handlers ----------------------------------------------------------------------

std::string TDesignForm::CreateMethod(const std::string& Name, const TMethodSignature& Signature) {
  auto it = std::find_if(methods_.begin(), methods_.end(), [&](const TMethod& m) { return m.Name == Name; });
  // A method that exists with the same signature counts as made, and its body is not added again.
  // An empty result means refusal, and callers test for it.
  if (it != methods_.end()) return it->Signature == Signature ? Name : std::string();
  if (!IsIdentifier(Name) || IsCppKeyword(Name) || FormMembers().count(Name) || FindComponent(Name)) return {};
  methods_.push_back({Name, Signature});
  // The body at the end of the unit, as one undo step.
  TEditorStrings lines;
  lines.LoadFromEditor(*unit_);
  lines.Add("");
  lines.Add("void TForm1::" + Name + "(" + Signature.Params + ") {");
  lines.Add("}");
  lines.SaveToEditor(*unit_);
  UpdateHeaderBlock();
  Modified();
  return Name;
}

int TDesignForm::MethodLine(const std::string& Name) {
  TEditorStrings lines;
  lines.LoadFromEditor(*unit_);
  // The "(" keeps a search for Calc from stopping at Calc2. The result is an index from 0, or -1
  // when the text is not in the unit.
  const std::string head = "TForm1::" + Name + "(";
  for (int i = 0; i < lines.GetCount(); ++i)
    if (lines.Get(i).find(head) != std::string::npos) return i;
  return -1;
}

std::string TDesignForm::GetEventHandler(const TComponent& Component, const std::string& Event) const {
  auto it = events_.find(&Component);
  if (it == events_.end()) return {};
  for (const auto& [e, m] : it->second)
    if (e == Event) return m;
  return {};
}

void TDesignForm::SetEventHandler(TComponent& Component, const std::string& Event, const std::string& Method) {
  // Makes an empty list for a component that had none. FormJson skips such a list, so clearing an
  // event that was never set records no undo step.
  auto& list = events_[&Component];
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.first == Event; });
  if (Method.empty()) {
    // Takes the link away; the method remains declared and its body remains in the unit.
    if (it != list.end()) list.erase(it);
  } else if (it != list.end()) {
    it->second = Method;
  } else {
    // Kept in the order of the class's events, so the wiring reads in order.
    const auto& events = EventsOf(Component.ClassName());
    auto rank = [&](const std::string& e) {
      return std::find_if(events.begin(), events.end(), [&](const TEventInfo& i) { return i.Name == e; }) - events.begin();
    };
    // Inserts before the first event of higher rank: with ranks 0 and 3 present, rank 2 goes
    // between them. An event the class does not list ranks after all its events.
    auto at = std::find_if(list.begin(), list.end(), [&](const auto& p) { return rank(p.first) > rank(Event); });
    list.insert(at, {Event, Method});
  }
  Modified();
}

std::string TDesignForm::CreateEventHandler(TComponent& Component, const std::string& Event) {
  const auto& events = EventsOf(Component.ClassName());
  auto info = std::find_if(events.begin(), events.end(), [&](const TEventInfo& e) { return e.Name == Event; });
  if (info == events.end()) return {};
  // An event that already has a handler keeps its name, and CreateMethod then merely confirms it.
  std::string name = GetEventHandler(Component, Event);
  if (name.empty()) name = DefaultHandlerName(Component.GetName(), Event);
  // The method comes before the link, so a refused name leaves the event as it was.
  if (CreateMethod(name, info->Signature).empty()) {
    ShowMessage("A handler named \"" + name + "\" cannot be made: the name is taken or has another signature");
    return {};
  }
  if (GetEventHandler(Component, Event) != name) SetEventHandler(Component, Event, name);
  return name;
}

void TDesignForm::Modified() {
  modified_ = true;
  // One undo step per change that left the form otherwise than before.
  if (std::string now = FormJson(); now != state_) {
    // state_ still holds the form as it was before the change: going from A to B pushes A, drops
    // the redo states and makes B the present. A call that changed nothing leaves both lists alone
    // but still sets modified_.
    undo_.push_back(std::move(state_));
    redo_.clear();
    state_ = std::move(now);
  }
  UpdateHeaderBlock();
  // Called last, so a listener sees the history and the header already brought up to date.
  if (OnModified) OnModified();
}

TEditorInterface* TDesignForm::GetSourceEditor(const std::string& UnitFileName) {
  // Compares the file name without its folder, so any path ending in Form1.cpp or Form1.h is
  // answered. The buffers remain the form's; the caller must not delete the result.
  const std::string own = fs::path(UnitFileName).filename().string();
  if (own == "Form1.cpp") return unit_.get();
  if (own == "Form1.h") return header_.get();
  return nullptr;
}

// --- Running ----------------------------------------------------------------------------

bool TDesignForm::RunReport(TVarlen& Report) {
  // Relative names in the form are relative to the project folder.
  const TProjectDirScope inProject(dir_);
  // The run gives PrnFile the template's extension: the form keeps its own.
  const std::string prnFile = Report.GetPrnFile();
  // Remembers the bindings attached so far, so that an exception halfway still lets exactly those
  // be detached.
  std::vector<TrptDataBinding*> bindings;
  bool ok = false;
  try {
    for (TComponent* c : root_->Components())
      if (auto* b = dynamic_cast<TrptDataBinding*>(c); b && b->GetReport() == &Report) {
        // The designer's standard input is no data: a run would wait on it.
        if (auto* csv = dynamic_cast<TCsvDataSet*>(b->GetDataSet()); csv && csv->GetFileName() == "-")
          throw Exception(csv->GetName() + " reads standard input, which the designer cannot give it; "
                          "name a file to run the report here");
        b->Attach();
        bindings.push_back(b);
      }
    ok = ExecAndShowModal(Report);
  } catch (const Exception& e) {
    ShowMessage(e.Message());
  }
  // Stands after the catch, so it also runs when the report failed. The run used the designed
  // components themselves, which must not keep the bindings' handlers or open data afterwards.
  for (TrptDataBinding* b : bindings) {
    b->Detach();
    if (b->GetDataSet()) b->GetDataSet()->Close();
  }
  Report.SetPrnFile(prnFile);
  return ok;
}

TPreviewPage PreviewFirstPage(TDesignForm& Form, const std::string& ReportName) {
  TPreviewPage page;
  // A copy: the run changes what it runs (fields, PrnFile, open data).
  TDesignRoot copy(nullptr);
  std::vector<std::string> said;
  std::unique_ptr<MessageDialogService> previous;
  {
    // Messages of the run are collected silently instead of opening dialogs. The service in use
    // before is kept and must be put back at the end.
    auto quiet = std::make_unique<HeadlessMessageDialogs>();
    quiet->SetEcho(false);
    previous = SetMessageDialogService(std::move(quiet));
  }
  const TProjectDirScope inProject(Form.GetDir());
  std::error_code ec;
  // The process number keeps two designers that preview at the same time from writing the same
  // file.
  const fs::path out = fs::temp_directory_path(ec) / ("varlen-preview-" + std::to_string(::getpid()));
  try {
    // Built from the present text of the form, so changes not yet saved show in the preview.
    ReadComponent(copy, json::parse(Form.FormJson()));
    auto* report = dynamic_cast<TVarlen*>(copy.FindComponent(ReportName));
    if (!report) throw Exception(ReportName + " is no report");
    // Without a viewer the output goes to the file named by PrnFile, which is read back below.
    report->SetViewerExt(nullptr);
    report->SetPrnFile(out.string());
    // Page 1 lets the run go on and page 2 ends it, so a long report is not run to its end for a
    // preview.
    report->OnProcessing = [](TObject*, int PPageNo, bool& PContinue) { PContinue = PPageNo <= 1; };
    for (TComponent* c : copy.Components())
      if (auto* b = dynamic_cast<TrptDataBinding*>(c); b && b->GetReport() == report) {
        if (auto* csv = dynamic_cast<TCsvDataSet*>(b->GetDataSet()); csv && csv->GetFileName() == "-")
          throw Exception(csv->GetName() + " reads standard input");
        b->Attach();
      }
    report->Execute(nullptr);
    // Asked for again after the run, which has given the name the template's extension; the name
    // set above may not be that of the file.
    const std::string written = report->GetPrnFile();
    std::ifstream in(written, std::ios::binary);
    if (!in) throw Exception("the report wrote nothing");
    std::ostringstream text;
    text << in.rdbuf();
    page.Text = text.str();
    page.Html = FormatFileKindOf(written) == TFormatFileKind::Html;
    // The error code version does not throw, so a file that cannot be removed does not spoil a
    // preview already read.
    fs::remove(written, ec);
  } catch (const std::exception& e) {
    page.Error = e.what();
  }
  // The texts must be copied before the next statement puts the old service back, which releases
  // the quiet one and its messages.
  if (HeadlessMessageDialogs* quiet = HeadlessDialogs())
    for (const auto& m : quiet->Messages()) said.push_back(m.Text);
  SetMessageDialogService(std::move(previous));
  if (page.Text.empty() && page.Error.empty()) page.Error = "the report wrote nothing";
  // Messages are added only when there is no page to show, each on a line of its own after the
  // error.
  if (page.Text.empty())
    for (const auto& m : said) page.Error += "\n" + m;
  return page;
}

}  // namespace varlen
