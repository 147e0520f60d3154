// The run: levels in order, groups, sums, pages, files, second parse, faults.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/resource.h>

#include <thread>

#include "RunFixture.h"
#include "varlen/platform/Printers.h"
#include "varlen/platform/Progress.h"
#include "varlen/platform/Stream.h"

namespace varlen {
namespace {

using testing::Record;
using testing::RunTest;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Levels as short text lines: one field each where it matters.
const char* const kGroups =
    "^^G\r\n"
    "@00\r\nHEAD\r\n"
    "@01\r\nPAGE <\xBFPAGENO>??\r\n"
    "@02\r\nDH <\xBFK1>?\r\n"
    "@03\r\nD <\xBFK1>? <\xBFV>????\r\n"
    "@04\r\nS1 <\xBFK1>? <\xBFS=sum(#v)>????\r\n"
    "@05\r\nS2 <\xBFK2>?\r\n"
    "@15\r\nEND\r\n";

// Splits at CRLF and leaves the line ends out. Text after the last CRLF is dropped, so "a\r\nb"
// gives just "a", and a report's last line counts only when it is ended. An empty text gives no
// lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t p; (p = text.find("\r\n", start)) != std::string::npos; start = p + 2)
    lines.push_back(text.substr(start, p - start));
  return lines;
}

// Without OnNext there are no records, so neither the detail line nor its DH header appears, yet
// each sum level still writes one line with blank fields.
TEST_F(RunTest, NoOnNextWritesHeadPageHeaderEverySumLevelOnceAndTheEnd) {
  TVarlen r;
  const std::string out = RunFile(r, "g.htm", kGroups);
  // A field takes one character for each question mark. S1 is followed by seven blanks: a
  // separator, K1's one place, another separator and the four places of S. The page number fills
  // its two places from the right, hence the double blank after PAGE.
  EXPECT_EQ(Lines(out), (std::vector<std::string>{"HEAD", "PAGE  1", "S1       ", "S2  ", "END"}));
  EXPECT_EQ(r.GetPrnFile(), Path("PRX.htm"));
}

// K1 is the inner group and K2 the outer one. Sum lines close from the inside out, before the
// first detail of the next group, and the DH header is written again after them.
TEST_F(RunTest, GroupChangesCloseInnerLevelsAndRepeatTheDetailHeader) {
  TVarlen r;
  groupBy = {{rlSum01, "K1"}, {rlSum02, "K2"}};
  Bind(r, {{{"K1", "A"}, {"K2", "X"}, {"V", "1"}},
           {{"K1", "A"}, {"K2", "X"}, {"V", "2"}},
           {{"K1", "B"}, {"K2", "X"}, {"V", "3"}},
           {{"K1", "B"}, {"K2", "Y"}, {"V", "4"}}});
  const std::string out = RunFile(r, "g.htm", kGroups);
  // Record 3 changes K1 from A to B, which closes S1 alone. Record 4 changes K2 from X to Y while
  // K1 stays B: the outer change still closes S1 B before S2 X, and DH B comes again although K1
  // is the same. The end of the records closes both levels once more.
  EXPECT_EQ(Lines(out), (std::vector<std::string>{"HEAD", "PAGE  1", "DH A", "D A    1", "D A    2", "S1 A     ",
                                                  "DH B", "D B    3", "S1 B     ", "S2 X", "DH B", "D B    4",
                                                  "S1 B     ", "S2 Y", "END"}));
}

// The footer, level 14, stands between the sum level and the end. The end's total must still hold
// what the groups passed outwards.
TEST_F(RunTest, AutomaticSumsCarryOutwardsAndReachTheEndPastAFooter) {
  TVarlen r;
  r.SetOptions(r.GetOptions() + TPrintOptions{prAutoSum});
  groupBy = {{rlSum01, "K"}};
  Bind(r, {{{"K", "A"}, {"V", "1.5"}}, {{"K", "A"}, {"V", "2.5"}}, {{"K", "B"}, {"V", "x"}}, {{"K", "B"}, {"V", "7"}}});
  std::vector<double> s1, total;
  r.OnGetSumLine = [&](TObject*, TReportLevel level) {
    // A sum is addressed by the level that holds it, the level of the field and the field's number
    // in its line; V is the second field of the detail line. Group A gives 1.5 + 2.5 = 4, and
    // group B starts again from 0.
    if (level == rlSum01) s1.push_back(r.SumByNumber(rlSum01, rlDetail, 2));
    // The end reads its sum by name and gets 4 + 0, the sums of the two groups.
    if (level == rlEnd) total.push_back(r.SumByName(rlEnd, "V"));
  };
  RunFile(r, "s.htm",
          "^^S\r\n@03\r\n<\xBFK>? <\xBFV>???\r\n@04\r\nsum\r\n@14\r\n</TABLE>\r\n@15\r\nend\r\n");
  // The text in field 2 of the third record stops that field summing.
  EXPECT_EQ(s1, (std::vector<double>{4, 0}));
  EXPECT_EQ(total, (std::vector<double>{4}));
}

// The run keeps where each field's value lies; fields defined anew by a
// handler in the middle of the run are read where they now are.
TEST_F(RunTest, FieldsDefinedAnewInARunAreReadAnew) {
  TVarlen r;
  r.SetOptions(r.GetOptions() + TPrintOptions{prAutoSum});
  int detail = 0;
  const std::vector<std::pair<std::string, std::string>> values{{"1", "10"}, {"2", "20"}, {"4", "40"}};
  // The answer depends on how many detail lines were made, not on how often OnNext is called: true
  // at counts 0, 1 and 2, false once three lines exist.
  r.OnNext = [&](TObject*, bool& next) { next = detail < 3; };
  r.OnGetDetailLine = [&](TObject*) {
    // The index is taken before the increment, so detail is already 2 while the second record is
    // being filled in.
    const auto& [a, b] = values[static_cast<size_t>(detail++)];
    if (detail == 2) {  // field 2 becomes a second place of A
      tRNAMEList& list = r.FieldByName("");
      // After this the list is empty. Places that later lines still use, PAGENO and the end's T
      // among them, have to be added again, each with its level, number and name.
      list.ClrREK();
      list.AddName(rlDetail, 1, "A");
      list.AddName(rlDetail, 2, "A");
      list.AddName(rlDetail, 3, "PAGENO");  // an entry of another index now
      list.AddName(rlEnd, 1, "T");
    }
    r.FieldByName("A").SetAsString(a);
    r.FieldByName("B").SetAsString(b);  // gone from the second record on
  };
  double second = 0;
  r.OnGetSumLine = [&](TObject*, TReportLevel level) {
    if (level == rlEnd) second = r.SumByNumber(rlEnd, rlDetail, 2);
  };
  // The literals are split after \xBF where A or B follows, because a hex escape takes in the hex
  // digits after it and \xBFA would be one oversized character. PAGENO and T need no split, as P
  // and T are not hex digits.
  const std::string out =
      RunFile(r, "d.htm", "^^D\r\n@03\r\n<\xBF" "A>?? <\xBF" "B>?? <\xBFPAGENO>?\r\n@15\r\n<\xBFT>?\r\n");
  // The first record is read by the old list as A 1 and B 10. From the second record on both
  // places print A, so 20 and 40 appear nowhere. T gets no value and prints its one blank.
  EXPECT_EQ(out, " 1 10 1\r\n 2  2 1\r\n 4  4 1\r\n \r\n");
  EXPECT_EQ(second, 16);  // 10, then A's 2 and 4
}

// A component that runs again with another template, its field list kept,
// reads the fields of the new one.
TEST_F(RunTest, ARunAgainWithAnotherTemplateReadsItsOwnFields) {
  TVarlen r;
  r.SetOptions(r.GetOptions() + TPrintOptions{prAutoSum});
  // The field list survives into the second run, so places remembered from the first template
  // would point at the wrong fields if the second run did not work them out anew.
  r.SetClearFieldsList(false);
  Bind(r, {{{"A", "1"}, {"B", "x"}}, {{"A", "2"}, {"B", "y"}}});
  std::vector<double> sums;
  r.OnGetSumLine = [&](TObject*, TReportLevel level) {
    // Three numbers are asked for in both runs, though the first template has two detail fields;
    // the missing third one reads 0.
    if (level == rlEnd)
      for (int n = 1; n <= 3; ++n) sums.push_back(r.SumByNumber(rlEnd, rlDetail, n));
  };
  EXPECT_EQ(RunFile(r, "a.htm", "^^A\r\n@03\r\n<\xBF" "A>? <\xBF" "B>?\r\n@15\r\nend\r\n"),
            "1 x\r\n2 y\r\nend\r\n");
  EXPECT_EQ(sums, (std::vector<double>{3, 0, 0}));
  // The handler appends, so the first run's values have to go before the second run.
  sums.clear();
  EXPECT_EQ(RunFile(r, "b.htm", "^^B\r\n@03\r\n<\xBF" "B>? <\xBF" "A>? <\xBF" "A>?\r\n@15\r\nend\r\n"),
            "x 1 1\r\ny 2 2\r\nend\r\n");
  // B is now field 1 and holds text, so it stays 0. A stands in places 2 and 3, and each place has
  // its own sum, 1 + 2 = 3.
  EXPECT_EQ(sums, (std::vector<double>{0, 3, 3}));
}

TEST_F(RunTest, KeysLongerThan78CharactersStillMatch) {
  TVarlen r;
  // Three equal keys make one group, so S comes once, at the end. Comparing a shortened copy with
  // the full key would report a change at each record and put an S after each D.
  const std::string key(100, 'k');
  groupBy = {{rlSum01, "K"}};
  Bind(r, {{{"K", key}}, {{"K", key}}, {{"K", key}}});
  const std::string out = RunFile(r, "k.htm", "^^K\r\n@03\r\nD\r\n@04\r\nS\r\n");
  EXPECT_EQ(Lines(out), (std::vector<std::string>{"D", "D", "D", "S"}));
}

// Keys of every short length, differing in their first or last byte only.
TEST_F(RunTest, GroupKeysOfEveryLengthTellTheirChange) {
  // For each length the five keys make two changes, key to first and first to last, and going to
  // the next length makes one more. That gives 90 detail lines and, with the closing one, 54 sum
  // lines.
  std::vector<Record> records;
  std::vector<std::string> expected;
  std::string prior;
  for (size_t n = 1; n <= 18; ++n) {
    std::string key(n, 'k'), first = key, last = key;
    first.front() = 'f';
    last.back() = 'l';
    for (const std::string& k : {key, key, first, last, last}) {
      // prior is empty only before the first record, where there is no group to close.
      if (!prior.empty() && k != prior) expected.push_back("S");
      records.push_back({{"K", k}});
      expected.push_back("D");
      prior = k;
    }
  }
  expected.push_back("S");
  TVarlen r;
  // The 144 expected lines hold no page break, so the page size is set to 0.
  r.SetPgSize(0);
  groupBy = {{rlSum01, "K"}};
  Bind(r, records);
  EXPECT_EQ(Lines(RunFile(r, "k.htm", "^^K\r\n@03\r\nD\r\n@04\r\nS\r\n")), expected);
}

TEST_F(RunTest, FirstAndLaterPageSizes) {
  TVarlen r;
  // Without prScaled the sizes 20 and 30 are used as they stand, and the line positions below do
  // not depend on a printer.
  r.SetOptions(r.GetOptions() - TPrintOptions{prScaled});
  r.SetFirstPgSize(20);
  r.SetPgSize(30);
  std::vector<Record> records(60, Record{{"V", "x"}});
  Bind(r, records);
  const std::string out = RunFile(r, "p.txt", "^^P\r\n@01\r\nH1\r\nH2\r\n@03\r\nD\r\n@14\r\nF\r\n");
  auto lines = Lines(out);
  // Page 1: 2 header lines + 18 details reach 20; later pages count the
  // footer, the break line and the header toward their 30.
  ASSERT_GE(lines.size(), 25u);
  EXPECT_EQ(lines[20], "F");
  EXPECT_EQ(lines[21], "\f");
  EXPECT_EQ(lines[22], "H1");
  // The search begins past the first break at 21. If it finds no other, the value stays 0 and the
  // comparison fails.
  size_t secondBreak = 0;
  for (size_t i = 23; i < lines.size(); ++i)
    if (lines[i] == "\f") {
      secondBreak = i;
      break;
    }
  EXPECT_EQ(secondBreak, 21u + 30u);
}

// A footer whose lines fill a page by themselves: each break writes the
// footer, the break line and the header once; that page is too long, and
// the next record breaks again. No handler's answer makes a break nest.
TEST_F(RunTest, FooterThatFillsAPageBreaksOncePerRecord) {
  const std::string templ = "^^P\r\n@01\r\nH\r\n@03\r\n<\xBFN>??\r\n@14\r\n" + [] {
    std::string footer;
    for (int i = 0; i < 9; ++i) footer += "F\r\n";
    return footer;
  }();
  {
    TVarlen r;
    r.SetOptions(r.GetOptions() - TPrintOptions{prScaled});
    r.SetPgSize(10);
    r.SetFirstPgSize(10);
    Bind(r, std::vector<Record>(12, Record{}));
    int detail = 0;
    r.OnGetDetailLine = [&](TObject*) { r.FieldByName("N").SetAsString(std::to_string(++detail)); };
    std::vector<std::string> expected{"H"};
    for (int i = 1; i <= 9; ++i) expected.push_back(" " + std::to_string(i));
    for (const char* d : {"10", "11", "12"}) {
      expected.insert(expected.end(), 9, "F");
      expected.push_back("\f");
      expected.push_back("H");
      expected.push_back(d);
    }
    EXPECT_EQ(Lines(RunFile(r, "p.txt", templ)), expected);
  }
  for (const TNewPageAction answer : {paNewPage, paNewColumn, paNewDetailColumn}) {
    SCOPED_TRACE(static_cast<int>(answer));
    TVarlen r;
    r.SetOptions(r.GetOptions() - TPrintOptions{prScaled});
    r.SetPgSize(10);
    r.SetFirstPgSize(40);
    Bind(r, std::vector<Record>(70, Record{}));
    int breaks = 0;
    r.BeforeNewPage = [&](TObject*, int, int, TNewPageAction& action) {
      ++breaks;
      action = answer;
    };
    RunFile(r, "p.txt", templ);
    EXPECT_GT(breaks, 0);
    EXPECT_LE(breaks, 70);
  }
}

TEST_F(RunTest, NewPageBeforeBreaksEvenWithoutAutomaticBreaks) {
  TVarlen r;
  // The header and three details are four lines, fewer than the 5 of a page, so the one break in
  // the output is the one asked for. An HTML report marks it with a PAGE tag, a text report with a
  // form feed.
  r.SetPgSize(5);
  Bind(r, std::vector<Record>(3, Record{{"V", "x"}}));
  int n = 0;
  r.OnGetDetailLine = [&](TObject*) {
    if (++n == 2) r.NewPageBefore(rlDetail);
  };
  const std::string out = RunFile(r, "p.htm", "^^P\r\n@01\r\nH\r\n@03\r\nD\r\n");
  // The request made while the second line is produced takes effect at
  // the next write that has lines: that very line's.
  EXPECT_EQ(Lines(out), (std::vector<std::string>{"H", "D", "<PAGE>", "H", "D", "D"}));
}

TEST_F(RunTest, NewColumnPutsRowsSideBySide) {
  // Text reports cut lines into windows; HTML lines go whole into the page
  // until a column beside them begins.
  for (const char* name : {"c.txt", "c.htm"}) {
    SCOPED_TRACE(name);
    TVarlen r;
    r.SetOptions(r.GetOptions() - TPrintOptions{prScaled});
    r.SetPgSize(10);
    r.SetFirstPgSize(10);
    // With PageBreaks off no break line is written, so the second page's header follows the ninth
    // row directly.
    r.PageBreaks = false;
    Bind(r, std::vector<Record>(25, Record{}));
    int detail = 0;
    r.OnGetDetailLine = [&](TObject*) { r.FieldByName("N").SetAsString(std::to_string(++detail)); };
    // When column 1 is full this asks for a second one. When column 2 is full, action is left as
    // it came and the page ends.
    r.BeforeNewPage = [](TObject*, int, int column, TNewPageAction& action) {
      if (column == 1) action = paNewDetailColumn;
    };
    const std::string out = RunFile(r, name, "^^C\r\n@01\r\nHEADER\r\n@03\r\n<\xBFN>??|\r\n");
    auto lines = Lines(out);
    // A column of ten lines has the header and nine details. The 25 records fill two columns of
    // nine on page 1 and leave seven for page 2: 1 + 9 + 1 + 7 = 18 lines.
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[0], "HEADER");
    // Each row of page 1 joins two details nine apart: 1 with 10, 6 with 15, 9 with 18.
    EXPECT_EQ(lines[1], " 1|10|");
    EXPECT_EQ(lines[6], " 6|15|");
    EXPECT_EQ(lines[9], " 9|18|");
    EXPECT_EQ(lines[10], "HEADER");
    EXPECT_EQ(lines[11], "19|");  // the next page: whole lines again
    EXPECT_EQ(lines[17], "25|");
  }
}

