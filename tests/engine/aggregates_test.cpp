// Which aggregates a run keeps, and the aggregates a program reads without
// a calculator.
#include <gtest/gtest.h>

#include "Aggregates.h"
#include "ReportState.h"
#include "RunFixture.h"
#include "varlen/engine/Varlen.h"

namespace varlen {
namespace {

using detail::AggregatesInExpression;
using detail::kKeepGroupAggregates;
using detail::kKeepRunning;

TEST(AggregatesInExpression, OnlyCallsOfTheNamesCount) {
  struct Case {
    const char* expression;
    unsigned kinds;
  } cases[] = {
      {"sum( #amount)", 0},
      {"qty * price", 0},
      {"count( #qty)", kKeepGroupAggregates},
      {"COUNT (#qty)", kKeepGroupAggregates},
      {"avg(1)", kKeepGroupAggregates},
      {"min\t(#x)", kKeepGroupAggregates},
      {"2*max(#x)", kKeepGroupAggregates},
      {"running( #v)", kKeepRunning},
      {"running( #v) + count(#v)", kKeepGroupAggregates | kKeepRunning},
      {"count + 1", 0},       // a field named count
      {"counter(1)", 0},      // another function
      {"mycount(1)", 0},
      {"_max(1)", 0},
      {"#count(1)", 0},
      {"0FFh + max(1)", kKeepGroupAggregates},
      {"$1Amin(2)", 0},        // the letters belong to the number
      {"1.5e3 * avg(2)", kKeepGroupAggregates},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(AggregatesInExpression(c.expression), c.kinds) << c.expression;
}

class KeptAggregates : public testing::RunTest {};

// A report of sums keeps nothing else; KeepAggregates makes a run keep
// everything for a program that reads them itself.
TEST_F(KeptAggregates, OnlyWhatTheRunNeeds) {
  TVarlen r;
  r.SetOptions(r.GetOptions() + TPrintOptions{prAutoSum});
  groupBy = {{rlSum01, "G"}};
  Bind(r, {{{"G", "a"}, {"V", "4"}}, {{"G", "a"}, {"V", "x"}}, {{"G", "a"}, {"V", "-1"}}, {{"G", "b"}, {"V", "2.5"}}});
  unsigned kept = 99;
  std::vector<std::string> seen;
  auto bound = r.OnGetSumLine;
  r.OnGetSumLine = [&](TObject* sender, TReportLevel level) {
    bound(sender, level);
    kept = r.State().keepAggregates;
    std::string s;
    for (TAggregate k : {agCount, agAvg, agMin, agMax, agRunning})
      s += std::to_string(r.AggregateByName(level, k, "V")) + " ";
    s += std::to_string(r.SumByName(level, "V"));
    seen.push_back(s);
  };
  const std::string sums = "^^S\r\n@03\r\n<\xBFV>??\r\n@04\r\n<\xBFS=sum( #v)>??\r\n";
  RunFile(r, "s.htm", sums);
  EXPECT_EQ(kept, 0u);
  EXPECT_EQ(seen[0], "0.000000 0.000000 0.000000 0.000000 0.000000 4.000000");
  EXPECT_TRUE(r.State().aggregates[rlSum01].empty());

  seen.clear();
  r.KeepAggregates = true;
  RunFile(r, "k.htm", sums);
  EXPECT_EQ(kept, detail::kKeepAllAggregates);
  // x is counted and skipped by the others, while the sum stops at it for
  // the rest of the run; the running total is of the lines written.
  EXPECT_EQ(seen, (std::vector<std::string>{"3.000000 1.500000 -1.000000 4.000000 3.000000 4.000000",
                                             "1.000000 2.500000 2.500000 2.500000 5.500000 0.000000"}));
  EXPECT_TRUE(r.State().runningTotals.empty());  // freed with the run
  r.KeepAggregates = false;

  RunFile(r, "c.htm", "^^C\r\n@03\r\n<\xBFV>??\r\n@04\r\n<\xBF" "C=Count( #v)>??\r\n");
  EXPECT_EQ(kept, kKeepGroupAggregates);
}

}  // namespace
}  // namespace varlen
