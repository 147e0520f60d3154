// Text printing: HTML lines to printer text, the Lithuanian letters, the
// choice of the way out, the file way with its faults, and the spooler way
// against a private cupsd whose raw queues send to a listener of our own.
#include <gmock/gmock.h>

#include <cups/cups.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Configuration.h"
#include "CupsServer.h"
#include "EngineFixture.h"
#include "RunFixture.h"
#include "TextPrinting.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/Printers.h"
#include "varlen/viewerpar/LanguageTables.h"

namespace varlen {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::EngineTest;
using testsupport::PrivateCupsServer;
using testsupport::TcpSink;

// The expected texts come from the engine's own English language table. The tests append the port,
// the file name or the system's reason, so a comparison covers the whole message and not just its
// start.
const std::string kOpenMsg(LangText(PRINTER_OPENMsg, laEnglish));
const std::string kFileOpenMsg(LangText(FILE_OPENMsg, laEnglish));
const std::string kReadMsg(LangText(FILE_READMsg, laEnglish));
const std::string kOutpMsg(LangText(PRINTER_OUTPMsg, laEnglish));

// A negative n would turn into a huge size in the cast, and the string constructor would throw.
std::string Rep(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// Open descriptors of this process: every way out must close what it opened.
int OpenFds() {
  // The count includes "." and ".." and the descriptor that opendir holds itself. These extras are
  // the same in each call, so compare two results with each other and do not read one as an exact
  // number.
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

// --- the printer table's "&#" codes

TEST(DecodeIniEscape, FirstCodeOfTwoDigitsOrOneAtTheEnd) {
  // The number is decimal: "&#27E" gives byte 0x1B and then E. A single digit counts when it ends
  // the value, so "&#1&#27" stays whole, and a second code is left as text. "&#0" needs
  // std::string(1, '\0') because a "\0" literal would convert to an empty string. The literals are
  // split after \x1b because E is a hex digit and would be read into the escape.
  const std::pair<std::string, std::string> cases[] = {
      {"&#27E", "\x1b" "E"}, {"a&#7", "a\x07"},   {"&#65&#66", "A&#66"}, {"&#1&#27", "&#1&#27"},
      {"&#x1", "&#x1"},       {"&#", "&#"},         {"&#0", std::string(1, '\0')}, {"no code", "no code"},
  };
  for (const auto& [value, decoded] : cases) EXPECT_EQ(detail::DecodeIniEscape(value), decoded) << value;
}

// --- HTML to text

const std::vector<std::pair<std::string, std::string>> kTags = {
    {"<B>", "\x1b" "E"}, {"</B>", "\x1b" "F"}, {"<P>", "<B>"}};

// One row of the table below. The name is printed when the row fails, and the width is the printer
// line in characters, from which rules and centring are worked out.
struct LineCase {
  const char* name;
  int width;
  std::string line;
  std::string expected;
};

// A rule takes its percentage of the width, rounded, and is indented by half of what is left,
// rounded down. At width 128, 33.3% is 42.6, so 43 underscores after (128 - 43) / 2 = 42 blanks.
// Exact halves round to the even number: at width 10, 25% gives 2 and 35% gives 4. A result of 0
// drops the rule together with its line breaks.
TEST(TextLineConverter, TurnsOneLineIntoPrinterText) {
  // In the row with text after the block, "Ab" gets 62 blanks, which is (128 - 4) / 2 with the
  // added line end counted in; "cd", which has none, gets 63. Blanks alone do not count as text
  // after a rule or a <BR>, so no line break is put before them. "<B >" with its blank does not
  // match the table's "<B>" and disappears as an unknown tag.
  const LineCase cases[] = {
      {"rule of half the width between words", 128, "Title<HR WIDTH=50%>Text",
       "Title\r\n" + Rep(' ', 32) + Rep('_', 64) + "\r\nText"},
      {"plain rule alone", 128, "<HR>", Rep('_', 128)},
      {"rule at the start, text after", 20, "<hr size=2>x", Rep('_', 20) + "\r\nx"},
      {"rule after text, nothing after", 20, "x <HR>  ", "x \r\n" + Rep('_', 20) + "  "},
      {"fraction of a percent", 128, "<HR WIDTH=33.3%>", Rep(' ', 42) + Rep('_', 43)},
      {"a half rounds to even (down)", 10, "<HR WIDTH=25%>", Rep(' ', 4) + Rep('_', 2)},
      {"a half rounds to even (up)", 10, "<HR WIDTH=35%>", Rep(' ', 3) + Rep('_', 4)},
      {"rule wider than the line", 10, "<HR WIDTH=200%>", Rep('_', 20)},
      {"quoted width is no number", 128, "a<HR WIDTH=\"50%\">b", "ab"},
      {"zero width drops the rule", 128, "a<HR WIDTH=0%>b", "ab"},
      {"counts wrap at 256", 300, "<HR>", Rep('_', 44)},
      {"centred word", 128, "<CENTER>Report</CENTER>", Rep(' ', 61) + "Report"},
      {"text after the block goes on a new line", 128, "<CENTER>Ab</CENTER>cd", Rep(' ', 62) + "Ab\r\ncd"},
      {"block opened inside a line", 128, "ab<center>cd", "ab\r\n" + Rep(' ', 63) + "cd"},
      {"table tags in any case", 128, "<b>Bold</B> and <B >x", "\x1b" "EBold\x1b" "F and x"},
      {"an inserted value is not scanned again", 128, "<p>x", "<B>x"},
      {"line break between text", 128, "a<BR>b", "a\r\nb"},
      {"line break at the end disappears", 128, "a<br> ", "a "},
      {"unknown tags disappear", 128, "x<FONT SIZE=2>y</FONT>", "xy"},
      {"a > before the first < stops the scan", 128, "a > b <B>c", "a > b <B>c"},
      {"scan stops at a lone <", 128, "<B>a < b", "\x1b" "Ea < b"},
  };
  // Each row gets a new converter, because a centre block left open in one row would centre the
  // next one.
  for (const LineCase& c : cases) {
    detail::TextLineConverter converter(kTags, c.width);
    EXPECT_EQ(converter.Convert(c.line), c.expected) << c.name;
  }
}

// The open block is state of the converter and outlives the call to Convert, so the lines of a
// report must go through one converter, in order.
TEST(TextLineConverter, OpenCentreBlockCentresFollowingLinesUntilItCloses) {
  detail::TextLineConverter converter({}, 20);
  // (20 - 3) / 2 is 8.5, cut to 8 blanks.
  EXPECT_EQ(converter.Convert("<CENTER>one"), Rep(' ', 8) + "one");
  EXPECT_TRUE(converter.CentreOpen());
  EXPECT_EQ(converter.Convert("two"), Rep(' ', 8) + "two");
  // The line that closes the block is still centred: (20 - 5) / 2 is 7.5, cut to 7. The change
  // shows from the next line on.
  EXPECT_EQ(converter.Convert("three</CENTER>"), Rep(' ', 7) + "three");
  EXPECT_FALSE(converter.CentreOpen());
  EXPECT_EQ(converter.Convert("four"), "four");
}

// An HTML report read as a browser shows it; the printer table still wins.
TEST(TextLineConverter, HtmlReportsPrintTheirTextNotTheirMarkup) {
  struct HtmlCase {
    const char* name;
    int codePage;  // 0: UTF-8
    std::string line;
    std::string expected;
  };
  const HtmlCase cases[] = {
      {"references in Windows-1252", 1252, "Smith &amp; Sons &lt;Ltd&gt; caf&#233; &eacute;t&#xE9;",
       "Smith & Sons <Ltd> caf\xE9 \xE9t\xE9"},
      {"references in UTF-8", 0, "East &mdash; Caf&eacute; &euro;5", "East \u2014 Caf\u00E9 \u20AC5"},
      {"stand-ins where the code page has none", 1252, "a &#8212; b &#x141;&oacute;d&#378; &rarr; &#8364;",
       "a \x97 b L\xF3" "dz -> \x80"},
      {"stand-ins in a code page without them", 1257, "&mdash;&aelig;&#8658;&oslash;", "\x97\xBF?\xB8"},
      {"a non-breaking space is a blank", 1252, "1&nbsp;000&#160;EUR", "1 000 EUR"},
      {"an unknown name stays text", 1252, "&nosuch; & &amp", "&nosuch; & &amp"},
      {"a decoded < starts no tag", 1252, "&lt;B&gt;x<B>y", "<B>x\x1b" "Ey"},
      {"cells of a row stand apart", 1252, "<TR><TD>     6</TD><TD>2024-08-10</TD><TD CLASS=n>Ink</TD></TR>",
       "     6 2024-08-10 Ink"},
      {"no second blank after a blank", 1252, "<TR><TH>Qty </TH><th>Price</th></TR>", "Qty Price"},
      {"style and script in one line", 1252, "<STYLE>td.n{text-align:right} a>b{}</STYLE>Text<script>if (a<b) x();</SCRIPT>!",
       "Text!"},
      {"the scan still stops at a > before <", 1252, "a > b &amp; <B>c", "a > b & <B>c"},
  };
  // ReadAsHtml comes before the first Convert, since it sets how the lines are read. kTags stays
  // in force, so <B> still becomes its printer code while <TD> turns into a gap between cells.
  for (const HtmlCase& c : cases) {
    detail::TextLineConverter converter(kTags, 128);
    converter.ReadAsHtml(c.codePage);
    EXPECT_EQ(converter.Convert(c.line), c.expected) << c.name;
  }
  // Without it (text reports), references and cells stay as they are.
  detail::TextLineConverter plain(kTags, 128);
  // The <TD> tags vanish here like other unknown tags, with no blank in their place.
  EXPECT_EQ(plain.Convert("<TD>a</TD><TD>&amp;</TD>"), "a&amp;");
}

// Being inside a style or script block is carried from line to line, like an open centre block. In
// the third line the > of "td > b" does not stop the search for </style>, although in ordinary
// text a > before the first < ends the scan. Tags and references inside a script are dropped with
// it and not decoded, and the closing tag matches in any case.
TEST(TextLineConverter, StyleAndScriptOverSeveralLinesPrintNothing) {
  detail::TextLineConverter converter({}, 128);
  converter.ReadAsHtml(1252);
  EXPECT_EQ(converter.Convert("<HEAD><STYLE TYPE=\"text/css\">"), "");
  EXPECT_EQ(converter.Convert("body { font-family: sans-serif }"), "");
  EXPECT_EQ(converter.Convert("td > b { color: red }</style></HEAD><BODY>Report"), "Report");
  EXPECT_EQ(converter.Convert("<SCRIPT>"), "");
  EXPECT_EQ(converter.Convert("document.write('<b>&amp;</b>');"), "");
  EXPECT_EQ(converter.Convert("</Script>&amp; more"), "& more");
}

TEST(ReportCodePage, DeclaredThenUtf8ThenTheSwitch) {
  // A declared character set beats both the bytes and the switch: the Latin-1 row gives 1252
  // although the switch is on. Without a declaration, valid UTF-8 letters give 0. The head may end
  // in the middle of a letter, so a lone \xC5 at its end still counts as UTF-8. Plain ASCII proves
  // nothing and gives 1252, or 1257 when the switch is on, as the last row shows for 8-bit bytes.
  const struct {
    const char* name;
    std::string head;
    bool lithuanian;
    int codePage;
  } cases[] = {
      {"meta charset", "<HEAD><META CHARSET=\"UTF-8\">", false, 0},
      {"content type", "<meta http-equiv=Content-Type content=\"text/html; charset=windows-1257\">", false, 1257},
      {"Latin-1 as its superset", "<META charset='iso-8859-1'>", true, 1252},
      {"UTF-8 bytes", "<P>\xC5\xA0ilas</P>", false, 0},
      {"UTF-8 cut at the end", "<P>\xC5\xA0ilas \xC5", false, 0},
      {"8-bit bytes", "<P>caf\xE9</P>", false, 1252},
      {"plain ASCII", "<P>cafe</P>", false, 1252},
      {"under the Lithuanian conversion", "<P>\xD0ilas</P>", true, 1257},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::ReportCodePage(c.head, c.lithuanian), c.codePage) << c.name;
}

// --- Lithuanian letters

TEST(ConvertLithuanian, CodePageAndUtf8LettersBecomePrinterCodesOnce) {
  // The three strings of letters run in the same order, so a byte matches the one at the same
  // position. Input and output codes overlap, which is why a line may be converted once and no
  // more: 0xC8 becomes 0xDE, and a second pass would take that 0xDE for another letter and make it
  // 0xFC.
  const std::string cp1257 = "\xC0\xE0\xC8\xE8\xC6\xE6\xCB\xEB\xC1\xE1\xD0\xF0\xD8\xF8\xDB\xFB\xDE\xFE";
  const std::string printer = "\xDC\xDD\xDE\xDF\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD";
  EXPECT_EQ(detail::ConvertLithuanian(cp1257), printer);
  EXPECT_EQ(detail::ConvertLithuanian("ĄąČčĘęĖėĮįŠšŲųŪūŽž"), printer);
  // These bytes are not valid UTF-8, so the line is read as code page bytes. None of them is in
  // the table, and they pass unchanged, the form feed included.
  EXPECT_EQ(detail::ConvertLithuanian("x \x80\xBF\xC4\xFF\x0C"), "x \x80\xBF\xC4\xFF\x0C");
  // Other UTF-8 letters stay as they are; the line is still taken as UTF-8.
  EXPECT_EQ(detail::ConvertLithuanian("Ä ž"), "\xC3\x84 \xFD");
}

// --- where the text goes

TEST(TextPrintPort, ColonsLptNamesAndQueuesGoToTheSpoolerPathsToFiles) {
  // The printer service is shared by the whole process. SetPrinterService hands back the one it
  // replaces, and the last line of the test puts it back. The checks in between are EXPECTs, which
  // do not leave the test early and skip that step.
  auto old = SetPrinterService(
      std::make_unique<StaticPrinterService>(std::vector<PrinterInfo>{MakePrinterInfo("office", "socket://10.0.0.9:9100", "")}));
  // A colon anywhere sends the port to the spooler, and so does LPT with at most one digit: LPT1
  // goes there, LPT12 is a file. A known queue name matches in any case. The rest are paths,
  // network shares with either kind of slash among them.
  const std::pair<const char*, bool> cases[] = {
      {"LPT1", true},          {"lpt2", true},          {"LPT", true},        {"LPT12", false},
      {"LPT1:", true},         {"COM1:", true},         {"a:b", true},        {"office", true},
      {"OFFICE", true},        {"/dev/usb/lp0", false}, {"out.txt", false},   {"\\\\server\\share", false},
      {"//server/lp", false},  {"my printer", false},
  };
  for (const auto& [port, spooler] : cases) EXPECT_EQ(detail::GoesToSpooler(port), spooler) << port;
  SetPrinterService(std::move(old));
}

// --- the file way, and the spooler way on a fixed printer list

class TextPrint : public EngineTest {
 protected:
  // The base fixture is set up first and torn down last, so its helpers are there for as long as
  // the replaced service is.
  void SetUp() override {
    EngineTest::SetUp();
    // No printer of the machine takes part in these tests.
    old_ = SetPrinterService(std::make_unique<StaticPrinterService>());
  }
  void TearDown() override {
    SetPrinterService(std::move(old_));
    EngineTest::TearDown();
  }

  // Owns the service that was active before the test. A test may replace the static one again
  // without losing it, as long as it leaves this field alone.
  std::unique_ptr<PrinterService> old_;
};

// Three pages. The form feed on a line of its own ends page 1 and is printed without a line end,
// while "end of 2" keeps its CR LF after the form feed. A line with a form feed belongs to the
// page it closes, so printing page 2 alone starts at the bold line and ends with that form feed.
const std::string kPagedReport =
    "<CENTER>Head</CENTER>\r\n"
    "one<BR>two\r\n"
    "\f\r\n"
    "<b>page 2</b>\r\n"
    "end of 2\f\r\n"
    "page 3\r\n";

// The arguments of PrintTXT are the printer section, the port, the report file, the first and last
// page, and the width. A width of 0 leaves the width to the section. Here 10 is given, so "Head"
// is indented by (10 - 4) / 2 = 3.
TEST_F(TextPrint, WritesTheAskedPagesAnewOrAppendedUnderTheSwitch) {
  UseIni("[printer1]\r\n<B>=&#27E\r\n</B>=&#27F\r\n");
  const std::string report = Write("r.htm", kPagedReport);
  // The file starts with other contents to show that printing without the append switch replaces
  // them.
  const std::string out = Write("out.prn", "old contents");
  TVarlen r;
  ASSERT_TRUE(r.PrintTXT("printer1", out, report, 1, 9999, 10));
  const std::string all = "   Head\r\none\r\ntwo\r\n\f\x1b" "Epage 2\x1b" "F\r\nend of 2\f\r\npage 3\r\n";
  EXPECT_EQ(Read(out), all);
  ASSERT_TRUE(r.PrintTXT("printer1", out, report, 2, 2, 10));
  EXPECT_EQ(Read(out), "\x1b" "Epage 2\x1b" "F\r\nend of 2\f\r\n");
  // The switch stays on for the rest of the test. Page 3 therefore lands behind page 2, which the
  // call before it left in the file.
  r.PrintTXTAppend = true;
  ASSERT_TRUE(r.PrintTXT("printer1", out, report, 3, 3, 10));
  EXPECT_EQ(Read(out), "\x1b" "Epage 2\x1b" "F\r\nend of 2\f\r\npage 3\r\n");
  ASSERT_TRUE(r.PrintTXT("printer1", Path("new.prn"), report, 3, 3, 10));  // appending creates a missing file
  EXPECT_EQ(Read(Path("new.prn")), "page 3\r\n");
  EXPECT_TRUE(MessageTexts().empty());
}

// An HTML report as the engine writes one: no style sheet, no script,
// references as characters of the report's code page, cells apart.
TEST_F(TextPrint, HtmlReportsPrintAsTheirTextInTheReportsCodePage) {
  const std::string head =
      "<HTML>\r\n<HEAD><TITLE>Orders</TITLE>\r\n<STYLE>\r\nbody{font-family:sans-serif}\r\ntd.n{text-align:right}\r\n"
      "</STYLE><SCRIPT>var a = 1 < 2;</SCRIPT>\r\n</HEAD><BODY>\r\n";
  const std::string rows =
      "<TABLE>\r\n<TR><TH>Order</TH><TH>Date</TH><TH>Customer</TH></TR>\r\n"
      "<TR><TD>     6</TD><TD>2024-08-10</TD><TD>Smith &amp; Sons &lt;Ltd&gt; &mdash; caf&#233;</TD></TR>\r\n"
      "</TABLE>\r\n</BODY></HTML>\r\n";
  // Every source line prints a line end, even when nothing but markup stood in it. The seven line
  // ends after "Orders" are its own and those of the six lines from <STYLE> to <TABLE>. The three
  // at the end belong to the customer row, </TABLE> and the closing tags.
  const std::string text = "\r\nOrders\r\n\r\n\r\n\r\n\r\n\r\n\r\nOrder Date Customer\r\n     6 2024-08-10 Smith & Sons <Ltd> ";
  TVarlen r;
  // The report's bytes are plain ASCII, so this declaration alone decides between UTF-8 and
  // Windows-1252 output. It stands on the line of <TABLE>, so that no extra line end appears and
  // both results can share the same expected text.
  ASSERT_TRUE(r.PrintTXT("", Path("utf8"), Write("u.htm", head + "<META CHARSET=\"UTF-8\">" + rows), 1, 9999, 0));
  EXPECT_EQ(Read(Path("utf8")), text + "\u2014 caf\u00E9\r\n\r\n\r\n");
  ASSERT_TRUE(r.PrintTXT("", Path("8bit"), Write("w.htm", head + rows), 1, 9999, 0));
  EXPECT_EQ(Read(Path("8bit")), text + "\x97 caf\xE9\r\n\r\n\r\n");
  // A text report is printed as it stands.
  ASSERT_TRUE(r.PrintTXT("", Path("txt"), Write("t.txt", "a &amp; b\r\n"), 1, 9999, 0));
  EXPECT_EQ(Read(Path("txt")), "a &amp; b\r\n");
}

TEST_F(TextPrint, EmptyReportPrintsOneEmptyLineAndLastLineNeedsNoLineEnd) {
  TVarlen r;
  // An empty report still counts as one line, so the output is a single line end and not an empty
  // file.
  r.SetPrnFile(Write("PRX.txt", ""));
  ASSERT_TRUE(r.PrintTXT("", Path("out"), "", 1, 9999, 0));  // blank file name: PrnFile
  EXPECT_EQ(Read(Path("out")), "\r\n");
  // A bare LF ends a line just as CR LF does, and both are printed as CR LF. A CR without LF is
  // part of the text: "c\rd" stays one line, and it gains the line end that the file lacks.
  ASSERT_TRUE(r.PrintTXT("", Path("out"), Write("b.txt", "a\nb\r\n\r\nc\rd"), 1, 9999, 0));
  EXPECT_EQ(Read(Path("out")), "a\r\nb\r\n\r\nc\rd\r\n");
}

// Office leads to Epson, and the search ends there although Epson has an entry of its own. Had it
// gone on to Other, the rule would be 99 wide and other.prn would exist, which the last check
// excludes.
TEST_F(TextPrint, SubstitutedSectionGivesWidthPortAndTagsAndIsFollowedOnce) {
  const std::string out = Path("epson.prn");
  UseIni("[SUBST]\r\nOffice=Epson\r\nEpson=Other\r\n"
         "[Epson]\r\n<WIDTH>=20\r\n<PRINTER>=" + out + "\r\n<B>=&#27E\r\n<I>=&#7\r\n"
         "[Other]\r\n<WIDTH>=99\r\n<PRINTER>=" + Path("other.prn") + "\r\n");
  const std::string report = Write("r.htm", "<b>x<HR><i>\r\n");
  TVarlen r;
  // The name is looked up without its surrounding blanks. The blank port and the width of 0 let
  // <PRINTER> and <WIDTH> of the section apply.
  ASSERT_TRUE(r.PrintTXT(" Office ", "", report, 1, 9999, 0));
  EXPECT_EQ(Read(out), "\x1b" "Ex\r\n" + Rep('_', 20) + "\r\n\x07\r\n");  // the tag after the rule is text
  // A width and a port of the caller win over the section's.
  ASSERT_TRUE(r.PrintTXT("Office", Path("mine.prn"), report, 1, 9999, 4));
  // Width 4 from the caller gives four underscores in place of twenty. The tag codes still come
  // from the section, since the call has no argument for them.
  EXPECT_EQ(Read(Path("mine.prn")), "\x1b" "Ex\r\n____\r\n\x07\r\n");
  EXPECT_FALSE(std::filesystem::exists(Path("other.prn")));
}

TEST_F(TextPrint, LithuanianSwitchConvertsPrintedLinesOnly) {
  // The first line holds single code page bytes and the second UTF-8. Each line is judged by
  // itself, so both convert correctly within one file.
  const std::string report = Write("lt.txt", "\xC0\xFE\r\nžą\r\n");
  TVarlen r;
  EXPECT_FALSE(r.PrintTXTLithuanian);
  ASSERT_TRUE(r.PrintTXT("", Path("a"), report, 1, 9999, 0));
  EXPECT_EQ(Read(Path("a")), "\xC0\xFE\r\nžą\r\n");
  r.PrintTXTLithuanian = true;
  ASSERT_TRUE(r.PrintTXT("", Path("b"), report, 1, 9999, 0));
  EXPECT_EQ(Read(Path("b")), "\xDC\xFD\r\n\xFD\xDD\r\n");
}

// A failed print must do three things: return false, show one error message, and leave no
// descriptor open. The output file is begun before the report file is opened, so a report that
// cannot be opened also has to take its output file away again.
TEST_F(TextPrint, FaultsGiveTheirMessageFalseAndCloseEverything) {
  const std::string report = Write("r.txt", "line\r\n");
  ::mkdir(Path("dir").c_str(), 0700);
  struct Fault {
    const char* name;
    std::string port;
    std::string file;
    std::string message;
  };
  // A port that cannot be opened is reported with the system's reason, a report file with just its
  // name. /proc/self/mem can be opened, but reading at its start fails because nothing is mapped
  // at address 0, which reaches the read error without special hardware.
  const Fault faults[] = {
      {"port in a missing folder", Path("no/such/port"), report,
       kOpenMsg + Path("no/such/port") + ": No such file or directory"},
      {"port is a folder", Path("dir"), report, kOpenMsg + Path("dir") + ": Is a directory"},
      {"report file missing", Path("o1"), Path("missing.txt"), kFileOpenMsg + Path("missing.txt")},
      {"report file is a folder", Path("o2"), Path("dir"), kFileOpenMsg + Path("dir")},
      {"report file cannot be read", Path("o3"), "/proc/self/mem", kReadMsg},
  };
  for (const Fault& f : faults) {
    HeadlessDialogs()->Clear();
    TVarlen r;
    // Counted after the TVarlen is built, so that descriptors it may hold for itself are in both
    // counts.
    const int fds = OpenFds();
    EXPECT_FALSE(r.PrintTXT("", f.port, f.file, 1, 9999, 0)) << f.name;
    EXPECT_THAT(MessageTexts(), ElementsAre(f.message)) << f.name;
    ASSERT_EQ(HeadlessDialogs()->Messages().size(), 1u);
    EXPECT_EQ(HeadlessDialogs()->Messages()[0].DlgType, mtError) << f.name;
    EXPECT_EQ(OpenFds(), fds) << f.name;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("o1")));  // what was begun is gone, nothing of it left
}

// In this question Yes gives up and No tries again. Two answers of No are queued, so the question
// appears three times; the third finds no queued answer and takes the default Yes, which makes the
// call return false. Writing to /dev/full fails each time with "No space left on device".
TEST_F(TextPrint, SendErrorAsksUntilYesAndNoRetries) {
  const std::string report = Write("r.txt", "line\r\n");
  TVarlen r;
  const int fds = OpenFds();
  HeadlessDialogs()->QueueAnswer(mrNo);
  HeadlessDialogs()->QueueAnswer(mrNo);
  EXPECT_FALSE(r.PrintTXT("", "/dev/full", report, 1, 9999, 0));  // then the default answer: Yes
  const auto shown = HeadlessDialogs()->Messages();
  ASSERT_EQ(shown.size(), 3u);
  for (const ShownMessage& m : shown) {
    EXPECT_EQ(m.Text, kOutpMsg + "/dev/full: No space left on device");
    EXPECT_EQ(m.DlgType, mtConfirmation);
    EXPECT_EQ(m.Buttons, (TMsgDlgButtons{mbYes, mbNo}));
  }
  // Neither the retries nor the final abandonment may leave the device or the report open.
  EXPECT_EQ(OpenFds(), fds);
}

// The same exchange of the printer service as in TextPrint, on the fixture that runs whole
// reports.
class TextPrintRun : public testing::RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    old_ = SetPrinterService(std::make_unique<StaticPrinterService>());
  }
  void TearDown() override {
    SetPrinterService(std::move(old_));
    RunTest::TearDown();
  }
  std::unique_ptr<PrinterService> old_;
};