TEST_F(RunTest, TrimmingSwitchedWithinAPageKeepsTheOrder) {
  TVarlen r;
  Bind(r, std::vector<Record>(6, Record{}));
  int detail = 0;
  r.OnGetDetailLine = [&](TObject*) {
    ++detail;
    // The switch is set before the line it belongs to is written, so details 3 and 5 lose their
    // two trailing blanks and detail 4 between them keeps its own. Detail 6 leaves the switch off,
    // so the end line is not trimmed either.
    r.TrimLines = detail == 3 || detail == 5;
    r.FieldByName("N").SetAsString(std::to_string(detail));
  };
  const std::string out = RunFile(r, "t.htm", "^^T\r\n@00\r\nhead\r\n@03\r\n<\xBFN>?  \r\n@15\r\nend  \r\n");
  EXPECT_EQ(out, "head\r\n1  \r\n2  \r\n3\r\n4  \r\n5\r\n6  \r\nend  \r\n");
}

// A class of its own makes values its own way: lines by the unplanned path.
class OwnValues : public TVarlen {
 public:
  // The base method delivers the value already padded to the field's width, so "x" in three places
  // arrives with two blanks and becomes "[x  ]". The brackets make the line two characters longer;
  // nothing is cut back to the field.
  void GetValue(uint8_t Level, int Number, std::string& Value) override {
    TVarlen::GetValue(Level, Number, Value);
    if (Level == rlDetail && Number == 2) Value = "[" + Value + "]";
  }
};

