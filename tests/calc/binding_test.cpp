// The calculator bound to a report: field names, sums, field expressions
// during a run, check mode, the variable store, registration.
#include <gmock/gmock.h>

#include <algorithm>

#include "../engine/EngineFixture.h"
#include "varlen/calc/RptCalculator.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/MessageDialog.h"
#include "varlen/platform/Registry.h"

namespace varlen {
namespace {

using ::testing::HasSubstr;

class BindingTest : public testing::EngineTest {
 protected:
  void LoadTemplate(const std::string& text) {
    std::string name = "*";
    report_.SetClearFieldsList(false);
    ASSERT_TRUE(report_.LoadFormat(Write("t.htm", text), name, 1));
    calc_.SetReport(&report_);
  }
  double Eval(const std::string& expression, TReportLevel level = rlDetail) {
    calc_.Expression = expression;
    calc_.Level = level;
    return calc_.GetResult();
  }

  TVarlen report_;
  TrptCalculator calc_;
};

TEST_F(BindingTest, NamesResolveToFieldTextsAndNumbers) {
  LoadTemplate("^^T\r\n@03\r\n<\xBFNAME>??? <\xBFPRICE>???? <\xBFQTY>??\r\n");
  struct Case {
    const char* text;
    double value;
  } cases[] = {{" 12.5 ", 12.5}, {"12,5", 0}, {"abc", 0}, {"", 0}, {"-1e2", -100}};
  for (const auto& c : cases) {
    report_.FieldByName("PRICE").SetAsString(c.text);
    EXPECT_EQ(Eval("price"), c.value) << c.text;
    EXPECT_EQ(calc_.GetErrorCode(), 0);
  }
  EXPECT_EQ(Eval("#qty"), 3);
  EXPECT_EQ(Eval("nosuchfield"), 0);
  EXPECT_EQ(calc_.GetErrorCode(), 0);
  EXPECT_EQ(Eval("a=5"), 5);
  report_.FieldByName("QTY").SetAsString("4");
  EXPECT_EQ(Eval("qty**2"), 16);  // as the field list stores it, "qty * *2"
}

TEST_F(BindingTest, FieldExpressionsDuringARun) {
  report_.SetXCalcExt(&calc_);
  report_.SetFormatName("*");
  report_.SetFormatFile(Write("r.htm", "^^R\r\n@00\r\n[<\xBFX=2*3>??^??][<\xBFY=2*(3>????][<\xBFZ=x+1>???]\r\n"));
  report_.SetPrnFile(Path("PRX"));
  ASSERT_TRUE(report_.Execute(nullptr));
  // A later field sees the value set for an earlier one.
  EXPECT_EQ(Read(report_.GetPrnFile()), "[ 6.00][####][  7]\r\n");
}

TEST_F(BindingTest, NoCalculatorLeavesExpressionFieldsAsSet) {
  report_.SetFormatName("*");
  report_.OnGetHeadLine = [this](TObject*) { report_.FieldByName("X").SetAsString("mine"); };
  report_.SetFormatFile(Write("r.htm", "^^R\r\n@00\r\n[<\xBFX=2*3>????]\r\n"));
  report_.SetPrnFile(Path("PRX"));
  ASSERT_TRUE(report_.Execute(nullptr));
  EXPECT_EQ(Read(report_.GetPrnFile()), "[mine]\r\n");
}

TEST_F(BindingTest, SumsAtSumLevelsAndAtTheDetailLevel) {
  report_.SetXCalcExt(&calc_);
  report_.SetFormatName("*");
  report_.SetOptions(report_.GetOptions() + TPrintOptions{prAutoSum});
  int record = 0;
  const char* keys[] = {"A", "A", "B"};
  const char* values[] = {"1", "2", "5"};
  report_.OnNext = [&](TObject*, bool& next) {
    record = report_.BeginOfReport ? 0 : record + 1;
    next = record < 3;
  };
  report_.OnGetGroupIndex = [&](TObject*, TReportLevel, std::string& k) {
    if (record < 3) k = keys[record];
  };
  report_.OnGetDetailLine = [&](TObject*) { report_.FieldByName("V").SetAsString(values[record]); };
  report_.SetFormatFile(Write("s.htm",
                              "^^S\r\n@03\r\nD <\xBFV>? <\xBFRUN=sum(1)>??\r\n@04\r\nS <\xBFG=sum(1)>?? "
                              "<\xBFZ=sum(0)>?\r\n@14\r\n</T>\r\n@15\r\nE <\xBFT=sum( #v)>??\r\n"));
  report_.SetPrnFile(Path("PRX"));
  ASSERT_TRUE(report_.Execute(nullptr));
  // At the detail level sum(1) is the running sum of the innermost group
  // before this line is added.
  EXPECT_EQ(Read(report_.GetPrnFile()), "D 1  0\r\nD 2  1\r\nS  3 0\r\nD 5  0\r\nS  5 0\r\nE  8\r\n");
}

TEST_F(BindingTest, CheckModeAllowsOnlyListedNames) {
  calc_.CheckList = "*QTY*PRICE*";
  EXPECT_EQ(Eval("qty+#qty+price"), 0);
  EXPECT_EQ(calc_.GetErrorCode(), 0);
  EXPECT_TRUE(MessageTexts().empty());
  Eval("total*2");
  EXPECT_EQ(calc_.GetErrorCode(), 2);
  EXPECT_EQ(MessageTexts().size(), 1u);
  calc_.CheckList.clear();
  HeadlessDialogs()->Clear();
  Eval("total*2");
  EXPECT_EQ(calc_.GetErrorCode(), 0);
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(BindingTest, VariableStore) {
  calc_.SetVar("x", 1);
  calc_.SetVar("y", 2);
  calc_.SetVar("x", 3);
  EXPECT_EQ(calc_.VarCount(), 2u);
  EXPECT_EQ(calc_.GetVar("x"), 3);
  EXPECT_EQ(calc_.NameOf(1), "y");
  EXPECT_EQ(calc_.NameOf(7), "");
  try {
    calc_.GetVar("X");
    FAIL() << "no exception";
  } catch (const ECalculate& e) {
    EXPECT_EQ(e.Message(), "Unknown function or variable \"X\".");
  }
  calc_.ClearVars();
  EXPECT_EQ(calc_.VarCount(), 0u);
}

TEST_F(BindingTest, ReferencesAreClearedWhicheverSideGoesFirst) {
  auto* report = new TVarlen(nullptr);
  auto* calc = new TrptCalculator(nullptr);
  report->SetXCalcExt(calc);
  calc->SetReport(report);
  delete calc;
  EXPECT_EQ(report->GetXCalcExt(), nullptr);
  calc = new TrptCalculator(nullptr);
  report->SetXCalcExt(calc);
  calc->SetReport(report);
  delete report;
  EXPECT_EQ(calc->Report, nullptr);
  delete calc;
}

TEST(CalcRegistration, PalettePageVarlen) {
  RPTCalcRegister();
  EXPECT_THAT(PaletteClasses("Varlen"), ::testing::Contains("TrptCalculator"));
  std::unique_ptr<TComponent> c(CreateComponent("TrptCalculator", nullptr));
  EXPECT_NE(dynamic_cast<TrptCalculator*>(c.get()), nullptr);
}

}  // namespace
}  // namespace varlen

namespace varlen {
namespace {

TEST_F(BindingTest, DetailSumsSkipThePageFooter) {
  report_.SetXCalcExt(&calc_);
  report_.SetFormatName("*");
  report_.SetOptions(report_.GetOptions() + TPrintOptions{prAutoSum});
  int record = 0;
  report_.OnNext = [&](TObject*, bool& next) {
    record = report_.BeginOfReport ? 0 : record + 1;
    next = record < 3;
  };
  report_.OnGetDetailLine = [&](TObject*) { report_.FieldByName("V").SetAsString("2"); };
  report_.SetFormatFile(Write("f.htm", "^^F\r\n@03\r\n<\xBFV>? <\xBFRUN=sum(1)>?\r\n@14\r\nfooter\r\n@15\r\nend\r\n"));
  report_.SetPrnFile(Path("PRX"));
  ASSERT_TRUE(report_.Execute(nullptr));
  EXPECT_EQ(Read(report_.GetPrnFile()), "2 0\r\n2 2\r\n2 4\r\nend\r\n");
}

}  // namespace
}  // namespace varlen

namespace varlen {
namespace {

// A prepared expression with names bound to slots that hold what GetVarValue
// would answer gives what GetResult gives; "pi" is never bound, check mode
// asks every name, a derived calculator binds nothing.
TEST_F(BindingTest, PreparedExpressionsAnswerAsGetResult) {
  LoadTemplate("^^T\r\n@03\r\n<\xBFQTY>??? <\xBFPRICE>????? <\xBF" "DISC>??\r\n");
  report_.FieldByName("QTY").SetAsString("7");
  report_.FieldByName("PRICE").SetAsString(" 12.50");
  report_.FieldByName("DISC").SetAsString("15");
  std::vector<std::string> asked;
  auto slotOf = [&](std::string_view name) {
    asked.emplace_back(name);
    return name == "qty" ? 0 : name == "price" ? 1 : name == "disc" ? 2 : name == "#qty" ? 3 : -1;
  };
  const double slots[4] = {7, 12.5, 15, 1};
  const char* const cases[] = {"qty*price*(100-disc)/100", "#qty + pi", "qty + nosuch", "f(qty)", "qty +", "a=qty"};
  for (const char* expr : cases) {
    const double want = Eval(expr);
    const int wantCode = calc_.GetErrorCode();
    const int handle = calc_.PrepareExpression(expr, slotOf);
    report_.FieldByName("QTY").SetAsString("99");  // bound names no longer read the field
    EXPECT_EQ(calc_.GetPreparedResult(handle, slots), want) << expr;
    EXPECT_EQ(calc_.GetErrorCode(), wantCode) << expr;
    report_.FieldByName("QTY").SetAsString("7");
  }
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "pi"), 0);

