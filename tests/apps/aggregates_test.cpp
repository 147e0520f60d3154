// count, avg, min, max and running in a report made by varlen run: groups
// at two levels, the report end, and a page footer and header carrying the
// running total across a page break.
#include <gtest/gtest.h>

#include <string>

#include "CliFolder.h"

namespace {

using varlen::testing::CliFolder;

class AggregatesRun : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::string& bytes) const { folder_.Write(name, bytes); }

  // Runs varlen in the folder; its standard output into out.
  int Varlen(const std::vector<std::string>& args, std::string& out, std::string& err) const {
    auto r = folder_.Run(VARLEN_CLI, args);
    out = std::move(r.out);
    err = std::move(r.err);
    return r.status;
  }

  CliFolder folder_{"aggregates"};
};

TEST_F(AggregatesRun, GroupsEndAndPagesOfATextReport) {
  // Ben's amounts are a text and an empty value: counted once, no number.
  Write("sales.csv",
        "region,customer,amount\nEast,Ann,10\nEast,Ann,5.5\nEast,Ben,n/a\nEast,Ben,\nWest,Cid,7\nWest,Cid,-2\n"
        "West,Dan,12.25\nWest,Dan,3\nWest,Dan,4\n");
  const std::string stats = "n <\xC2\xBF{}C=count( #amount)>? avg <\xC2\xBF{}A=avg( #amount)>???^?? "
                            "min <\xC2\xBF{}L=min( #amount)>???^?? max <\xC2\xBF{}H=max( #amount)>???^??";
  auto level = [&](const std::string& prefix) {
    std::string s = stats;
    for (size_t p; (p = s.find("{}")) != std::string::npos;) s.replace(p, 2, prefix);
    return s;
  };
  Write("sales.txt", "^^SALES\r\n"
                     "@01\r\nBrought forward         <\xC2\xBF" "BF=running( #amount)>?????^??\r\n"
                     "@03\r\n<\xC2\xBFREGION>???? <\xC2\xBF" "CUSTOMER>????    <\xC2\xBF" "AMOUNT>??????\r\n"
                     "@04\r\n  = <\xC2\xBF" "CUSTOMER>???? " + level("G1") + "\r\n"
                     "@05\r\n == <\xC2\xBFREGION>???? " + level("G2") + "\r\n"
                     "@14\r\nCarried forward         <\xC2\xBF" "CF=running( #amount)>?????^??\r\n"
                     "@15\r\nAll        " + level("E") + "\r\n"
                     "Total                   <\xC2\xBFT=running( #amount)>?????^?? <\xC2\xBFS=sum( #amount)>?????\r\n");
  std::string out, err;
  ASSERT_EQ(Varlen({"run", "sales.txt", "--data", "sales.csv", "--group", "1=customer", "--group", "2=region",
                    "--option", "prAutoSum", "--page-size", "10", "--stdout"},
                   out, err),
            0)
      << err;
  EXPECT_EQ(out,
            "Brought forward             0.00\r\n"
            "East Ann         10\r\n"
            "East Ann        5.5\r\n"
            "  = Ann  n 2 avg   7.75 min   5.50 max  10.00\r\n"
            "East Ben     n/a   \r\n"
            "East Ben           \r\n"
            "  = Ben  n 1 avg   0.00 min   0.00 max   0.00\r\n"
            " == East n 3 avg   7.75 min   5.50 max  10.00\r\n"
            "West Cid          7\r\n"
            "West Cid         -2\r\n"
            "Carried forward            20.50\r\n"
            "\f\r\n"
            "Brought forward            20.50\r\n"
            "  = Cid  n 2 avg   2.50 min  -2.00 max   7.00\r\n"
            "West Dan      12.25\r\n"
            "West Dan          3\r\n"
            "West Dan          4\r\n"
            "  = Dan  n 3 avg   6.42 min   3.00 max  12.25\r\n"
            " == West n 5 avg   4.85 min  -2.00 max  12.25\r\n"
            "All        n 8 avg   5.68 min  -2.00 max  12.25\r\n"
            // running skipped n/a; sum gave up at it for the rest of the run.
            "Total                      39.75     0\r\n");
}

}  // namespace