// Both objects get the same template and records. The brackets of field 2 are the one difference
// allowed; padding, number alignment, head and end have to agree.
TEST_F(RunTest, ClassOfItsOwnMakesTheSameLinesAndItsValues) {
  const std::string templ = "^^O\r\n@00\r\nhead\r\n@03\r\n<\xBF" "A>?? <\xBF" "B>???\r\n@15\r\nend\r\n";
  const std::vector<Record> records{{{"A", "1"}, {"B", "x"}}, {{"A", "22"}, {"B", "yz"}}};
  TVarlen plain;
  Bind(plain, records);
  EXPECT_EQ(RunFile(plain, "o.htm", templ), "head\r\n 1 x  \r\n22 yz \r\nend\r\n");
  OwnValues own;
  Bind(own, records);
  EXPECT_EQ(RunFile(own, "o.htm", templ), "head\r\n 1 [x  ]\r\n22 [yz ]\r\nend\r\n");
}

TEST_F(RunTest, MultiLevelFilesAndTheirNames) {
  TVarlen r;
  r.SetMultiLevel(true);
  groupBy = {{rlSum01, "K1"}, {rlSum02, "K2"}};
  Bind(r, {{{"K1", "A"}, {"K2", "X"}, {"V", "1"}}, {{"K1", "B"}, {"K2", "X"}, {"V", "2"}}});
  r.SetFormatFile(Write("m.HTM", kGroups));
  r.SetPrnFile(Path("PRX"));
  r.SetFormatName("*");
  ASSERT_TRUE(r.Execute(nullptr));
  EXPECT_EQ(r.GetPrnFile(), Path("PRX.HTM"));
  // The file of a sum level keeps the report's name. Its extension is the first letter of the
  // template's extension and the two digits of the level: level 04 with HTM gives H04, level 05
  // gives H05.
  const std::string s1 = Read(Path("PRX.H04"));
  const std::string s2 = Read(Path("PRX.H05"));
  EXPECT_THAT(s1, HasSubstr("S1 A"));
  EXPECT_THAT(s1, Not(HasSubstr("D A")));  // a sum file holds no detail lines
  EXPECT_THAT(s1, HasSubstr("HEAD"));
  EXPECT_THAT(s2, HasSubstr("S2 X"));
  // Nor does the file of an outer sum level hold the sum lines of the inner one.
  EXPECT_THAT(s2, Not(HasSubstr("S1 A")));
}