  const int amount = calc_.PrepareExpression("qty*price*(100-disc)/100", slotOf);
  const double other[3] = {1, 2, 50};
  EXPECT_EQ(calc_.GetPreparedResult(amount, other), 1);
  calc_.CheckList = "*QTY*PRICE*";  // disc is not allowed: error 2, through Callback
  if (auto* h = HeadlessDialogs()) h->SetEcho(false);
  EXPECT_EQ(calc_.GetPreparedResult(amount, other), 0);
  EXPECT_EQ(calc_.GetErrorCode(), 2);
  if (auto* h = HeadlessDialogs()) {
    h->Clear();
    h->SetEcho(true);
  }
  calc_.CheckList.clear();

  struct Derived : TrptCalculator {
    double GetVarValue(const std::string&) override { return 3; }
  } derived;
  derived.SetReport(&report_);
  const int h = derived.PrepareExpression("qty*2", slotOf);
  EXPECT_EQ(derived.GetPreparedResult(h, other), 6);
}

// The run hands prepared expressions the fields' numbers; a derived
// calculator (nothing bound, every name through GetVarValue) must write the
// same report, and so must the first calculator again after another one.
TEST_F(BindingTest, RunWithPreparedExpressionsWritesWhatTheCallbackWrites) {
  struct Derived : TrptCalculator {};
  TrptCalculator second;
  Derived derived;
  // The sums read a value cut of spaces only: "\t4" is 4 to an expression
  // and no number to the sums.
  const char* qty[] = {" 2 ", "1.5", "", "\t4", "3"};
  auto run = [&](TCustomRepCalculator* calc, const std::string& file) {
    report_.SetXCalcExt(calc);
    report_.SetFormatName("*");
    report_.SetOptions(report_.GetOptions() + TPrintOptions{prAutoSum});
    int record = 0;
    report_.OnNext = [&](TObject*, bool& next) {
      record = report_.BeginOfReport ? 0 : record + 1;
      next = record < 5;
    };
    report_.OnGetGroupIndex = [&](TObject*, TReportLevel, std::string& k) { k = record < 2 ? "A" : "B"; };
    report_.OnGetDetailLine = [&](TObject*) {
      report_.FieldByName("QTY").setAsText(qty[record]);
      report_.FieldByName("PRICE").SetAsString(std::to_string(record) + ".25");
    };
    // AMT reads the text set for TOTAL before it (rounded), #price is the
    // field's number, LINK a field of the sum level linked to QTY, and
    // nosuch no field at all.
    report_.SetFormatFile(Write(file,
                                "^^P\r\n@03\r\n<\xBFQTY>??? <\xBFPRICE>???? <\xBFTOTAL=qty*price>???^?? "
                                "<\xBF" "AMT=total*2+#price+nosuch>????^?\r\n@04\r\nG <\xBFQTY>??? "
                                "<\xBF" "GS=sum( #amt)+qty>????^??\r\n@15\r\nE <\xBF" "ES=sum( #total)/#amt>???^???? "
                                "<\xBF" "EQ=sum( #qty)>???^? <\xBF" "EP=sum( #price)>???^?\r\n"));
    report_.SetPrnFile(Path(file + ".out"));
    EXPECT_TRUE(report_.Execute(nullptr));
    return Read(report_.GetPrnFile());
  };
  const std::string prepared = run(&calc_, "a.htm");
  EXPECT_EQ(prepared, run(&derived, "b.htm"));
  EXPECT_EQ(prepared, run(&second, "c.htm"));
  EXPECT_EQ(prepared, run(&calc_, "d.htm"));
  EXPECT_THAT(prepared, HasSubstr(" 2  0.25   0.50    3.0\r\n1.5 1.25   1.88    5.8"));
  // sum( #qty) stopped at "\t4": 2 + 1.5.
  EXPECT_THAT(prepared, HasSubstr("E   7.0325   3.5"));
}

}  // namespace
}  // namespace varlen
