// The logic of the component editor and the property editors.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "../platform_qt/GuiTestEnv.h"
#include "varlen/design/DesignForm.h"
#include "varlen/design/VarlenEditors.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/MessageDialog.h"

namespace varlen {
namespace {

namespace fs = std::filesystem;

// Works on a bare TDesignForm with one TVarlen on it: no designer window takes part, and the
// dialogs and the report editor are hooks that a test fills with its own answers.
class EditorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guitest::App();
    Register();
    HeadlessDialogs()->Clear();
    HeadlessDialogs()->SetEcho(false);
    char tmpl[] = "/tmp/varlen-design-test.XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    report_ = form_.AddComponent("TVarlen");
  }
  void TearDown() override {
    SetReportEditorEntry(nullptr);
    DesignDialogs() = {};
    fs::remove_all(dir_);
  }
  TVarlen& Report() { return static_cast<TVarlen&>(*report_); }
  // Makes the folders in the name as well, so tests can choose a misleading one such as "v1.rtf".
  // The stream is closed at the end of its statement, so the returned path can be read at once;
  // binary mode keeps the line ends as given.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& m : HeadlessDialogs()->Messages()) out.push_back(m.Text);
    return out;
  }
  std::unique_ptr<TPropertyEditor> Editor(const std::string& name) {
    return GetPropertyEditor(&form_, *report_, *report_, *report_->FindProperty(name));
  }

  std::string dir_;
  TDesignForm form_;
  TComponent* report_ = nullptr;
};

TEST(FormatNameOfLine, EndsAtTheEarliestTerminator) {
  // Text before "^^" is passed over, and the name stops at whichever of the terminators comes
  // first in the line: "^^A}B<C" gives "A" although "<" follows too. In the long case 43
  // characters follow the marker and 39 are kept.
  const std::pair<const char*, const char*> cases[] = {
      {"^^MAIN\\par }", "MAIN"},       // "\" comes before "}" although "}" is tried later
      {"^^MAIN<BR>", "MAIN"},
      {"x ^^ORDERS {\\b x}", "ORDERS"},
      {"^^A}B<C", "A"},
      {"^^{X", ""},
      {"^^0123456789012345678901234567890123456789ABC", "012345678901234567890123456789012345678"},
  };
  for (const auto& [line, name] : cases) {
    auto got = FormatNameOfLine(line);
    ASSERT_TRUE(got) << line;
    EXPECT_EQ(*got, name) << line;
  }
  EXPECT_FALSE(FormatNameOfLine("<p>no marker</p>"));
}

TEST(FileKinds, ComeFromTheLastSuffixOfTheFilesOwnName) {
  struct Case {
    const char* path;
    TFormatFileKind kind;
    const char* counterpart;
  };
  // Dots in folder names do not count, and neither does the case of the suffix. RTF pairs with
  // ".htm", the other two kinds with ".rtf", also where there is no suffix: "/home/v1.2/report"
  // counts as HTML and gives "/home/v1.2/report.rtf".
  const Case cases[] = {
      {"/r/REPORT.RTF", TFormatFileKind::Rtf, "/r/REPORT.htm"},
      {"orders.txt", TFormatFileKind::Txt, "orders.rtf"},
      {"orders.htm", TFormatFileKind::Html, "orders.rtf"},
      {"/home/a.rtf.d/orders.htm", TFormatFileKind::Html, "/home/a.rtf.d/orders.rtf"},
      {"/home/v1.2/report", TFormatFileKind::Html, "/home/v1.2/report.rtf"},
      {"/t/my.txt.files/x.RtF", TFormatFileKind::Rtf, "/t/my.txt.files/x.htm"},
      {"archive.rtf.htm", TFormatFileKind::Html, "archive.rtf.rtf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFileKindOf(c.path), c.kind) << c.path;
    EXPECT_EQ(CounterpartPath(c.path), c.counterpart) << c.path;
  }
}

TEST_F(EditorsTest, EditNeedsTheActiveSlotsFileAndAFormatName) {
  bool opened = false;
  SetReportEditorEntry([&](TVarlen&, const TReportEditorRequest&) {
    opened = true;
    return std::optional<TReportEditorResult>();
  });
  Report().SetFormatFile("orders.htm");
  Report().SetFormatName("MAIN");
  Report().SetActiveFormatNo(2);  // FormatFile1 is empty: FormatFile is not used
  // One editor serves both cases, as it reads the slot, file and name afresh on each Edit().
  TVarlenEditor editor(*report_, &form_);
  editor.Edit();
  Report().SetActiveFormatNo(1);
  Report().SetFormatName("  ");
  editor.Edit();
  // The first Edit() fails on slot 2, whose file is unset although slot 1 has one; the second
  // fails on slot 1, whose file is set but whose format name is blank. Each gives one message and
  // neither reaches the entry.
  EXPECT_FALSE(opened);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"FormatFile/FormatName property error",
                                                  "FormatFile/FormatName property error"}));
}

