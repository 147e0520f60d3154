// The generators of the code templates and the report expert, on small
// templates: which fields go into which handler, the marked blocks, outside
// text in code and in templates.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "varlen/design/CodeTemplate.h"
#include "varlen/design/CppText.h"
#include "varlen/design/ReportExpert.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/MessageDialog.h"

namespace varlen {
namespace {

namespace fs = std::filesystem;

class CodeGenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessDialogs()->Clear();
    HeadlessDialogs()->SetEcho(false);
    char tmpl[] = "/tmp/varlen-codegen-test.XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // A template from lines; "¿" is the field marker.
  std::string Template(const std::string& name, const std::string& body) {
    const std::string file = dir_ + "/" + name;
    std::ofstream(file, std::ios::binary) << "<HTML>\n^^T\n" << body;
    return file;
  }
  TTemplateFields Fields(const std::string& body) {
    TTemplateFields f;
    EXPECT_TRUE(LoadTemplateFields(Template("t.htm", body), "T", f));
    return f;
  }
  const THandlerCode* Find(const std::vector<THandlerCode>& hs, const std::string& name) {
    for (const auto& h : hs)
      if (h.Name == name) return &h;
    return nullptr;
  }
  static std::string Joined(const THandlerCode& h) { return JoinLines(h.Lines); }
  std::string dir_;
};

TEST_F(CodeGenTest, FieldsGoIntoTheHandlerOfTheFirstLevelThatNamesThem) {
  const TTemplateFields f = Fields(
      "@0\n<P><¿H>???<¿A>???</P>\n@3\n<P><¿H>???<¿D>??<¿C>??</P>\n@4\n<P><¿S1>???</P>\n@5\n<P><¿S2>???</P>\n"
      "@14\n<P><¿F>???</P>\n@15\n<P><¿B>???<¿&TOTAL>????</P>\n");
  const auto hs = TemplateHandlers("Report1", f);
  ASSERT_EQ(hs.size(), 4u);
  EXPECT_EQ(hs[0].Name, "Report1GetHeadLine");
  EXPECT_EQ(hs[0].Event, "OnGetHeadLine");
  // Alphabetical; H only in the head.
  EXPECT_EQ(Joined(hs[0]),
            "if (auto* report = dynamic_cast<varlen::TVarlen*>(Sender)) {\n"
            "  report->FieldByName(\"A\").setAsText(\"\");\n"
            "  report->FieldByName(\"H\").setAsText(\"\");\n}\n");
  EXPECT_EQ(hs[1].Name, "Report1GetDetailLine");
  EXPECT_EQ(Joined(hs[1]).find("\"H\""), std::string::npos);
  EXPECT_LT(Joined(hs[1]).find("\"C\""), Joined(hs[1]).find("\"D\""));
  // One sum-line handler: the higher level above the lower, each under its condition.
  const THandlerCode& sum = hs[2];
  EXPECT_EQ(sum.Name, "Report1GetSumLine");
  EXPECT_EQ(sum.Params, "varlen::TObject* Sender, varlen::TReportLevel Level");
  const std::string s = Joined(sum);
  const size_t end = s.find("if (Level == varlen::rlEnd) {\n    report->FieldByName(\"B\")");
  const size_t footer = s.find("if (Level == varlen::rlFooter) {\n    report->FieldByName(\"F\")");
  const size_t s2 = s.find("if (Level == varlen::rlSum02) {\n    report->FieldByName(\"S2\")");
  const size_t s1 = s.find("if (Level == varlen::rlSum01) {\n    report->FieldByName(\"S1\")");
  ASSERT_NE(end, std::string::npos) << s;
  ASSERT_NE(footer, std::string::npos) << s;
  ASSERT_NE(s2, std::string::npos) << s;
  ASSERT_NE(s1, std::string::npos) << s;
  EXPECT_TRUE(end < footer && footer < s2 && s2 < s1) << s;
  EXPECT_EQ(s.find("TOTAL"), std::string::npos);
  // "&" names in the second-parse handler.
  EXPECT_EQ(hs[3].Name, "Report1GetSecondParseFields");
  EXPECT_NE(Joined(hs[3]).find("report->FieldByName(\"&TOTAL\").setAsText(\"\");"), std::string::npos);
  EXPECT_EQ(Joined(hs[3]).find("\"B\""), std::string::npos);
}

// Nothing to assign leaves "report" unused, which -Wall -Werror refuses:
// such levels and handlers are left out, and so are the engine's own
// fields and those a binding fills.
TEST_F(CodeGenTest, LevelsWithNothingToAssignGetNoHandlerNorSection) {
  TTemplateFields f;
  f.LevelHasFields[rlHead] = true;
  f.LevelHasFields[rlSum03] = true;
  EXPECT_TRUE(TemplateHandlers("R", f).empty());
  const TTemplateFields t = Fields(
      "@0\n<P><¿DATE>????????<¿PageNo>???<¿TIME>?????<¿H>???</P>\n@3\n<P><¿H>???<¿NAME>??<¿C>??</P>\n"
      "@4\n<P><¿C>???</P>\n@14\n<P><¿name>???<¿PAGENO>???<¿F>???</P>\n");
  const auto hs = TemplateHandlers("R", t, {"NAME"});
  ASSERT_EQ(hs.size(), 3u);
  EXPECT_EQ(Joined(hs[0]), "if (auto* report = dynamic_cast<varlen::TVarlen*>(Sender)) {\n"
                           "  report->FieldByName(\"H\").setAsText(\"\");\n}\n");
  EXPECT_EQ(Joined(hs[1]), "if (auto* report = dynamic_cast<varlen::TVarlen*>(Sender)) {\n"
                           "  report->FieldByName(\"C\").setAsText(\"\");\n}\n");
  // The sum level's only field came earlier: the footer's section alone.
  EXPECT_EQ(Joined(hs[2]), "if (auto* report = dynamic_cast<varlen::TVarlen*>(Sender)) {\n"
                           "  if (Level == varlen::rlFooter) {\n    report->FieldByName(\"F\").setAsText(\"\");\n  }\n}\n");
  const std::pair<int, const char*> conditions[] = {
      {rlHead, ""}, {rlDetail, ""}, {rlSum01, "Level == varlen::rlSum01"}, {rlSum10, "Level == varlen::rlSum10"},
      {rlFooter, "Level == varlen::rlFooter"}, {rlEnd, "Level == varlen::rlEnd"}};
  for (const auto& [level, text] : conditions) EXPECT_EQ(LevelCondition(level), text) << level;
}

TEST_F(CodeGenTest, OutsideTextBecomesLiteralsAndNamesAreChecked) {
  const std::pair<std::string, std::string> literals[] = {
      {"O'BRIEN", "\"O'BRIEN\""},
      {"A\"B", "\"A\\\"B\""},
      {"\"); std::system(\"rm -rf /\"); //", "\"\\\"); std::system(\\\"rm -rf /\\\"); //\""},
      {"a\\b\nc", "\"a\\\\b\\nc\""},
      {"??=", "\"\\?\\?=\""},
      {"Zä\x01", "\"Z\\303\\244\\001\""},
  };
  for (const auto& [text, literal] : literals) EXPECT_EQ(CppStringLiteral(text), literal) << text;
  const std::pair<const char*, bool> names[] = {{"Report1", true}, {"_r", true},   {"class", false},
                                                {"and", false},    {"__x", false}, {"_Big", false},
                                                {"2a", false},     {"a-b", false}, {"", false}};
  for (const auto& [name, ok] : names) EXPECT_EQ(IsPlainCppIdentifier(name), ok) << name;
}

TEST_F(CodeGenTest, ASecondRunReplacesTheMarkedBlockAndAMissingHeaderIsSkipped) {
  std::vector<std::string> unit = SplitLines(
      "#include \"Form1.h\"\n\nvoid TForm1::Report1GetDetailLine(varlen::TObject* Sender) {\n  Mine();\n}\n\n"
      "void TForm1::Other(varlen::TObject* Sender)\n{\n}\n");
  THandlerCode h{"Report1GetDetailLine", "OnGetDetailLine", "", "", {"first();"}};
  ASSERT_TRUE(PutHandlerCode(unit, h));
  h.Lines = {"second();", "third();"};
  ASSERT_TRUE(PutHandlerCode(unit, h));
  const std::string text = JoinLines(unit);
  EXPECT_EQ(text.find("first"), std::string::npos);
  EXPECT_EQ(text.find(kGeneratedBegin), text.rfind(kGeneratedBegin));  // one block
  EXPECT_NE(text.find(std::string(kGeneratedBegin) + "\n  second();\n  third();\n  " + kGeneratedEnd +
                      "\n  Mine();\n}"),
            std::string::npos)
      << text;
  // The body may open on the next line.
  ASSERT_TRUE(PutHandlerCode(unit, THandlerCode{"Other", "", "", "", {"x();"}}));
  EXPECT_NE(JoinLines(unit).find("{\n  " + std::string(kGeneratedBegin) + "\n  x();"), std::string::npos);
  // No header: nothing written, not at the top either.
  const auto before = unit;
  EXPECT_FALSE(PutHandlerCode(unit, THandlerCode{"Report1Next", "", "", "", {"y();"}}));
  EXPECT_EQ(unit, before);
}

TEST_F(CodeGenTest, AUnitWrittenAgainKeepsTheDevelopersLines) {
  TUnitOutline outline;
  outline.Component = "Orders";
  outline.Handlers = {THandlerCode{"OrdersGetHeadLine", "OnGetHeadLine", "varlen::TObject* Sender", "Sender", {"a();"}}};
  TUnitFiles first = WriteUnit(outline, {});
  EXPECT_NE(first.Header.find("void OrdersGetHeadLine(varlen::TObject* Sender);"), std::string::npos);
  EXPECT_NE(first.Source.find("Orders->OnGetHeadLine = [this](varlen::TObject* Sender) { OrdersGetHeadLine(Sender); };"),
            std::string::npos);
  first.Source += "\nint Mine() { return 1; }\n";
  first.Header.insert(first.Header.find("};"), "  int mine = 0;\n");
  outline.Handlers[0].Lines = {"b();"};
  outline.Handlers.push_back({"OrdersNext", "OnNext", "varlen::TObject* Sender, bool& PNext", "Sender, PNext", {}});
  const TUnitFiles second = WriteUnit(outline, first);
  EXPECT_NE(second.Source.find("int Mine()"), std::string::npos);
  EXPECT_NE(second.Header.find("int mine = 0;"), std::string::npos);
  EXPECT_EQ(second.Source.find("a();"), std::string::npos);
  EXPECT_NE(second.Source.find("b();"), std::string::npos);
  EXPECT_NE(second.Source.find("void TForm1::OrdersNext(varlen::TObject* Sender, bool& PNext) {"), std::string::npos);
  EXPECT_EQ(WriteUnit(outline, second).Source, second.Source);  // a third run changes nothing
}

TEST_F(CodeGenTest, TheExpertsTemplateLoadsAsTheColumnsAndNothingElse) {
  TExpertReport r;
  r.FormatName = "SALES";
  r.Title = "Sales @ HQ: \"Crème\" & <b>^^X?";
  r.Columns = {{"order_no", "No.", 0}, {"paid", "Paid?", 3}, {"unit price", "@Price^", 400}, {"date", "Date", 10}};
  const std::string text = ExpertFormatText(r);
  EXPECT_NE(text.find("<CENTER><H2>Sales &#64; HQ: &quot;Cr&#232;me&quot; &amp; &lt;b&gt;&#94;&#94;X&#63;</H2>"
                      "</CENTER>\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  <TH>Paid&#63;</TH>\r\n  <TH>&#64;Price&#94;</TH>"), std::string::npos);
  EXPECT_NE(text.find("<¿ORDER_NO>" + std::string(kDefaultWidth, '?') + "</TD>"), std::string::npos);
  EXPECT_NE(text.find("<¿UNIT_PRICE>" + std::string(255, '?') + "</TD>"), std::string::npos);
  EXPECT_NE(text.find("<¿DATE_>??????????</TD>"), std::string::npos);  // not the engine's own DATE

  const std::string file = dir_ + "/sales.htm";
  std::ofstream(file, std::ios::binary) << text;
  TTemplateFields f;
  ASSERT_TRUE(LoadTemplateFields(file, "SALES", f));
  std::vector<std::string> names;
  for (const auto& [name, level] : f.Fields) names.push_back(name + "@" + std::to_string(level));
  EXPECT_EQ(names, (std::vector<std::string>{"DATETIME@1", "DATE_@3", "ORDER_NO@3", "PAGENO@1", "PAID@3",
                                             "UNIT_PRICE@3"}));
  EXPECT_FALSE(f.LevelHasFields[rlHead]);  // the title made no field
  EXPECT_TRUE(HeadlessDialogs()->Messages().empty());

  r.PageNo = r.DateTime = false;
  const std::string bare = ExpertFormatText(r);
  EXPECT_NE(bare.find("<TABLE WIDTH=\"100%\" BORDER=\"0\">\r\n<TR>\r\n</TR>\r\n</TABLE>"), std::string::npos);
  EXPECT_EQ(ExpertPageSize(3), 156);
  EXPECT_EQ(ExpertFirstPageSize(3), 159);
  r.FormatName = "A B";
  EXPECT_THROW(ExpertFormatText(r), std::invalid_argument);
}

TEST_F(CodeGenTest, ColumnNamesMapToNamesTheLoaderReadsBack) {
  const std::vector<std::string> columns = {"order_no", "unit price", "2nd", "Größe", "time", "a_very_long_column_name_1",
                                            "a_very_long_column_name_2", "UNIT_PRICE", ""};
  EXPECT_EQ(ReportFieldNames(columns),
            (std::vector<std::string>{"ORDER_NO", "UNIT_PRICE", "F_2ND", "GR__E", "TIME_", "A_VERY_LONG_COLUMN_",
                                      "A_VERY_LONG_COLUM_2", "UNIT_PRICE_2", "F_"}));
  const std::pair<int, int> widths[] = {{0, kDefaultWidth}, {-3, kDefaultWidth}, {1, 1}, {255, 255}, {256, 255}};
  for (const auto& [in, out] : widths) EXPECT_EQ(ClampWidth(in), out) << in;
  EXPECT_TRUE(IsHtmlFileName("a/B.HTM"));
  EXPECT_TRUE(IsHtmlFileName("b.html"));
  EXPECT_FALSE(IsHtmlFileName("b.rtf"));
  EXPECT_FALSE(IsHtmlFileName("htm"));
}

TEST_F(CodeGenTest, TheDataSetHandlersWalkAndCopyUnderTheMappedNames) {
  const auto hs = DataSetHandlers("Report1", "Table1", {{"NAME", "NAME"}, {"unit price", "UNIT_PRICE"}});
  ASSERT_EQ(hs.size(), 2u);
  EXPECT_EQ(hs[0].Event, "OnNext");
  EXPECT_EQ(Joined(hs[0]),
            "static_cast<void>(Sender);\nif (Report1->BeginOfReport) {\n  if (!Table1->GetActive()) Table1->Open();\n"
            "  Table1->First();\n} else {\n  Table1->Next();\n}\nPNext = !Table1->Eof();\n");
  EXPECT_EQ(hs[1].Event, "OnGetDetailLine");
  EXPECT_NE(Joined(hs[1]).find(
                "  report->FieldByName(\"UNIT_PRICE\").setAsText(Table1->FieldByName(\"unit price\").GetAsString());"),
            std::string::npos);
}

}  // namespace
}  // namespace varlen
