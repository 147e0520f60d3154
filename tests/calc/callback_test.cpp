// Names through the callback: the requests it receives, assignments, the
// built-ins of DefCalcProc, the error codes and their messages in check mode,
// and the per-thread state.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CalcTestUtil.h"
#include "varlen/platform/MessageDialog.h"

namespace varlen {
namespace {

using testing::Eval;

// Knows the variables a = 2 and #qty = 3 and the function "dbl"; accepts
// every assignment; records every request.
struct Recorder {
  // The value is stored after the callback has answered, so a row can check the result and not
  // just the argument. The defaulted comparison covers all three members, and the doubles must
  // match exactly.
  struct Call {
    TCalcCBType kind;
    std::string name;
    double value;
    bool operator==(const Call&) const = default;
  };
  // Kept in the order of arrival, so comparing the whole vector also checks the order of
  // evaluation and that no request came twice.
  std::vector<Call> calls;
  TCalcProc Proc() {
    // The lambda holds this, so the Recorder must stay alive and in place as long as the returned
    // callback is in use.
    return [this](TCalcCBType kind, std::string_view name, double& value) {
      bool known = true;
      if (kind == ctGetValue) {
        if (name == "a") value = 2;
        else if (name == "#qty") value = 3;
        else known = false;
      } else if (kind == ctFunction) {
        // The argument arrives in value and the result leaves through the same reference, so
        // doubling in place is the whole call.
        if (name == "dbl") value *= 2;
        else known = false;
      }
      // Refused requests are logged too, with value as it came. For "DBL(a+1)" the argument is 3
      // and the entry holds 6. A ctSetValue request matches neither branch above, so it stays
      // accepted and its entry holds the assigned value.
      calls.push_back({kind, std::string(name), value});
      return known;
    };
  }
};

// Names reach the callback in lower case, and chained assignments run from the right, so "x = y =
// 4" sets y before x. In the last row a name of 33 letters is passed on cut to 32, and the code is
// 1, not the 2 of an unknown name.
TEST(CalcCallback, Requests) {
  using Call = Recorder::Call;
  struct Case {
    const char* text;
    double value;
    int code;
    std::vector<Call> calls;
  } cases[] = {
      {"A*2", 4, 0, {{ctGetValue, "a", 2}}},
      {"#Qty+1", 4, 0, {{ctGetValue, "#qty", 3}}},
      {"DBL(a+1)", 6, 0, {{ctGetValue, "a", 2}, {ctFunction, "dbl", 6}}},
      {"dbl (1)", 2, 0, {{ctFunction, "dbl", 2}}},
      {"Total = 2*3", 6, 0, {{ctSetValue, "total", 6}}},
      {"x = y = 4", 4, 0, {{ctSetValue, "y", 4}, {ctSetValue, "x", 4}}},
      {"x = 1; x + 1", 0, 2, {{ctSetValue, "x", 1}, {ctGetValue, "x", 0}}},  // the proc keeps nothing
      {"a == 2", 1, 0, {{ctGetValue, "a", 2}}},
      {"nosuch", 0, 2, {{ctGetValue, "nosuch", 0}}},
      {"nosuch(1)", 0, 2, {{ctFunction, "nosuch", 1}}},
      // A missing ")" is an error, but the call still takes place.
      {"dbl(5", 0, 1, {{ctFunction, "dbl", 10}}},
      // The statement list goes on after an error.
      {"nosuch; a", 0, 2, {{ctGetValue, "nosuch", 0}, {ctGetValue, "a", 2}}},
      {"abcdefghijklmnopqrstuvwxyzabcdefg", 0, 1, {{ctGetValue, "abcdefghijklmnopqrstuvwxyzabcdef", 0}}},
  };
  for (const auto& c : cases) {
    // A fresh Recorder for each row keeps the requests of one text out of the next comparison.
    Recorder r;
    auto o = Eval(c.text, r.Proc());
    EXPECT_EQ(c.code, o.Code) << c.text;
    EXPECT_EQ(c.value, o.Value) << c.text;
    EXPECT_EQ(c.calls, r.calls) << c.text;
  }
}

// Halves round to even, so 2.5 gives 2 but 3.5 gives 4. For a negative argument sign gives -1,
// while sgn and xsgn give 0; for a positive one xsgn gives the argument itself. The aggregates
// return their argument unchanged here because no component is linked, so this test must run
// outside any CalcComponentScope.
TEST(CalcCallback, DefaultCallbackBuiltins) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"pi", 3.141592653589793},  {"PI", 3.141592653589793}, {"e", 2.718281828459045},
      {"Round(2.5)", 2},         {"round(3.5)", 4},          {"round(2.8)", 3},
      {"round(-2.5)", -2},       {"round(-2.6)", -3},         {"round(0.5)", 0},
      {"round(2147483647.4)", 2147483647},                    {"round(-2147483648.5)", -2147483648.0},
      {"trunc(2.8)", 2},         {"trunc(-2.8)", -2},         {"trunc(-2147483648.9)", -2147483648.0},
      {"int(-2.8)", -2},         {"int(1.0E100)", 1e100},     {"frac(2.83)", 0.8300000000000001},
      {"frac(-2.5)", -0.5},      {"sign(-2.8)", -1},          {"sign(2.8)", 1},
      {"sign(0)", 0},            {"sgn(2.8)", 1},             {"sgn(-2.8)", 0},
      {"sgn(0)", 0},             {"xsgn(2.8)", 2.8},          {"xsgn(-2.8)", 0},
      {"xsgn(0)", 0},            {"sum(2)", 2},               {"sum(2.7)", 2.7},
      {"count(2)", 2},           {"Avg(2.5)", 2.5},           {"min(-1)", -1},
      {"MAX(3)", 3},             {"running(2.7)", 2.7},
  };
  for (const auto& c : cases) {
    auto o = Eval(c.text);
    EXPECT_EQ(0, o.Code) << c.text;
    // The comparison is exact, which is why frac(2.83) expects 0.8300000000000001: that is what
    // remains in a double once 2 is taken off.
    EXPECT_EQ(c.value, o.Value) << c.text;
  }
}