TEST_F(TextPrintRun, UnanswerableSendQuestionInAnHtmlReportAbandons) {
  TVarlen r;
  // With this option messages are written into the running report. Nobody can answer a question
  // there, so it must end the printing and not lead to another attempt.
  r.SetOptions(r.GetOptions() + TPrintOptions{prMsgToHtml});
  const std::string report = Write("r.txt", "line\r\n");
  int calls = 0;
  // Starts as true so that the later check proves the call itself returned false.
  bool printed = true;
  // The handler prints from inside the run of the same TVarlen. The check that it was called once
  // rules out a test that passes because the handler did not run.
  r.OnGetHeadLine = [&](TObject*) {
    ++calls;
    printed = r.PrintTXT("", "/dev/full", report, 1, 9999, 0);
  };
  const std::string out = RunFile(r, "m.htm", "^^M\r\n@00\r\nHEAD\r\n@15\r\nEND\r\n");
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(printed);
  EXPECT_TRUE(MessageTexts().empty());  // no dialog: the question went into the report
  EXPECT_THAT(out, HasSubstr("<font color=\"green\">?</font>"));
  EXPECT_THAT(out, HasSubstr("<h5>" + kOutpMsg + "/dev/full: No space left on device</h5>"));
}

// --- the spooler way, retries (the static service can fail a write on cue)

