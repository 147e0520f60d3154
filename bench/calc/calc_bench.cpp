// Field-expression arithmetic as a report evaluates it: once per field per
// record, the text evaluated afresh each time, variables through the
// callback. The same arithmetic through muparser, both re-setting the
// expression each time (what a per-record text evaluation costs there) and
// evaluating a prepared one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "varlen/calc/Calc.h"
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
    amount += 0.37;
  }
};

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
BENCHMARK_CAPTURE(Varlen, Discount, kDiscount);
BENCHMARK_CAPTURE(Varlen, Round, kRound);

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
    const std::string file = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/calc-bench.htm";
    std::FILE* f = std::fopen(file.c_str(), "wb");
    std::fputs("^^B\r\n@03\r\n<\xBFQTY>??? <\xBFPRICE>?????^?? <\xBF" "DISC>?? <\xBF" "AMOUNT>???????^??\r\n"
               "@04\r\n<\xBFS>????\r\n", f);
    std::fclose(f);
    std::string name = "*";
    report.SetClearFieldsList(false);
    report.LoadFormat(file, name, 1);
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
BENCHMARK_CAPTURE(ReportCalculator, Discount, kDiscount);
BENCHMARK_CAPTURE(ReportCalculator, Round, kRound);
BENCHMARK_CAPTURE(ReportCalculator, Sum, "sum( #qty)");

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
BENCHMARK_CAPTURE(MuPrepared, Discount, kDiscount);
BENCHMARK_CAPTURE(MuPrepared, Round, kRound);

// Both compute the same numbers.
[[maybe_unused]] const bool kSame = [] {
  Record rec;
  Mu mu(rec);
  const TCalcProc proc = FieldProc(rec);
  for (const char* expr : {kDiscount, kRound}) {
    mu.parser.SetExpr(expr);
    double r = 0;
    Calculate(expr, r, proc);
    if (r != mu.parser.Eval()) std::abort();
  }
  return true;
}();
#endif

}  // namespace