TEST_F(RunTest, SecondParseFillsEveryOccurrenceAndRemovesTheMarker) {
  TVarlen r;
  r.SetOptions(r.GetOptions() + TPrintOptions{prDoubleParse});
  // Fields whose names begin with & stay in the output as markers during the first pass and get
  // their value here, for the second parse.
  r.OnGetSecondParseFields = [&](TObject*) { r.FieldByName("&PAGES").SetAsString("12"); };
  // Padding lines move later markers across the 4096-byte blocks.
  std::string templ = "^^D\r\n@00\r\nPage <\xBFPAGENO>?? of <\xBF&PAGES>????\r\n";
  for (int i = 0; i < 200; ++i)
    templ += "a padding line of some length, number " + std::to_string(i) + " <\xBF&PAGES>????|\r\n";
  const std::string out = RunFile(r, "d.htm", templ);
  EXPECT_THAT(out, HasSubstr("Page  1 of 12  \r\n"));
  EXPECT_EQ(out.find('\xBF'), std::string::npos);
  // The head line has no bar after its marker and is not counted, so 200 hits are one for each
  // padding line. Moving p on by one keeps a hit from being found twice.
  size_t count = 0;
  for (size_t p = 0; (p = out.find("12  |", p)) != std::string::npos; ++p) ++count;
  EXPECT_EQ(count, 200u);
}

// Reports of several MiB: markers on every page (the written file is parsed
// again), only in the report end (the last pages are parsed before they are
// written), none.
TEST_F(RunTest, SecondParseOfLargeReports) {
  struct Case {
    const char* name;
    std::string header, end;
    int records;
  } cases[] = {
      {"every page", "Page <\xBF&N>??? of many\r\n", "end\r\n", 40000},
      {"end only", "Page\r\n", "Total <\xBF&N>???|\r\n", 40000},
      {"no marker", "Page\r\n", "end\r\n", 40000},
  };
  for (const Case& c : cases) {
    TVarlen r;
    r.SetOptions(r.GetOptions() + TPrintOptions{prDoubleParse});
    r.SetPgSize(50);
    r.SetFirstPgSize(50);
    r.OnGetSecondParseFields = [&](TObject*) { r.FieldByName("&N").SetAsString("42"); };
    int record = 0;
    r.OnNext = [&](TObject*, bool& next) {
      // OnNext is called for the first record too, and BeginOfReport tells that call apart. The
      // records so run from 0 to 39999, and the detail handler prints the same number.
      record = r.BeginOfReport ? 0 : record + 1;
      next = record < c.records;
    };
    r.OnGetDetailLine = [&](TObject*) { r.FieldByName("D").SetAsString(std::to_string(record)); };
    const std::string out =
        RunFile(r, std::string("l") + c.name[0] + ".htm",
                "^^L\r\n@01\r\n" + c.header + "@03\r\nrecord <\xBF" "D>?????? of a report long enough\r\n@15\r\n" + c.end);
    // A detail line is 39 bytes with its CRLF, so 40000 of them make 1,560,000 bytes, above the
    // 1,048,576 asked for.
    EXPECT_GT(out.size(), 1u << 20) << c.name;  // more than one write
    EXPECT_EQ(out.find('\xBF'), std::string::npos) << c.name;
    EXPECT_THAT(out, HasSubstr("record  39999 of a report long enough\r\n")) << c.name;
    // Checked when the header holds a marker. The value fills its three places as "42 ", and the
    // blank of the header text follows, which makes two.
    if (c.header.find('&') != std::string::npos) {
      EXPECT_THAT(out, HasSubstr("Page 42  of many\r\n"));
    }
    // Here the single marker stands in the last line, so the second parse has to reach the very
    // end of the report.
    if (c.end.find('&') != std::string::npos) {
      EXPECT_THAT(out, EndsWith("Total 42 |\r\n"));
    }
  }
}

