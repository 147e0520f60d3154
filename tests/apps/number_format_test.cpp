// --number-format: masks with thousands separators, a decimal comma, a
// currency, negatives in parentheses or with a trailing minus and blank
// zeros, on values from the data and from expressions; the width and the
// alignment count the formatted text. Compared byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "CliFolder.h"

namespace {

using varlen::testing::CliFolder;

class NumberFormatRun : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Write("n.csv", "v\n1234567.891\n-1234.5\n0\n0.004\n12\nn/a\n");
    // V from the data, W from an expression (with decimals of its own), X narrow.
    folder_.Write("n.txt", "^^N\n@03\n[<\xC2\xBFV>?????????????] [<\xC2\xBFW=v*1>????????????^?] [<\xC2\xBFX=v>?????]\n");
  }
  varlen::testing::CliRun Run(const std::string& mask, std::vector<std::string> extra = {}) const {
    std::vector<std::string> args{"run", "n.txt", "--data", "n.csv", "--stdout", "--number-format", "V=" + mask,
                                  "--number-format", "w=" + mask, "--number-format", "X=" + mask};
    args.insert(args.end(), extra.begin(), extra.end());
    return folder_.Run(VARLEN_CLI, args);
  }
  CliFolder folder_{"numfmt"};
};

TEST_F(NumberFormatRun, MasksWriteTheNumbersAndTheFieldsFitWhatTheyWrite) {
  const struct {
    const char* mask;
    const char* out;
  } cases[] = {
      {"#,##0.00",
       "[ 1,234,567.89] [  1,234,567.89] [#####]\r\n[    -1,234.50] [     -1,234.50] [#####]\r\n"
       "[         0.00] [          0.00] [ 0.00]\r\n[         0.00] [          0.00] [ 0.00]\r\n"
       "[        12.00] [         12.00] [12.00]\r\n[n/a          ] [          0.00] [ 0.00]\r\n"},
      {"#.##0,00",
       "[ 1.234.567,89] [  1.234.567,89] [#####]\r\n[    -1.234,50] [     -1.234,50] [#####]\r\n"
       "[         0,00] [          0,00] [ 0,00]\r\n[         0,00] [          0,00] [ 0,00]\r\n"
       "[        12,00] [         12,00] [12,00]\r\n[n/a          ] [          0,00] [ 0,00]\r\n"},
      {"$#,##0.00;($#,##0.00)",
       "[$1,234,567.89] [ $1,234,567.89] [#####]\r\n[  ($1,234.50)] [   ($1,234.50)] [#####]\r\n"
       "[        $0.00] [         $0.00] [$0.00]\r\n[        $0.00] [         $0.00] [$0.00]\r\n"
       "[       $12.00] [        $12.00] [#####]\r\n[n/a          ] [         $0.00] [$0.00]\r\n"},
      // A trailing minus, a currency after, blank for zero; "€" is one character.
      {"# ##0,00 \xE2\x82\xAC;# ##0,00-;",
       "[#############] [1 234 567,89 \xE2\x82\xAC] [#####]\r\n[    1 234,50-] [     1 234,50-] [#####]\r\n"
       "[             ] [              ] [     ]\r\n[             ] [              ] [     ]\r\n"
       "[      12,00 \xE2\x82\xAC] [       12,00 \xE2\x82\xAC] [#####]\r\n[n/a          ] [              ] [     ]\r\n"},
      {"#,##0;-#,##0;\"zero\"",
       "[    1,234,568] [     1,234,568] [#####]\r\n[       -1,235] [        -1,235] [#####]\r\n"
       "[         zero] [          zero] [ zero]\r\n[         zero] [          zero] [ zero]\r\n"
       "[           12] [            12] [   12]\r\n[n/a          ] [          zero] [ zero]\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    const auto r = Run(c.mask);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  // Left aligned, trimmed, written whole.
  auto r = Run("#,##0.00", {"--no-option", "prNumbersAlignRight", "--option", "prDontCutField"});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "[1,234,567.89 ] [1,234,567.89  ] [1,234,567.89]\r");
  r = Run("#,##0.00", {"--option", "prTrimField"});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "[1,234,567.89] [1,234,567.89] [#####]\r");
}

TEST_F(NumberFormatRun, HtmlGetsTheMaskTextEscaped) {
  folder_.Write("n.htm", "^^N\n@03\n<TD><\xC2\xBFV>???????????????</TD>\n");
  const auto r = folder_.Run(VARLEN_CLI, {"run", "n.htm", "--data", "n.csv", "--stdout", "--number-format",
                                          "V=#,##0.0 \"<&>\";(#,##0.0);"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "<TD>1,234,567.9 &lt;&amp;&gt;</TD>\r");
  EXPECT_NE(r.out.find("<TD>      (1,234.5)</TD>"), std::string::npos) << r.out;
}

TEST_F(NumberFormatRun, ABadMaskIsRefused) {
  for (const char* mask : {"abc", "#,##0.0x0", "#,##0.00;#.##0,00", "#;#;#;#", "\"#,##0"}) {
    SCOPED_TRACE(mask);
    const auto r = Run(mask);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--number-format"), std::string::npos) << r.err;
  }
}

}  // namespace
