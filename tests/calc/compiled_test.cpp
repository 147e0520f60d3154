// The compiled form against the evaluator that reads the text: for a table
// of hard cases and for many generated texts, the result, the error code,
// the fault, every callback request and every message box must be the same,
// with and without check mode, through CalcProgram and through Calculate's
// cache.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "CalcTestUtil.h"
#include "varlen/calc/CalcProgram.h"
#include "varlen/platform/MessageDialog.h"

namespace varlen {
namespace {

// One evaluation as seen from outside.
struct Trace {
  double result = -12345;  // stays when a fault ends the evaluation
  int code = 0;
  std::string thrown;               // the fault or the callback's exception
  std::vector<std::string> events;  // requests, sums and error reports in order
  std::vector<std::string> shown;   // message boxes

  bool operator==(const Trace& o) const {
    return std::memcmp(&result, &o.result, sizeof result) == 0 && code == o.code && thrown == o.thrown &&
           events == o.events && shown == o.shown;
  }
};

std::string Describe(const Trace& t) {
  std::string s = "result " + std::to_string(t.result) + " code " + std::to_string(t.code) + " thrown [" + t.thrown +
                  "]\n";
  for (const auto& e : t.events) s += "  " + e + "\n";
  for (const auto& m : t.shown) s += "  shown: " + m + "\n";
  return s;
}

// The component the evaluation runs for: it logs where errors are reported
// (each report asks whether the component checks) and answers sums.
class Component : public CalcComponent {
 public:
  explicit Component(std::vector<std::string>* events, bool checking) : events_(events), checking_(checking) {}
  double CalcSumValue(int Index) override {
    events_->push_back("sum " + std::to_string(Index));
    return Index * 1.5;
  }
  bool CalcChecking() const override {
    events_->push_back("error " + std::to_string(CalcErrorCode()));
    return checking_;
  }

 private:
  std::vector<std::string>* events_;
  bool checking_;
};

// Answers by the name's first letter, so generated names cover every answer:
// u unknown (leaving a value behind), b a value near the double's limit, z
// zero, x raises, others a value of their own; a and s accept assignments; f
// is a function; the built-ins come first.
bool Answer(std::vector<std::string>& events, TCalcCBType kind, std::string_view name, double& value) {
  events.push_back(std::to_string(kind) + " " + std::string(name) + " " + std::to_string(value));
  if (DefCalcProc(kind, name, value)) return true;
  const char c = name.empty() ? ' ' : name[0] == '#' && name.size() > 1 ? name[1] : name[0];
  if (c == 'x') throw std::runtime_error("callback " + std::string(name));
  switch (kind) {
    case ctGetValue:
      if (c == 'u') {
        value = 7;
        return false;
      }
      value = c == 'b' ? 1.5e308 : c == 'z' ? 0 : static_cast<double>(name.size()) * 1.25 - 3;
      return true;
    case ctSetValue: return c == 'a' || c == 's';
    case ctFunction:
      if (c != 'f') return false;
      value = value * 2 + 1;
      return true;
  }
  return false;
}

enum class Path { Interpreted, Program, Cached };

Trace Evaluate(Path path, std::string_view expr, bool checking, bool defaultProc) {
  Trace t;
  Component component(&t.events, checking);
  CalcComponentScope link(&component);
  HeadlessDialogs()->Clear();
  SetCalcErrorCode(kCalcNoError);
  const TCalcProc proc = [&t](TCalcCBType k, std::string_view n, double& v) { return Answer(t.events, k, n, v); };
  const TCalcProc none;
  const TCalcProc& use = defaultProc ? none : proc;
  try {
    switch (path) {
      case Path::Interpreted: InterpretCalculate(expr, t.result, use); break;
      case Path::Program: CalcProgram(expr).Evaluate(t.result, use); break;
      case Path::Cached: Calculate(expr, t.result, use); break;
    }
  } catch (const ECalcFault& f) {
    t.thrown = "fault " + std::to_string(static_cast<int>(f.Fault()));
  } catch (const std::exception& e) {
    t.thrown = e.what();
  }
  t.code = CalcErrorCode();
  for (const auto& m : HeadlessDialogs()->Messages()) t.shown.push_back(m.Text);
  return t;
}

// Every path and mode against the evaluator; the cache is asked twice in a
// row, so its second answer is the compiled one.
void ExpectSame(std::string_view expr) {
  for (bool checking : {false, true})
    for (bool defaultProc : {false, true}) {
      const Trace want = Evaluate(Path::Interpreted, expr, checking, defaultProc);
      const Trace program = Evaluate(Path::Program, expr, checking, defaultProc);
      Evaluate(Path::Cached, expr, checking, defaultProc);
      const Trace cached = Evaluate(Path::Cached, expr, checking, defaultProc);
      const std::string context = testing::Show(expr) + (checking ? " (check mode)" : "") +
                                  (defaultProc ? " (default callback)" : "") + "\nwanted " + Describe(want);
      ASSERT_TRUE(program == want) << context << "program " << Describe(program)
                                   << CalcProgram(expr).Listing();
      ASSERT_TRUE(cached == want) << context << "cached " << Describe(cached);
    }
}

class CompiledCalc : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(HeadlessDialogs(), nullptr);
    HeadlessDialogs()->SetEcho(false);
  }
  void TearDown() override {
    HeadlessDialogs()->Clear();
    HeadlessDialogs()->SetEcho(true);
  }
};