// A marker whose run lies more than 64 KiB on is left as it is, wherever
// the parse's blocks end; one a little nearer is filled.
// A value that looks like a second-parse marker is the value, set raw or as
// text, near its run or far from it: only the template's markers are filled.
TEST_F(RunTest, SecondParseNeverFillsAMarkerThatAValueHolds) {
  struct Case {
    const char* file;
    std::string value;
  };
  const std::vector<Case> cases = {
      {"d.htm", "<\xBF&X>??"},
      {"d.htm", "<\xBF&X>" + std::string(60000, 'x') + "??"},
      {"d.txt", "<\xBF&X>??????"},
      {"d.rtf", "{\\strike &x}??"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.value.substr(0, 12));
    TVarlen r;
    r.SetOptions(r.GetOptions() + TPrintOptions{prDoubleParse, prDontCutField});
    r.OnGetSecondParseFields = [&](TObject*) { r.FieldByName("&X").SetAsString("7"); };
    r.OnGetHeadLine = [&](TObject*) { r.FieldByName("V").SetAsString(c.value); };
    const std::string templ = std::string(c.file) == "d.rtf"
                                  ? "{\\rtf1 ^^D\\par\r\n@00\\par\r\n[{\\strike V}?]\\par\r\n{\\strike &X}?|\\par\r\n}\r\n"
                                  : "^^D\r\n@00\r\n[<\xBFV>?]\r\n<\xBF&X>?|\r\n";
    const std::string out = RunFile(r, c.file, templ);
    // As it was (RTF escapes its braces): the run after it not filled.
    EXPECT_NE(out.find(c.value.substr(3) + "]"), std::string::npos) << out.substr(0, 200);
    EXPECT_NE(out.find("7|"), std::string::npos) << out.substr(0, 200);
  }
}

TEST_F(RunTest, SecondParseInRtfKeepsAnIgnorableControlWord) {
  TVarlen r;
  r.SetOptions(r.GetOptions() + TPrintOptions{prDoubleParse});
  r.OnGetSecondParseFields = [&](TObject*) { r.FieldByName("&PAGES").SetAsString("7"); };
  // The value goes behind the group, padded to three places, while the control word \pages stays
  // in the text. RTF readers skip control words they do not know, so it does not show.
  const std::string out = RunFile(r, "d.rtf", "{\\rtf1 ^^D\\par\r\n@00\\par\r\nof {\\strike &PAGES}???\\par\r\n}\r\n");
  // The loader left the struck-through name's group empty.
  EXPECT_THAT(out, HasSubstr("of {}{\\strike \\pages}7  \\par"));
}

TEST_F(RunTest, StreamReceivesTheOutputAtItsPositionAndTheSecondParse) {
  TVarlen r;
  r.SetOptions(r.GetOptions() + TPrintOptions{prDoubleParse});
  r.OnGetSecondParseFields = [&](TObject*) { r.FieldByName("&N").SetAsString("3"); };
  r.SetFormatFile(Write("s.htm", "^^S\r\n@00\r\nN=<\xBF&N>??" "!\r\n"));
  r.SetPrnFile(Path("PRX"));
  r.SetFormatName("*");
  TMemoryStream stream;
  stream.WriteString("KEEP");
  ASSERT_TRUE(r.Execute(&stream));
  std::string all(static_cast<size_t>(stream.GetSize()), '\0');
  stream.Seek(0, soBeginning);
  stream.ReadBuffer(all.data(), stream.GetSize());
  // The stream stood at 4 when the run began. The output goes behind the text already there, and
  // the second parse fills N without moving or changing KEEP.
  EXPECT_EQ(all, "KEEPN=3 !\r\n");
  // With a stream given, no report text goes to the file.
  EXPECT_FALSE(testing::RunTest::Read(Path("PRX.htm")).size());
}

TEST_F(RunTest, TwoThreadsProduceTheSameBytesAsOneRunAlone) {
  std::vector<Record> records;
  for (int i = 0; i < 500; ++i)
    records.push_back({{"K1", std::string(1, static_cast<char>('A' + i / 100))}, {"V", std::to_string(i)}});
  // Each call has its own component, index and folder. The records are shared but just read, so a
  // difference from the lone run would come from state shared elsewhere.
  auto run = [&](const std::string& dir, std::string& out) {
    TVarlen r;
    r.SetOptions(r.GetOptions() + TPrintOptions{prAutoSum});
    size_t index = 0;
    r.OnNext = [&](TObject*, bool& next) {
      if (r.BeginOfReport) index = 0; else ++index;
      next = index < records.size();
    };
    r.OnGetGroupIndex = [&](TObject*, TReportLevel, std::string& k) {
      // The key can be asked for when index has gone past the last record; k is then left as it
      // came.
      if (index < records.size()) k = records[index].at("K1");
    };
    r.OnGetDetailLine = [&](TObject*) {
      r.FieldByName("K1").SetAsString(records[index].at("K1"));
      r.FieldByName("V").SetAsString(records[index].at("V"));
    };
    r.SetFormatFile(dir + "/t.htm");
    r.SetPrnFile(dir + "/out");
    r.SetFormatName("*");
    // This leaves the lambda, not the test. out then stays empty and the comparison below fails.
    ASSERT_TRUE(r.Execute(nullptr));
    out = Read(r.GetPrnFile());
  };
  Write("t.htm", kGroups);
  std::filesystem::create_directories(Path("a"));
  std::filesystem::create_directories(Path("b"));
  std::filesystem::copy_file(Path("t.htm"), Path("a/t.htm"));
  std::filesystem::copy_file(Path("t.htm"), Path("b/t.htm"));
  std::string alone, first, second;
  run(dir_, alone);
  std::thread t1([&] { run(Path("a"), first); });
  std::thread t2([&] { run(Path("b"), second); });
  t1.join();
  t2.join();
  EXPECT_EQ(first, alone);
  EXPECT_EQ(second, alone);
}