TEST_F(EditorsTest, RequestByTheFileKind) {
  Report().SetFormatName("MAIN");
  TVarlenEditor editor(*report_, &form_);
  struct Case {
    int slot;
    const char* file;
    TFormatFileKind kind;
    const char* counterpart;
  };
  const Case cases[] = {
      {1, "/p/REPORT.RTF", TFormatFileKind::Rtf, "/p/REPORT.htm"},
      {2, "/p/list.txt", TFormatFileKind::Txt, "/p/list.rtf"},
      {3, "/p.d/orders.htm", TFormatFileKind::Html, "/p.d/orders.rtf"},
  };
  for (const auto& c : cases) {
    // Slots 1, 2 and 3 stand for FormatFile, FormatFile1 and FormatFile2. Files set in earlier
    // rounds stay, so the right path in the request shows that the slot number decides.
    Report().SetActiveFormatNo(c.slot);
    if (c.slot == 1) Report().SetFormatFile(std::string(" ") + c.file);  // caption keeps it as written
    if (c.slot == 2) Report().SetFormatFile1(c.file);
    if (c.slot == 3) Report().SetFormatFile2(c.file);
    auto q = editor.MakeRequest();
    ASSERT_TRUE(q) << c.file;
    EXPECT_EQ(q->FormatPath, c.file);
    EXPECT_EQ(q->Kind, c.kind) << c.file;
    EXPECT_EQ(q->CounterpartPath, c.counterpart);
    EXPECT_EQ(q->FormatName, "MAIN");
    EXPECT_EQ(q->Caption, "Report1\\" + std::string(c.slot == 1 ? " " : "") + c.file);
  }
}

TEST_F(EditorsTest, VerbsAndTheirActions) {
  TVarlenEditor editor(*report_, &form_);
  // The position in this array is the verb's number. Null marks a line whose text is not fixed
  // here; it only has to be non-empty.
  const char* texts[] = {"Varlen 2.0", nullptr, "-", "Varlen Editor", "Varlen Expert ...",
                         "Code template from Format File"};
  for (int i = 0; i < 6; ++i)
    if (texts[i]) {
      EXPECT_EQ(editor.GetVerb(i), texts[i]);
    }
  EXPECT_FALSE(editor.GetVerb(1).empty());
  for (int i = 0; i < 3; ++i) editor.ExecuteVerb(i);
  EXPECT_TRUE(Messages().empty());  // information lines do nothing
  EXPECT_FALSE(editor.GetVerbEnabled(4));
  EXPECT_FALSE(editor.GetVerbEnabled(5));
  editor.ExecuteVerb(4);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("expert"), std::string::npos);
  int expert = 0;
  // Adds 1 only when the editor passed in belongs to this fixture's report, so a count of 1 shows
  // both a single call and the right component.
  SetReportExpertEntry([&](TVarlenEditor& e) { expert += &e.Report() == &Report(); });
  EXPECT_TRUE(editor.GetVerbEnabled(4));
  editor.ExecuteVerb(4);
  EXPECT_EQ(expert, 1);
  // TearDown in this fixture does not clear the expert entry, and this lambda refers to the local
  // counter, so it has to be taken out here.
  SetReportExpertEntry(nullptr);
}

