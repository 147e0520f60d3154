// Line substitution: values fitted to their fields, special fields, the
// skip character, skip-once, repeats, patterns, markers of late fields.
#include <gmock/gmock.h>

#include "Configuration.h"
#include "RecordingViewer.h"
#include "RunFixture.h"
#include "varlen/platform/DateTime.h"

namespace varlen {
namespace {

using testing::RunTest;
using ::testing::HasSubstr;

// Runs small templates, written as strings, through a report and checks the text that comes out,
// down to blanks and line ends. Event handlers give the fields their values while the run is under
// way, and the run puts each value in place of the field's marker and the question marks behind
// it. The width cases share one parameterized test; the other tests cover links, skipped and
// repeated lines, late and built-in fields, column windows, moving between files and printer
// settings.
struct FitCase {
  const char* name;
  TPrintOptions options;
  const char* value;
  const char* out;  // field of width 5 between "[" and "]"
};

class FitTest : public RunTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(FitTest, ValueInAFieldOfWidthFive) {
  const FitCase& c = GetParam();
  TVarlen r;
  r.SetOptions(c.options);
  r.OnGetHeadLine = [&](TObject*) { r.FieldByName("F").SetAsString(c.value); };
  // The literal is split after \xBF because F is itself a hex digit and the escape would swallow
  // it; names such as L or TAB need no split. The five question marks are the field's width.
  EXPECT_EQ(RunFile(r, "f.htm", "^^F\r\n@00\r\n[<\xBF" "F>?????]\r\n"), std::string(c.out) + "\r\n");
}

// 12.3456 takes seven characters, but giving up decimals leaves nearly the same number, so it is
// rounded to the five of 12.35. 123456 has no decimals to give up and turns into hashes, unless
// prDontCutField lets it run over the width.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitTest,
    ::testing::Values(FitCase{"number_right", {prNumbersAlignRight}, "12", "[   12]"},
                      // A cut would make another number of it.
                      FitCase{"long_number_hashes", {prNumbersAlignRight}, "123456", "[#####]"},
                      FitCase{"long_number_rounded", {prNumbersAlignRight}, "12.3456", "[12.35]"},
                      FitCase{"long_number_kept", {prNumbersAlignRight, prDontCutField}, "123456", "[123456]"},
                      FitCase{"text_left", {prNumbersAlignRight}, "ab", "[ab   ]"},
                      FitCase{"text_trimmed", {prTrimField}, "ab", "[ab]"},
                      FitCase{"number_left_without_option", {}, "12", "[12   ]"},
                      FitCase{"comma_is_text", {prNumbersAlignRight}, "1,5", "[1,5  ]"},
                      FitCase{"exponent_is_number", {prNumbersAlignRight}, "1e3", "[  1e3]"},
                      FitCase{"long_text_cut", {}, "abcdefgh", "[abcde]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunTest, HyperlinksKeepTheirMarkup) {
  TVarlen r;
  std::string url = "a.htm";
  r.OnGetHeadLine = [&](TObject*) { r.FieldByName("L").SetAsURL(url); };
  // The width counts the shown text and not the tag: a.htm has five characters, so five blanks
  // make up the ten, and they stand outside the link.
  EXPECT_EQ(RunFile(r, "h.htm", "^^H\r\n@00\r\n[<\xBFL>??????????]\r\n"),
            "[<A href=a.htm>a.htm</A>     ]\r\n");
  // The handler holds url by reference, so the next run sees this value. Only the shown text is
  // cut to ten characters; the href keeps the full name, or the link would lead elsewhere.
  url = "a-very-long-file-name.htm";
  EXPECT_EQ(RunFile(r, "h.htm", "^^H\r\n@00\r\n[<\xBFL>??????????]\r\n"),
            "[<A href=a-very-long-file-name.htm>a-very-lon</A>]\r\n");
}

TEST_F(RunTest, SkipCharacterRemovesItsLineAndSkipOnceItsProduction) {
  TVarlen r;
  Bind(r, {{{"A", "1"}}, {{"A", "2"}}, {{"A", "3"}}});
  r.OnGetDetailLine = [&](TObject*) {
    const std::string a = records_[index_].at("A");
    r.FieldByName("A").SetAsString(a);
    if (a == "1") r.FieldByName("B").SetAsString(std::string(1, r.SkipLine()));
    // Record 2 loses both its lines, and record 3 prints again although nothing here sets the flag
    // back.
    if (a == "2") r.SetPrintTmp(rlDetail, false);
  };
  // B gets no value for record 3, and the skip character from record 1 has not stayed behind: the
  // field's one place is blank, which with the template's own blank makes two before the word.
  EXPECT_EQ(RunFile(r, "s.htm", "^^S\r\n@03\r\n<\xBF" "A>? first\r\n<\xBF" "B>? second\r\n"),
            "1 first\r\n3 first\r\n  second\r\n");
}

TEST_F(RunTest, RepeatLevelProducesTheLevelAgain) {
  TVarlen r;
  int calls = 0;
  r.OnGetHeadLine = [&](TObject*) {
    r.FieldByName("N").SetAsString(std::to_string(++calls));
    // Only the first call asks for a repeat. The run clears the flag itself, as the last check
    // shows, so the second round ends the level.
    if (calls == 1) r.RepeatLevel = true;
  };
  EXPECT_EQ(RunFile(r, "r.htm", "^^R\r\n@00\r\n<\xBFN>?\r\n"), "1\r\n2\r\n");
  EXPECT_FALSE(r.RepeatLevel);
}

TEST_F(RunTest, PatternsWhenFieldsAreNotFilledAndMarkersOfLateFields) {
  TVarlen r;
  r.FillFields = false;
  // With FillFields off only the markers go; the pattern characters stay as they are, the ^ among
  // them.
  EXPECT_EQ(RunFile(r, "p.htm", "^^P\r\n@00\r\n<\xBFN>????^?? <\xBFM>??\r\n"), "????^?? ??\r\n");
  r.FillFields = true;
  r.SetOptions(r.GetOptions() + TPrintOptions{prDoubleParse});
  r.SetClearFieldsList(false);
  r.OnGetSecondParseFields = [&](TObject*) {};  // &TOTAL stays empty
  // The run's own second parse fills the marker with spaces; before it the
  // line holds the marker and the pattern.
  EilPlist lines;
  std::string name = "*";
  ASSERT_TRUE(r.LoadFormat(Write("t.htm", "^^T\r\n@00\r\n[<\xBF&TOTAL>???]\r\n"), name, 1));
  r.MakeLine(rlHead, lines);
  lines.First();
  EXPECT_EQ(lines.GetVal(), "[<\xBF&TOTAL>???]\r\n");
}

TEST_F(RunTest, SpecialFieldsAndDefaults) {
  SetLocalClock([] {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 22 December 2026.
    t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 22, t.tm_hour = 15, t.tm_min = 30;
    return t;
  });
  SetDateTimeFormats(DateTimeFormats{"%Y-%m-%d", "%H:%M"});
  UseIni("[DEFAULT]\r\nCOMPANY=Varlen & Co\r\nTAB=ignored\r\n");
  TVarlen r;
  Bind(r, {{}, {}});
  // COMPANY has twelve places for eleven characters, hence the blank before the line end, and the
  // seven letters given to TAB are cut to three.
  const std::string out = RunFile(r, "s.htm",
                                  "^^S\r\n@00\r\n<\xBF" "DATE>?????????? <\xBFTIME>????? <\xBF" "COMPANY>????????????\r\n"
                                  "@03\r\n<\xBFLINENO>?? on <\xBFPAGENO>?|<\xBFTAB>???|\r\n");
  // A [DEFAULT] entry comes after the special fields and wins over TAB.
  EXPECT_EQ(out, "2026-12-22 15:30 Varlen & Co \r\n 1 on 1|ign|\r\n 2 on 1|ign|\r\n");
  // Clock and formats are set outside the report object and would outlive it, so they are put back
  // for later tests.
  SetLocalClock(nullptr);
  SetDateTimeFormats(std::nullopt);
}

TEST_F(RunTest, TabFieldIsNoBreakSpaces) {
  TVarlen r;
  EXPECT_EQ(RunFile(r, "t.htm", "^^T\r\n@00\r\n|<\xBFTAB>???|\r\n"), "|\xA0\xA0\xA0|\r\n");
}

TEST_F(RunTest, BorderWindowsCutTextAndChosenWindowsOnly) {
  TVarlen r;
  const std::string longLine(1500, 'x');
  EXPECT_EQ(RunFile(r, "b.htm", "^^B\r\n@00\r\n" + longLine + "\r\n").size(), 1502u);  // HTML keeps its markup
  // Plain text stops at 1024 characters, and the line end makes it 1026.
  EXPECT_EQ(RunFile(r, "b.txt", "^^B\r\n@00\r\n" + longLine + "\r\n").size(), 1026u);
  // The numbers are pairs of first and last column, counted from 1: 1 to 3 gives abc, 6 to 7 gives
  // fg, and the pair 0, 0 adds nothing.
  r.SetBorder(1, 3, 6, 7, 0, 0);
  EXPECT_EQ(RunFile(r, "b.htm", "^^B\r\n@00\r\nabcdefghij\r\n"), "abcfg\r\n");
}

TEST_F(RunTest, NavigationBetweenTheFilesOfAMultiLevelReport) {
  TVarlen r;
  testing::RecordingViewer v(nullptr);
  r.SetViewerExt(&v);
  r.SetMultiLevel(true);
  groupBy = {{rlSum01, "K1"}, {rlSum02, "K2"}};
  Bind(r, {{{"K1", "A"}, {"K2", "X"}}});
  r.SetFormatFile(Write("m.htm", "^^M\r\n@03\r\nD\r\n@04\r\nS1\r\n@05\r\nS2\r\n"));
  r.SetFormatName("*");
  r.SetPrnFile(Path("PRX"));
  ASSERT_TRUE(r.ExecAndLoad());
  EXPECT_EQ(v.file, Path("PRX.htm"));
  EXPECT_TRUE(r.LoadNext());
  EXPECT_EQ(v.file, Path("PRX.h04"));
  EXPECT_TRUE(r.LoadNext("S2"));
  EXPECT_EQ(v.file, Path("PRX.h05"));
  EXPECT_EQ(v.calls.back(), "find S2");
  EXPECT_FALSE(r.LoadNext());
  // The refused step before this left the position on the last file, so one step back reaches
  // .h04.
  EXPECT_TRUE(r.LoadPrior());
  EXPECT_EQ(v.file, Path("PRX.h04"));
  EXPECT_TRUE(r.LoadPrior());
  EXPECT_EQ(v.file, Path("PRX.htm"));  // back to the main file's own name
  EXPECT_FALSE(r.LoadPrior());
  EXPECT_TRUE(r.LoadLast());
  EXPECT_EQ(v.file, Path("PRX.h05"));
}

TEST_F(RunTest, PrinterSectionsThroughSubst) {
  UseIni("[SUBST]\r\nOffice=Epson\r\n[Epson]\r\n<WIDTH>=80\r\n<PRINTER>=/dev/usb/lp0\r\n<B>=&#27E\r\n<I>=&#x1\r\n");
  const auto s = detail::ReadPrinterSection("Office", true, true);
  EXPECT_EQ(s.Width, 80);
  EXPECT_EQ(s.Port, "/dev/usb/lp0");
  ASSERT_EQ(s.Tags.size(), 4u);
  // The section's entries keep their order, width and printer included, so the first of the two
  // codes is at index 2.
  EXPECT_EQ(s.Tags[2], (std::pair<std::string, std::string>{"<B>", "\x1b" "E"}));
  // The decimal form &#27 became the escape byte, while &#x1 stays as written.
  EXPECT_EQ(s.Tags[3].second, "&#x1");
  EXPECT_EQ(detail::ReadPrinterSection("Unknown", true, true).Width, 128);
}

}  // namespace
}  // namespace varlen
