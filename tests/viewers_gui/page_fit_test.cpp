// Text reports at their default page size printed to PDF: every report
// page is one sheet, whatever the template's header, footer and sum levels,
// so that "Page N of M" is on sheet N of M sheets.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "ViewerFixture.h"

#ifdef VARLEN_CLI

namespace varlen {
namespace {

using guitest::PdfPages;
constexpr auto Shell = guitest::Run;

class PageFitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/varlen-pagefit.XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Cli(const std::string& args) const {
    return "cd '" + dir_ + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM VARLEN_INI=/dev/null '" +
           std::string(VARLEN_CLI) + "' " + args;
  }
  // Each sheet of the PDF says it is page N of the sheets there are.
  void ExpectOneSheetPerPage(const std::string& pdf, int atLeast) {
    const int sheets = PdfPages(pdf);
    EXPECT_GE(sheets, atLeast);
    for (int sheet = 1; sheet <= sheets; ++sheet) {
      std::string text;
      Shell("pdftotext -layout -f " + std::to_string(sheet) + " -l " + std::to_string(sheet) + " '" + pdf + "' -", &text);
      const std::regex page("Page +" + std::to_string(sheet) + " of +" + std::to_string(sheets) + "\\b");
      EXPECT_TRUE(std::regex_search(text, page)) << "sheet " << sheet << " of " << sheets << ":\n" << text;
    }
  }
  // The sample database in the folder, and the sample template of Kind run
  // over it as the README runs it, with Extra options; "" or why it failed.
  std::string RunSample(const std::string& kind, const std::string& extra) {
    const std::string src = VARLEN_SOURCE_DIR;
    std::string output;
    if (Shell("sqlite3 '" + dir_ + "/sample.db' < '" + src + "/examples/sample.sql'", &output) != 0) return output;
    if (Shell(Cli("run '" + src + "/examples/templates/orders." + kind + "' --data sample.db --table orders_by_region"
                  " --group 1=customer --group 2=region --option prAutoSum --option prDoubleParse --quiet " + extra),
              &output) != 0)
      return output.empty() ? "failed" : output;
    return "";
  }
  std::string dir_;
};

TEST_F(PageFitTest, TheTextSampleAtTheDefaultPrintsOneSheetPerPage) {
  ASSERT_EQ(RunSample("txt", "--out orders.pdf"), "");
  ExpectOneSheetPerPage(dir_ + "/orders.pdf", 5);
}

// Tall footers, many sum lines closing at once, long heads: the last write
// before a break, the footer and the last page's sums all fit.
TEST_F(PageFitTest, EveryLevelShapeFitsTheSheet) {
  std::ofstream data(dir_ + "/d.csv");
  data << "g3,g2,g1,n\n";
  for (int i = 0; i < 400; ++i) data << i / 150 << "," << i / 40 << "," << i / 7 << "," << i << "\n";
  data.close();
  const std::string header = "@01\nPage <\xC2\xBFPAGENO>??? of <\xC2\xBF&PAGES>???\n";
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"plain", "@03\n<\xC2\xBFN>????\n"},
      {"tall footer", "@03\n<\xC2\xBFN>????\n@14\nf1\nf2\nf3\nf4\nf5\nf6\nf7\n"},
      {"sums at once", "@02\nhead\n@03\n<\xC2\xBFN>????\n@04\ns1\ns1\ns1\n@05\ns2\ns2\ns2\ns2\n@06\ns3\ns3\ns3\ns3\ns3\n"
                       "@14\nfooter\n@15\nend\nend\n"},
      // Lines under a condition count as written: none is left out of the page.
      {"conditional lines", "@03\n<\xC2\xBFN>????\n@IF n > 0\nc1\nc2\nc3\nc4\nc5\nc6\n@ENDIF\n"},
      {"long head", "@00\nh\nh\nh\nh\nh\nh\nh\nh\nh\nh\nh\nh\n@02\nhead\nhead\n@03\n<\xC2\xBFN>????\n@04\ns1\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir_ + "/t.txt") << "^^T\n" << header << c.body;
    std::string output;
    ASSERT_EQ(Shell(Cli("run t.txt --data d.csv --group 1=g1 --group 2=g2 --group 3=g3 --option prDoubleParse"
                      " --out t.pdf --quiet"),
                  &output),
              0)
        << output;
    ExpectOneSheetPerPage(dir_ + "/t.pdf", 3);
  }
}