TEST(CalcCallback, DefaultCallbackRefuses) {
  // A built-in answers only the kind of request it is meant for: pi can be read but not called,
  // and e cannot be assigned.
  const char* cases[] = {"a=5", "a", "pi(1)", "e=1", "sin(1)", "#pi", "pi2"};
  for (const char* text : cases) EXPECT_EQ(kCalcUnknownName, Eval(text).Code) << text;
  double v = 1;
  // The evaluator lowers the case before it asks, so "PI" works inside a text but not in a direct
  // call.
  EXPECT_FALSE(DefCalcProc(ctGetValue, "PI", v)) << "names arrive in lower case";
  EXPECT_FALSE(DefCalcProc(ctFunction, "Round", v));
  // A refused request must leave value as it was.
  EXPECT_EQ(1, v);
}

TEST(CalcCallback, CallbackExceptionsPassThrough) {
  TCalcProc proc = [](TCalcCBType, std::string_view, double&) -> bool { throw std::runtime_error("boom"); };
  // The 7 is a marker: the result may be written only when the evaluation completes, so it has to
  // survive the exception.
  double r = 7;
  EXPECT_THROW(Calculate("1 + x", r, proc), std::runtime_error);
  EXPECT_EQ(7, r);
}

TEST(CalcErrorCode, KeepsTheLastErrorUntilReset) {
  // The code outlives each evaluation on this thread, so an earlier test could have left one
  // behind.
  SetCalcErrorCode(kCalcNoError);
  double r = 0;
  Calculate("nosuch", r);
  EXPECT_EQ(kCalcUnknownName, CalcErrorCode());
  Calculate("1+1", r);  // a good evaluation does not reset it
  EXPECT_EQ(2, r);
  EXPECT_EQ(kCalcUnknownName, CalcErrorCode());
  Calculate("(1", r);
  EXPECT_EQ(kCalcSyntaxError, CalcErrorCode());
  // The missing operand is a syntax error, but the next statement still runs and its unknown name
  // replaces that code. The text below has the two errors in the opposite order and ends with the
  // opposite code.
  Calculate("1+;nosuch", r);  // the last error found wins
  EXPECT_EQ(kCalcUnknownName, CalcErrorCode());
  Calculate("nosuch+(1", r);
  EXPECT_EQ(kCalcSyntaxError, CalcErrorCode());
  SetCalcErrorCode(kCalcNoError);
}

TEST(CalcErrorCode, StrCalculateReadsToTheZero) {
  SetCalcErrorCode(kCalcNoError);
  double r = 0;
  EXPECT_TRUE(StrCalculate("6*7", r));
  EXPECT_EQ(42, r);
  // A null pointer is handled like an empty text, which is a syntax error and not a crash.
  StrCalculate(nullptr, r);
  EXPECT_EQ(kCalcSyntaxError, CalcErrorCode());
  SetCalcErrorCode(kCalcNoError);
}