TEST_F(CompiledCalc, HardCasesAsTheEvaluator) {
  const std::string deep(kMaxCalcDepth + 1, '(');
  const std::string longName(33, 'q');
  const char* const cases[] = {
      "", " ", "1", "1+2*3", "(1+2)*3", "2**10", "-2**2", "0**5", "2**3**2", "2**-1", "2**(-1)",
      "7 % 3", "-7 % 3", "7.9 % 3.9", "200 %% 15", "7 % 0", "7 % 0.5", "-2147483648 % -1", "3e9 % 2",
      "1 < 2", "2 <> 2", "3 >< 4", "3 != 3", "2 == 2.0", "1 <= 1 >= 0 > 1", "6 & 3", "6 ^ 3", "6 | 3",
      "1 ^ 3 & 2", "4294967296 | 1", "~0", "!0", "!1", "!2", "!257", "--3", "+-+3", "~~5",
      "$FF", "0xff", "0FFh", "0b101", "$1G", "0x1H", "0x", "1.5E3", "1.5e-3", "2.5E0", "15E3", "1.5E",
      "1.E3", "90`", "450`", "45`30", "10``30", "1.0e999", "1.0e-999", "123456789012345678901234567890",
      "1/0", "1/0 1.0e999", "1.0e999 + 1/0", "u1 1.0e999", "f(1.0e999)", "1 + (2", "1)", "(1", "1 +",
      "1 + ?", "1 ? 2", "@", "a=1", "a=1;", "1;2;3", ";", "1;", "a=s=3", "u=3", "a=u=3", "q=(1;2)",
      "PI", "pi(1)", "e", "E*2", "sum(2)", "sum(2.5)", "sum(3e9)", "sum( #qty)", "round(2.5)", "round(3.5)",
      "round(3e9)", "trunc(-2.8)", "trunc(-3e9)", "int(-2.8)", "int(1e300)", "frac(2.83)", "sign(-2.8)",
      "sgn(-2.8)", "xsgn(2.8)", "xsgn(-2.8)", "f(2)", "g(2)", "u(2)", "f(2", "f 2", "f()", "f(u)",
      "u1+u2*u3", "b*b", "-b*b", "b+b", "b-(-b)", "b/0.5", "b %% 200", "b ** 2", "z ** 2", "(-1) ** 0.5",
      "2 ** 2000", "z/z", "qty*price*(100-disc)/100", "sum( #amount) / sum( #qty)", "x", "1 + x", "u + x",
      "f(x)", "1/0 + x", "x + 1/0", "_total", "my_total", "#qty", "##", "#", "_", "1 2", "1\t+\r\n2",
      "a=5; a", "round(u)", "!(1<2)", "~(2**31)", "1 & 2147483648",
      "count( #qty)", "avg(2.5) + min(1)", "max(3e9)", "running( #amount) + amount", "count",
  };
  for (const char* c : cases) ExpectSame(c);
  ExpectSame(std::string_view("1\0+", 3));
  ExpectSame(std::string_view("1+\0?", 4));
  ExpectSame(deep + "1");
  ExpectSame(deep.substr(1) + "1" + std::string(kMaxCalcDepth, ')'));
  ExpectSame(std::string(kMaxCalcDepth + 1, '-') + "1");
  ExpectSame(std::string(kMaxCalcDepth, '-') + "1");
  ExpectSame(longName + "+1");
  ExpectSame("f(" + deep + ")");
}