TEST_F(TextPrint, SpoolerSendErrorRetriesTheSameBytesOrCancelsTheJob) {
  // The plain pointer stays usable after ownership has moved into the printer service slot, until
  // TearDown puts the old service back. The test needs it to make writes fail and to read the
  // recorded jobs.
  auto* service = new StaticPrinterService(std::vector<PrinterInfo>{MakePrinterInfo("lp", "usb://x", "")});
  SetPrinterService(std::unique_ptr<PrinterService>(service));
  const std::string report = Write("r.txt", "one\r\ntwo\r\n");
  TVarlen r;
  // One write fails and the queued No sends it again. The job must then hold each line once: a
  // retry that skipped or repeated bytes would show in the Data check below.
  service->FailNextWrites(1, {0x0502, "gone"});
  HeadlessDialogs()->QueueAnswer(mrNo);
  EXPECT_TRUE(r.PrintTXT("", "lp", report, 1, 9999, 0));
  service->FailNextWrites(1, {0x0502, "gone"});
  // The same failure without a queued answer takes the default Yes, which cancels the job and
  // returns false.
  EXPECT_FALSE(r.PrintTXT("", "usb://x", report, 1, 9999, 0));  // default answer Yes
  const auto jobs = service->Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].Printer, "lp");
  EXPECT_EQ(jobs[0].Title, "Varlen Document");
  EXPECT_EQ(jobs[0].Data, "one\r\ntwo\r\n");
  EXPECT_TRUE(jobs[0].Finished);
  EXPECT_EQ(jobs[1].Printer, "lp");  // found by its device URI
  EXPECT_TRUE(jobs[1].Cancelled);
  // The question shows the bare text here, without the code and reason passed to FailNextWrites.
  EXPECT_THAT(MessageTexts(), ElementsAre(kOutpMsg, kOutpMsg));
}