// A calculator component as the report's calculator will be: it counts the
// sums asked for and may be in check mode.
class FakeComponent : public CalcComponent {
 public:
  explicit FakeComponent(bool checking) : checking_(checking) {}
  double CalcSumValue(int Index) override {
    asked.push_back(Index);
    // The factor 100 tells a sum from an aggregate, which uses 10, and both from an argument
    // handed back unchanged.
    return Index * 100.0;
  }
  double CalcAggregateValue(CalcAggregate Kind, int Index) override {
    kinds.push_back(Kind);
    asked.push_back(Index);
    // One number shows both what was asked and for which index: avg(3) gives 3 * 10 + 1 = 31, as
    // Avg has the value 1.
    return Index * 10.0 + static_cast<int>(Kind);
  }
  bool CalcChecking() const override { return checking_; }
  // Sums and aggregates share this list, so it shows their order relative to each other; kinds
  // grows for aggregates only.
  std::vector<int> asked;
  std::vector<CalcAggregate> kinds;

 private:
  bool checking_;
};

class CalcCheckMode : public ::testing::Test {
 protected:
  void SetUp() override {
    dialogs_ = HeadlessDialogs();
    ASSERT_NE(nullptr, dialogs_);
    dialogs_->SetEcho(false);
    dialogs_->Clear();
  }
  // Echo goes back on and the list is emptied, because tests outside this fixture use the same
  // dialogs.
  void TearDown() override {
    dialogs_->Clear();
    dialogs_->SetEcho(true);
  }
  // Takes the messages and empties the list, so each call returns only what was shown since the
  // previous one.
  std::vector<std::string> Shown() {
    std::vector<std::string> out;
    for (const auto& m : dialogs_->Messages()) {
      EXPECT_EQ(mtError, m.DlgType);
      out.push_back(m.Text);
    }
    dialogs_->Clear();
    return out;
  }
  HeadlessMessageDialogs* dialogs_ = nullptr;
};

// Each error gives a message of its own, while the code keeps just the last. "pi(1" first reports
// the missing bracket, then the refused call, and so ends with code 2.
TEST_F(CalcCheckMode, EveryErrorIsShown) {
  using V = std::vector<std::string>;
  struct Case {
    const char* text;
    int code;
    V shown;
  } cases[] = {
      {"1+2*3", 0, {}},
      {"", 1, {"Syntax error."}},
      {"1 + ?", 1, {"Syntax error.", "Syntax error."}},
      {"Total*2", 2, {"Unknown function or variable \"total\"."}},
      {"#Qty", 2, {"Unknown function or variable \"#qty\"."}},
      {"pi(1", 2, {"Syntax error.", "Unknown function or variable \"pi\"."}},
      {"1;", 1, {"Syntax error."}},
      {"count(1) + avg(1) + min(1) + max(1) + Running(1)", 0, {}},
      {"count", 2, {"Unknown function or variable \"count\"."}},
  };
  FakeComponent checker(true);
  CalcComponentScope scope(&checker);
  for (const auto& c : cases) {
    auto o = Eval(c.text);
    EXPECT_EQ(c.code, o.Code) << c.text;
    EXPECT_EQ(c.shown, Shown()) << c.text;
  }
}

TEST_F(CalcCheckMode, NothingShownOutsideCheckMode) {
  FakeComponent quiet(false);
  {
    CalcComponentScope scope(&quiet);
    EXPECT_EQ(kCalcSyntaxError, Eval("1 + ?").Code);
  }
  // The scope has ended with the block above, so this evaluation has nobody to ask whether it is
  // checking.
  EXPECT_EQ(kCalcUnknownName, Eval("total").Code);  // no component at all
  EXPECT_TRUE(Shown().empty());
}

TEST_F(CalcCheckMode, SumAsksTheLinkedComponent) {
  FakeComponent c(false);
  {
    CalcComponentScope scope(&c);
    EXPECT_EQ(CurrentCalcComponent(), &c);
    // The index is the rounded argument: 2.4 becomes 2, and 2 * 100 is 200.
    EXPECT_EQ(200, Eval("sum(2.4)").Value);
    EXPECT_EQ(200, Eval("sum(2.5)").Value);  // round: halves to even
    EXPECT_EQ(0, Eval("sum(0)").Value);
  }
  EXPECT_EQ(nullptr, CurrentCalcComponent());
  // With the component unlinked the argument comes back unrounded. The list below has three
  // entries, which proves that this call did not reach c.
  EXPECT_EQ(2.5, Eval("sum(2.5)").Value);
  EXPECT_EQ((std::vector<int>{2, 2, 0}), c.asked);
}