TEST_F(EditorsTest, FontSettingsAreWrittenBackOnlyWhenValidAndChanged) {
  Report().SetFormatFile("a.htm");
  Report().SetFormatName("A");
  Report().GetViewer().SetDefFontName("Serif");
  Report().GetViewer().SetDefFontSize(10);
  DesignDialogs().FontInstalled = [](const std::string& f) { return f != "No Such Font"; };
  int modified = 0;
  form_.OnModified = [&] { ++modified; };
  TReportEditorResult answer;
  // The answer is captured by reference, so the loop below changes what the stub returns without
  // setting the entry again.
  SetReportEditorEntry([&](TVarlen&, const TReportEditorRequest& q) {
    EXPECT_EQ(q.FontName, Report().GetViewer().GetDefFontName());
    return std::optional<TReportEditorResult>(answer);
  });
  TVarlenEditor editor(*report_, &form_);
  struct Case {
    const char* font;
    const char* size;
    const char* wantFont;
    int wantSize;
    bool changes;
  };
  // The rows run in order on one report and build on each other: " 14 " is trimmed and stored as
  // 14, so in the next row only the font differs, and the last row still finds "Sans" and 14.
  const Case cases[] = {
      {"Serif", "10", "Serif", 10, false},  // unchanged: nothing written, the form not modified
      {"Serif", "0", "Serif", 10, false},   // no whole number of at least 1: nothing raises, nothing changes
      {"Serif", "12.5", "Serif", 10, false},
      {"Serif", "abc", "Serif", 10, false},
      {"Serif", "-3", "Serif", 10, false},
      {"Serif", "", "Serif", 10, false},
      {"Serif", " 14 ", "Serif", 14, true},
      {"Sans", "14", "Sans", 14, true},
      {"", "14", "Sans", 14, false},  // an empty box keeps the name
  };
  for (const auto& c : cases) {
    answer = {c.font, c.size};
    // Reset for each row so that a change counts for its own row alone. Only whether the form was
    // marked as modified matters, not how often.
    modified = 0;
    editor.Edit();
    EXPECT_EQ(Report().GetViewer().GetDefFontName(), c.wantFont) << c.font << "/" << c.size;
    EXPECT_EQ(Report().GetViewer().GetDefFontSize(), c.wantSize) << c.font << "/" << c.size;
    EXPECT_EQ(modified > 0, c.changes) << c.font << "/" << c.size;
  }
  EXPECT_TRUE(Messages().empty());
  // A font that is not installed is kept as chosen, and the user is told.
  answer = {"No Such Font", "14"};
  editor.Edit();
  EXPECT_EQ(Report().GetViewer().GetDefFontName(), "No Such Font");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("not installed"), std::string::npos);
}

TEST_F(EditorsTest, WithoutAnEditorTheVerbSaysSo) {
  Report().SetFormatFile("a.htm");
  Report().SetFormatName("A");
  TVarlenEditor(*report_, &form_).ExecuteVerb(3);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("report editor"), std::string::npos);
}

TEST_F(EditorsTest, ChoosingAFormatFile) {
  // The folder's name ends in ".rtf" and the file's in ".txt", to tell a look at the whole path
  // from a look at the file's own suffix. Of the two "^^" lines the first gives the name.
  const std::string txt = Write("v1.rtf/list.txt", "Head\n^^MAIN<BR>\n^^OTHER<BR>\n");
  const std::string rtf = Write("orders.rtf", "{\\rtf1 x\\par\n^^ORDERS\\par }\n");
  Report().SetMultiLevel(true);
  Report().SetAliasName("alias");
  Report().SetFormatName("OLD");
  auto editor = Editor("FormatFile1");
  std::string asked;
  DesignDialogs().OpenFile = [&](std::string& file, const std::string& filter) {
    asked = file;
    EXPECT_NE(filter.find("*.HTM"), std::string::npos);  // both cases listed
    file = txt;
    return true;
  };
  // Set after the editor was made, so the dialog must be given the property's present value, not
  // one kept from then.
  Report().SetFormatFile1("before.txt");
  editor->Edit();
  EXPECT_EQ(asked, "before.txt");
  EXPECT_EQ(Report().GetFormatFile1(), txt);
  EXPECT_EQ(Report().GetAliasName(), "");
  EXPECT_FALSE(Report().GetMultiLevel());  // from the file's own suffix, not the folder's ".rtf"
  EXPECT_EQ(Report().GetFormatName(), "MAIN");

  Report().SetMultiLevel(true);
  Editor("FormatFile")->SetValue("x");  // typed text is taken as it is
  EXPECT_EQ(Report().GetFormatFile(), "x");
  // Choose() takes the path as if the dialog had returned it. The editor is a temporary that lives
  // until the end of the statement.
  static_cast<TVarlenFilenameProperty&>(*Editor("FormatFile")).Choose(rtf);
  EXPECT_EQ(Report().GetFormatName(), "ORDERS");
  EXPECT_FALSE(Report().GetMultiLevel());

  // An HTML file in a folder named like an RTF file keeps MultiLevel; a
  // file without "^^" keeps the format name.
  const std::string htm = Write("a.rtf/plain.htm", "<p>no name</p>\n");
  Report().SetMultiLevel(true);
  static_cast<TVarlenFilenameProperty&>(*Editor("FormatFile")).Choose(htm);
  EXPECT_TRUE(Report().GetMultiLevel());
  EXPECT_EQ(Report().GetFormatName(), "ORDERS");
  // A file that cannot be read is said.
  EXPECT_THROW(static_cast<TVarlenFilenameProperty&>(*Editor("FormatFile")).Choose(dir_ + "/missing.htm"),
               EPropertyError);
  // A cancelled dialog changes nothing.
  DesignDialogs().OpenFile = [](std::string&, const std::string&) { return false; };
  Editor("FormatFile")->Edit();
  // The path of the unreadable file is stored before the error is raised, and the cancelled dialog
  // has left it in place.
  EXPECT_EQ(Report().GetFormatFile(), dir_ + "/missing.htm");
}

