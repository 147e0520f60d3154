// count, avg, min, max and running through the report's calculator: at the
// detail line, two sum levels and the report end, and across page breaks.
#include <gmock/gmock.h>

#include <cstdio>
#include <sstream>

#include "../engine/RunFixture.h"
#include "varlen/calc/RptCalculator.h"
#include "varlen/engine/Varlen.h"

namespace varlen {
namespace {

class AggregatesTest : public testing::RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    report_.SetXCalcExt(&calc_);
    report_.SetOptions(report_.GetOptions() + TPrintOptions{prAutoSum});
  }
  TVarlen report_;
  TrptCalculator calc_;
};

// One report, every level: a group of two numbers, a group whose only value
// is empty, a group of three; W holds a value that is no number.
TEST_F(AggregatesTest, EveryLevelKeepsItsGroup) {
  groupBy = {{rlSum01, "K1"}, {rlSum02, "K2"}};
  Bind(report_, {{{"K2", "A"}, {"K1", "a1"}, {"V", "5"}, {"W", "1"}},
                 {{"K2", "A"}, {"K1", "a1"}, {"V", "-2"}, {"W", "x"}},
                 {{"K2", "A"}, {"K1", "a2"}, {"V", " "}, {"W", "3"}},
                 {{"K2", "B"}, {"K1", "b1"}, {"V", "10"}, {"W", ""}},
                 {{"K2", "B"}, {"K1", "b1"}, {"V", "7"}, {"W", "4"}},
                 {{"K2", "B"}, {"K1", "b1"}, {"V", "4"}, {"W", "2"}}});
  // The detail line: the count of its group before it, and the balance
  // (the running total of the lines before it plus its own value).
  const std::string stats = "n<\xBF{0}C=count( #v)>? a<\xBF{0}A=avg( #v)>???^? l<\xBF{0}L=min( #v)>?? "
                            "h<\xBF{0}H=max( #v)>?? s<\xBF{0}S=sum( #v)>??";
  auto level = [&](const std::string& prefix) {
    std::string s = stats;
    for (size_t p; (p = s.find("{0}")) != std::string::npos;) s.replace(p, 3, prefix);
    return s;
  };
  const std::string out = RunFile(
      report_, "t.htm",
      "^^T\r\n@03\r\nD <\xBFK1>?? <\xBFV>?? <\xBFW>? c<\xBF" "DC=count( #v)>? b<\xBF" "DB=running( #v)+v>??\r\n"
      "@04\r\nS1 <\xBFK1>?? " + level("G1") + "\r\n"
      "@05\r\nS2 <\xBFK2>?? " + level("G2") + "\r\n"
      "@15\r\nE " + level("E") + " r<\xBF" "ER=running( #v)>??"
      " w n<\xBFWC=count( #w)>? a<\xBFWA=avg( #w)>?^? l<\xBFWL=min( #w)>? h<\xBFWH=max( #w)>? s<\xBFWS=sum( #w)>?"
      " r<\xBFWR=running( #w)>??\r\n");
  EXPECT_EQ(out,
            "D a1  5 1 c0 b 5\r\n"
            "D a1 -2 x c1 b 3\r\n"
            "S1 a1 n2 a  1.5 l-2 h 5 s 3\r\n"
            "D a2    3 c0 b 3\r\n"
            "S1 a2 n0 a  0.0 l 0 h 0 s 0\r\n"  // the empty group
            "S2 A  n2 a  1.5 l-2 h 5 s 3\r\n"
            "D b1 10   c0 b13\r\n"
            "D b1  7 4 c1 b20\r\n"
            "D b1  4 2 c2 b24\r\n"
            "S1 b1 n3 a  7.0 l 4 h10 s21\r\n"
            "S2 B  n3 a  7.0 l 4 h10 s21\r\n"
            // count takes x, the others skip it; sum stops at it for good.
            "E n5 a  4.8 l-2 h10 s24 r24 w n5 a2.5 l1 h4 s0 r10\r\n");
}

