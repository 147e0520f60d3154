// varlen run on the mistakes that used to give a wrong report without a
// word: each case is a template, its data and options, and the exit
// status, the warning lines and the report's bytes they give.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "CliFolder.h"

namespace varlen::testing {
namespace {

// The strings are borrowed pointers, so whatever they point to must outlive the test run; literals
// do, and kLongTemplate does because it has static storage. gtest copies the Case values but not
// the text behind the pointers.
struct Case {
  const char* name;
  const char* tmpl;  // "@" level lines and fields, the marker as "¿"
  // Written to data.csv as it stands. Rows whose data use ";" between columns must also pass
  // --delimiter in options.
  const char* csv;
  std::vector<std::string> options;
  // Warnings alone leave the status at 0. The rows expect 1 where --strict turns a warning into a
  // failure, and for the division by zero, which fails without --strict too.
  int status;
  // Compared as a whole, so an extra warning, a missing one or another order fails the case. An
  // empty string demands silence.
  const char* err;
  const char* out;  // null: not compared
};

// An expression longer than the calculator reads (80 times "qty").
const std::string kLongTemplate = [] {
  // The first "qty" stands here and the loop adds 79 times "+qty", which makes 80 names in 3 + 79
  // * 4 = 319 characters. That is over the 267 the expected warning gives as the limit; a shorter
  // loop must stay above it for the case to keep its meaning.
  std::string e = "qty";
  for (int i = 1; i < 80; ++i) e += "+qty";
  return "^^A\n@03\n<¿ITEM>??? <¿A=" + e + ">???\n";
}();

const Case kCases[] = {
    {"ColumnsThatAreNotPrinted", "^^A\n@03\n<¿ITEM>??? <¿AMOUNT=qty*price>???^??\n", "item,qty,price\nPen,2,1.5\nInk,1,7.25\n",
     {"--strict"}, 0, "", "Pen   3.00\r\nInk   7.25\r\n"},
    {"SumLevelReadsTheRecordItCloses",
     "^^A\n@03\n<¿ITEM>???\n@04\n= <¿L=qty*price>???^??\n", "item,grp,qty,price\nPen,a,2,1.5\nInk,b,1,7.25\n",
     {"--group", "1=grp"}, 0, "", "Pen\r\n=   3.00\r\nInk\r\n=   7.25\r\n"},
    {"FixedValuesAndDefaultsToo", "^^A\n@03\n<¿ITEM>??? <¿A=qty*rate+fee>???^??\n", "item,qty\nPen,2\n",
     {"--set", "RATE=1.5"}, 0, "", "Pen   3.25\r\n"},
    {"SyntaxErrorUnknownFunctionUnknownName",
     "^^A\n@03\n<¿ITEM>??? <¿A=qty*>??? <¿B=foo(2)>??? <¿C=qty*prise>???\n", "item,qty\nPen,2\nInk,1\n", {}, 0,
     "varlen: warning: A (level 3, qty*): Syntax error. (the field shows #); 2 values, the first at record 1\n"
     "varlen: warning: B (level 3, foo(2)): Unknown function or variable \"foo\". (the field shows #); 2 values, the "
     "first at record 1\n"
     "varlen: warning: C (level 3, qty*prise): \"prise\" has no value (no field, data column or [DEFAULT] value of "
     "that name): read as 0; 2 values, the first at record 1\n",
     "Pen ### ###   0\r\nInk ### ###   0\r\n"},
    {"ExpressionTooLong", kLongTemplate.c_str(), "item,qty\nPen,2\n", {}, 0,
     "varlen: warning: the template's field A has no column in the data (columns: item, qty), no --set and no "
     "[DEFAULT] value: it stays empty\n"
     "varlen: warning: A (level 3): the expression is too long to be read (name and expression: at most 267 "
     "characters): it is not computed; 1 value, the first at record 1\n",
     "Pen    \r\n"},
    {"StrictFailsOnTheFirst", "^^A\n@03\n<¿ITEM>??? <¿A=qty*>???\n", "item,qty\nPen,2\nInk,1\n", {"--strict"}, 1,
     "varlen: A (level 3, qty*): Syntax error. (the field shows #), at record 1 (--strict)\n", ""},
    {"DivisionByZero", "^^A\n@03\n<¿ITEM>??? <¿R=10/(qty-1)>???\n", "item,qty\nPen,2\nInk,1\n", {}, 1,
     "varlen: R (level 3, 10/(qty-1)): Floating point division by zero, at record 2\n", ""},
    {"NotANumberReadByAnExpression", "^^A\n@03\n<¿ITEM>??? <¿A=qty*2>???\n", "item,qty\nPen,2\nInk,two\n", {}, 0,
     "varlen: warning: A (level 3, qty*2): qty is \"two\", not a number: read as 0; 1 value, the first at record 2\n",
     "Pen   4\r\nInk   0\r\n"},
    // Numbers as users write them.
    {"DecimalCommasWithoutTheOption", "^^A\n@03\n<¿ITEM>??? <¿PRICE>??^?? <¿A=qty*price>???^??\n",
     "item;qty;price\nPen;2;1,5\n", {"--delimiter", ";"}, 0,
     "varlen: warning: A (level 3, qty*price): price is \"1,5\", not a number: read as 0 (numbers with a decimal "
     "comma? --decimal-comma reads them); 1 value, the first at record 1\n"
     "varlen: warning: PRICE (level 3): \"1,5\" is not a number (the field has 2 decimals): written as it is "
     "(numbers with a decimal comma? --decimal-comma reads them); 1 value, the first at record 1\n",
     "Pen 1,5     0.00\r\n"},
    {"DecimalCommasStrict", "^^A\n@03\n<¿ITEM>??? <¿PRICE>??^??\n", "item;price\nPen;1,5\n",
     {"--delimiter", ";", "--strict"}, 1,
     "varlen: PRICE (level 3): \"1,5\" is not a number (the field has 2 decimals): written as it is (numbers with "
     "a decimal comma? --decimal-comma reads them), at record 1 (--strict)\n",
     ""},
    {"DecimalCommaReadAndWritten",
     "^^A\n@03\n<¿ITEM>??? <¿PRICE>????^?? <¿A=qty*price>?????^?? <¿QTY>???\n@15\nT <¿T=sum(#a)>????????^??\n",
     "item;qty;price\nPen;2;1.234,5\nInk;1;23,75\n", {"--delimiter", ";", "--decimal-comma", "--option", "prAutoSum"},
     0, "", "Pen 1234,50  2469,00   2\r\nInk   23,75    23,75   1\r\nT     2492,75\r\n"},
    {"DotNumberUnderDecimalComma", "^^A\n@03\n<¿PRICE>??^??\n", "price\n23.75\n", {"--decimal-comma"}, 0,
     "varlen: warning: PRICE (level 3): \"23.75\" is not a number with a decimal comma (the field has 2 decimals): "
     "written as it is; 1 value, the first at record 1\n",
     "23.75\r\n"},
    {"TextStopsAShownSum", "^^A\n@03\n<¿ITEM>??? <¿AMOUNT>???^??\n@15\n<¿T=sum(#amount)>???^?? <¿N=count(#item)>??\n",
     "item,amount\nPen,1.5\nInk,n/a\nPad,2\n", {"--option", "prAutoSum"}, 0,
     "varlen: warning: AMOUNT (level 3): \"n/a\" is not a number (the field has 2 decimals): written as it is; 1 "
     "value, the first at record 2\n"
     "varlen: warning: AMOUNT (level 3): \"n/a\" is not a number: its sum() stops here and keeps what it had; 1 "
     "value, the first at record 2\n",
     "Pen   1.50\r\nInk n/a   \r\nPad   2.00\r\n  1.50  3\r\n"},
    {"SumOfAColumnNotPrinted", "^^A\n@03\n<¿ITEM>???\n@15\n<¿T=sum(#amount)>???^??\n", "item,amount\nPen,1.5\n",
     {"--option", "prAutoSum"}, 0,
     "varlen: warning: T (level 15, sum(#amount)): \"#amount\" has no value (no field, data column or [DEFAULT] value "
     "of that name): read as 0; 1 value, the first at record 1\n",
     "Pen\r\n  0.00\r\n"},
    // Cuts are told, and fail only when asked.
    {"CutsToldAtTheEnd", "^^A\n@03\n[<¿PRODUCT>?????] [<¿N>???]\n", "product,n\nPencil case,12345\nInk,1\nNotebook,2\n",
     {"--strict"}, 0,
     "varlen: warning: PRODUCT (level 3): 2 values cut to 5 characters, the first at record 1\n"
     "varlen: warning: N (level 3): 1 value cut to 3 characters, the first at record 1\n",
     "[Penci] [###]\r\n[Ink  ] [  1]\r\n[Noteb] [  2]\r\n"},
    {"StrictCuts", "^^A\n@03\n<¿PRODUCT>?????\n", "product\nInk\nNotebook\n", {"--strict=cuts"}, 1,
     "varlen: PRODUCT (level 3): a value cut to 5 characters, at record 2 (--strict)\n", ""},
    {"TheClockIsCutOnPurpose", "^^A\n@00\n<¿TIME>????\n", "x\n1\n", {"--strict=cuts"}, 0, "", nullptr},
};

// Works on its own copy, so the template in the table is untouched. It lets the rows show a
// readable marker while the file gets the UTF-8 bytes C2 BF.
std::string Marked(std::string t) {
  // The search goes on two bytes further, past the marker just written; starting again at the same
  // place would find it once more and never end.
  for (size_t at = t.find("¿"); at != std::string::npos; at = t.find("¿", at + 2)) t.replace(at, 2, "\xC2\xBF");
  return t;
}

// Holds no state of its own; it only ties the test body to a Case parameter.
class FieldWarningsTest : public ::testing::TestWithParam<Case> {};

// Each case gets its own CliFolder with settings, template and data, then one run of the program
// is checked for status, messages and report.
TEST_P(FieldWarningsTest, StatusWarningsAndBytes) {
  const Case& c = GetParam();
  CliFolder folder("warnings");
  // Present for every row, but only FixedValuesAndDefaultsToo reads it: rate comes from --set and
  // fee from here, so 2 * 1.5 + 0.25 gives 3.25. A new row with a field or name "fee" would pick
  // up this value.
  folder.Write("VARLEN.INI", "[DEFAULT]\nFEE=0.25\n");
  ::setenv("VARLEN_INI", folder.Path("VARLEN.INI").c_str(), 1);
  folder.Write("t.txt", Marked(c.tmpl));
  folder.Write("data.csv", c.csv);
  std::vector<std::string> args{"run", "t.txt", "--data", "data.csv", "--stdout", "--quiet"};
  // The options of the row follow the common arguments, so a row can only add to them.
  args.insert(args.end(), c.options.begin(), c.options.end());
  const CliRun r = folder.Run(VARLEN_CLI, args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
  // A failing run is judged by status and messages alone; the "" in the out column of those rows
  // is not checked.
  if (c.status == 0 && c.out) {
    EXPECT_EQ(r.out, c.out);
  }
}

// The row's name becomes the end of the test's name, so it must be unique and made of letters,
// digits and underscores, as gtest demands.
INSTANTIATE_TEST_SUITE_P(Run, FieldWarningsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// DATE under a locale without a date format of its own is ISO 8601;
// --date-format and [DEFAULT] DATEFORMAT choose another (the option first).
TEST(DateFormat, IsoUnderTheCLocaleElseWhatTheUserChose) {
  // Builds the expected date from the local time with the same kind of pattern the program is
  // given.
  const auto today = [](const char* pattern) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char buffer[64];
    // strftime returns the number of characters written, which sets the string's length; it would
    // be 0, giving an empty string, if the text did not fit.
    return std::string(buffer, std::strftime(buffer, sizeof buffer, pattern, &tm));
  };
  // The last row sets both the settings file and the option, to different patterns, and expects
  // the option's.
  const struct {
    const char* ini;
    std::vector<std::string> options;
    const char* pattern;
  } cases[] = {
      {"", {}, "%Y-%m-%d"},
      {"", {"--date-format", "%d.%m.%Y"}, "%d.%m.%Y"},
      {"[DEFAULT]\nDATEFORMAT=%d/%m/%Y\n", {}, "%d/%m/%Y"},
      {"[DEFAULT]\nDATEFORMAT=%d/%m/%Y\n", {"--date-format", "%Y %m %d"}, "%Y %m %d"},
  };
  CliFolder folder("date");
  // The literal is split before DATE because D and A are hex digits and would be read as part of
  // the \xBF escape.
  folder.Write("t.txt", "^^A\n@00\n[<\xC2\xBF" "DATE>??????????]\n");
  ::setenv("LC_ALL", "C", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    // The folder is shared by all cases, so the file is written anew each time; an empty text
    // removes the DATEFORMAT of an earlier case.
    folder.Write("VARLEN.INI", c.ini);
    ::setenv("VARLEN_INI", folder.Path("VARLEN.INI").c_str(), 1);
    std::vector<std::string> args{"run", "t.txt", "--stdout", "--quiet"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliRun r = folder.Run(VARLEN_CLI, args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string want = today(c.pattern);
    // The field is ten characters wide. The patterns here all give ten for a four-digit year, so
    // this changes nothing now; a shorter date would be padded with blanks and a longer one cut.
    want.resize(10, ' ');
    EXPECT_EQ(r.out, "[" + want + "]\r\n");
  }
  ::unsetenv("LC_ALL");
}

// One report per key: each field warning once, with the reports that had
// it; --strict fails the report that has one.
TEST(FieldWarningsBurst, ToldOnceForAllReports) {
  CliFolder folder("warnings-burst");
  folder.Write("VARLEN.INI", "");
  ::setenv("VARLEN_INI", folder.Path("VARLEN.INI").c_str(), 1);
  folder.Write("t.txt", "^^A\n@03\n<\xC2\xBFITEM>??? <\xC2\xBF" "A=qty*price>???^??\n");
  // Ann and Bob each have one qty that is not a number and Cid has none, so one field warning is
  // shared by two of three reports.
  folder.Write("data.csv", "cust,item,qty,price\nAnn,Pen,2,1.5\nAnn,Ink,x,7.25\nBob,Pad,y,0.99\nCid,Pen,1,1\n");
  const std::vector<std::string> args{"run", "t.txt", "--data", "data.csv", "--split-by", "cust", "--out", "out/{cust}",
                                      "--quiet"};
  CliRun r = folder.Run(VARLEN_CLI, args);
  EXPECT_EQ(r.status, 0);
  // The quoted value is Ann's "x", the first met; Bob's "y" only raises the count to 2.
  EXPECT_EQ(r.err, "varlen: warning: A (level 3, qty*price): qty is \"x\", not a number: read as 0; in 2 reports\n");
  // The bad qty counts as 0, so Ink shows 0 * 7.25 = 0.00 and the report is still written.
  EXPECT_EQ(ReadWholeFile(folder.Path("out/Ann.txt")), "Pen   3.00\r\nInk   0.00\r\n");
  std::vector<std::string> strict = args;
  strict.push_back("--strict");
  r = folder.Run(VARLEN_CLI, strict);
  EXPECT_EQ(r.status, 1);
  // Searched for in part, not compared as a whole: Ann's key must be named as failing, and Cid's,
  // whose data has no bad number, must not appear.
  EXPECT_NE(r.err.find("varlen: key \"Ann\""), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("key \"Cid\""), std::string::npos) << r.err;
}

}  // namespace
}  // namespace varlen::testing
