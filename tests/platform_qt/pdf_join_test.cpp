// PDFs that Qt's printer writes, joined into one: pages in order with their
// own text, fonts and images, links, ranges across the parts, and a file
// whose every object is listed right and reached from its catalog.
#include "varlen/platform/qt/PdfJoin.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "GuiTestEnv.h"
#include "varlen/platform/Exception.h"

namespace varlen {
namespace {

namespace fs = std::filesystem;

// Returns what a command prints, and an empty string when it cannot be started. The exit status is
// dropped, so callers that want to see error messages add 2>&1 to the command and check the text.
std::string Output(const std::string& cmd) {
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

std::string ReadAll(const std::string& file) {
  // Binary, because the offsets inside a PDF count bytes.
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test a folder of its own and makes the parts in it with Qt's printer, so that the
// joiner is tried on what that printer really writes.
class PdfJoinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guitest::App();
    char pattern[] = "/tmp/varlen-pdfjoin-test.XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A part as the viewer's printer writes it: Pages pages, each saying
  // which it is; part 2 in bold with a link, part 3 with an image.
  std::string Part(int part, int pages) {
    const std::string file = dir_ + "/part" + std::to_string(part) + ".pdf";
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(file));
    printer.setFullPage(true);
    // The title holds characters special to XML and to PDF strings, and 1 0 R looks like a
    // reference to an object. A joiner that renumbered references without heeding strings would
    // change it, and the title is compared further down.
    printer.setDocName(QStringLiteral("Joined & <parts> (1 0 R)"));
    QPainter painter(&printer);
    for (int page = 1; page <= pages; ++page) {
      // A new page is asked for between pages and not after the last one, which would add an empty
      // sheet.
      if (page > 1) printer.newPage();
      QTextDocument doc;
      QString html = QStringLiteral("<p>part%1 page%2</p>").arg(part).arg(page);
      if (part == 2) html = "<b>" + html + "</b><p><a href=\"https://example.org/p2\">a link</a></p>";
      doc.setHtml(html);
      doc.drawContents(&painter);
      if (part == 3) {
        QImage blue(40, 30, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        painter.drawImage(QRectF(600, 1200, 400, 300), blue);
      }
    }
    // The PDF is completed when painting ends, so it must not be read before this.
    painter.end();
    return ReadAll(file);
  }

  std::string dir_;
};

// Every object that the cross-reference table lists is reached from the
// trailer (qpdf lists each object the table has, with its references).
void ExpectAllReached(const std::string& pdf) {
  const std::string json = Output("qpdf --json=2 --json-key=qpdf '" + pdf + "' 2>&1");
  const std::regex key("\"(obj:(\\d+) 0 R|trailer)\": \\{");
  // A reference is a value made up of just the number, 0 and R. The key of an object begins with
  // obj: inside its quotes and therefore does not match.
  const std::regex ref("\"(\\d+) 0 R\"");
  std::map<int, std::set<int>> refs;  // -1: the trailer
  std::vector<std::pair<size_t, int>> starts;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), key); it != std::sregex_iterator(); ++it)
    starts.push_back({static_cast<size_t>(it->position()), (*it)[2].matched ? std::stoi((*it)[2]) : -1});
  ASSERT_GT(starts.size(), 3u) << json.substr(0, 500);
  for (size_t i = 0; i < starts.size(); ++i) {
    // An object's text runs from its own key to the next one, or to the end for the last.
    const size_t end = i + 1 < starts.size() ? starts[i + 1].first : json.size();
    const std::string body = json.substr(starts[i].first, end - starts[i].first);
    auto& to = refs[starts[i].second];
    for (auto it = std::sregex_iterator(body.begin(), body.end(), ref); it != std::sregex_iterator(); ++it)
      to.insert(std::stoi((*it)[1]));
  }
  std::set<int> reached;
  // The walk starts at the trailer and follows the references from object to object.
  std::vector<int> todo{-1};
  while (!todo.empty()) {
    const int n = todo.back();
    todo.pop_back();
    // An object seen before is passed over. Without this the walk would not end, as a page and its
    // parent refer to each other.
    if (!reached.insert(n).second) continue;
    for (int r : refs[n]) todo.push_back(r);
  }
  for (const auto& [n, to] : refs) EXPECT_TRUE(reached.count(n)) << "object " << n << " is not reached";
}