// A report with no group and no data: every aggregate of the end is 0.
TEST_F(AggregatesTest, NoRecordsGiveZeros) {
  Bind(report_, {});
  const std::string out = RunFile(report_, "e.htm",
                                  "^^E\r\n@03\r\n<\xBFV>?\r\n@15\r\n<\xBF" "C=count( #v)>? <\xBF" "A=avg( #v)>?^? "
                                  "<\xBF" "L=min( #v)>? <\xBF" "H=max( #v)>? <\xBF" "R=running( #v)>?\r\n");
  EXPECT_EQ(out, "0 0.0 0 0 0\r\n");
}

// Without prAutoSum nothing is kept, as for sum.
TEST_F(AggregatesTest, NothingWithoutAutoSum) {
  report_.SetOptions(report_.GetOptions() - TPrintOptions{prAutoSum});
  Bind(report_, {{{"V", "2"}}, {{"V", "3"}}});
  const std::string out =
      RunFile(report_, "n.htm", "^^N\r\n@03\r\n<\xBFV>?\r\n@15\r\n<\xBF" "C=count( #v)>? <\xBF" "R=running( #v)>?\r\n");
  EXPECT_EQ(out, "2\r\n3\r\n0 0\r\n");
}

// The page footer carries forward the total of every detail line on the
// pages before, and the next page header brings the same total forward,
// whether a page ends before a detail line or before a sum line.
TEST_F(AggregatesTest, RunningTotalsCarryAcrossPageBreaks) {
  std::vector<testing::Record> records;
  for (int i = 0; i < 40; ++i)
    records.push_back({{"G", std::to_string(i / 3)}, {"V", std::to_string((i * 7) % 11 - 3)}});
  groupBy = {{rlSum01, "G"}};
  Bind(report_, records);
  report_.SetPgSize(10);
  report_.SetFirstPgSize(10);
  report_.PageBreakHTML = "--";
  const std::string out = RunFile(report_, "p.htm",
                                  "^^P\r\n@01\r\nBF <\xBF" "BF=running( #v)>???\r\n@03\r\nD <\xBFV>??\r\n"
                                  "@04\r\nS <\xBFS=sum( #v)>???\r\n@14\r\nCF <\xBF" "CF=running( #v)>???\r\n"
                                  "@15\r\nE <\xBF" "E=running( #v)>??? <\xBFT=sum( #v)>???\r\n");
  std::istringstream in(out);
  std::string line;
  int written = 0, footers = 0, headers = 0, total = 0;
  int carried = -1;
  while (std::getline(in, line)) {
    line.pop_back();  // CR
    const int value = line.size() > 3 ? std::stoi(line.substr(line.find(' ') + 1)) : 0;
    if (line.rfind("D ", 0) == 0) {
      written += value;
      total += value;
    } else if (line.rfind("CF ", 0) == 0) {
      EXPECT_EQ(value, written) << line;
      carried = value;
      ++footers;
    } else if (line.rfind("BF ", 0) == 0) {
      EXPECT_EQ(value, headers == 0 ? 0 : carried) << line;
      ++headers;
    } else if (line.rfind("E ", 0) == 0) {
      int running = 0, sum = 0;
      ASSERT_EQ(std::sscanf(line.c_str(), "E %d %d", &running, &sum), 2) << line;
      EXPECT_EQ(running, total);
      EXPECT_EQ(sum, total);
    }
  }
  EXPECT_GE(footers, 5);
  EXPECT_EQ(headers, footers + 1);
  EXPECT_THAT(out, ::testing::HasSubstr("--\r\nBF"));
}

// The check mode of the report editor takes the new names as functions,
// never as fields.
TEST_F(AggregatesTest, CheckModeKnowsTheNames) {
  if (auto* h = HeadlessDialogs()) h->Clear();
  calc_.CheckList = "*QTY*";
  for (const char* e : {"count( #qty)", "avg(#qty) + Min( #qty) - MAX(#qty)", "running( #qty) + qty"}) {
    calc_.Expression = e;
    calc_.GetResult();
    EXPECT_EQ(calc_.GetErrorCode(), 0) << e;
  }
  calc_.Expression = "count + 1";
  calc_.GetResult();
  EXPECT_EQ(calc_.GetErrorCode(), 2);
  calc_.CheckList.clear();
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Unknown function or variable \"count\"."}));
}

}  // namespace
}  // namespace varlen
