// The GUI verbs of the varlen command, run as a user runs them: without a
// display, "pdf" prints through the offscreen platform and "view" takes a
// screenshot.
#include <gtest/gtest.h>

#include <QImage>

#include <regex>
#include <sstream>

#include "ViewerFixture.h"

#ifdef VARLEN_CLI

namespace varlen {
namespace {

using guitest::PdfPages;
using guitest::PdfText;
constexpr auto Shell = guitest::Run;

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/varlen-cli-test.XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // No display, no platform chosen, no runtime folder: as on a server.
  std::string Cli(const std::string& args) const {
    return "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_RUNTIME_DIR '" + std::string(VARLEN_CLI) +
           "' " + args;
  }
  std::string dir_;
};

TEST_F(CliTest, PdfPrintsEveryPageWithTheTitleLine) {
  const std::string out = dir_ + "/orders.pdf";
  std::string output;
  ASSERT_EQ(Shell(Cli("pdf '" + guitest::Sample() + "' --out '" + out + "' --margins 1,1,2,2"), &output), 0) << output;
  EXPECT_EQ(output, "");
  EXPECT_EQ(PdfPages(out), 3);
  // The document's title goes on top once a title line is asked for.
  ASSERT_EQ(Shell(Cli("pdf '" + guitest::Sample() + "' --out '" + out + "' --title-style top --from 2"), &output), 0)
      << output;
  EXPECT_EQ(PdfPages(out), 2);
  const std::string text = PdfText(out);
  EXPECT_EQ(text.find_first_not_of(" \n"), text.find("Orders by region"));
  // A document without a title takes the one given.
  const std::string plain = dir_ + "/plain.htm";
  std::ofstream(plain) << "<BODY><P>one</P><PAGE><P>two</P></BODY>";
  ASSERT_EQ(Shell(Cli("pdf '" + plain + "' --out '" + out + "' --title 'Monthly sales' --title-style bottom"), &output), 0);
  EXPECT_EQ(PdfPages(out), 2);
  EXPECT_NE(PdfText(out).find("Monthly sales"), std::string::npos);
}

TEST_F(CliTest, PdfFailuresEndWithTheirCodes) {
  std::string output;
  EXPECT_EQ(Shell(Cli("pdf '" + guitest::Sample() + "' --out '" + dir_ + "/x.pdf' --margins 1,2"), &output), 2);
  EXPECT_NE(output.find("--margins"), std::string::npos);
  EXPECT_EQ(Shell(Cli("pdf '" + guitest::Sample() + "' --out '" + dir_ + "/x.pdf' --title-style middle"), &output), 2);
  EXPECT_EQ(Shell(Cli("pdf '" + guitest::Sample() + "' --out '" + dir_ + "/no/such/dir/x.pdf'"), &output), 1);
  EXPECT_NE(output.find("x.pdf"), std::string::npos) << output;
  EXPECT_EQ(Shell(Cli("pdf '" + guitest::Sample() + "' --out '" + dir_ + "/x.pdf' --from 9"), &output), 1);
  const std::string odd = dir_ + "/report.xyz";
  std::ofstream(odd) << "x";
  EXPECT_EQ(Shell(Cli("pdf '" + odd + "' --out '" + dir_ + "/x.pdf'"), &output), 1);
  EXPECT_NE(output.find("no viewer"), std::string::npos);
}

// A text report prints a page at a time, not loaded first; where the
// whole text is printed as one (a break before its first line, a single
// page) it is loaded as before. Either way each page starts a sheet (Qt's
// own layout gives a leading break an empty first sheet, as before).
// The text of each sheet of a PDF, its trailing line ends taken off.
std::vector<std::string> SheetTexts(const std::string& Pdf) {
  std::vector<std::string> sheets;
  for (int page = 1; page <= PdfPages(Pdf); ++page) {
    std::string text;
    Shell("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + Pdf + "' -", &text);
    sheets.push_back(text.substr(0, text.find_last_not_of("\n\f") + 1));
  }
  return sheets;
}

TEST_F(CliTest, PdfOfATextReportPrintsItsPagesOnSheets) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> sheets;
  };
  const Case cases[] = {
      {"pages", "first\r\n\f\r\nsecond\r\n\f\r\nthird\r\n", {"first", "second", "third"}},
      {"a break before the first line", "\f\r\nfirst\r\n\f\r\nsecond\r\n", {"", "first", "second"}},
      {"a single page", "only\r\n", {"only"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string txt = dir_ + "/report.txt";
    const std::string pdf = dir_ + "/report.pdf";
    std::ofstream(txt, std::ios::binary) << c.text;
    std::string output;
    ASSERT_EQ(Shell(Cli("pdf '" + txt + "' --out '" + pdf + "'"), &output), 0) << output;
    EXPECT_EQ(SheetTexts(pdf), c.sheets);
  }
}

// A text report's lines are not wrapped: each line the sheet cuts is told,
// whichever way its page is printed.
TEST_F(CliTest, PdfOfATextReportTellsTheLinesItsSheetsCut) {
  const std::string wide(200, 'x');
  struct Case {
    const char* name;
    std::string text;
    const char* warning;  // "" for none
  };
  const Case cases[] = {
      {"pages drawn directly", "short\r\n\f\r\n" + wide + "\r\n" + wide + "\r\n\f\r\nend\r\n", "2 lines are wider"},
      {"a page laid out (a tab)", "a\tb " + wide + "\r\n\f\r\nsecond\r\n", "1 line is wider"},
      {"a single page", "only " + wide + "\r\n", "1 line is wider"},
      {"blanks past the edge", "fits" + std::string(200, ' ') + "\r\n\f\r\nfits too\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string txt = dir_ + "/wide.txt";
    std::ofstream(txt, std::ios::binary) << c.text;
    std::string output;
    ASSERT_EQ(Shell(Cli("pdf '" + txt + "' --out '" + dir_ + "/wide.pdf'"), &output), 0) << output;
    if (*c.warning)
      EXPECT_NE(output.find(std::string("warning: ") + c.warning + " than the sheet, cut at its edge"), std::string::npos)
          << output;
    else
      EXPECT_EQ(output.find("warning"), std::string::npos) << output;
  }
}

// --from and --to hold for text and RTF reports as for HTML: only the sheets
// asked for, and a range past the end is an error, not the whole report.
TEST_F(CliTest, PdfPageRangesHoldForEveryKindOfReport) {
  struct Kind {
    const char* file;
    std::string text;
  };
  std::string txt, rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Courier New;}}\\f0 ";
  for (int p = 1; p <= 5; ++p) {
    txt += (p > 1 ? "\f\r\n" : "") + std::string("sheet") + std::to_string(p) + "\r\n";
    rtf += (p > 1 ? "\\page " : "") + std::string("sheet") + std::to_string(p) + "\\par ";
  }
  rtf += "}";
  const Kind kinds[] = {{"report.txt", txt}, {"report.rtf", rtf}};
  struct Range {
    const char* options;
    std::vector<std::string> sheets;  // empty: refused
  };
  const Range ranges[] = {
      {"--from 2 --to 3", {"sheet2", "sheet3"}},
      {"--from 4", {"sheet4", "sheet5"}},
      {"--to 1", {"sheet1"}},
      {"--from 9", {}},
  };
  for (const Kind& k : kinds) {
    const std::string file = dir_ + "/" + k.file;
    std::ofstream(file, std::ios::binary) << k.text;
    for (const Range& r : ranges) {
      SCOPED_TRACE(std::string(k.file) + " " + r.options);
      const std::string pdf = dir_ + "/range.pdf";
      std::remove(pdf.c_str());
      std::string output;
      const int rc = Shell(Cli("pdf '" + file + "' " + r.options + " --out '" + pdf + "'"), &output);
      if (r.sheets.empty()) {
        EXPECT_EQ(rc, 1) << output;
        EXPECT_NE(output.find("no page in the range 9-"), std::string::npos) << output;
        EXPECT_FALSE(std::filesystem::exists(pdf));
        continue;
      }
      ASSERT_EQ(rc, 0) << output;
      EXPECT_EQ(SheetTexts(pdf), r.sheets);
    }
  }
}

TEST_F(CliTest, ViewTakesAScreenshotWithoutADisplay) {
  const std::string png = dir_ + "/view.png";
  std::string output;
  ASSERT_EQ(Shell(Cli("view '" + guitest::Sample() + "' --screenshot '" + png + "' --width 640 --height 480"), &output),
            0)
      << output;
  const QImage shot(QString::fromStdString(png));
  EXPECT_EQ(shot.size(), QSize(640, 480));
  // Without a screenshot it needs a user and a display.
  EXPECT_EQ(Shell(Cli("view '" + guitest::Sample() + "'"), &output), 2);
  EXPECT_NE(output.find("no display"), std::string::npos);
}

// The samples as the README makes them: printed to PDF, each report page is
// one sheet ("Page N of M" on sheet N of M), and the text report prints in
// a font of fixed pitch.
TEST_F(CliTest, TheSamplesPrintOneSheetPerReportPage) {
  const std::string src = VARLEN_SOURCE_DIR;
  const std::string db = dir_ + "/sample.db";
  ASSERT_EQ(guitest::Run("sqlite3 '" + db + "' < '" + src + "/examples/sample.sql'"), 0);
  std::string fonts;
  for (const char* kind : {"htm", "txt"}) {
    SCOPED_TRACE(kind);
    std::string output;
    ASSERT_EQ(Shell(Cli("run '" + src + "/examples/templates/orders." + kind + "' --data '" + db +
                        "' --table orders_by_region --group 1=customer --group 2=region --option prAutoSum"
                        " --option prDoubleParse --page-size 50 --out '" + dir_ + "/orders' --quiet"),
                    &output),
              0)
        << output;
    const std::string pdf = dir_ + "/orders-" + kind + ".pdf";
    ASSERT_EQ(Shell(Cli("pdf '" + dir_ + "/orders." + kind + "' --out '" + pdf + "'"), &output), 0) << output;
    const int sheets = PdfPages(pdf);
    ASSERT_GT(sheets, 1);
    for (int sheet = 1; sheet <= sheets; ++sheet) {
      std::string text;
      Shell("pdftotext -layout -f " + std::to_string(sheet) + " -l " + std::to_string(sheet) + " '" + pdf + "' -", &text);
      const std::regex page("Page +" + std::to_string(sheet) + " of " + std::to_string(sheets) + "\\b");
      EXPECT_TRUE(std::regex_search(text, page)) << "sheet " << sheet << ":\n" << text;
    }
    if (std::string(kind) == "txt") Shell("pdffonts '" + pdf + "'", &fonts);
  }
  // Every font of the text report's PDF is one of the fixed-pitch fonts here.
  std::string mono;
  Shell("fc-list :spacing=mono postscriptname", &mono);
  std::istringstream lines(fonts);
  std::string line;
  int checked = 0;
  for (int n = 0; std::getline(lines, line); ++n) {
    if (n < 2 || line.empty()) continue;  // the heading
    std::string name = line.substr(0, line.find(' '));
    if (const size_t plus = name.find('+'); plus == 6) name.erase(0, 7);  // a subset's tag
    EXPECT_NE(mono.find("postscriptname=" + name + "\n"), std::string::npos) << name << " is not fixed-pitch";
    ++checked;
  }
  EXPECT_GT(checked, 0) << fonts;
}

TEST_F(CliTest, ViewOpensAtTheAskedPage) {
  const std::string first = dir_ + "/first.png";
  const std::string third = dir_ + "/third.png";
  std::string output;
  ASSERT_EQ(Shell(Cli("view '" + guitest::Sample() + "' --screenshot '" + first + "' --width 640 --height 480"), &output),
            0)
      << output;
  ASSERT_EQ(Shell(Cli("view '" + guitest::Sample() + "' --page 3 --screenshot '" + third +
                      "' --width 640 --height 480"),
                  &output),
            0)
      << output;
  EXPECT_NE(QImage(QString::fromStdString(first)), QImage(QString::fromStdString(third)));
  EXPECT_EQ(Shell(Cli("view '" + guitest::Sample() + "' --page 0 --screenshot '" + third + "'"), &output), 2);
}

}  // namespace
}  // namespace varlen

#endif