TEST_F(EditorsTest, KindEditorsCheckTheirText) {
  auto pg = Editor("PgSize");
  pg->SetValue("80");
  EXPECT_EQ(Report().GetPgSize(), 80);
  // Text that is not wholly a number is refused, and so is one past the range of a 32-bit int,
  // whose largest value is 2147483647.
  for (const char* bad : {"", "8x", "1.5", "99999999999"}) EXPECT_THROW(pg->SetValue(bad), EPropertyError) << bad;
  EXPECT_EQ(pg->GetValue(), "80");

  auto orientation = Editor("Orientation");
  std::vector<std::string> values;
  orientation->GetValues([&](const std::string& v) { values.push_back(v); });
  EXPECT_EQ(values, (std::vector<std::string>{"orLandscape", "orPortrait", "orDefault"}));
  orientation->SetValue("orPortrait");
  EXPECT_EQ(Report().GetOrientation(), orPortrait);
  EXPECT_THROW(orientation->SetValue("sideways"), EPropertyError);

  auto multi = Editor("MultiLevel");
  multi->SetValue("True");
  EXPECT_TRUE(Report().GetMultiLevel());
  EXPECT_THROW(multi->SetValue("yes"), EPropertyError);

  auto options = Editor("Options");
  EXPECT_EQ(options->GetValue(), "[prNumbersAlignRight,prScaled]");
  auto members = options->GetProperties();
  ASSERT_EQ(members.size(), 11u);
  auto autosum = std::find_if(members.begin(), members.end(), [](auto& m) { return m->GetName() == "prAutoSum"; });
  ASSERT_NE(autosum, members.end());
  (*autosum)->SetValue("True");
  // Setting one member's sub-property leaves the other members in the set, whereas SetValue on the
  // whole property replaces them all.
  EXPECT_TRUE(Report().GetOptions().Contains(prAutoSum));
  EXPECT_TRUE(Report().GetOptions().Contains(prScaled));
  options->SetValue("[prAutoSum]");
  EXPECT_EQ(options->GetValue(), "[prAutoSum]");
  EXPECT_THROW(options->SetValue("[prNothing]"), EPropertyError);

  // References list only the components the property takes.
  TComponent* calc = form_.AddComponent("TrptCalculator");
  form_.AddComponent("TSQLiteDataSet");
  TComponent* viewer = form_.AddComponent("TrptHTMLViewer");
  auto calcRef = Editor("XCalcExt");
  values.clear();
  calcRef->GetValues([&](const std::string& v) { values.push_back(v); });
  // Four components are on the form by now, the report included, but only the calculator fits the
  // property. The next line shows that SetValue checks the type too, not just the list.
  EXPECT_EQ(values, (std::vector<std::string>{calc->GetName()}));
  EXPECT_THROW(calcRef->SetValue(viewer->GetName()), EPropertyError);
  calcRef->SetValue(calc->GetName());
  EXPECT_EQ(Report().GetXCalcExt(), calc);
  calcRef->SetValue("");
  EXPECT_EQ(Report().GetXCalcExt(), nullptr);

  // The viewer's settings are sub-properties: a colour by name or number.
  auto viewerProps = Editor("Viewer")->GetProperties();
  auto bg = std::find_if(viewerProps.begin(), viewerProps.end(), [](auto& m) { return m->GetName() == "DefBackground"; });
  ASSERT_NE(bg, viewerProps.end());
  EXPECT_EQ((*bg)->GetValue(), "clWindow");
  (*bg)->SetValue("$000000FF");
  // In this notation the lowest byte is red. A number that has a name reads back as that name.
  EXPECT_EQ((*bg)->GetValue(), "clRed");
  EXPECT_THROW((*bg)->SetValue("clNoSuchColour"), EPropertyError);
  // Numbers with "." whatever the locale.
  auto margin = std::find_if(viewerProps.begin(), viewerProps.end(),
                             [](auto& m) { return m->GetName() == "PrintMarginLeft"; });
  ASSERT_NE(margin, viewerProps.end());
  (*margin)->SetValue("1.25");
  EXPECT_EQ((*margin)->GetValue(), "1.25");
  // 1.25 has an exact binary form, so the comparison of doubles needs no tolerance.
  EXPECT_EQ(Report().GetViewer().GetPrintMarginLeft(), 1.25);
  EXPECT_THROW((*margin)->SetValue("1,25"), EPropertyError);
}

}  // namespace
}  // namespace varlen