// Texts that follow the grammar mostly, with the tokens that break it mixed
// in: every operator, all number forms, names of every answer, calls and
// assignments, nesting, stray characters and zero bytes.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  std::string Text() {
    std::string s = Statement(0);
    while (Chance(15)) s += ";" + Statement(0);
    for (int n = Pick(3); n > 0 && Chance(30); --n) Corrupt(s);
    return s;
  }

 private:
  bool Chance(int percent) { return static_cast<int>(rng_() % 100) < percent; }
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  template <size_t N>
  const char* From(const char* const (&list)[N]) {
    return list[Pick(static_cast<int>(N))];
  }

  std::string Statement(int depth) {
    std::string s = Operand(depth);
    for (int n = Pick(4); n > 0; --n) {
      static const char* const ops[] = {"+", "-", "*", "/", "%", "%%", "**", "<", "<=", "==", "<>", "><", "!=",
                                        ">=", ">", "|", "^", "&", " + ", "*"};
      s += From(ops);
      s += Operand(depth);
    }
    return s;
  }

  std::string Operand(int depth) {
    std::string prefix;
    while (Chance(12)) prefix += From({"-", "+", "~", "!"});
    if (depth > 5) return prefix + Number();
    switch (Pick(8)) {
      case 0: case 1: return prefix + Number();
      case 2: case 3: return prefix + Name();
      case 4: return prefix + "(" + Statement(depth + 1) + (Chance(90) ? ")" : "");
      case 5: return prefix + From({"round", "trunc", "int", "frac", "sign", "sgn", "xsgn", "sum", "f", "g", "u",
                                    "pi", "x"}) + "(" + Statement(depth + 1) + (Chance(90) ? ")" : "");
      case 6: return prefix + From({"a", "s", "u", "pi", "sum", "b"}) + "=" + Statement(depth + 1);
      default: return prefix + Name() + " " + Number();
    }
  }

  std::string Number() {
    static const char* const fixed[] = {"0", "1", "2", "3", "100", "0.5", "2.5", "1.5E3", "1.5e-3", "1.E3", "15E3",
                                        "1.5E", "$FF", "$1G", "0x10", "0x1H", "0x", "0b101", "0FFh", "45`30", "90`",
                                        "10``30", "1.0e999", "1.0e-999", "2147483648", "4294967296", "3e9",
                                        "123456789012345678901234", "0.1", "99999999999999999"};
    if (Chance(70)) return From(fixed);
    return std::to_string(Pick(1000)) + (Chance(50) ? "." + std::to_string(Pick(100)) : "");
  }

  std::string Name() {
    static const char* const names[] = {"qty", "price", "disc", "u1", "unknown", "big", "b", "zero", "z", "pi", "PI",
                                        "e", "#qty", "#u", "a", "s", "x", "xval", "_t", "Amount"};
    return From(names);
  }

  void Corrupt(std::string& s) {
    static const char* const junk[] = {"(", ")", ";", "=", "?", "@", " ", "#", "**", "$", "`", "e", "."};
    const size_t at = s.empty() ? 0 : static_cast<size_t>(Pick(static_cast<int>(s.size())));
    switch (Pick(3)) {
      case 0: s.insert(at, From(junk)); break;
      case 1: if (!s.empty()) s.erase(at, 1); break;
      default: s.insert(at, 1, Chance(50) ? '\0' : static_cast<char>(Pick(256))); break;
    }
  }

  std::mt19937 rng_;
};