// --- Faults: a message, False, and a component that runs again. --------

TEST_F(RunTest, OutputFileThatCannotBeCreated) {
  TVarlen r;
  r.SetFormatFile(Write("f.htm", kGroups));
  r.SetPrnFile(Path("missing-dir/PRX"));
  r.SetFormatName("*");
  EXPECT_FALSE(r.Execute(nullptr));
  EXPECT_THAT(MessageTexts(),
              ::testing::ElementsAre("File Open Error " + Path("missing-dir/PRX.htm") + ": No such file or directory"));
  // The same component runs again with a folder that exists, so the failed run must leave nothing
  // behind that blocks the next.
  r.SetPrnFile(Path("PRX"));
  r.SetFormatName("*");
  EXPECT_TRUE(r.Execute(nullptr));
}

TEST_F(RunTest, FullDiskEndsTheRunWithFalse) {
  TVarlen r;
  // 2000 lines of 56 bytes make 112,000 bytes, far above the limit of 8192 set below, so writing
  // fails in the middle of the report.
  Bind(r, std::vector<Record>(2000, Record{{"V", "x"}}));
  r.SetFormatFile(Write("f.txt", "^^F\r\n@03\r\nsome detail text that fills the little space quickly <\xBFV>?\r\n"));
  r.SetPrnFile(Path("PRX"));
  r.SetFormatName("*");
  Write("PRX.txt", "the previous report\r\n");
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  // The soft limit alone is lowered. The hard one stays, so the old value can be put back without
  // privileges.
  struct rlimit small = old;
  small.rlim_cur = 8192;
  // Past the limit the system sends SIGXFSZ, which by default ends the process. Ignored, it lets
  // the write fail with EFBIG, whose text is in the expected message. So it is ignored before the
  // limit drops and restored after the limit is lifted.
  auto previous = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  // The limit holds for the whole process, so the result is kept and checked after the old limit
  // is back.
  const bool ok = r.Execute(nullptr);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, previous);
  EXPECT_FALSE(ok);
  // The message names the file and the reason; the previous report stays
  // whole and nothing of the failed run is left beside it.
  EXPECT_THAT(MessageTexts(), ::testing::Contains("Printer error. ABORT " + Path("PRX.txt") + ": File too large"));
  EXPECT_EQ(Read(r.GetPrnFile()), "the previous report\r\n");
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  EXPECT_THAT(left, ::testing::UnorderedElementsAre("f.txt", "PRX.txt"));
}

TEST_F(RunTest, HandlerExceptionIsReportedAndTheNextRunWorks) {
  TVarlen r;
  Bind(r, std::vector<Record>(3, Record{{"V", "x"}}));
  bool fail = true;
  r.OnGetDetailLine = [&](TObject*) {
    if (fail) throw Exception("the handler failed");
  };
  // ok starts as true, so false can only come from the run.
  bool ok = true;
  RunFile(r, "e.htm", kGroups, &ok);
  EXPECT_FALSE(ok);
  EXPECT_THAT(MessageTexts(), ::testing::ElementsAre("the handler failed"));
  fail = false;
  RunFile(r, "e.htm", kGroups, &ok);
  EXPECT_TRUE(ok);
}

TEST_F(RunTest, StopFromOnProcessingWritesNoLevel) {
  TVarlen r;
  Bind(r, std::vector<Record>(3, Record{{"V", "x"}}));
  // Proceeding is refused at the first call, before the head is written, so the output is empty
  // and not merely without details.
  r.OnProcessing = [](TObject*, int, bool& proceed) { proceed = false; };
  bool ok = true;
  const std::string out = RunFile(r, "s.htm", kGroups, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, "");
  r.OnProcessing = nullptr;
  RunFile(r, "s.htm", kGroups, &ok);
  EXPECT_TRUE(ok);
}

TEST_F(RunTest, RunWithinARunReturnsFalseAtOnce) {
  TVarlen r;
  Bind(r, std::vector<Record>(1, Record{}));
  // inner starts as true, so the test also fails if the handler is not called.
  bool inner = true;
  r.OnGetDetailLine = [&](TObject*) { inner = r.Execute(nullptr); };
  RunFile(r, "r.htm", kGroups);
  EXPECT_FALSE(inner);
}

TEST_F(RunTest, MessagesGoIntoTheHtmlReport) {
  TVarlen r;
  r.SetOptions(r.GetOptions() + TPrintOptions{prMsgToHtml});
  // No such template exists, so the run ends with a message. The angle brackets in the name show
  // that text is escaped in the page, and the mixed-case extension is carried over as written, in
  // place of txt.
  r.SetFormatFile(Path("missing<x>.HtM"));
  r.SetFormatName("*");
  r.SetPrnFile(Path("PRX.txt"));
  EXPECT_FALSE(r.Execute(nullptr));
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(r.GetPrnFile(), Path("PRX.HtM"));
  const std::string page = Read(r.GetPrnFile());
  EXPECT_THAT(page, HasSubstr("<center><h1><font color=\"red\">Stop</font></h1></center>\r\n"));
  EXPECT_THAT(page, HasSubstr("missing&lt;x&gt;.HtM!"));
  // Outside a run the finished report is left alone: a dialog instead.
  r.rptMessageDlg("later", mtWarning, TMsgDlgButtons{mbOK});
  EXPECT_THAT(MessageTexts(), ::testing::ElementsAre("later"));
}