TEST_F(CalcCheckMode, AggregatesAskTheLinkedComponent) {
  FakeComponent c(false);
  {
    CalcComponentScope scope(&c);
    EXPECT_EQ(20, Eval("count( 2.5)").Value);  // round: halves to even
    EXPECT_EQ(31, Eval("avg(3)").Value);
    EXPECT_EQ(12, Eval("MIN(1) + 0").Value);
    EXPECT_EQ(43, Eval("max(4)").Value);
    EXPECT_EQ(54, Eval("running (5)").Value);
    // Both calls add a 5 to asked, but only count adds to kinds, hence seven entries in one list
    // and six in the other.
    EXPECT_EQ(kCalcNoError, Eval("count(5) + sum(5)").Code);
  }
  using K = CalcAggregate;
  EXPECT_EQ((std::vector<K>{K::Count, K::Avg, K::Min, K::Max, K::Running, K::Count}), c.kinds);
  EXPECT_EQ((std::vector<int>{2, 3, 1, 4, 5, 5, 5}), c.asked);
}

TEST_F(CalcCheckMode, ScopesNestAndRestore) {
  FakeComponent outer(false), inner(true);
  CalcComponentScope a(&outer);
  {
    // Leaving a scope puts back the component that was linked before it, not null, so scopes have
    // to end in the reverse order of their creation.
    CalcComponentScope b(&inner);
    EXPECT_EQ(&inner, CurrentCalcComponent());
  }
  EXPECT_EQ(&outer, CurrentCalcComponent());
}

TEST_F(CalcCheckMode, TooDeepIsOneSyntaxError) {
  FakeComponent checker(true);
  CalcComponentScope scope(&checker);
  // Far more levels than the bound allows. The evaluation must give up with a single message, not
  // one for every bracket left open.
  const std::string deep(100000, '(');
  EXPECT_EQ(kCalcSyntaxError, Eval(deep + "1" + std::string(100000, ')')).Code);
  EXPECT_EQ((std::vector<std::string>{"Syntax error."}), Shown());
  EXPECT_EQ(kCalcSyntaxError, Eval(std::string(100000, '-') + "1").Code);
  EXPECT_EQ(1u, Shown().size());
}

TEST(CalcDepth, BoundIsExact) {
  auto nested = [](int n) { return std::string(n, '(') + "7" + std::string(n, ')'); };
  auto o = Eval(nested(kMaxCalcDepth));
  EXPECT_EQ(0, o.Code);
  EXPECT_EQ(7, o.Value);
  EXPECT_EQ(kCalcSyntaxError, Eval(nested(kMaxCalcDepth + 1)).Code);
  // Calls, assignments and prefix operators count as nesting too.
  std::string calls;
  // int leaves 7 as it is, so the nesting alone decides the outcome. This text uses up the bound
  // exactly, and one more "int(" around it fails.
  for (int i = 0; i < kMaxCalcDepth; ++i) calls += "int(";
  calls += "7" + std::string(kMaxCalcDepth, ')');
  EXPECT_EQ(0, Eval(calls).Code);
  EXPECT_EQ(kCalcSyntaxError, Eval("int(" + calls + ")").Code);
  EXPECT_EQ(0, Eval(std::string(kMaxCalcDepth, '-') + "7").Code);
  EXPECT_EQ(kCalcSyntaxError, Eval(std::string(kMaxCalcDepth + 1, '-') + "7").Code);
}

TEST(CalcThreads, StatePerThread) {
  // Two threads evaluate at once; each sees only its own error code and its
  // own component.
  FakeComponent c1(false), c2(false);
  // Each pass runs a good text and then a bad one. The threads expect different codes, so a code
  // shared between them would show up as the wrong one.
  auto work = [](FakeComponent* c, const char* bad, int expected, bool* ok) {
    CalcComponentScope scope(c);
    SetCalcErrorCode(kCalcNoError);
    bool good = true;
    for (int i = 0; i < 20000 && good; ++i) {
      double r = 0;
      Calculate("sum(1) + 2*3", r);
      // sum(1) gives 100 and 2*3 adds 6. On the first pass no error has occurred yet; later the
      // code of the previous bad text is still there, since a good evaluation does not clear it.
      good = r == 106 && (i == 0 ? CalcErrorCode() == 0 : CalcErrorCode() == expected);
      Calculate(bad, r);
      good = good && CalcErrorCode() == expected;
    }
    *ok = good;
  };
  bool ok1 = false, ok2 = false;
  std::thread t1(work, &c1, "(1", kCalcSyntaxError, &ok1);
  std::thread t2(work, &c2, "nosuch", kCalcUnknownName, &ok2);
  // Joining first makes the flags and the asked lists complete before they are read below.
  t1.join();
  t2.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
  // One sum per pass, and the bad texts ask for none. A loop that stopped early would fall short
  // of 20000.
  EXPECT_EQ(20000u, c1.asked.size());
  EXPECT_EQ(20000u, c2.asked.size());
}

}  // namespace
}  // namespace varlen