TEST_F(CompiledCalc, GeneratedTextsAsTheEvaluator) {
  Generator g(20261224);
  for (int i = 0; i < 20000; ++i) {
    const std::string text = g.Text();
    ExpectSame(text);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// A bound variable is a callback that knows the name and answers the slot's
// value: the same outcome, without that request.
TEST_F(CompiledCalc, BoundVariablesAnswerLikeTheCallback) {
  Generator g(7);
  for (int i = 0; i < 5000; ++i) {
    const std::string text = g.Text();
    CalcProgram program(text);
    std::vector<double> slots;
    std::vector<std::string> bound;
    for (size_t v = 0; v < program.Variables().size(); ++v) {
      const std::string& name = program.Variables()[v];
      std::vector<std::string> ignored;
      double value = 0;
      const char c = name[0] == '#' && name.size() > 1 ? name[1] : name[0];
      if (c == 'x' || c == 'u' || !Answer(ignored, ctGetValue, name, value)) continue;
      program.BindVariable(v, static_cast<uint32_t>(slots.size()));
      slots.push_back(value);
      bound.push_back(name);
    }
    Trace want = Evaluate(Path::Interpreted, text, false, false);
    std::erase_if(want.events, [&](const std::string& e) {
      for (const auto& n : bound)
        if (e.rfind("0 " + n + " ", 0) == 0) return true;
      return false;
    });
    Trace got;
    {
      Component component(&got.events, false);
      CalcComponentScope link(&component);
      SetCalcErrorCode(kCalcNoError);
      const TCalcProc proc = [&got](TCalcCBType k, std::string_view n, double& v) { return Answer(got.events, k, n, v); };
      try {
        program.Evaluate(got.result, proc, slots);
      } catch (const ECalcFault& f) {
        got.thrown = "fault " + std::to_string(static_cast<int>(f.Fault()));
      } catch (const std::exception& e) {
        got.thrown = e.what();
      }
      got.code = CalcErrorCode();
    }
    ASSERT_TRUE(got == want) << testing::Show(text) << "\nwanted " << Describe(want) << "got " << Describe(got)
                             << program.Listing();
  }
}

TEST_F(CompiledCalc, ProgramListsAndBindsItsVariables) {
  CalcProgram p("QTY*price*(100-Disc)/100 + qty + pi + a=f(u)");
  EXPECT_EQ(p.Variables(), (std::vector<std::string>{"qty", "price", "disc", "pi", "u"}));
  EXPECT_TRUE(p.BindVariable("price", 4));
  EXPECT_FALSE(p.BindVariable("a", 0));  // assigned, never read
  EXPECT_EQ(p.SlotCount(), 5u);
  EXPECT_NE(p.Listing().find("get price @4"), std::string::npos) << p.Listing();
  p.UnbindAll();
  EXPECT_EQ(p.SlotCount(), 0u);
  EXPECT_EQ(p.Listing().find('@'), std::string::npos);

  // Empty or short slots: every name goes to the callback, bound or not.
  CalcProgram q("qty*2");
  q.BindVariable(0, 0);
  double r = 0;
  const double slots[1] = {21};
  const TCalcProc proc = [](TCalcCBType, std::string_view, double& v) {
    v = 5;
    return true;
  };
  q.Evaluate(r, proc, slots);
  EXPECT_EQ(r, 42);
  q.Evaluate(r, proc);
  EXPECT_EQ(r, 10);
  q.BindVariable("qty", 3);  // beyond the slots given: the callback answers
  q.Evaluate(r, proc, slots);
  EXPECT_EQ(r, 10);
}

// A callback that evaluates other texts while a cached program runs must
// not pull the program from under it, however many texts it evaluates.
TEST_F(CompiledCalc, CallbackMayEvaluateWhileAProgramRuns) {
  int nested = 0;
  TCalcProc proc;
  proc = [&](TCalcCBType kind, std::string_view name, double& value) {
    if (kind != ctGetValue) return false;
    if (name == "outer") {
      for (int i = 0; i < 40; ++i) {
        double r = 0;
        const std::string text = std::to_string(i) + "+inner";
        Calculate(text, r, proc);
        Calculate(text, r, proc);
        nested += r == i + 1;
      }
    }
    value = 1;
    return true;
  };
  for (int round = 0; round < 3; ++round) {
    double r = 0;
    SetCalcErrorCode(kCalcNoError);
    Calculate("outer + outer * 2", r, proc);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(CalcErrorCode(), 0);
  }
  EXPECT_EQ(nested, 3 * 2 * 40);
}

}  // namespace
}  // namespace varlen
