// What Register puts on the palette and into the editor registries.
#include <gtest/gtest.h>

#include <QPixmap>

#include "../platform_qt/GuiTestEnv.h"
#include "varlen/design/DesignForm.h"
#include "varlen/design/VarlenEditors.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/Registry.h"

namespace varlen {
namespace {

// Looks up by page, class or property name what registration has stored, and checks the kind of
// editor that comes back with dynamic_cast. The fixture prepares the GUI environment and registers
// before each test, so no test depends on another having run first. The registries are reached
// through free functions and outlive a single test. Nothing here takes an entry out again, so one
// added by a test can still be found by those that run later in the same process.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before anything else because the bitmap test builds a QPixmap, which needs a Qt GUI
    // application.
    guitest::App();
    Register();
    Register();  // a second call changes nothing
  }
};

// Whole vectors are compared, so a changed order fails, and so does an entry doubled by the second
// Register call.
TEST_F(RegistryTest, PalettePagesHoldTheComponentsInRegistrationOrder) {
  EXPECT_EQ(PaletteClasses("Varlen"), (std::vector<std::string>{"TVarlen", "TrptHTMLViewer", "TrptRTFViewer",
                                                                "TrptTXTViewer", "TrptCalculator", "TrptMAPIStorage"}));
  EXPECT_EQ(PaletteClasses("Data"), (std::vector<std::string>{"TSQLiteDataSet", "TCsvDataSet", "TrptDataBinding"}));
  const auto pages = PalettePages();
  // Further pages are allowed; the assertion only guards the index below.
  ASSERT_GE(pages.size(), 2u);
  EXPECT_EQ(pages[0], "Varlen");
}

TEST_F(RegistryTest, EveryPaletteClassIsCreatableAndHasA24PixelBitmap) {
  TDesignRoot root;
  for (const auto& page : {"Varlen", "Data"})
    for (const auto& cls : PaletteClasses(page)) {
      std::unique_ptr<TComponent> c(CreateComponent(cls, nullptr));
      ASSERT_TRUE(c) << cls;
      EXPECT_EQ(c->ClassName(), cls);
      // A missing resource gives a null pixmap of size 0x0, so the size check also catches a
      // bitmap that was not found.
      QPixmap pixmap(QString::fromStdString(PaletteBitmapResource(cls)));
      EXPECT_EQ(pixmap.size(), QSize(24, 24)) << cls;
    }
  EXPECT_EQ(PaletteBitmapResource("TrptHTMLViewer"), ":/palette/TRPTHTMLVIEWER");
}

TEST_F(RegistryTest, ComponentEditorsByClass) {
  TVarlen report;
  TDesignRoot other;
  auto editor = GetComponentEditor(report, nullptr);
  EXPECT_NE(dynamic_cast<TVarlenEditor*>(editor.get()), nullptr);
  EXPECT_EQ(editor->GetVerbCount(), 6);
  auto plain = GetComponentEditor(other, nullptr);
  // The cast would also give null for a null pointer; the verb count below is what needs a real,
  // plain editor.
  EXPECT_EQ(dynamic_cast<TVarlenEditor*>(plain.get()), nullptr);
  EXPECT_EQ(plain->GetVerbCount(), 0);
}

TEST_F(RegistryTest, PropertyEditorsByTypeClassAndName) {
  TVarlen report;
  auto editorOf = [&](const std::string& name) {
    const PropInfo* p = report.FindProperty(name);
    EXPECT_TRUE(p) << name;
    return GetPropertyEditor(nullptr, report, report, *p);
  };
  for (const char* name : {"FormatFile", "FormatFile1", "FormatFile2"}) {
    auto e = editorOf(name);
    EXPECT_NE(dynamic_cast<TVarlenFilenameProperty*>(e.get()), nullptr) << name;
    EXPECT_EQ(e->GetAttributes(), TPropertyAttributes{paDialog});
  }
  auto alias = editorOf("AliasName");
  EXPECT_NE(dynamic_cast<THTMLAliasNameProperty*>(alias.get()), nullptr);
  EXPECT_EQ(alias->GetAttributes(), (TPropertyAttributes{paValueList, paMultiSelect, paSortList}));
  // GetValues calls back once for each choice, so zero means an empty list even though paValueList
  // is set.
  int values = 0;
  alias->GetValues([&](const std::string&) { ++values; });
  EXPECT_EQ(values, 0);
  auto viewer = editorOf("Viewer");
  EXPECT_NE(dynamic_cast<THTMLViewProp*>(viewer.get()), nullptr);
  EXPECT_EQ(viewer->GetAttributes(), (TPropertyAttributes{paSubProperties, paDialog, paMultiSelect, paReadOnly}));
  EXPECT_FALSE(viewer->GetProperties().empty());
  // Other string properties of the report keep the plain editor.
  auto prn = editorOf("PrnFile");
  EXPECT_EQ(dynamic_cast<TVarlenFilenameProperty*>(prn.get()), nullptr);
  // Still holds after the test below has registered A for PrnFile, because A derives from
  // TStringProperty.
  EXPECT_NE(dynamic_cast<TStringProperty*>(prn.get()), nullptr);
}

TEST_F(RegistryTest, TheMoreSpecificRegistrationWins) {
  struct A : TStringProperty {
    using TStringProperty::TStringProperty;
  };
  struct B : TStringProperty {
    using TStringProperty::TStringProperty;
  };
  // Registered for every string property named PrnFile, then any class:
  // the report's own FormatFile editor, registered with the class, stays.
  RegisterPropertyEditor("String", "", "PrnFile", PropertyEditorOf<A>());
  // Added after the report's own entry from SetUp and still loses: naming the class outranks being
  // registered later.
  RegisterPropertyEditor("String", "", "FormatFile", PropertyEditorOf<B>());
  TVarlen report;
  auto prn = GetPropertyEditor(nullptr, report, report, *report.FindProperty("PrnFile"));
  EXPECT_NE(dynamic_cast<A*>(prn.get()), nullptr);
  auto file = GetPropertyEditor(nullptr, report, report, *report.FindProperty("FormatFile"));
  EXPECT_NE(dynamic_cast<TVarlenFilenameProperty*>(file.get()), nullptr);
}

TEST_F(RegistryTest, ReportEventsWithSignatures) {
  const auto& events = EventsOf("TVarlen");
  // An exact count, so adding or removing a report event means changing this number.
  ASSERT_EQ(events.size(), 23u);
  auto next = std::find_if(events.begin(), events.end(), [](const TEventInfo& e) { return e.Name == "OnNext"; });
  ASSERT_NE(next, events.end());
  EXPECT_EQ(next->Signature.Params, "varlen::TObject* Sender, bool& PNext");
  // A leading "On" is dropped before the event name is appended: OnNext gives Next, then
  // Report1Next. BeforeExecute has no such prefix and is appended whole.
  EXPECT_EQ(DefaultHandlerName("Report1", "OnNext"), "Report1Next");
  EXPECT_EQ(DefaultHandlerName("Report1", "BeforeExecute"), "Report1BeforeExecute");
  EXPECT_TRUE(EventsOf("TrptCalculator").empty());
}

}  // namespace
}  // namespace varlen
