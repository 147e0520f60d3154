// The designed form: names, handlers in the unit, the files of a project.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../platform_qt/GuiTestEnv.h"
#include "DesignTestUtil.h"
#include "varlen/data/CsvDataSet.h"
#include "varlen/data/RptDataBinding.h"
#include "varlen/design/DesignForm.h"
#include "varlen/design/VarlenEditors.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/MessageDialog.h"
#include "varlen/platform/Streaming.h"

namespace varlen {
namespace {

namespace fs = std::filesystem;
using designtest::Slurp;

// Only the folder is shared. Each test makes its own forms as local objects, so they are gone
// before TearDown removes the files beneath them.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guitest::App();
    Register();
    HeadlessDialogs()->Clear();
    HeadlessDialogs()->SetEcho(false);
    char tmpl[] = "/tmp/varlen-form-test.XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

TEST_F(FormTest, ComponentNamesAreCheckedWhenSet) {
  TDesignForm form;
  TComponent* report = form.AddComponent("TVarlen");
  TComponent* calc = form.AddComponent("TrptCalculator");
  EXPECT_EQ(report->GetName(), "Report1");
  EXPECT_EQ(calc->GetName(), "Calculator1");
  // The number goes up for each class separately: the calculator is also number 1, while the
  // second report gets 2.
  EXPECT_EQ(form.AddComponent("TVarlen")->GetName(), "Report2");
  EXPECT_EQ(form.AddComponent("TNoSuchClass"), nullptr);
  // Created before the table below is checked, so that Report1Next is already taken as a name.
  form.CreateMethod("Report1Next", {"varlen::TObject* Sender, bool& PNext", "Sender, PNext"});

  // The form and its class also claim names, so a member such as Run is refused. A leading
  // underscore is fine before a small letter, as in _orders2, but not before a capital or another
  // underscore, which C++ reserves.
  const std::pair<const char*, bool> cases[] = {
      {"Orders", true},    {"_orders2", true}, {"Report1", true},  // its own name
      {"", false},         {"2Report", false}, {"Re port", false}, {"Rep-ort", false},
      {"Zähler", false},   {"class", false},   {"delete", false},  {"and", false},
      {"Calculator1", false}, {"CALCULATOR1", false},  // another component's, in any case
      {"Form1", false},    {"Run", false},     {"Components", false},  // the form and its class
      {"Report1Next", false},                  // a handler
      {"__x", false},      {"_Big", false},    // reserved
  };
  // CheckName returns the reason for a refusal and an empty string for a usable name. It does not
  // rename, so the report is still Report1 for every case.
  for (const auto& [name, ok] : cases) EXPECT_EQ(form.CheckName(report, name).empty(), ok) << name;

  // Unlike CheckName, Rename reports the refusal in a message; the old name stays.
  EXPECT_FALSE(form.Rename(*report, "class"));
  EXPECT_EQ(report->GetName(), "Report1");
  ASSERT_EQ(HeadlessDialogs()->Messages().size(), 1u);
  EXPECT_NE(HeadlessDialogs()->Messages()[0].Text.find("keyword"), std::string::npos);
  EXPECT_TRUE(form.Rename(*report, "Orders"));
  // Components are found without regard to case, which is why CALCULATOR1 clashes with Calculator1
  // above.
  EXPECT_EQ(form.FindComponent("orders"), report);
}

TEST_F(FormTest, HandlersGoIntoTheUnitAndTheHeader) {
  TDesignForm form;
  form.NewProject(dir_ + "/shop");
  auto* report = static_cast<TVarlen*>(form.AddComponent("TVarlen"));
  // Taken after the component was added, so that only the handler's own edit is counted.
  const int undoBefore = form.Unit().UndoSteps();
  EXPECT_EQ(form.CreateEventHandler(*report, "OnNext"), "Report1Next");
  EXPECT_EQ(form.Unit().UndoSteps(), undoBefore + 1);  // one step per written handler
  EXPECT_EQ(form.GetEventHandler(*report, "OnNext"), "Report1Next");
  const std::string unit = form.Unit().GetText();
  EXPECT_NE(unit.find("void TForm1::Report1Next(varlen::TObject* Sender, bool& PNext) {\n}\n"), std::string::npos);
  EXPECT_GE(form.MethodLine("Report1Next"), 0);
  const std::string header = form.Header().GetText();
  EXPECT_NE(header.find("  varlen::TVarlen* Report1 = nullptr;\n  void Report1Next(varlen::TObject* Sender, bool& PNext);\n"),
            std::string::npos);
  // The same handler again is found, not written twice; another event may share it only with the same signature.
  EXPECT_EQ(form.CreateEventHandler(*report, "OnNext"), "Report1Next");
  // An empty result means refused: here the name exists with other parameters, then it is a
  // keyword, then the name of a component.
  EXPECT_EQ(form.CreateMethod("Report1Next", {"varlen::TObject* Sender", "Sender"}), "");
  EXPECT_EQ(form.CreateMethod("delete", {"", ""}), "");
  EXPECT_EQ(form.CreateMethod("Report1", {"", ""}), "");
  size_t bodies = 0;
  // The search goes on one character past each hit, so every occurrence counts once and the loop
  // ends at npos.
  for (size_t at = 0; (at = form.Unit().GetText().find("TForm1::Report1Next(", at)) != std::string::npos; ++at) ++bodies;
  EXPECT_EQ(bodies, 1u);

  // The code generators find the unit from the designer's current file.
  EXPECT_EQ(form.GetSourceEditor(fs::path(form.GetCurrentFileName()).replace_extension(".cpp").string()), &form.Unit());
  EXPECT_EQ(form.GetSourceEditor(dir_ + "/other.cpp"), nullptr);

  const std::string wiring = form.WiringSource();
  EXPECT_NE(wiring.find("Report1->OnNext = [this](varlen::TObject* Sender, bool& PNext) { Report1Next(Sender, PNext); };"),
            std::string::npos);
  // The developer's edits of the header outside the block survive.
  TEditorStrings lines;
  lines.LoadFromEditor(form.Header());
  // Index 1 is the second line of the header. Adding a component afterwards makes the form write
  // its declarations again, which is when an outside edit could be lost.
  lines.Insert(1, "// my own note");
  lines.SaveToEditor(form.Header());
  form.AddComponent("TrptCalculator");
  EXPECT_NE(form.Header().GetText().find("// my own note"), std::string::npos);
  EXPECT_NE(form.Header().GetText().find("varlen::TrptCalculator* Calculator1 = nullptr;"), std::string::npos);
}

TEST_F(FormTest, SaveAndOpenGiveTheSameFormAndUnit) {
  const std::string dir = dir_ + "/project";
  const std::string formFile = dir + "/Form1.json";
  {
    // The inner scope destroys this form before the project is opened again, so all that the
    // second form knows must come from the files.
    TDesignForm form;
    form.NewProject(dir);
    EXPECT_TRUE(fs::exists(dir + "/CMakeLists.txt"));
    EXPECT_TRUE(fs::exists(dir + "/main.cpp"));
    auto* report = static_cast<TVarlen*>(form.AddComponent("TVarlen"));
    auto* table = form.AddComponent("TSQLiteDataSet");
    auto* binding = static_cast<TrptDataBinding*>(form.AddComponent("TrptDataBinding"));
    auto* calc = form.AddComponent("TrptCalculator");
    // The values differ in kind, a text, a set, references to other components, a property of the
    // nested viewer and a list, so each way of storing them is covered.
    report->SetFormatFile("orders.htm");
    report->SetOptions({prAutoSum});
    report->SetXCalcExt(dynamic_cast<TCustomRepCalculator*>(calc));
    report->GetViewer().SetDefFontSize(12);
    binding->SetReport(report);
    binding->SetDataSet(static_cast<TDataSet*>(table));
    binding->SetGroupColumns({"CUSTOMER"});
    // Created in the reverse of the order expected in the wiring file, so the check below can tell
    // event order from order of creation.
    form.CreateEventHandler(*report, "OnGetDetailLine");
    form.CreateEventHandler(*report, "OnNext");
    TEditorStrings lines;
    lines.LoadFromEditor(form.Unit());
    lines.Add("// the developer's own line, with ü and \"quotes\"");
    lines.SaveToEditor(form.Unit());
    EXPECT_TRUE(form.GetModified());
    form.Save();
    EXPECT_FALSE(form.GetModified());
  }
  const std::string savedForm = Slurp(formFile), savedUnit = Slurp(dir + "/Form1.cpp"), savedHeader = Slurp(dir + "/Form1.h");
  // No file with the .saving suffix may be left behind once the save is done.
  EXPECT_FALSE(fs::exists(formFile + ".saving"));
  TDesignForm again;
  again.Open(dir);
  EXPECT_FALSE(again.GetModified());
  // Writing the opened form out again has to give the same bytes, so opening and saving alone does
  // not change the project.
  EXPECT_EQ(again.FormJson(), savedForm);
  EXPECT_EQ(again.Unit().GetText(), savedUnit);
  EXPECT_EQ(again.Header().GetText(), savedHeader);
  auto* report = static_cast<TVarlen*>(again.FindComponent("Report1"));
  ASSERT_TRUE(report);
  // The reference must lead to the calculator of the new form, so it is looked up there by name.
  EXPECT_EQ(report->GetXCalcExt(), dynamic_cast<TCustomRepCalculator*>(again.FindComponent("Calculator1")));
  EXPECT_EQ(report->GetViewer().GetDefFontSize(), 12);
  EXPECT_EQ(again.GetEventHandler(*report, "OnNext"), "Report1Next");
  EXPECT_EQ(again.Methods().size(), 2u);
  // Handlers are wired in the order of the report's events, the binding after them.
  const std::string wiring = Slurp(dir + "/Form1.designer.cpp");
  const size_t next = wiring.find("Report1->OnNext"), detail = wiring.find("Report1->OnGetDetailLine"),
               attach = wiring.find("Binding1->Attach();");
  ASSERT_NE(next, std::string::npos);
  EXPECT_LT(next, detail);
  EXPECT_LT(detail, attach);
  EXPECT_THROW(again.NewProject(dir), Exception);  // a folder with a form is not made anew

  // A unit kept elsewhere through a symbolic link stays linked.
  fs::rename(dir + "/Form1.cpp", dir_ + "/kept.cpp");
  // The real file moves out of the project and a link takes its place. A save that simply renamed
  // a new file over this path would turn the link into a plain file and leave kept.cpp behind.
  fs::create_symlink(dir_ + "/kept.cpp", dir + "/Form1.cpp");
  again.Save();
  EXPECT_TRUE(fs::is_symlink(dir + "/Form1.cpp"));
  EXPECT_EQ(Slurp(dir_ + "/kept.cpp"), savedUnit);
}

TEST_F(FormTest, ABrokenFormFileIsReported) {
  TDesignForm form;
  form.NewProject(dir_ + "/p");
  // Replaces the form file that NewProject wrote. This one is valid JSON with an unknown class,
  // the next is no JSON at all; both must raise the same exception type.
  std::ofstream(dir_ + "/p/Form1.json") << "{\"Components\": [{\"Class\": \"TNoSuch\"}]}";
  TDesignForm other;
  EXPECT_THROW(other.Open(dir_ + "/p"), EReadError);
  std::ofstream(dir_ + "/p/Form1.json") << "{ not json";
  EXPECT_THROW(other.Open(dir_ + "/p"), EReadError);
}

TEST_F(FormTest, RunRefusesADataSetOnStandardInput) {
  TDesignForm form;
  auto* report = static_cast<TVarlen*>(form.AddComponent("TVarlen"));
  auto* csv = static_cast<TCsvDataSet*>(form.AddComponent("TCsvDataSet"));
  auto* binding = static_cast<TrptDataBinding*>(form.AddComponent("TrptDataBinding"));
  csv->SetFileName("-");
  // The binding ties the data set to the report, which is how a run of this report comes to the
  // CSV file at all.
  binding->SetReport(report);
  binding->SetDataSet(csv);
  EXPECT_FALSE(form.RunReport(*report));
  ASSERT_EQ(HeadlessDialogs()->Messages().size(), 1u);
  EXPECT_NE(HeadlessDialogs()->Messages()[0].Text.find("standard input"), std::string::npos);
  // The refusal has to come before the data set is opened, since reading standard input could
  // leave the designer waiting.
  EXPECT_FALSE(csv->GetActive());
}

TEST_F(FormTest, DeletingAComponentClearsItsReferencesAndEvents) {
  TDesignForm form;
  auto* report = static_cast<TVarlen*>(form.AddComponent("TVarlen"));
  auto* calc = form.AddComponent("TrptCalculator");
  auto* binding = static_cast<TrptDataBinding*>(form.AddComponent("TrptDataBinding"));
  report->SetXCalcExt(dynamic_cast<TCustomRepCalculator*>(calc));
  binding->SetReport(report);
  // The report still refers to the calculator at this point. Unless the form clears that
  // reference, the report keeps a pointer to a deleted object; the binding's reference to the
  // report is the same case.
  form.DeleteComponent(calc);
  EXPECT_EQ(report->GetXCalcExt(), nullptr);
  form.DeleteComponent(report);
  EXPECT_EQ(binding->GetReport(), nullptr);
  // The declaration goes from the header together with the component, so the unit is not left with
  // a member that the form no longer has.
  EXPECT_EQ(form.Header().GetText().find("Report1"), std::string::npos);
}

}  // namespace
}  // namespace varlen