// --- the spooler way on a private cupsd

struct JobRecord {
  // Copies of what the tests need, because the list from libcups is freed before JobsOf returns.
  std::string title;
  ipp_jstate_t state;
};

// Finished and cancelled jobs of any user are listed too, not just waiting ones. When the request
// fails the count is negative and the result is empty, so callers check the size before they look
// at a job.
std::vector<JobRecord> JobsOf(const std::string& queue) {
  cupsSetServer(nullptr);  // CUPS_SERVER of the private server
  cups_job_t* jobs = nullptr;
  const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
  std::vector<JobRecord> out;
  // The title may be null, and building a std::string from null is undefined.
  for (int i = 0; i < n; ++i) out.push_back({jobs[i].title ? jobs[i].title : "", jobs[i].state});
  cupsFreeJobs(n, jobs);
  return out;
}

// Makes printer bytes readable in a failure message. A line feed is shown as \n and also breaks
// the line, so the output keeps the shape of the page. The loop variable must be unsigned: as a
// signed char, 0xFD would be negative and print as more than two hex digits.
std::string Escaped(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n\n";
    else if (c == '\f') out += "\\f";
    else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else out += static_cast<char>(c);
  }
  return out;
}

// One server serves all tests of this class, since starting it for each would be slow. Jobs and
// queues therefore outlast a test, and each test uses its own queue name; otherwise checks such as
// "exactly one job" would count the jobs of others.
class TextPrintCups : public EngineTest {
 protected:
  static void SetUpTestSuite() {
    server_ = new PrivateCupsServer;
    // An empty reason means the server is running. Any other text makes every test of the class
    // skip.
    skipReason_ = server_->Start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    EngineTest::SetUp();
    // The skip leaves SetUp before old_ is filled, but TearDown still runs. That is why TearDown
    // tests old_ before putting it back.
    if (!skipReason_.empty()) GTEST_SKIP() << "no private CUPS server: " << skipReason_;
    // A fresh service asks the private server at its first use.
    old_ = SetPrinterService(std::make_unique<CupsPrinterService>());
  }
  void TearDown() override {
    if (old_) SetPrinterService(std::move(old_));
    EngineTest::TearDown();
  }

