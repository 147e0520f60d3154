// The report component: defaults, references, form files, forwarding.
#include <gmock/gmock.h>

#include "EngineFixture.h"
#include "RecordingViewer.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/Printers.h"
#include "varlen/platform/PrintDialog.h"
#include "varlen/platform/Registry.h"
#include "varlen/platform/Streaming.h"

namespace varlen {
namespace {

using ::testing::ElementsAre;
using testing::EngineTest;
using testing::RecordingViewer;

using ReportTest = EngineTest;

// Drives a TVarlen report through its public setters, getters and run methods and checks the
// visible results. Tests that need a viewer attach a RecordingViewer with SetViewerExt first; it
// logs the calls it receives as strings, so both the order and the arguments of forwarded calls
// can be compared. The fixture supplies helpers for files, configuration text and collected
// messages. Components with an owner are freed by it, while the others live on the stack or are
// deleted by hand.
TEST_F(ReportTest, NewComponentDefaults) {
  TVarlen r;
  EXPECT_EQ(r.GetPgSize(), 64);
  EXPECT_EQ(r.GetFirstPgSize(), 64);
  EXPECT_EQ(r.GetOptions(), (TPrintOptions{prNumbersAlignRight, prScaled}));
  EXPECT_EQ(r.GetOrientation(), orDefault);
  EXPECT_EQ(r.GetActiveFormatNo(), 1);
  EXPECT_EQ(r.GetPrnFile(), "PRX");
  EXPECT_EQ(r.GetIntPgNumber(), 1);
  EXPECT_EQ(r.GetPgNumber(), "1");
  for (bool s : r.PrintSwitch) EXPECT_TRUE(s);
  EXPECT_EQ(r.PageBreakHTML, "<PAGE>");
  EXPECT_EQ(r.PageBreakRTF, "\\page");
  EXPECT_EQ(r.PageBreakTXT, "\f");
  EXPECT_EQ(r.SkipLine(), '\x1b');
}

// An out-of-range value is dropped without touching the current one: format number 3 survives the
// later 0 and 4. Switch indexes end at 15, so 16 and -1 must change nothing, and switch 14 shows
// that a neighbour is left alone.
TEST_F(ReportTest, SettersIgnoreValuesOutOfRange) {
  TVarlen r;
  r.SetActiveFormatNo(3);
  r.SetActiveFormatNo(0);
  r.SetActiveFormatNo(4);
  EXPECT_EQ(r.GetActiveFormatNo(), 3);
  r.SetPrint(16, false);
  r.SetPrint(-1, false);
  r.SetPrint(15, false);
  EXPECT_FALSE(r.PrintSwitch[15]);
  EXPECT_TRUE(r.PrintSwitch[14]);
}

TEST_F(ReportTest, FieldAccessWithoutAFieldIsHarmless) {
  TVarlen r;
  // Writing to an unknown field must neither fail nor create it, which the empty read on the next
  // line confirms.
  r.FieldByName("NOPE").SetAsString("x");
  EXPECT_EQ(r.FieldByName("NOPE").GetAsString(), "");
  // Both start at 0 so that the -1 below can only have been written by FormatByName.
  int w = 0, d = 0;
  r.FormatByName("NOPE", w, d);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(d, -1);
  EXPECT_EQ(r.SumByNumber(rlDetail, rlDetail, 1), 0);
  EXPECT_EQ(r.GetPriorIndex(rlDetail), "");
}

TEST_F(ReportTest, ClearFieldsListFreesAtOnceAndAfterRuns) {
  TVarlen r;
  // With clearing off, the fields of a loaded format stay in the list, which is what lets the
  // lookups below find QTY.
  r.SetClearFieldsList(false);
  std::string name = "*";
  // The hex escape stops at Q because Q is no hex digit; a field name starting with A to F would
  // be swallowed by it. The three question marks give the field its width of 3.
  ASSERT_TRUE(r.LoadFormat(Write("t.htm", "^^T\r\n@03\r\n<\xBFQTY>???\r\n"), name, 1));
  int w = 0, d = 0;
  r.FormatByName("QTY", w, d);
  EXPECT_EQ(w, 3);
  r.FieldByName("QTY").SetAsString("5");
  // Lower case on purpose: field lookup ignores case.
  EXPECT_EQ(r.FieldByName("qty").GetAsString(), "5");
  // Switching clearing on frees the list at once, without waiting for another run, so QTY then
  // answers with the placeholder name "*".
  r.SetClearFieldsList(true);
  EXPECT_EQ(r.FieldByName("QTY").GetAsName(), "*");
}

// The form owns all three components. Deleting the viewer or the menu early must reset the pointer
// the report holds to it, otherwise the report would keep a dangling one; the report itself is
// freed with the form.
TEST_F(ReportTest, ReferencesAreClearedByRemovalNotices) {
  TComponent form;
  auto* r = new TVarlen(&form);
  auto* v = new RecordingViewer(&form);
  auto* menu = new TComponent(&form);
  r->SetViewerExt(v);
  r->GetViewer().SetMainMenu(menu);
  delete v;
  EXPECT_EQ(r->GetViewerExt(), nullptr);
  delete menu;
  EXPECT_EQ(r->GetViewer().GetMainMenu(), nullptr);
  // Without a viewer Show names the component.
  r->SetName("Report1");
  r->Show();
  EXPECT_THAT(MessageTexts(), ElementsAre("Viewer not assigned to the tVarlen: Report1"));
  // A viewer on another form that goes first.
  auto* other = new RecordingViewer(nullptr);
  // This viewer has no owner in common with the report, so the notice cannot depend on both
  // sitting on the same form.
  r->SetViewerExt(other);
  delete other;
  EXPECT_EQ(r->GetViewerExt(), nullptr);
}

TEST_F(ReportTest, FormFileRoundTrip) {
  // Both classes are registered before the form file is read, since reading has to create the
  // components anew from what the file says.
  RegisterClass("TVarlen", [](TComponent* o) { return new TVarlen(o); });
  RegisterClass("RecordingViewer", [](TComponent* o) { return new RecordingViewer(o); });
  TComponent form;
  form.SetName("Form1");
  auto* v = new RecordingViewer(&form);
  v->SetName("Viewer1");
  auto* r = new TVarlen(&form);
  r->SetName("Report1");
  // The viewer is a reference to a sibling, not a nested object, so it has to be found again after
  // loading.
  r->SetViewerExt(v);
  r->SetPgSize(50);
  r->SetOptions(TPrintOptions{prAutoSum, prDoubleParse});
  r->SetOrientation(orLandscape);
  r->SetFormatFile("orders.htm");
  r->SetLanguage(laLithuanian);
  r->GetViewer().SetTitle("Orders");
  r->GetViewer().SetVisibleButtons(TViewerBtnSet{vbPrint, vbNext});
  const std::string file = Path("form.json");
  WriteComponentFile(form, file);
  const std::string text = Read(file);
  EXPECT_EQ(text.find("FirstPgSize"), std::string::npos);  // at its default
  EXPECT_NE(text.find("PgHeight"), std::string::npos);     // always stored

  // A second, empty root keeps the loaded components apart from the originals; the viewer
  // reference must lead to the copy's own Viewer1, not to v.
  TComponent copy;
  ReadComponentFile(copy, file);
  auto* r2 = dynamic_cast<TVarlen*>(copy.FindComponent("Report1"));
  ASSERT_NE(r2, nullptr);
  EXPECT_EQ(r2->GetViewerExt(), copy.FindComponent("Viewer1"));
  EXPECT_EQ(r2->GetPgSize(), 50);
  EXPECT_EQ(r2->GetOptions(), (TPrintOptions{prAutoSum, prDoubleParse}));
  EXPECT_EQ(r2->GetOrientation(), orLandscape);
  EXPECT_EQ(r2->GetFormatFile(), "orders.htm");
  EXPECT_EQ(r2->GetLanguage(), laLithuanian);
  EXPECT_EQ(r2->GetViewer().GetTitle(), "Orders");
  EXPECT_EQ(r2->GetViewer().GetVisibleButtons(), (TViewerBtnSet{vbPrint, vbNext}));
}

TEST_F(ReportTest, HandOverAndForwarding) {
  TVarlen r;
  RecordingViewer v(nullptr);
  r.SetViewerExt(&v);
  // These values are set on the report's own viewer settings, not on v. The checks after
  // LoadFromFile show that they have been handed over by then.
  r.GetViewer().SetPrintMarginTop(2.5);
  r.GetViewer().FromPage = 2;
  r.GetViewer().ToPage = 5;
  r.LoadFromFile("report.htm");
  EXPECT_THAT(v.calls, ElementsAre("clear", "cache 5", "load report.htm"));
  EXPECT_DOUBLE_EQ(v.GetPrintMarginTop(), 2.5);
  EXPECT_EQ(v.FromPage, 2);
  EXPECT_EQ(v.ToPage, 5);
  EXPECT_EQ(r.NumPrinterPages(), 3);
  // Emptying the log leaves only the calls made by Close in the next comparison.
  v.calls.clear();
  r.SetParams({"a"});
  r.Close();
  EXPECT_THAT(v.calls, ElementsAre("close", "clear"));
  // Close drops the parameters as well as closing the viewer.
  EXPECT_TRUE(r.GetParams().empty());
}

TEST_F(ReportTest, PrintWithTitleStylesAndTheDialog) {
  PrinterInfo lp;
  lp.Name = "lp";
  lp.Port = "socket://127.0.0.1:9";
  SetPrinterService(std::make_unique<StaticPrinterService>(std::vector<PrinterInfo>{lp}));
  TVarlen r;
  RecordingViewer v(nullptr);
  r.SetViewerExt(&v);
  // No header handler is set on the report, so the title style at the top makes the report supply
  // one for this run, logged as "+header".
  v.style = psTop;
  r.Print(1, 9999);
  v.style = psBottom;
  // The report now has a footer handler of its own, and the run is logged without a header mark.
  r.OnPrintFooter = [](TObject*, TCanvas*, int, int, int, bool&) {};
  r.Print(2, 3);
  // Cancelling the dialog prints nothing; a page choice replaces the range.
  r.SetOptions(r.GetOptions() + TPrintOptions{prSetupBeforePrint});
  // The raw pointer is kept only to queue answers. The service owns the dialog from the next line
  // on, so the pointer must not be used after the service is reset.
  auto* dialog = new HeadlessPrintDialog;
  SetPrintDialogService(std::unique_ptr<PrintDialogService>(dialog));
  dialog->QueueCancel();
  r.Print(1, 9999);
  // The queued choice replaces the range passed to Print: 1-9999 becomes 4-6. The cancelled run
  // before it leaves no entry in the log.
  dialog->QueueChoice(4, 6);
  r.Print(1, 9999);
  EXPECT_THAT(v.calls, ElementsAre("print 1-9999 +header", "print 2-3", "print 4-6"));
  EXPECT_FALSE(v.header);  // the title printer is the handler only while printing
  // Both services are set outside the report, so they are reset here to keep them from reaching
  // later tests.
  SetPrintDialogService(nullptr);
  SetPrinterService(nullptr);
}

TEST_F(ReportTest, CheckBoxNames) {
  TVarlen r;
  std::string name = "unchanged";
  EXPECT_FALSE(r.GetCheckBoxName(true, 0, name));
  RecordingViewer v(nullptr);
  r.SetViewerExt(&v);
  EXPECT_FALSE(r.GetCheckBoxName(true, 0, name));
  // The index counts from zero over check boxes in the requested state only. For true that gives a
  // = 0 and c = 1, for false b = 0; the edit control e is skipped although its flag is true.
  v.controls = {{TFormControl::CheckBox, "a", true}, {TFormControl::Edit, "e", true},
                {TFormControl::CheckBox, "b", false}, {TFormControl::CheckBox, "c", true}};
  EXPECT_TRUE(r.GetCheckBoxName(true, 1, name));
  EXPECT_EQ(name, "c");
  EXPECT_TRUE(r.GetCheckBoxName(false, 0, name));
  EXPECT_EQ(name, "b");
  // Only two boxes are checked, so index 2 is past the end: the result is false and the name is
  // emptied, not left at "b".
  EXPECT_FALSE(r.GetCheckBoxName(true, 2, name));
  EXPECT_EQ(name, "");
}

TEST_F(ReportTest, PageBreakTextsFromTheConfigurationFile) {
  // The configuration is in place before the report is constructed, because the texts are checked
  // straight after construction. The first and third entries differ only in case and set the same
  // text.
  UseIni("[page]\r\npagebreak=<Page>\r\nx.PAGEBREAKTXT=--\r\nPAGEBREAK=<HR>\r\n");
  TVarlen r;
  EXPECT_EQ(r.PageBreakHTML, "<HR>");  // the later entry wins
  EXPECT_EQ(r.PageBreakTXT, "--");     // found anywhere in the entry
  // No entry names the RTF text, so it keeps its default.
  EXPECT_EQ(r.PageBreakRTF, "\\page");
}

}  // namespace
}  // namespace varlen