// The HTML sample as the README runs it, printed by a browser: the <PAGE>
// between report pages is a sheet break there too.
TEST_F(PageFitTest, ABrowserPrintsTheHtmlSampleOneSheetPerPage) {
  std::string chromium;
  if (Shell("command -v chromium", &chromium) != 0) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh)";
  ASSERT_EQ(RunSample("htm", "--page-size 50 --out orders"), "");
  std::string output;
  // A profile of its own: runs at the same time share nothing.
  ASSERT_EQ(Shell("cd '" + dir_ + "' && HOME='" + dir_ + "' chromium --headless --no-sandbox --disable-gpu"
                  " --user-data-dir='" + dir_ + "/profile' --no-pdf-header-footer --print-to-pdf='" + dir_ +
                  "/browser.pdf' 'file://" + dir_ + "/orders.htm'",
                  &output),
            0)
      << output;
  ExpectOneSheetPerPage(dir_ + "/browser.pdf", 5);
}

// RTF at --page-size auto, printed by a word processor: the sample (no
// sheet declared: Letter) and an A5 template with large lines.
TEST_F(PageFitTest, RtfAtAutoPrintsOneSheetPerPageInAWordProcessor) {
  if (Shell("command -v soffice", nullptr) != 0) GTEST_SKIP() << "soffice is not installed (scripts/install-deps.sh)";
  const std::string src = VARLEN_SOURCE_DIR;
  ASSERT_EQ(Shell("sqlite3 '" + dir_ + "/sample.db' < '" + src + "/examples/sample.sql'", nullptr), 0);
  std::ofstream(dir_ + "/a5.rtf")
      << "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\paperw8391\\paperh11906\\margt567\\margb567\n"
         "^^A5\n@01\n{\\pard\\plain\\f0\\fs28\\b Page {\\strike PAGENO}??? of {\\strike &PAGES}???\\par}\n"
         "@03\n{\\pard\\plain\\f0\\fs24 {\\strike PRODUCT}????????????????????\\par}\n"
         "@04\n{\\pard\\plain\\f0\\fs24\\sa120 {\\strike CUSTOMER}????????????????????\\par}\n@15\n}\n";
  for (const std::string& tpl : {src + "/examples/templates/orders.rtf", dir_ + "/a5.rtf"}) {
    SCOPED_TRACE(tpl);
    std::string output;
    ASSERT_EQ(Shell(Cli("run '" + tpl + "' --data sample.db --table orders_by_region --group 1=customer"
                        " --group 2=region --option prAutoSum --option prDoubleParse --page-size auto --out r --quiet"),
                    &output),
              0)
        << output;
    ASSERT_EQ(Shell("cd '" + dir_ + "' && rm -f r.pdf && HOME='" + dir_ + "' soffice --headless -env:UserInstallation=file://" +
                        dir_ + "/lo --convert-to pdf r.rtf",
                    &output),
              0)
        << output;
    ExpectOneSheetPerPage(dir_ + "/r.pdf", 3);
  }
}

TEST_F(PageFitTest, AutoIsRefusedWhereItCannotFit) {
  std::string output;
  std::ofstream(dir_ + "/t.htm") << "^^T\n@03\nx\n";
  EXPECT_EQ(Shell(Cli("run t.htm --page-size auto --stdout"), &output), 2);
  EXPECT_NE(output.find("auto fits text and RTF reports"), std::string::npos) << output;
  // More fixed lines than a sheet holds.
  std::string tall = "^^T\n@01\n";
  for (int i = 0; i < 70; ++i) tall += "header\n";
  std::ofstream(dir_ + "/t.txt") << tall << "@03\nx\n";
  EXPECT_EQ(Shell(Cli("run t.txt --stdout"), &output), 2);
  EXPECT_NE(output.find("sheet holds"), std::string::npos) << output;
  EXPECT_EQ(Shell(Cli("run t.txt --page-size 80 --stdout"), &output), 0) << output;
  EXPECT_EQ(Shell(Cli("run t.txt --page-size lots --stdout"), &output), 2);
}

}  // namespace
}  // namespace varlen

#endif  // VARLEN_CLI