  // Adds a raw queue sending to Sink and lets the printer service see it.
  void AddQueue(const std::string& name, const TcpSink& sink) {
    // A failed ASSERT leaves just this helper and not the test. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE so that they stop as well.
    ASSERT_EQ(server_->AddQueue(name, sink.Uri()), "");
    Printers().Refresh();
    // Unlisted, the name would be taken for a file.
    ASSERT_TRUE(Printers().FindPrinter(name).has_value()) << server_->ErrorLog();
  }

  // What the printer behind Queue received from the one job it printed.
  std::string Received(const std::string& queue, TcpSink& sink) {
    // Waits for the job first, so that a slow server is not mistaken for missing data. Index 0 is
    // the first connection the sink accepted, which suits a queue that printed one job. The checks
    // are EXPECTs because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(server_->WaitJobsDone(queue)) << server_->ErrorLog();
    const auto bytes = sink.WaitForConnection(0);
    EXPECT_TRUE(bytes.has_value()) << server_->ErrorLog();
    return bytes.value_or("");
  }

  static inline PrivateCupsServer* server_ = nullptr;
  static inline std::string skipReason_;
  std::unique_ptr<PrinterService> old_;
};

TEST_F(TextPrintCups, QueueReceivesTagCodesRulesCentringAndFormFeeds) {
  TcpSink sink;
  ASSERT_NO_FATAL_FAILURE(AddQueue("lp_txt", sink));
  // 12 is decimal, so <PAGE> becomes the form feed 0x0C. The line then consists of a form feed
  // alone and is sent without a line end, as on the file way.
  UseIni("[lp_txt]\r\n<WIDTH>=20\r\n<B>=&#27E\r\n</B>=&#27F\r\n<PAGE>=&#12\r\n");
  const std::string report = Write("r.htm",
                                   "<CENTER>Orders</CENTER>\r\n"
                                   "<b>No</b> Name<HR WIDTH=50%>\r\n"
                                   "1  Ąžuolas\r\n"
                                   "<PAGE>\r\n"
                                   "2  Beržas<BR>end\r\n");
  TVarlen r;
  r.PrintTXTLithuanian = true;
  ASSERT_TRUE(r.PrintTXT("lp_txt", "lp_txt", report, 1, 9999, 0)) << ::testing::PrintToString(MessageTexts());
  const std::string bytes = Received("lp_txt", sink);
  // At width 20 "Orders" gets (20 - 6) / 2 = 7 blanks, and the half rule is 10 long after 5
  // blanks. The UTF-8 letters of the report arrive as single printer bytes.
  const std::string expected = "       Orders\r\n"
                               "\x1b" "ENo\x1b" "F Name\r\n" + Rep(' ', 5) + Rep('_', 10) + "\r\n"
                               "1  \xDC\xFDuolas\r\n"
                               "\f"
                               "2  Ber\xFD" "as\r\nend\r\n";
  EXPECT_EQ(bytes, expected) << Escaped(bytes);
  const auto jobs = JobsOf("lp_txt");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].title, "Varlen Document");
  EXPECT_EQ(jobs[0].state, IPP_JSTATE_COMPLETED);
}

