// Field-expression arithmetic as a report evaluates it: once per field per
// record, variables through the callback or bound to slots. Calculate takes
// its cached program from the second evaluation of a text on; Interpreted is
// the evaluator that reads the text every time (what Calculate did before
// the programs). The same arithmetic through muparser, both re-setting the
// expression each time (what a per-record text evaluation costs there) and
// evaluating a prepared one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "varlen/calc/Calc.h"
#include "varlen/calc/CalcProgram.h"
#include "varlen/calc/RptCalculator.h"
#include "varlen/engine/Varlen.h"

#ifdef VARLEN_BENCH_MUPARSER
#include <muParser.h>
#endif

namespace {

using namespace varlen;

// One record's fields; every iteration moves to the next record.
struct Record {
  double qty = 3, price = 19.99, disc = 0.15, amount = 1234.56;
  void Advance() {
    qty = qty < 100 ? qty + 1 : 1;
    price = price < 500 ? price + 0.25 : 19.99;
    disc = disc < 20 ? disc + 5 : 0;
    amount += 0.37;
  }
};

// The amount of the reference report's detail line.
const char* const kAmount = "qty*price*(100-disc)/100";

const char* const kDiscount = "qty*price*(1-disc%%100)";
const char* const kRound = "round(amount*1.21)";

// As the report's calculator answers: the built-ins first, then the fields.
TCalcProc FieldProc(Record& rec) {
  return [&rec](TCalcCBType kind, std::string_view name, double& value) {
    if (DefCalcProc(kind, name, value)) return true;
    if (kind != ctGetValue) return false;
    if (name == "qty") value = rec.qty;
    else if (name == "price") value = rec.price;
    else if (name == "disc") value = rec.disc;
    else if (name == "amount") value = rec.amount;
    else value = 0;
    return true;
  };
}

void Varlen(benchmark::State& state, const char* expr) {
  Record rec;
  const TCalcProc proc = FieldProc(rec);
  for (auto _ : state) {
    double r = 0;
    Calculate(expr, r, proc);
    benchmark::DoNotOptimize(r);
    rec.Advance();
  }
  if (CalcErrorCode() != 0) state.SkipWithError("expression failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(Varlen, Amount, kAmount);
BENCHMARK_CAPTURE(Varlen, Discount, kDiscount);
BENCHMARK_CAPTURE(Varlen, Round, kRound);

void Interpreted(benchmark::State& state, const char* expr) {
  Record rec;
  const TCalcProc proc = FieldProc(rec);
  for (auto _ : state) {
    double r = 0;
    InterpretCalculate(expr, r, proc);
    benchmark::DoNotOptimize(r);
    rec.Advance();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(Interpreted, Amount, kAmount);
BENCHMARK_CAPTURE(Interpreted, Discount, kDiscount);

// A program kept by the caller, its names through the callback.
void Program(benchmark::State& state, const char* expr) {
  Record rec;
  const TCalcProc proc = FieldProc(rec);
  const CalcProgram program(expr);
  for (auto _ : state) {
    double r = 0;
    program.Evaluate(r, proc);
    benchmark::DoNotOptimize(r);
    rec.Advance();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(Program, Amount, kAmount);

// Its variables bound to slots, as muparser binds them to addresses.
void ProgramBound(benchmark::State& state, const char* expr) {
  Record rec;
  const TCalcProc proc = FieldProc(rec);
  CalcProgram program(expr);
  program.BindVariable("qty", 0);
  program.BindVariable("price", 1);
  program.BindVariable("disc", 2);
  program.BindVariable("amount", 3);
  for (auto _ : state) {
    const double slots[4] = {rec.qty, rec.price, rec.disc, rec.amount};
    double r = 0;
    program.Evaluate(r, proc, slots);
    benchmark::DoNotOptimize(r);
    rec.Advance();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(ProgramBound, Amount, kAmount);
BENCHMARK_CAPTURE(ProgramBound, Discount, kDiscount);
BENCHMARK_CAPTURE(ProgramBound, Round, kRound);

// Several fields of one record in a row, as one level's line produces them.
void VarlenLine(benchmark::State& state) {
  Record rec;
  const TCalcProc proc = FieldProc(rec);
  const char* fields[] = {kDiscount, kRound, "qty", "price*qty", "round(qty*price*100)/100 - 0.5"};
  for (auto _ : state) {
    for (const char* f : fields) {
      double r = 0;
      Calculate(f, r, proc);
      benchmark::DoNotOptimize(r);
    }
    rec.Advance();
  }
  state.SetItemsProcessed(state.iterations() * std::size(fields));
}
BENCHMARK(VarlenLine);

// Through the report's calculator against a report's fields: names resolve
// through the field list, sum( #qty) through the report's automatic sums.
class ReportFixture {
 public:
  ReportFixture() {
    std::string dir = (std::filesystem::temp_directory_path() / "varlen-calc-bench-XXXXXX").string();
    if (!::mkdtemp(dir.data())) std::abort();
    const std::string file = dir + "/calc-bench.htm";
    std::FILE* f = std::fopen(file.c_str(), "wb");
    std::fputs("^^B\r\n@03\r\n<\xBFQTY>??? <\xBFPRICE>?????^?? <\xBF" "DISC>?? <\xBF" "AMOUNT>???????^??\r\n"
               "@04\r\n<\xBFS>????\r\n", f);
    std::fclose(f);
    std::string name = "*";
    report.SetClearFieldsList(false);
    report.LoadFormat(file, name, 1);
    std::filesystem::remove_all(dir);
    report.FieldByName("QTY").SetAsString("7");
    report.FieldByName("PRICE").SetAsString("12.50");
    report.FieldByName("DISC").SetAsString("15");
    report.FieldByName("AMOUNT").SetAsString("87.50");
    calc.SetReport(&report);
    calc.Level = rlSum01;
  }
  TVarlen report;
  TrptCalculator calc;
};

void ReportCalculator(benchmark::State& state, const char* expr) {
  static ReportFixture fx;
  fx.calc.Expression = expr;
  for (auto _ : state) benchmark::DoNotOptimize(fx.calc.GetResult());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(ReportCalculator, Amount, "qty*price*(100-disc)/100");
BENCHMARK_CAPTURE(ReportCalculator, Discount, kDiscount);
BENCHMARK_CAPTURE(ReportCalculator, Round, kRound);
BENCHMARK_CAPTURE(ReportCalculator, Sum, "sum( #qty)");

// Prepared once with the fields' values in slots, as a run can bind them.
void ReportPrepared(benchmark::State& state, const char* expr) {
  static ReportFixture fx;
  const int handle = fx.calc.PrepareExpression(expr, [](std::string_view name) {
    return name == "qty" ? 0 : name == "price" ? 1 : name == "disc" ? 2 : -1;
  });
  const double slots[3] = {7, 12.5, 15};
  for (auto _ : state) benchmark::DoNotOptimize(fx.calc.GetPreparedResult(handle, slots));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(ReportPrepared, Amount, "qty*price*(100-disc)/100");

#ifdef VARLEN_BENCH_MUPARSER
// The same arithmetic for muparser: "%%" as an operator of the product level
// and round with halves to the even neighbour.
double Percent(double a, double b) { return a * b * 0.01; }
double RoundEven(double x) { return std::nearbyint(x); }

struct Mu {
  mu::Parser parser;
  explicit Mu(Record& rec) {
    parser.DefineOprt("%%", Percent, mu::prMUL_DIV, mu::oaLEFT, true);
    parser.DefineFun("round", RoundEven);
    parser.DefineVar("qty", &rec.qty);
    parser.DefineVar("price", &rec.price);
    parser.DefineVar("disc", &rec.disc);
    parser.DefineVar("amount", &rec.amount);
  }
};

void MuSetAndEval(benchmark::State& state, const char* expr) {
  Record rec;
  Mu mu(rec);
  const std::string text = expr;
  for (auto _ : state) {
    mu.parser.SetExpr(text);
    benchmark::DoNotOptimize(mu.parser.Eval());
    rec.Advance();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(MuSetAndEval, Amount, kAmount);
BENCHMARK_CAPTURE(MuSetAndEval, Discount, kDiscount);
BENCHMARK_CAPTURE(MuSetAndEval, Round, kRound);

void MuPrepared(benchmark::State& state, const char* expr) {
  Record rec;
  Mu mu(rec);
  mu.parser.SetExpr(expr);
  for (auto _ : state) {
    benchmark::DoNotOptimize(mu.parser.Eval());
    rec.Advance();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(MuPrepared, Amount, kAmount);
BENCHMARK_CAPTURE(MuPrepared, Discount, kDiscount);
BENCHMARK_CAPTURE(MuPrepared, Round, kRound);

// Both compute the same numbers.
[[maybe_unused]] const bool kSame = [] {
  Record rec;
  Mu mu(rec);
  const TCalcProc proc = FieldProc(rec);
  for (const char* expr : {kAmount, kDiscount, kRound}) {
    mu.parser.SetExpr(expr);
    double r = 0;
    Calculate(expr, r, proc);
    if (r != mu.parser.Eval()) std::abort();
  }
  return true;
}();
#endif

}  // namespace