TEST_F(RunTest, ConfigurationMarginThatIsNoNumberReachesTheCaller) {
  UseIni("[PAGE]\r\nTOP=\r\n");
  TVarlen r;
  r.SetFormatFile(Write("m.htm", kGroups));
  r.SetPrnFile(Path("PRX"));
  r.SetFormatName("*");
  // Unlike an exception from a handler, this one is not turned into a message: it leaves Execute.
  EXPECT_THROW(r.Execute(nullptr), EConvertError);
  // The star for LEFT raises nothing, and the margin reads 1.0. No handler sets K1, so the Z in
  // the sum line comes from the DEFAULT section.
  UseIni("[PAGE]\r\nTOP=2.5\r\nLEFT=*\r\n[DEFAULT]\r\nK1=Z\r\n");
  EXPECT_TRUE(r.Execute(nullptr));
  EXPECT_DOUBLE_EQ(r.GetViewer().GetPrintMarginTop(), 2.5);
  EXPECT_DOUBLE_EQ(r.GetViewer().GetPrintMarginLeft(), 1.0);
  EXPECT_THAT(Read(r.GetPrnFile()), HasSubstr("S1 Z"));
}

}  // namespace
}  // namespace varlen

namespace varlen {
namespace {

TEST_F(RunTest, MessagePageGoesToTheStreamWhereTheRunStarted) {
  TVarlen r;
  r.SetOptions(r.GetOptions() + TPrintOptions{prMsgToHtml});
  r.SetFormatFile(Path("none.htm"));
  r.SetFormatName("*");
  r.SetPrnFile(Path("PRX"));
  TMemoryStream stream;
  stream.WriteString("BEFORE|");
  EXPECT_FALSE(r.Execute(&stream));
  std::string all(static_cast<size_t>(stream.GetSize()), '\0');
  stream.Seek(0, soBeginning);
  stream.ReadBuffer(all.data(), stream.GetSize());
  // rfind with start 0 tests for a prefix: the message page has to follow the earlier text
  // directly.
  EXPECT_EQ(all.rfind("BEFORE|<center><h1><font color=\"red\">Stop", 0), 0u) << all;
  EXPECT_FALSE(std::filesystem::exists(Path("PRX.htm")));
}

TEST_F(RunTest, StopButtonOfTheProgressWindowEndsTheRun) {
  auto* service = new HeadlessProgressService;
  // The service is handed over here; the raw pointer is kept to set the callback while the service
  // is installed.
  SetProgressService(std::unique_ptr<ProgressService>(service));
  HeadlessProgressWindow* window = nullptr;
  service->SetOnCreated([&](HeadlessProgressWindow& w) { window = &w; });
  TVarlen r;
  r.SetOptions(r.GetOptions() + TPrintOptions{prShowProgress});
  Bind(r, std::vector<Record>(100, Record{{"V", "x"}}));
  int lines = 0;
  r.OnGetDetailLine = [&](TObject*) {
    if (++lines == 3 && window) window->ClickStop();
  };
  r.SetPgSize(10);
  r.SetFirstPgSize(10);
  r.PageBreaks = false;
  bool ok = true;
  const std::string out = RunFile(r, "p.htm", "^^P\r\n@03\r\nD\r\n", &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(window, nullptr);
  // The stop takes effect at the next check: the third line is the last.
  EXPECT_EQ(lines, 3);
  EXPECT_FALSE(r.GetProgressVisible());
  // The callback refers to the local variable window, so the service is replaced before the test
  // returns.
  SetProgressService(nullptr);
}

std::string Rep(const std::string& s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

// A stop the user asked for keeps what was written under the report's name
// and says the report is incomplete; the application's stop (OnProcessing)
// leaves the previous report as it was.
// A report ten lines to a page whose progress window's Stop button is
// clicked at detail line StopAt once armed (after the records are bound).
struct StoppedByTheUser {
  TVarlen r;
  HeadlessProgressWindow* window = nullptr;
  int lines = 0;
  // The callback and the detail handler capture this, so the object must stay where it was built.
  // Tests take the service away before the object goes.
  explicit StoppedByTheUser(TPrintOptions Options) {
    auto* service = new HeadlessProgressService;
    SetProgressService(std::unique_ptr<ProgressService>(service));
    service->SetOnCreated([this](HeadlessProgressWindow& w) { window = &w; });
    r.SetOptions(r.GetOptions() + Options);
    r.SetPgSize(10);
    r.SetFirstPgSize(10);
    r.PageBreaks = false;
  }
  void Arm(int StopAt) {
    // This replaces the detail handler set before. The templates used with it print no field, so
    // no value is missed. lines equals StopAt once, so there is one click.
    r.OnGetDetailLine = [this, StopAt](TObject*) {
      if (++lines == StopAt && window) window->ClickStop();
    };
  }
};

// The pages kept at a stop get no second parse: their "&" markers are as
// the template wrote them.
TEST_F(RunTest, StopButtonKeepsTheSecondParseMarkersAsWritten) {
  StoppedByTheUser s(TPrintOptions{prShowProgress, prDoubleParse});
  TVarlen& r = s.r;
  Bind(r, std::vector<Record>(100, Record{{"V", "x"}}));
  s.Arm(25);
  bool ok = true;
  const std::string out = RunFile(r, "p.txt", "^^P\r\n@03\r\nD <\xC2\xBF&X>??\r\n", &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, Rep("D <\xBF&X>??\r\n", 20));
}

TEST_F(RunTest, StopButtonKeepsTheWrittenPagesAndSaysSo) {
  StoppedByTheUser s(TPrintOptions{prShowProgress});
  TVarlen& r = s.r;
  Bind(r, std::vector<Record>(100, Record{{"V", "x"}}));
  s.Arm(25);
  bool ok = true;
  const std::string out = RunFile(r, "p.txt", "^^P\r\n@03\r\nD\r\n", &ok);
  EXPECT_FALSE(ok);
  // Two pages of ten were written before the stop; the third was buffered.
  EXPECT_EQ(out, Rep("D\r\n", 20));
  EXPECT_THAT(MessageTexts(), ::testing::ElementsAre("Stopped: the report is incomplete " + Path("PRX.txt")));
  SetProgressService(nullptr);

  HeadlessDialogs()->Clear();
  r.OnGetDetailLine = nullptr;
  int checks = 0;
  // The first 29 checks let the run go on and the 30th ends it, so this stop also falls in the
  // middle of a run.
  r.OnProcessing = [&](TObject*, int, bool& proceed) { proceed = ++checks < 30; };
  RunFile(r, "p.txt", "^^P\r\n@03\r\nD\r\n", &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(Read(Path("PRX.txt")), Rep("D\r\n", 20));
  EXPECT_TRUE(MessageTexts().empty());
}

// With prMsgToHtml the kept pages are followed by the message page.
TEST_F(RunTest, StopButtonMessagePageFollowsTheKeptPages) {
  StoppedByTheUser s(TPrintOptions{prShowProgress, prMsgToHtml});
  TVarlen& r = s.r;
  Bind(r, std::vector<Record>(100, Record{{"V", "x"}}));
  s.Arm(15);
  bool ok = true;
  const std::string out = RunFile(r, "p.htm", "^^P\r\n@03\r\nD\r\n", &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(out.rfind(Rep("D\r\n", 10) + "<center><h1><font color=\"yellow\">?</font></h1></center>\r\n", 0), 0u)
      << out;
  EXPECT_THAT(out, HasSubstr("Stopped: the report is incomplete " + Path("PRX.htm")));
  SetProgressService(nullptr);
}

}  // namespace
}  // namespace varlen

namespace varlen {
namespace {

// A printer of 100 x 140 mm.
PrinterInfo SmallPrinter() {
  PrinterInfo lp;
  lp.Name = "lp";
  lp.PaperWidthMm = 100;
  lp.PaperLengthMm = 140;
  return lp;
}

class PrinterRunTest : public RunTest {
 protected:
  // Runs Records detail lines on pages of 20; the number of the first line
  // produced on page 2.
  int FirstLineOfPageTwo(TVarlen& r, int Records) {
    r.SetPgSize(20);
    r.SetFirstPgSize(20);
    Bind(r, std::vector<Record>(static_cast<size_t>(Records), Record{}));
    int breaksAt = 0, lines = 0;
    r.OnGetDetailLine = [&](TObject*) {
      ++lines;
      if (!breaksAt && r.GetIntPgNumber() == 2) breaksAt = lines;
    };
    RunFile(r, "s.htm", "^^S\r\n@03\r\nD\r\n");
    return breaksAt;
  }
};

TEST_F(PrinterRunTest, PageSizesScaleToThePrinterAndComeBackAfterTheRun) {
  SetPrinterService(std::make_unique<StaticPrinterService>(std::vector<PrinterInfo>{SmallPrinter()}, "lp"));
  TVarlen r;
  EXPECT_EQ(r.GetPgHeight(), 140);  // the printer's
  r.SetPgHeight(280);
  // 20 lines of 280 mm are 10 of 140 mm; the 11th line, produced on page 1,
  // is written after the break, so the 12th is the first produced on page 2.
  EXPECT_EQ(FirstLineOfPageTwo(r, 12), 12);
  EXPECT_EQ(r.GetPgSize(), 20);
  SetPrinterService(nullptr);
}

// The printers are asked for only when the page sizes may scale: a page
// height the printer gave in the orientation the run prints in scales by 1.
TEST_F(PrinterRunTest, TheRunAsksThePrintersOnlyWhenThePageSizesMayScale) {
  class Counted : public StaticPrinterService {
   public:
    using StaticPrinterService::StaticPrinterService;
    int loads = 0;

   protected:
    PrinterList LoadPrinters() override {
      ++loads;
      return StaticPrinterService::LoadPrinters();
    }
  };
  struct Case {
    const char* name;
    TPageOrientation orientation;
    int pageHeight;  // 0: the printer's
    int asks;
    int pageBreakAt;  // lines on page 1, 20 unscaled
  };
  const Case cases[] = {
      {"portrait", orPortrait, 0, 0, 20},
      {"default", orDefault, 0, 0, 20},
      {"landscape", orLandscape, 0, 1, 20 * 100 / 140},
      {"own height", orPortrait, 280, 1, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto service = std::make_unique<Counted>(std::vector<PrinterInfo>{SmallPrinter()}, "lp");
    Counted& counted = *service;
    SetPrinterService(std::move(service));
    TVarlen r;
    r.SetOrientation(c.orientation);
    if (c.pageHeight) r.SetPgHeight(c.pageHeight);
    const int breaksAt = FirstLineOfPageTwo(r, 30);
    EXPECT_EQ(counted.loads, c.asks);
    EXPECT_EQ(breaksAt, c.pageBreakAt + 2);  // see the test above
    EXPECT_EQ(Printers().GetOrientation(), poPortrait);  // given back
    EXPECT_EQ(r.GetPgHeight(), c.pageHeight ? c.pageHeight : 140);  // asked now if not before
  }
  SetPrinterService(nullptr);
}

TEST_F(RunTest, OutputSwitches) {
  const std::string templ = "^^S\r\n@00\r\nhead  \r\n@03\r\n<\xBFV>???  \r\n";
  {
    TVarlen r;
    Bind(r, {{{"V", "a"}}});
    // The switch goes off while the detail line is being prepared, so that very line is left out;
    // the head was written before.
    r.OnGetDetailLine = [&](TObject*) { r.OutputEnabled = false; };
    EXPECT_EQ(RunFile(r, "s.txt", templ), "head  \r\n");
  }
  {
    TVarlen r;
    r.TrimLines = true;
    Bind(r, {{{"V", "a"}}});
    // The value is padded to three places and the template adds two blanks; trimming takes off
    // both.
    EXPECT_EQ(RunFile(r, "s.txt", templ), "head\r\na\r\n");
  }
  {
    TVarlen r;
    r.SetOptions(r.GetOptions() + TPrintOptions{prOnePageReport});
    r.SetPgSize(10);
    r.SetFirstPgSize(10);
    Bind(r, std::vector<Record>(30, Record{{"V", "a"}}));
    // Thirty details would need several pages of ten. As a one-page report they bring no form
    // feed, and the current line reads 0 at the end.
    EXPECT_EQ(RunFile(r, "s.txt", templ).find('\f'), std::string::npos);
    EXPECT_EQ(r.GetCurrentLine(), 0);
  }
}

}  // namespace
}  // namespace varlen