TEST_F(TextPrintCups, PageRangeAndALongLineReachTheQueueFoundByItsDeviceUri) {
  TcpSink sink;
  ASSERT_NO_FATAL_FAILURE(AddQueue("lp_range", sink));
  // One source line of more than 8000 bytes, to show that a long line reaches the printer whole
  // and in order.
  const std::string longLine = Rep('x', 5000) + "<BR>" + Rep('y', 3000);
  const std::string report = Write("r.txt", "page 1\r\n\f\r\n" + longLine + "\r\nend of 2\f\r\npage 3\r\n");
  TVarlen r;
  // The port is the sink's address and not the queue name. The job must still end up in lp_range,
  // the queue that sends there.
  ASSERT_TRUE(r.PrintTXT("", sink.Uri(), report, 2, 2, 0)) << ::testing::PrintToString(MessageTexts());
  EXPECT_EQ(Received("lp_range", sink), Rep('x', 5000) + "\r\n" + Rep('y', 3000) + "\r\nend of 2\f\r\n");
}

TEST_F(TextPrintCups, BlankNamesTakeTheSystemPrinterItsSectionAndPrnFile) {
  TcpSink sink;
  ASSERT_NO_FATAL_FAILURE(AddQueue("lp_default", sink));
  ASSERT_EQ(server_->SetDefault("lp_default"), "");
  // AddQueue refreshed the list before the default was set, so the service has to ask once more.
  Printers().Refresh();
  UseIni("[lp_default]\r\n<WIDTH>=8\r\n");
  TVarlen r;
  r.SetPrnFile(Write("PRX.htm", "<HR>\r\n"));
  // Everything is left blank: the default queue gives the port and the section name, its section
  // gives the width of 8, and PrnFile gives the report.
  ASSERT_TRUE(r.PrintTXT("", "", "", 1, 9999, 0)) << ::testing::PrintToString(MessageTexts());
  EXPECT_EQ(Received("lp_default", sink), Rep('_', 8) + "\r\n");
}

