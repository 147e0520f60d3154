// "@IF expression" ... "@ENDIF": lines written only when an expression of
// their level holds; the records of suppressed lines still count in the
// sums. Compared byte for byte through varlen run.
#include <gtest/gtest.h>

#include <string>

#include "CliFolder.h"

namespace {

using varlen::testing::CliFolder;

const std::string M = "<\xC2\xBF";

class ConditionsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Write("c.csv", "customer,item,qty,price,disc\nAnn,Pen,2,1.5,0\nAnn,Ink,1,7.25,0.5\nBen,Pad,3,0.99,0\n");
  }
  varlen::testing::CliRun Run(const std::string& tpl) const {
    folder_.Write("c.txt", tpl);
    return folder_.Run(VARLEN_CLI, {"run", "c.txt", "--data", "c.csv", "--group", "1=customer", "--option",
                                    "prAutoSum", "--no-option", "prNumbersAlignRight", "--option", "prTrimField",
                                    "--stdout"});
  }
  CliFolder folder_{"conditions"};
};

TEST_F(ConditionsRun, LinesAreWrittenOnlyWhenTheirConditionHolds) {
  const std::string detail = "@03\n" + M + "ITEM>??? " + M + "QTY>? " + M + "PRICE>???^?? " + M + "AMOUNT=qty*price>?????^??\n";
  const std::string end = "@15\ntotal " + M + "T=sum(#amount)>?????^?? discounts " + M + "D=sum(#disc)>???^??\n";
  const struct {
    const char* name;
    std::string tpl, out;
  } cases[] = {
      {"one line of the detail",
       "^^C\n" + detail + "@IF disc > 0\n  less " + M + "DISC>???^??\n@ENDIF\n--\n" + end,
       "Pen 2 1.50 3.00\r\n--\r\nInk 1 7.25 7.25\r\n  less 0.50\r\n--\r\nPad 3 0.99 2.97\r\n--\r\n"
       "total 13.22 discounts 0.50\r\n"},
      // A whole level: the suppressed record's amount is in the sums all the same.
      {"the whole detail level",
       "^^C\n@03\n@IF qty > 1\n" + M + "ITEM>??? " + M + "QTY>? " + M + "PRICE>???^?? " + M + "AMOUNT=qty*price>?????^??\n" + end,
       "Pen 2 1.50 3.00\r\nPad 3 0.99 2.97\r\ntotal 13.22 discounts 0.00\r\n"},
      // In a sum level, over the group's figures; a level line ends the condition.
      {"a sum level",
       "^^C\n" + detail + "@04\n@IF count(#amount) > 1\n= " + M + "CUSTOMER>??? " + M + "S=sum(#amount)>?????^??\n" + end,
       "Pen 2 1.50 3.00\r\nInk 1 7.25 7.25\r\n= Ann 10.25\r\nPad 3 0.99 2.97\r\ntotal 13.22 discounts 0.00\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = Run(c.tpl);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(ConditionsRun, FieldsShowTheConditionsAndBadOnesAreRefused) {
  folder_.Write("f.txt", "^^C\n@03\n@IF qty > 1\n" + M + "ITEM>???\n");
  const auto fields = folder_.Run(VARLEN_CLI, {"fields", "f.txt"});
  EXPECT_EQ(fields.out, "rlDetail\t1\t@IF\t0\t0\tqty > 1\nrlDetail\t2\tITEM\t3\t0\t\n");
  // No expression, and a word that is no condition, are errors as any "@" line without a level.
  for (const char* line : {"@IF \n", "@IFS x\n"}) {
    SCOPED_TRACE(line);
    const auto r = Run(std::string("^^C\n@03\n") + line + "x\n");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("Error"), std::string::npos) << r.err;
  }
}

}  // namespace