TEST_F(PdfJoinTest, PartsBecomeOneDocumentWithTheRangeKept) {
  // Three parts of 3, 2 and 4 pages make nine sheets, so sheets 1 to 3 come from the first, 4 and
  // 5 from the second and 6 to 9 from the third.
  const std::string parts[] = {Part(1, 3), Part(2, 2), Part(3, 4)};
  const bool qpdf = std::system("qpdf --version >/dev/null 2>&1") == 0;
  if (!qpdf) std::fprintf(stderr, "qpdf is missing (apt-get install qpdf): its checks are skipped\n");
  struct Case {
    // The range counts from 1 across all parts. Sheet 8, for example, is the third page of the
    // third part, since 3 + 2 + 3 = 8; an upper bound past the end keeps the rest.
    int from, to;
    std::vector<std::string> pages;  // "part page" of each sheet kept
  };
  const Case cases[] = {
      {1, 9999, {"1 1", "1 2", "1 3", "2 1", "2 2", "3 1", "3 2", "3 3", "3 4"}},
      {3, 6, {"1 3", "2 1", "2 2", "3 1"}},  // across the parts
      {4, 5, {"2 1", "2 2"}},                // one part whole
      {8, 8, {"3 3"}},                        // the first parts left out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + "-" + std::to_string(c.to));
    const std::string out = dir_ + "/joined.pdf";
    // The cases share one file name, so the old file is removed first and cannot pass for the new
    // one.
    fs::remove(out);
    PdfJoin join(out, c.from, c.to);
    for (const std::string& part : parts) join.Add(part);
    join.Finish();
    // Seen counts the pages of all parts added, Kept those within the range; the first is 9 in
    // each case, whatever is left out.
    EXPECT_EQ(join.Seen(), 9);
    ASSERT_EQ(join.Kept(), static_cast<int>(c.pages.size()));
    const std::string info = Output("pdfinfo '" + out + "' 2>&1");
    EXPECT_NE(info.find("Pages:           " + std::to_string(c.pages.size()) + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Title:           Joined & <parts> (1 0 R)"), std::string::npos) << info;
    EXPECT_EQ(info.find("Syntax"), std::string::npos) << info;  // poppler's complaints
    for (size_t i = 0; i < c.pages.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      const std::string text = Output("pdftotext -f " + n + " -l " + n + " '" + out + "' - 2>&1");
      // An entry such as 2 1 becomes part2 page1, the text that Part wrote on that page.
      const std::string want = "part" + c.pages[i].substr(0, 1) + " page" + c.pages[i].substr(2);
      EXPECT_NE(text.find(want), std::string::npos) << "sheet " << n << ": " << text;
      // The word page must not occur a second time, which would mean that two pages ended up on
      // one sheet.
      EXPECT_EQ(text.find("page", text.find("page") + 1), std::string::npos) << "sheet " << n << ": " << text;
    }
    if (qpdf) {
      const std::string check = Output("qpdf --check '" + out + "' 2>&1");
      EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
      EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
      ExpectAllReached(out);
    }
  }
  // The link and the image came along with their pages.
  if (qpdf) {
    const std::string out = dir_ + "/joined.pdf";
    // Sheets 4 to 9 are the second part with its link and the third with its images, without the
    // first part.
    PdfJoin join(out, 4, 9);
    for (const std::string& part : parts) join.Add(part);
    join.Finish();
    const std::string json = Output("qpdf --json=2 --json-key=qpdf '" + out + "'");
    EXPECT_NE(json.find("https://example.org/p2"), std::string::npos);
    EXPECT_NE(json.find("\"/Subtype\": \"/Image\""), std::string::npos);
  }
}

TEST_F(PdfJoinTest, NothingKeptMakesNoFileAndABrokenPartIsRefused) {
  const std::string part = Part(1, 2);
  const std::string out = dir_ + "/none.pdf";
  {
    PdfJoin join(out, 5, 9);
    // Add returns the pages of the part, two, although none of them is in the range from 5 to 9.
    EXPECT_EQ(join.Add(part), 2);
    join.Finish();
    EXPECT_EQ(join.Kept(), 0);
  }
  EXPECT_FALSE(fs::exists(out));
  // The first half lacks the cross-reference table and the trailer, which a PDF has at its end.
  const std::string cut = part.substr(0, part.size() / 2);
  std::string moved = part;
  moved.insert(moved.find("2 0 obj"), " ");  // every offset after it off by one
  for (const std::string& bad : {cut, moved, std::string("%PDF-1.4\n")}) {
    PdfJoin join(out, 1, 9);
    EXPECT_THROW(join.Add(bad), Exception);
  }
  // A file that cannot be made.
  PdfJoin join(dir_ + "/no/such/folder.pdf", 1, 9);
  // The constructor stands outside the check, so it must accept the path; the failure comes with
  // the first page to be written.
  EXPECT_THROW(join.Add(part), Exception);
}

}  // namespace
}  // namespace varlen