TEST_F(TextPrintCups, MissingQueueAndStoppedServerAreReportedWithTheCupsReason) {
  TcpSink sink;
  ASSERT_NO_FATAL_FAILURE(AddQueue("lp_gone", sink));
  // Removed directly on the server and without a Refresh, so the name still leads to the spooler
  // way and fails there, not by being taken for a file.
  ASSERT_EQ(server_->RemoveQueue("lp_gone"), "");  // the service still lists it
  const std::string report = Write("r.txt", "line\r\n");
  TVarlen r;
  EXPECT_FALSE(r.PrintTXT("", "lp_gone", report, 1, 9999, 0));
  EXPECT_THAT(MessageTexts(), ElementsAre(StartsWith(kOpenMsg + "lp_gone (1030: ")));
  // libcups looks for a missing queue among all destinations too, on a
  // connection it keeps for the thread: count descriptors after that.
  int fds = OpenFds();
  // The colon alone sends this port to the spooler, where no queue has that name, so it fails with
  // the same code as the removed queue.
  EXPECT_FALSE(r.PrintTXT("", "LPT1:", report, 1, 9999, 0));
  EXPECT_THAT(MessageTexts().back(), StartsWith(kOpenMsg + "LPT1: (1030: "));
  EXPECT_EQ(OpenFds(), fds);

  // A server that served the list and then went away.
  const std::string suiteServer = ::getenv("CUPS_SERVER");
  std::string deadSocket;
  {
    // The inner block ends the life of this server. Its queue must be listed before that, so that
    // the later print finds the name known and fails on the connection.
    PrivateCupsServer down;
    if (std::string why = down.Start(); !why.empty()) GTEST_SKIP() << "no second CUPS server: " << why;
    TcpSink downSink;
    ASSERT_EQ(down.AddQueue("lp_down", downSink.Uri()), "");
    Printers().Refresh();
    ASSERT_TRUE(Printers().FindPrinter("lp_down").has_value());
    // Copied because the server object is gone when the path is used.
    deadSocket = down.SocketPath();
  }
  ::setenv("CUPS_SERVER", deadSocket.c_str(), 1);
  HeadlessDialogs()->Clear();
  fds = OpenFds();
  // The suite's address is put back right after this call and before any check, so that a failure
  // here does not send the following tests to the dead server.
  EXPECT_FALSE(r.PrintTXT("", "lp_down", report, 1, 9999, 0));
  ::setenv("CUPS_SERVER", suiteServer.c_str(), 1);
  EXPECT_THAT(MessageTexts(), ElementsAre(StartsWith(kOpenMsg + "lp_down (1282: ")));
  EXPECT_LE(OpenFds(), fds);  // libcups drops its kept connection when the server changes
}

// The job is started before the report file is opened, so a missing report leaves an open job that
// has to be cancelled. The message names just the file, as on the file way.
TEST_F(TextPrintCups, ReportFileThatCannotBeOpenedCancelsTheStartedJob) {
  TcpSink sink;
  ASSERT_NO_FATAL_FAILURE(AddQueue("lp_cancel", sink));
  TVarlen r;
  const int fds = OpenFds();
  EXPECT_FALSE(r.PrintTXT("", "lp_cancel", Path("missing.txt"), 1, 9999, 0));
  EXPECT_THAT(MessageTexts(), ElementsAre(kFileOpenMsg + Path("missing.txt")));
  EXPECT_EQ(OpenFds(), fds);  // the job's connection too
  // The state is settled only once the server is done with the job, so wait before reading it.
  ASSERT_TRUE(server_->WaitJobsDone("lp_cancel"));
  const auto jobs = JobsOf("lp_cancel");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].state, IPP_JSTATE_CANCELED);
  // Half a second without a connection shows that nothing of the cancelled job went to the
  // printer.
  EXPECT_EQ(sink.WaitForConnection(0, 500), std::nullopt);
}

TEST_F(TextPrintCups, QueueRemovedWhileSendingEndsWithThePrinterError) {
  TcpSink sink;
  ASSERT_NO_FATAL_FAILURE(AddQueue("lp_removed", sink));
  // The report comes through a FIFO, so that the queue goes while the job is open.
  const std::string fifo = Path("report.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The thread uses locals by reference and must be joined before they go. Until the join no
  // ASSERT may leave the test, since destroying a running std::thread ends the process.
  std::thread feeder([&] {
    // The FIFO opens for writing once PrintTXT reads it: its job is started.
    int fd = -1;
    for (int i = 0; i < 500 && fd < 0; ++i) {
      // With O_NONBLOCK the open fails as long as nobody reads the FIFO, so it is tried up to 500
      // times, 10 ms apart, about five seconds in all. A blocking open could hang the test if
      // PrintTXT gave up before reading.
      fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The queue goes before the line is written. PrintTXT is still waiting for data then, so its
    // send meets a queue that no longer exists. Closing the FIFO afterwards gives it the end of
    // the report.
    server_->RemoveQueue("lp_removed");
    if (fd >= 0) {
      (void)!::write(fd, "line\r\n", 6);
      ::close(fd);
    }
  });
  TVarlen r;
  const bool printed = r.PrintTXT("", "lp_removed", fifo, 1, 9999, 0);
  feeder.join();
  EXPECT_FALSE(printed);
  ASSERT_FALSE(MessageTexts().empty());
  // The last message is checked because retries may have asked before it.
  EXPECT_THAT(MessageTexts().back(), StartsWith(kOutpMsg + "(1030: "));
  EXPECT_EQ(sink.WaitForConnection(0, 500), std::nullopt);
}

}  // namespace
}  // namespace varlen

namespace varlen {
namespace {

// The queues as they are when printing: one added after the service made
// its list is a queue, never a file of that name.
TEST_F(TextPrintCups, QueueAddedAfterTheListIsAQueueNotAFile) {
  // This lookup makes the service build its list while the queue is not there yet.
  ASSERT_FALSE(Printers().FindPrinter("lp_late").has_value());  // the list is made
  TcpSink sink;
  // Added on the server directly; the fixture's AddQueue would refresh the list and hide the case
  // under test.
  ASSERT_EQ(server_->AddQueue("lp_late", sink.Uri()), "");
  const std::string report = Write("r.txt", "late line\r\n");
  TVarlen r;
  ASSERT_TRUE(r.PrintTXT("", "lp_late", report, 1, 9999, 0)) << ::testing::PrintToString(MessageTexts());
  EXPECT_EQ(Received("lp_late", sink), "late line\r\n");
  // A file taken from the bare name would land in the working directory, so both that and the
  // test's own folder are checked.
  EXPECT_FALSE(std::filesystem::exists("lp_late"));
  EXPECT_FALSE(std::filesystem::exists(Path("lp_late")));
}

// A server that is gone: the message gives the system's reason for the
// failed connection, read right after it failed.
TEST_F(TextPrintCups, ServerDownMessageNamesTheSystemReason) {
  std::string deadSocket;
  {
    // The server lives just long enough for its queue to be listed. After the block its socket has
    // no listener.
    PrivateCupsServer down;
    if (std::string why = down.Start(); !why.empty()) GTEST_SKIP() << "no second CUPS server: " << why;
    TcpSink downSink;
    ASSERT_EQ(down.AddQueue("lp_dead", downSink.Uri()), "");
    Printers().Refresh();
    ASSERT_TRUE(Printers().FindPrinter("lp_dead").has_value());
    deadSocket = down.SocketPath();
  }
  const std::string suiteServer = ::getenv("CUPS_SERVER");
  ::setenv("CUPS_SERVER", deadSocket.c_str(), 1);
  const std::string report = Write("r.txt", "line\r\n");
  TVarlen r;
  EXPECT_FALSE(r.PrintTXT("", "lp_dead", report, 1, 9999, 0));
  ::setenv("CUPS_SERVER", suiteServer.c_str(), 1);
  ASSERT_EQ(MessageTexts().size(), 1u);
  const std::string text = MessageTexts()[0];
  // Two reasons are accepted: the socket file may be gone, or it may still be there with nobody
  // listening. Both depend on errno being read before another call changes it.
  const bool named = text.find(std::strerror(ENOENT)) != std::string::npos ||
                     text.find(std::strerror(ECONNREFUSED)) != std::string::npos;
  EXPECT_TRUE(named) << text;
}

}  // namespace
}  // namespace varlen
