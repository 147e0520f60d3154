// The HTML display control on the offscreen platform: pages and positions,
// finding and copying across the whole document, history and links, images
// and forms through the events, printing to PDF with page breaks and
// header/footer events. Whole-document behaviour is checked both with the
// document held whole and cut into small chunks.
#include "varlen/platform/qt/HtmlViewer.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextTable>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "GuiTestEnv.h"
#include "varlen/platform/Stream.h"
#include "varlen/platform/qt/Canvas.h"
#include "varlen/platform/qt/QtPrinter.h"

namespace varlen {
namespace {

namespace fs = std::filesystem;

// Pages of table rows, as many rows on each page as Rows says.
std::string Report(const std::vector<int>& Rows) {
  // N entries in Rows give N pages but N - 1 PAGE tags, because the first page opens without one.
  // Row r of page p holds a label, an item with a non-breaking space and r * 3, so row 3 of page 5
  // reads p5r3, Item 3, 9. The tests compute these texts to know which page and row they are
  // looking at, so a change of wording here reaches most of them.
  std::string s = "<HTML><HEAD><TITLE>Test report</TITLE></HEAD><BODY>";
  for (int p = 1; p <= static_cast<int>(Rows.size()); ++p) {
    if (p > 1) s += "<PAGE>";
    s += "<P>Page " + std::to_string(p) + " header</P><TABLE BORDER=0 CELLSPACING=0>";
    for (int r = 0; r < Rows[static_cast<size_t>(p - 1)]; ++r)
      s += "<TR><TD>p" + std::to_string(p) + "r" + std::to_string(r) + "</TD><TD>Item&nbsp;" + std::to_string(r) +
           "</TD><TD>" + std::to_string(r * 3) + "</TD></TR>\n";
    s += "</TABLE>";
  }
  return s + "<A NAME=\"bottom\">End of report</A></BODY></HTML>";
}

// The parentheses build a vector of that many equal entries; braces would make a list of the two
// numbers instead. Report(6, 20) thus stands for six pages of 20 rows.
std::string Report(int pages, int rows) { return Report(std::vector<int>(static_cast<size_t>(pages), rows)); }

// A folder that lives as long as the object, so that files a test writes, and those it prints
// beside them, go away with it even when an assertion ends the test early.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp puts the unique name over the X characters in place, so the pattern has to be a
    // writable array and not a pointer to a literal.
    char pattern[] = "/tmp/varlen-html-test.XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempFolder() {
    // With an error code remove_all reports failure through ec instead of throwing, which a
    // destructor must not let out.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string p = (fs::path(path_) / name).string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before its path is handed back.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The text of the first line of content at the top of the view.
std::string TopText(THTMLViewer& v) {
  // The scroll value and the block rectangles both belong to the document the display holds at the
  // moment. For a chunked document that is a part of the whole, so the two may be compared with
  // each other but not with GetPosition.
  QTextBrowser* b = v.Display();
  const int top = b->verticalScrollBar()->value();
  QAbstractTextDocumentLayout* layout = b->document()->documentLayout();
  for (QTextBlock blk = b->document()->begin(); blk.isValid(); blk = blk.next()) {
    const QString t = blk.text().trimmed();
    // Blocks without text are passed over, such as the empty ones QTextDocument keeps around a
    // table; otherwise a page's top could come back as an empty string.
    if (t.isEmpty() || t == QString(QChar::Nbsp)) continue;
    // Blocks come in document order, so in a table row the first cell is met first and the result
    // is a label like p3r5. The 3 pixels keep a line that is all but scrolled out from counting as
    // the top one.
    if (layout->blockBoundingRect(blk).bottom() > top + 3) return t.toStdString();
  }
  return {};
}

int PdfPages(const std::string& file) {
  const std::string cmd = "pdfinfo '" + file + "' 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  char line[512];
  // Stays -1 when the tool does not run or prints no page count, a value that no expected number
  // of sheets equals. The tool's own messages are dropped by the command above.
  int pages = -1;
  while (std::fgets(line, sizeof line, p))
    if (std::sscanf(line, "Pages: %d", &pages) == 1) break;
  ::pclose(p);
  return pages;
}

// How the fixture below has the viewer hold its document: Whole leaves the load tuning as it is,
// Chunked sets small values before loading.
enum class Holding { Whole, Chunked };

// Each test of this fixture runs once per Holding value, so its expectations have to hold for
// both. The folder is declared before the viewer and so outlives it, since members are destroyed
// in reverse order.
class HtmlViewerTest : public ::testing::TestWithParam<Holding> {
 protected:
  void SetUp() override {
    // A widget cannot be constructed before the application object exists. The viewer is held by
    // pointer so that it can be made after this call.
    guitest::App();
    viewer_ = std::make_unique<THTMLViewer>();
    // The tuning has to be in place before Load, which then asserts that the document is not held
    // whole.
    if (GetParam() == Holding::Chunked) viewer_->SetLoadTuning({0, 2048, 3000});
    viewer_->resize(600, 400);
    viewer_->show();
    guitest::Settle();
  }
  THTMLViewer& V() { return *viewer_; }
  void Load(const std::string& html) {
    // Going through a file rather than a string gives the document a folder, against which
    // relative image names such as blue.png are found. A second Load in the same test overwrites
    // the file and replaces the document.
    V().LoadFromFile(dir_.Write("report.htm", html));
    guitest::Settle();
    // Guards the meaning of the two runs: a test document has to be small enough to be held whole
    // by default and large enough to be cut under the small tuning, as even Report(5, 4) is. A
    // failed ASSERT in a helper leaves just the helper, so the test body still goes on.
    ASSERT_EQ(V().HoldsWholeDocument(), GetParam() == Holding::Whole);
  }

  TempFolder dir_;
  std::unique_ptr<THTMLViewer> viewer_;
};

TEST_P(HtmlViewerTest, PagesStartAtTheirSectionPositions) {
  Load(Report(6, 20));
  EXPECT_EQ(V().PageCount(), 6);
  EXPECT_EQ(V().GetTitle(), "Test report");
  std::vector<THTMLSection> breaks;
  // The section list also has entries that are not page breaks, so these are filtered out. Six
  // pages leave five breaks, and breaks[i] is the start of page i + 2.
  for (const THTMLSection& s : V().SectionList())
    if (s.PageBreak) breaks.push_back(s);
  ASSERT_EQ(breaks.size(), 5u);
  for (size_t i = 0; i < breaks.size(); ++i) {
    if (i > 0) {
      // Positions are measured over the whole document, so they must keep growing even where the
      // sections lie in different chunks.
      EXPECT_GT(breaks[i].YPosition, breaks[i - 1].YPosition);
    }
    V().SetPosition(breaks[i].YPosition);
    guitest::Settle();
    EXPECT_EQ(TopText(V()), "Page " + std::to_string(i + 2) + " header") << i;
    EXPECT_NEAR(V().GetPosition(), breaks[i].YPosition, 2) << i;
  }
  V().SetPosition(0);
  guitest::Settle();
  EXPECT_EQ(TopText(V()), "Page 1 header");
  EXPECT_TRUE(V().PositionTo("#bottom"));
  guitest::Settle();
  // The anchor follows the last table, so it lies beyond the start of page 6, the last break.
  EXPECT_GT(V().GetPosition(), breaks.back().YPosition);
  EXPECT_FALSE(V().PositionTo("nowhere"));
}

TEST_P(HtmlViewerTest, FindsOnwardFromTheCaretAcrossPages) {
  Load(Report(8, 20));
  // Searching starts at the caret, so it is put at the start first. Page 7 lies well down the
  // document, which makes the chunked run find text beyond its beginning.
  V().SetCaretPos(0);
  ASSERT_TRUE(V().Find("P7R3", false));
  // The selection has the document's own spelling, not that of the search text, which shows that
  // case was ignored.
  EXPECT_EQ(V().SelectedText(), "p7r3");
  // Shown: the match is within the view.
  const QRect r = V().Display()->cursorRect();
  // cursorRect is in viewport coordinates, so being visible means lying between 0 and the
  // viewport's height, wherever the view is scrolled to.
  EXPECT_GE(r.top(), 0);
  EXPECT_LT(r.top(), V().Display()->viewport()->height());
  // Case matters when asked; onward from the caret only.
  EXPECT_FALSE(V().Find("P7R3", true));
  // A search that finds nothing leaves the previous selection, and with it the starting place of
  // the next search, as it was.
  EXPECT_EQ(V().SelectedText(), "p7r3");
  EXPECT_TRUE(V().Find("Item 1", false));  // a non-breaking space matches a blank
  // Onward from p7r3 the next hit is the beginning of Item 10 on the same page, as rows 3 to 9 do
  // not match. The selected text keeps the non-breaking space of the document.
  EXPECT_EQ(V().SelectedText(), "Item\u00A01");
  // The label p1r1 occurs on page 1 alone, behind the caret, and the search does not wrap round.
  // After the caret goes back to 0 the same search succeeds.
  EXPECT_FALSE(V().Find("p1r1", false));
  V().SetCaretPos(0);
  EXPECT_TRUE(V().Find("p1r1", false));
  // Find next goes on to the next match, on a later page.
  EXPECT_TRUE(V().Find("r19", false));
  EXPECT_EQ(V().SelectedText(), "r19");
  const int pos1 = V().GetPosition();
  EXPECT_TRUE(V().Find("r19", false));
  // The first hit is p1r19 and the second p2r19, one page further on, so the position must have
  // grown.
  EXPECT_GT(V().GetPosition(), pos1);
  EXPECT_FALSE(V().Find("", false));
}

TEST_P(HtmlViewerTest, SelectAllCopiesTheWholeDocumentWithCellsApart) {
  Load(Report(5, 4));
  // The first and the last page are both checked below, so in the chunked run the copy must cover
  // more than the part on display.
  V().SelectAll();
  V().CopyToClipboard();
  const QString text = QGuiApplication::clipboard()->text();
  const QString nb(QChar::Nbsp);
  // Cells of a row are joined by a non-breaking space and a row ends in a newline. Row 0 of page 1
  // has the cells p1r0, Item 0 and 0.
  EXPECT_TRUE(text.contains(QStringLiteral("p1r0") + nb + QStringLiteral("Item") + nb + QStringLiteral("0") + nb +
                            QStringLiteral("0\n")))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("p5r3") + nb + QStringLiteral("Item") + nb + QStringLiteral("3") + nb +
                            QStringLiteral("9")));
  EXPECT_TRUE(text.contains(QStringLiteral("Page 3 header\n")));
  // Nothing follows the last paragraph, not even a newline.
  EXPECT_TRUE(text.endsWith(QStringLiteral("End of report")));
  // A selection made by a search copies just that.
  V().SetCaretPos(0);
  ASSERT_TRUE(V().Find("p2r1", false));
  V().CopyToClipboard();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("p2r1"));
}

TEST_P(HtmlViewerTest, PrintsEveryPageBreakOnANewPageWithBands) {
  Load(Report(4, 10));
  const std::string pdf = dir_.Path() + "/out.pdf";
  // While this object lives, prints go to the PDF at this path. A later Print replaces the file,
  // which is why its page count goes from 4 to 2 further down.
  PrintToFileScope toFile(pdf);
  std::vector<std::pair<int, std::pair<int, int>>> headers;
  int footers = 0;
  // The handler notes the sheet number and the size of the band. Its last parameter, the stop
  // flag, is left alone so that printing goes on to the end.
  V().OnPrintHeader = [&](TObject* Sender, TCanvas* Canvas, int NumPage, int W, int H, bool&) {
    EXPECT_EQ(Sender, static_cast<TObject*>(&V()));
    // The ASSERT returns from the lambda and not from the test, which it can do because the lambda
    // returns nothing.
    ASSERT_NE(Canvas, nullptr);
    Canvas->TextOut(50, 40, "header " + std::to_string(NumPage));
    headers.push_back({NumPage, {W, H}});
  };
  V().OnPrintFooter = [&](TObject*, TCanvas*, int, int, int, bool&) { ++footers; };
  // The upper bound may lie far past the end: 9999 prints what there is, and the result is the
  // number of sheets really printed.
  EXPECT_EQ(V().Print(1, 9999), 4);
  EXPECT_EQ(PdfPages(pdf), 4);
  ASSERT_EQ(headers.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(headers[static_cast<size_t>(i)].first, i + 1);
  // A4 is 8.27 in wide; the top margin 1 cm: in 1/300 in.
  EXPECT_NEAR(headers[0].second.first, 2480, 3);
  // 10 mm / 25.4 * 300 gives 118.1, and the tolerance takes up the rounding.
  EXPECT_NEAR(headers[0].second.second, 118, 2);
  EXPECT_EQ(footers, 4);
  EXPECT_EQ(V().NumPrinterPages(), 4);
  // A range; and a stop from a handler ends the print after its page.
  headers.clear();
  EXPECT_EQ(V().Print(2, 3), 2);
  EXPECT_EQ(PdfPages(pdf), 2);
  // Sheets keep their number in the whole document when a range is printed, so the first header of
  // the range 2 to 3 says 2 and not 1.
  EXPECT_EQ(headers.front().first, 2);
  V().OnPrintFooter = [](TObject*, TCanvas*, int NumPage, int, int, bool& Stop) { Stop = NumPage == 2; };
  EXPECT_EQ(V().Print(1, 9999), 2);
  // Margins that leave no room are refused.
  V().PrintMarginTop = 20;
  // The margins stay set on the viewer and would make a later print throw as well, so this check
  // stands at the end of the test.
  V().PrintMarginBottom = 20;
  EXPECT_THROW(V().Print(1, 9999), Exception);
}

// The text pdftotext finds on one page of a PDF.
std::string PdfPageText(const std::string& file, int page) {
  // Giving the same number as first and last page limits the output to one sheet, so a text found
  // in it is known to be on that sheet and not merely somewhere in the file.
  const std::string cmd = "pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + file + "' -";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  ::pclose(p);
  return text;
}

// A report page taller than a sheet shrinks onto one; one that would have to
// shrink below half its size, and a document without breaks, flow on.
TEST_P(HtmlViewerTest, EachReportPageFillsOneSheetScaledDownToFit) {
  const std::string pdf = dir_.Path() + "/sheets.pdf";
  PrintToFileScope toFile(pdf);
  // One report and what becomes of it in print: sheetPerPage means that page n of the report is
  // sheet n of the PDF; otherwise the report needs more sheets than it has pages.
  struct Case {
    const char* name;
    std::vector<int> rows;  // of each page
    bool sheetPerPage;
  };
  const Case cases[] = {
      {"pages of a sheet and a half", {75, 75, 75}, true},
      {"short pages", {10, 10, 10}, true},
      {"a page of four sheets among short ones", {10, 250, 10}, false},
      {"no page breaks", {150}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(Report(c.rows));
    const int printed = V().Print(1, 9999);
    // Three counts have to agree: what Print returns, what the file holds and what NumPrinterPages
    // foretells for the same document.
    EXPECT_EQ(PdfPages(pdf), printed);
    EXPECT_EQ(V().NumPrinterPages(), printed);
    if (c.sheetPerPage) {
      ASSERT_EQ(printed, static_cast<int>(c.rows.size()));
      for (int page = 1; page <= printed; ++page) {
        const std::string text = PdfPageText(pdf, page);
        EXPECT_NE(text.find("Page " + std::to_string(page) + " header"), std::string::npos) << page;
        // The page's last row is on its sheet.
        const std::string lastRow = "p" + std::to_string(page) + "r" + std::to_string(c.rows[0] - 1);
        EXPECT_NE(text.find(lastRow), std::string::npos) << text;
      }
    } else {
      // The report of 10, 250 and 10 rows has three pages and must give more than three sheets;
      // the one without breaks has a single page and must give more than one.
      EXPECT_GT(printed, V().PageCount());
    }
  }
}

// Pages are laid out ahead on other threads and printed in order; a page
// with an image is laid out again here, where the application serves it.
TEST_P(HtmlViewerTest, PagesLaidOutAheadPrintInOrderWithTheirImages) {
  QImage blue(40, 30, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  ASSERT_TRUE(blue.save(QString::fromStdString(dir_.Path() + "/blue.png")));
  std::string html = Report(std::vector<int>(40, 12));
  // The two pages lie far apart among the 40, with pages free of images before, between and after
  // them.
  for (int page : {7, 31}) {  // an image in the header of these pages
    const std::string header = "<P>Page " + std::to_string(page) + " header</P>";
    // The search text includes the words around the number, so the one for page 7 cannot hit page
    // 17 or 27. The heading itself stays, as the checks below look for it.
    html.replace(html.find(header), header.size(), header + "<IMG SRC=\"blue.png\">");
  }
  Load(html);
  std::vector<std::thread::id> askedOn;
  // The handler leaves the stream unset, so the image comes from the file beside the report. What
  // matters here is the thread on which the handler is called.
  V().OnImageRequest = [&](TObject*, const std::string&, TStream*&) { askedOn.push_back(std::this_thread::get_id()); };
  const std::string pdf = dir_.Path() + "/ahead.pdf";
  PrintToFileScope toFile(pdf);
  std::vector<int> sheets;
  // The footer numbers are collected in the order of the calls, so pages printed out of turn, left
  // out or printed twice would show up in the comparison with 1 to 40.
  V().OnPrintFooter = [&](TObject*, TCanvas*, int NumPage, int, int, bool&) { sheets.push_back(NumPage); };
  ASSERT_EQ(V().Print(1, 9999), 40);
  std::vector<int> expected(40);
  for (int i = 0; i < 40; ++i) expected[static_cast<size_t>(i)] = i + 1;
  EXPECT_EQ(sheets, expected);
  // (Held whole, the image was asked for when shown and is kept.)
  for (const std::thread::id& id : askedOn) EXPECT_EQ(id, std::this_thread::get_id());
  // A sample: the ends, both pages with an image, and the page after the first of them. With 12
  // rows the last label of a page ends in r11, so heading and last row together show that the page
  // is complete.
  for (int page : {1, 7, 8, 31, 40}) {
    const std::string text = PdfPageText(pdf, page);
    EXPECT_NE(text.find("Page " + std::to_string(page) + " header"), std::string::npos) << page;
    EXPECT_NE(text.find("p" + std::to_string(page) + "r11"), std::string::npos) << page;
  }
  // The images are on their pages: a blue pixel on 7 and 31 only.
  for (int page : {6, 7, 31}) {
    // With -singlefile the tool adds just the extension to this name and no page number, so the
    // picture can be opened as the name plus .png.
    const std::string png = dir_.Path() + "/sheet" + std::to_string(page);
    const std::string cmd = "pdftoppm -r 30 -png -singlefile -f " + std::to_string(page) + " -l " +
                            std::to_string(page) + " '" + pdf + "' '" + png + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const QImage sheet(QString::fromStdString(png + ".png"));
    bool hasBlue = false;
    for (int y = 0; y < sheet.height() && !hasBlue; ++y)
      for (int x = 0; x < sheet.width() && !hasBlue; ++x) {
        const QColor c = sheet.pixelColor(x, y);
        // The limits leave room for colours mixed at the edges by scaling. White paper has full
        // blue too, so red and green must be low as well.
        hasBlue = c.blue() > 200 && c.red() < 60 && c.green() < 60;
      }
    // Page 6 is the counter-check: it has no image, so blue on it would mean that an image landed
    // on the wrong sheet.
    EXPECT_EQ(hasBlue, page != 6) << page;
  }
}

// Without bands to paint here, runs of pages are printed on other threads
// into PDFs of their own and joined: the same sheets, in order, as printed
// one by one; pages with images printed here; ranges across the runs.
TEST_P(HtmlViewerTest, PagesPrintedInRunsJoinIntoTheSameSheets) {
  QImage blue(40, 30, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  ASSERT_TRUE(blue.save(QString::fromStdString(dir_.Path() + "/blue.png")));
  // The vector counts from 0, so index 20 is page 21 and index 41 is page 42. The other 58 pages
  // are short ones of 12 rows.
  std::vector<int> rows(60, 12);
  rows[20] = 75;   // shrunk onto its sheet
  rows[41] = 250;  // flows over four sheets
  std::string html = Report(rows);
  for (int page : {7, 31}) {
    const std::string header = "<P>Page " + std::to_string(page) + " header</P>";
    html.replace(html.find(header), header.size(), header + "<IMG SRC=\"blue.png\">");
  }
  Load(html);
  std::vector<std::thread::id> askedOn;
  V().OnImageRequest = [&](TObject*, const std::string&, TStream*&) { askedOn.push_back(std::this_thread::get_id()); };
  const std::string joined = dir_.Path() + "/joined.pdf", single = dir_.Path() + "/single.pdf";
  int sheets = 0;
  {
    // The scope ends before the next one opens, so the two prints go to two different files.
    PrintToFileScope toFile(joined);
    // Asked before printing, so the count has to be right without a finished print to take it
    // from.
    sheets = V().NumPrinterPages();
    ASSERT_EQ(V().Print(1, 9999), sheets);
  }
  // The 59 other pages take one sheet each, so the rest belongs to page 42. If that is four, there
  // are 63 sheets, page 42 is on sheets 42 to 45 and page 43 on sheet 46, which is 42 + over.
  const int over = sheets - 59;  // the sheets of page 42
  ASSERT_GE(over, 2);
  {
    PrintToFileScope toFile(single);
    // An empty handler is enough: having one at all makes the viewer print sheet by sheet here. It
    // is taken away again afterwards so that the range prints further down go through the runs.
    V().OnPrintFooter = [](TObject*, TCanvas*, int, int, int, bool&) {};  // painted here, one by one
    ASSERT_EQ(V().Print(1, 9999), sheets);
    V().OnPrintFooter = nullptr;
  }
  for (const std::thread::id& id : askedOn) EXPECT_EQ(id, std::this_thread::get_id());
  ASSERT_EQ(PdfPages(joined), sheets);
  // Sheet 42 is left out on purpose, because the last row of page 42 is not on it but on the last
  // of its sheets.
  for (int page : {1, 6, 7, 8, 21, 31, 41, 42 + over, sheets}) {
    const std::string text = PdfPageText(joined, page);
    // Turns a sheet number back into a page of the report. With over = 4, sheet 46 is page 46 - 4
    // + 1 = 43 and sheet 63 is page 60.
    const int reportPage = page <= 42 ? page : page - over + 1;
    EXPECT_NE(text.find("Page " + std::to_string(reportPage) + " header"), std::string::npos) << page;
    EXPECT_NE(text.find("p" + std::to_string(reportPage) + "r" + std::to_string(rows[reportPage - 1] - 1)),
              std::string::npos)
        << page;
  }
  // Renders one sheet and returns the raw bytes of the picture, so comparing two results compares
  // size and pixels exactly. The name is reused for sheet after sheet and each call overwrites the
  // last picture.
  auto picture = [&](const std::string& pdf, int page, const std::string& name) {
    const std::string stem = dir_.Path() + "/" + name;
    const std::string cmd = "pdftoppm -r 40 -singlefile -f " + std::to_string(page) + " -l " + std::to_string(page) +
                            " '" + pdf + "' '" + stem + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(stem + ".ppm", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (int page : {1, 7, 21, 30, 31, 42, 43, 42 + over, sheets}) {
    const std::string a = picture(joined, page, "a"), b = picture(single, page, "b");
    // Two pictures that could not be read would both be empty and compare equal, so emptiness is
    // ruled out first.
    EXPECT_FALSE(a.empty());
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole pictures into the log,
    // as EXPECT_EQ would.
    EXPECT_TRUE(a == b) << "sheet " << page << " differs";
  }
  // A range over several runs, and one in the middle of the flowing page.
  struct Range {
    // Sheet numbers, both included, followed by a text expected on the first and on the last sheet
    // of the range.
    int from, to;
    const char* first;
    const char* last;
  };
  // The first range takes in both images and the shrunk page 21. Sheet 44 is inside page 42, so it
  // is recognised by any of that page's row labels.
  for (const Range& r : {Range{5, 33, "Page 5 header", "p33r11"}, Range{44, 44, "p42r", "p42r"}}) {
    // This overwrites the joined file of the full print, so the comparisons of that print have to
    // come before this loop. The single file stays as the reference.
    PrintToFileScope toFile(joined);
    ASSERT_EQ(V().Print(r.from, r.to), r.to - r.from + 1);
    ASSERT_EQ(PdfPages(joined), r.to - r.from + 1);
    EXPECT_NE(PdfPageText(joined, 1).find(r.first), std::string::npos);
    EXPECT_NE(PdfPageText(joined, r.to - r.from + 1).find(r.last), std::string::npos);
    EXPECT_TRUE(picture(joined, 1, "c") == picture(single, r.from, "d")) << r.from;
  }
  // A file that cannot be written fails the print, with the runs ahead.
  PrintToFileScope toFile(dir_.Path() + "/no/such/folder.pdf");
  EXPECT_THROW(V().Print(1, 9999), Exception);
}

// The last argument turns the parameter into the ending of the test's name, so a failure tells
// which way the document was held.
INSTANTIATE_TEST_SUITE_P(Holdings, HtmlViewerTest, ::testing::Values(Holding::Whole, Holding::Chunked),
                         [](const auto& info) { return info.param == Holding::Whole ? "Whole" : "Chunked"; });

// The viewer is a direct member here and is built before SetUp runs. The flag declared ahead of it
// therefore starts the application in its initialiser, as members are initialised in the order of
// their declaration; moving it below the viewer would break that.
class HtmlViewerNavigation : public ::testing::Test {
 protected:
  void SetUp() override {
    guitest::App();
    viewer_.resize(500, 300);
    viewer_.show();
    // Three entries are fewer than the four documents of the history test, so the limit is really
    // reached.
    viewer_.SetHistoryMaxCount(3);
    guitest::Settle();
  }
  // Clicks the first link whose text is Text.
  void ClickLink(const QString& Text) {
    QTextBrowser* b = viewer_.Display();
    // The search runs from the start of the document, so the text must not occur earlier outside
    // the link that is meant.
    QTextCursor found = b->document()->find(Text);
    ASSERT_FALSE(found.isNull()) << Text.toStdString();
    QTextCursor at(b->document());
    // One character into the text, so that the click falls inside the link and not on its edge.
    // cursorRect gives viewport coordinates, which is what the click needs; the link has to be in
    // view.
    at.setPosition(found.selectionStart() + 1);
    const QPoint p = b->cursorRect(at).center();
    QTest::mouseClick(b->viewport(), Qt::LeftButton, {}, p);
    guitest::Settle();
  }
  bool app_ = (guitest::App(), true);  // before any widget
  THTMLViewer viewer_;
  TempFolder dir_;
};

TEST_F(HtmlViewerNavigation, LinksGoThroughTheEventThenToLocalFiles) {
  const std::string b = dir_.Write("b.htm", "<BODY><P>Second</P><P>" + std::string(40, 'x') +
                                                "</P><A NAME=deep>Deep</A></BODY>");
  const std::string a = dir_.Write(
      "a.htm", "<BODY><P><A HREF=\"b.htm#deep\">local</A> <A HREF=\"http://example.invalid/x.htm\">remote</A> "
               "<A HREF=\"#own\">own</A></P><A NAME=own>Own</A></BODY>");
  viewer_.LoadFromFile(a);
  std::vector<std::string> clicked;
  bool handle = true;
  // Captures handle by reference, so the test can switch between taking the click itself and
  // leaving it to the viewer without setting a new handler.
  viewer_.OnHotSpotClick = [&](TObject*, const std::string& SRC, bool& Handled) {
    clicked.push_back(SRC);
    Handled = handle;
  };
  ClickLink(QStringLiteral("local"));
  // The event gets the address as it is written in the page, with its anchor and without a folder.
  EXPECT_EQ(clicked, (std::vector<std::string>{"b.htm#deep"}));
  EXPECT_EQ(viewer_.GetCurrentFile(), a);  // the handler took it
  handle = false;
  ClickLink(QStringLiteral("remote"));
  EXPECT_EQ(viewer_.GetCurrentFile(), a);  // nothing remote is fetched
  ClickLink(QStringLiteral("local"));
  // The relative name is looked up beside a.htm, and the current file is reported without the
  // anchor.
  EXPECT_EQ(viewer_.GetCurrentFile(), b);
  // The newest entry comes first and index 0 is the one shown. Neither the click that the handler
  // took nor the remote one left an entry.
  EXPECT_EQ(viewer_.GetHistory(), (TStringList{b, a}));
  EXPECT_EQ(viewer_.GetHistoryIndex(), 0);
}

TEST_F(HtmlViewerNavigation, HistoryKeepsTheNewestFirstAndDropsTheOldest) {
  std::vector<std::string> files;
  int changes = 0;
  viewer_.OnHistoryChange = [&](TObject*) { ++changes; };
  for (int i = 0; i < 4; ++i) {
    // Cutting off 55 characters removes the report's whole head up to its BODY tag, 51 characters,
    // so that the page has one body. A change to the start of Report shifts this cut. The 40 rows
    // make the page tall enough to scroll to 200.
    files.push_back(dir_.Write("d" + std::to_string(i) + ".htm", "<BODY><P>Doc " + std::to_string(i) + "</P>" +
                                                                     Report(1, 40).substr(55)));
    viewer_.LoadFromFile(files.back());
  }
  EXPECT_EQ(changes, 4);
  // With room for three, the fourth load pushes out files[0], the oldest.
  EXPECT_EQ(viewer_.GetHistory(), (TStringList{files[3], files[2], files[1]}));
  // Back to the oldest and forward again: each shows its document at the
  // place it was left.
  viewer_.SetPosition(200);
  viewer_.SetHistoryIndex(2);
  EXPECT_EQ(viewer_.GetCurrentFile(), files[1]);
  EXPECT_EQ(viewer_.GetHistoryIndex(), 2);
  viewer_.SetHistoryIndex(0);
  EXPECT_EQ(viewer_.GetCurrentFile(), files[3]);
  // The position was set while files[3] was shown and must come back with it, although two other
  // moves lie between.
  EXPECT_NEAR(viewer_.GetPosition(), 200, 1);
  // Going somewhere new from an older entry drops the newer ones.
  viewer_.SetHistoryIndex(1);
  viewer_.LoadFromFile(files[0]);
  // Before the load the list was files 3, 2, 1 with files[2] current. Loading files[0] drops the
  // newer files[3] and puts itself in front.
  EXPECT_EQ(viewer_.GetHistory(), (TStringList{files[0], files[2], files[1]}));
  viewer_.SetHistoryIndex(7);  // ignored
  EXPECT_EQ(viewer_.GetHistoryIndex(), 0);
  viewer_.Clear();
  EXPECT_TRUE(viewer_.GetHistory().empty());
  EXPECT_EQ(viewer_.GetHistoryIndex(), -1);
}

TEST_F(HtmlViewerNavigation, ImagesComeFromTheEventsOrLocalFiles) {
  // Each image has a width of its own, 7 for the file and 11 for the stream, so the widths below
  // tell where an image came from.
  QImage red(7, 5, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString(dir_.Path() + "/local.png")));
  TMemoryStream png;
  {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImage(11, 3, QImage::Format_RGB32).save(&buffer, "PNG");
    png.Write(bytes.constData(), bytes.size());
  }
  std::vector<std::string> asked;
  // The stream is a local object of the test, so the viewer must not delete it. It is handed over
  // as it stands after writing, without being set back to its start here.
  viewer_.OnImageRequest = [&](TObject*, const std::string& SRC, TStream*& Stream) {
    asked.push_back(SRC);
    if (SRC == "mem:logo") Stream = &png;
  };
  viewer_.LoadFromFile(dir_.Write(
      "img.htm", "<BODY><IMG SRC=\"mem:logo\"><IMG SRC=\"local.png\"><IMG SRC=\"http://example.invalid/a.png\"></BODY>"));
  guitest::Settle();
  // The application is asked first for each image, in document order, even for one that is then
  // read from disk.
  EXPECT_EQ(asked, (std::vector<std::string>{"mem:logo", "local.png", "http://example.invalid/a.png"}));
  QTextDocument* doc = viewer_.Display()->document();
  EXPECT_EQ(doc->resource(QTextDocument::ImageResource, QUrl("mem:logo")).value<QImage>().width(), 11);
  EXPECT_EQ(doc->resource(QTextDocument::ImageResource, QUrl("local.png")).value<QImage>().width(), 7);
  // A remote address that the handler does not serve stays without an image; it is not fetched.
  EXPECT_TRUE(doc->resource(QTextDocument::ImageResource, QUrl("http://example.invalid/a.png")).isNull());
}

TEST_F(HtmlViewerNavigation, CheckBoxesCanBeTickedAndFormsSubmitted) {
  viewer_.LoadFromFile(dir_.Write(
      "form.htm", "<BODY><FORM ACTION=go METHOD=get><P>A <INPUT TYPE=CHECKBOX NAME=a CHECKED> "
                  "B <INPUT TYPE=CHECKBOX NAME=b VALUE=yes> <INPUT TYPE=HIDDEN NAME=h VALUE=1> "
                  "<INPUT TYPE=SUBMIT VALUE=Send></P></FORM></BODY>"));
  guitest::Settle();
  auto controls = viewer_.GetFormControlList();
  // Hidden fields and the button count as controls too, and the list follows the document: a, b,
  // h, then the button.
  ASSERT_EQ(controls.size(), 4u);
  EXPECT_EQ(controls[0].ControlKind, TFormControl::CheckBox);
  EXPECT_TRUE(controls[0].Checked);
  EXPECT_FALSE(controls[1].Checked);
  // Click the second box's image.
  QTextBrowser* b = viewer_.Display();
  QTextCursor c = b->document()->find(QStringLiteral("B "));
  ASSERT_FALSE(c.isNull());
  QTextCursor img(b->document());
  // The end of the found text is the place just before the box's image. The cursor there is a thin
  // line, so the click goes 6 pixels to the right of it to land on the image.
  img.setPosition(c.selectionEnd());
  const QRect r = b->cursorRect(img);
  QTest::mouseClick(b->viewport(), Qt::LeftButton, {}, QPoint(r.right() + 6, r.center().y()));
  guitest::Settle();
  // The list is fetched again because controls was copied before the click and still shows the old
  // state.
  EXPECT_TRUE(viewer_.GetFormControlList()[1].Checked);
  viewer_.SetControlChecked(0, false);
  TStringList results;
  std::string action;
  viewer_.OnFormSubmit = [&](TObject*, const std::string& Action, const std::string&, const std::string&,
                             const std::string&, const TStringList& Results) {
    action = Action;
    results = Results;
  };
  QTextCursor send = b->document()->find(QStringLiteral("Send"));
  ASSERT_FALSE(send.isNull());
  // The found cursor stands at the end of the word, so 8 pixels to the left is a point within it.
  QTest::mouseClick(b->viewport(), Qt::LeftButton, {}, b->cursorRect(send).center() - QPoint(8, 0));
  guitest::Settle();
  EXPECT_EQ(action, "go");
  // The first box is unticked by now and so sends nothing, the ticked one sends its VALUE, and the
  // hidden field is sent as it is. The button has no NAME and does not appear.
  EXPECT_EQ(results, (TStringList{"b=yes", "h=1"}));
}

TEST(HtmlViewerChunks, LargeDocumentMovesItsWindowAsTheViewMoves) {
  guitest::App();
  THTMLViewer v;
  v.SetLoadTuning({0, 1024, 1500});
  v.resize(500, 300);
  v.show();
  TempFolder dir;
  // 300 pages of 12 rows are far more than is held at once under this tuning, so moving about must
  // change what the display holds.
  v.LoadFromFile(dir.Write("big.htm", Report(300, 12)));
  guitest::Settle();
  ASSERT_FALSE(v.HoldsWholeDocument());
  EXPECT_EQ(v.PageCount(), 300);
  // The list starts with an entry for page 1, so sections[n] opens page n + 1 and sections[150]
  // page 151. The positions are read once and must stay valid while the held part changes.
  const auto sections = v.SectionList();
  // The last page, then scrolling down page by page with the keyboard,
  // the view goes on past the chunks first held.
  v.SetPosition(sections[150].YPosition);
  guitest::Settle();
  EXPECT_EQ(TopText(v), "Page 151 header");
  for (int i = 0; i < 12; ++i) {
    QTest::keyClick(v.Display()->viewport(), Qt::Key_PageDown);
    guitest::Settle();
  }
  // About a page of 12 rows per view height: some ten pages on, in order.
  auto pageOfTop = [&v] {
    const std::string t = TopText(v);
    // A heading such as Page 158 header has its number after five characters, a row label such as
    // p158r3 after one; atoi stops at the first character that is not a digit.
    return t.starts_with("Page ") ? std::atoi(t.c_str() + 5) : std::atoi(t.c_str() + 1);
  };
  EXPECT_GT(v.GetPosition(), sections[155].YPosition);
  // Twelve keys from page 151 at about a page each lead to around page 163, and the two limits
  // leave room for the real height of the rows.
  EXPECT_GE(pageOfTop(), 158) << TopText(v);
  EXPECT_LE(pageOfTop(), 166) << TopText(v);
  v.PositionBar()->setValue(v.PositionBar()->maximum());
  guitest::Settle();
  // At the end of the bar the last page sits at the bottom of the view, so the top may still show
  // the page before it.
  EXPECT_GE(pageOfTop(), 299) << TopText(v);
  // An anchor is found without the leading # as well. The jump puts the view at the end, so that
  // the key below has to go back to the start of the whole document and not just of the part held.
  EXPECT_TRUE(v.PositionTo("bottom"));
  QTest::keyClick(v.Display()->viewport(), Qt::Key_Home, Qt::ControlModifier);
  guitest::Settle();
  EXPECT_EQ(TopText(v), "Page 1 header");
}

}  // namespace
}  // namespace varlen

namespace varlen {
namespace {

// The left edge of a column in every top-level table of the display.
std::vector<int> ColumnLefts(THTMLViewer& v, int column) {
  // A table that was cut into pieces shows up here as several tables, one for each piece held.
  // Tables nested in cells are not children of the root frame and are not looked at.
  QTextDocument* doc = v.Display()->document();
  std::vector<int> lefts;
  for (QTextFrame* f : doc->rootFrame()->childFrames())
    if (auto* t = qobject_cast<QTextTable*>(f); t && t->columns() > column)
      lefts.push_back(static_cast<int>(
          doc->documentLayout()->blockBoundingRect(t->cellAt(0, column).firstCursorPosition().block()).left()));
  return lefts;
}

TEST(HtmlViewerChunks, PiecesOfOneTableKeepTheSameColumns) {
  guitest::App();
  THTMLViewer v;
  // Has to come before the load so that the one long table is cut into pieces.
  v.SetLoadTuning({0, 1024, 3000});
  v.resize(600, 400);
  v.show();
  std::string html = "<BODY><TABLE BORDER=1 WIDTH=\"100%\">";
  for (int r = 0; r < 300; ++r)
    html += "<TR><TD>" + std::to_string(r) + "</TD><TD>" +
            (r >= 40 && r < 80 ? std::string("a much longer text in this part of the table") : std::string("x")) +
            "</TD><TD>end</TD></TR>";
  html += "</TABLE></BODY>";
  v.LoadFromString(html);
  guitest::Settle();
  ASSERT_FALSE(v.HoldsWholeDocument());
  std::vector<int> seen;
  // The last stop goes back to 0, so the columns must also be the same after the view has been
  // elsewhere.
  for (int y : {0, 600, 1200, 3000, 0}) {
    v.SetPosition(y);
    guitest::Settle();
    const std::vector<int> lefts = ColumnLefts(v, 2);
    // With fewer than two pieces on display the comparison in the next line would prove nothing.
    ASSERT_GE(lefts.size(), 2u) << y;
    for (int x : lefts) EXPECT_EQ(x, lefts.front()) << y;
    if (seen.empty()) seen = lefts;
    // The first stop sets the measure, and pieces shown at the later ones must have their column
    // at the same place.
    EXPECT_EQ(lefts.front(), seen.front()) << y;
  }
}

}  // namespace
}  // namespace varlen

namespace varlen {
namespace {

// As in the navigation fixture, the flag ahead of the viewer starts the application in time. The
// viewer is neither sized nor shown here; a test that needs the mouse does so itself.
class HtmlViewerLook : public ::testing::Test {
 protected:
  bool app_ = (guitest::App(), true);
  THTMLViewer viewer_;
  TempFolder dir_;
};

QTextCharFormat FormatOf(THTMLViewer& v, const QString& text) {
  QTextCursor c = v.Display()->document()->find(text);
  EXPECT_FALSE(c.isNull()) << text.toStdString();
  QTextCursor at(v.Display()->document());
  // charFormat describes the character before the cursor, so the cursor goes behind the first
  // character of the match. At its start it would tell the format of whatever precedes it.
  at.setPosition(c.selectionStart() + 1);
  return at.charFormat();
}

TEST_F(HtmlViewerLook, DefaultsAndTheGlobalLinkStyleApply) {
  viewer_.SetDefFontName("Liberation Serif");
  viewer_.SetDefFontSize(14);
  viewer_.SetDefHotSpotColor(clRed);
  viewer_.SetDefPreFontName("Liberation Mono");
  // The link style is static and shared by all viewers, so it is saved here and put back below to
  // keep other tests from seeing it. The checks in between are EXPECTs, which do not end the test
  // before that.
  const TFontStyles old = THTMLViewer::GetHotSpotStyle();
  THTMLViewer::SetHotSpotStyle({fsBold});
  viewer_.LoadFromString("<BODY><P>plain text</P><P><A HREF=\"#x\">a link</A> <A NAME=x>named</A></P>"
                         "<PRE>fixed text</PRE></BODY>");
  QTextDocument* doc = viewer_.Display()->document();
  EXPECT_EQ(doc->defaultFont().family(), QStringLiteral("Liberation Serif"));
  EXPECT_EQ(doc->defaultFont().pointSize(), 14);
  const QTextCharFormat link = FormatOf(viewer_, QStringLiteral("a link"));
  EXPECT_EQ(link.foreground().color(), QColor(Qt::red));
  EXPECT_FALSE(link.fontUnderline());
  EXPECT_EQ(link.fontWeight(), QFont::Bold);
  EXPECT_FALSE(FormatOf(viewer_, QStringLiteral("named")).fontUnderline());  // only links
  EXPECT_TRUE(FormatOf(viewer_, QStringLiteral("fixed text")).fontFamilies().toStringList().contains(
      QStringLiteral("Liberation Mono")));
  THTMLViewer::SetHotSpotStyle(old);
  // The page is loaded afresh so that the restored style, which underlines links, is the one
  // applied.
  viewer_.LoadFromString("<BODY><A HREF=\"#x\">a link</A></BODY>");
  EXPECT_TRUE(FormatOf(viewer_, QStringLiteral("a link")).fontUnderline());
  viewer_.SetDefBackground(clYellow);
  // The background shows up without loading a page again.
  EXPECT_EQ(viewer_.Display()->palette().color(QPalette::Base), QColor(Qt::yellow));
}

TEST_F(HtmlViewerLook, BytesAreReadInTheCharacterSet) {
  // The six bytes are a Cyrillic word in Windows-1251, with a capital first letter. The search
  // below is in small letters, so it also needs case to be ignored beyond ASCII.
  const std::string file = dir_.Write("cyr.htm", "<BODY><P>\xCF\xF0\xE8\xE2\xE5\xF2 world</P></BODY>");
  viewer_.SetCharset(RUSSIAN_CHARSET);
  viewer_.LoadFromFile(file);
  EXPECT_TRUE(viewer_.Find("привет", false));
  viewer_.SetCharset(DEFAULT_CHARSET);  // not UTF-8: read as Windows-1252
  // The same bytes are read again under the new setting: CF, F0 and E8 now stand for the
  // characters U+00CF, U+00F0 and U+00E8.
  viewer_.LoadFromFile(file);
  EXPECT_TRUE(viewer_.Find("\u00CF\u00F0\u00E8", true));
}

TEST_F(HtmlViewerLook, BitmapRequestsAndCoveredLinksReachTheEvents) {
  // The format has no alpha channel, so the transparent pixel checked below can come only from the
  // colour that the handler names. The bitmap belongs to the test and the viewer gets a pointer to
  // it.
  TBitmap bitmap(QImage(9, 4, QImage::Format_RGB32));
  bitmap.Image.fill(Qt::white);
  viewer_.OnBitmapRequest = [&](TObject*, const std::string& SRC, TBitmap*& Bitmap, uint32_t& Color) {
    if (SRC == "logo") Bitmap = &bitmap;
    Color = clWhite;  // see-through
  };
  std::vector<std::string> covered;
  viewer_.OnHotSpotCovered = [&](TObject*, const std::string& SRC) { covered.push_back(SRC); };
  viewer_.resize(400, 200);
  viewer_.show();
  viewer_.LoadFromString("<BODY><P><IMG SRC=\"logo\"></P><P>Go <A HREF=\"page.htm\">there</A> now</P></BODY>");
  guitest::Settle();
  const QImage shown =
      viewer_.Display()->document()->resource(QTextDocument::ImageResource, QUrl("logo")).value<QImage>();
  ASSERT_EQ(shown.width(), 9);
  EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);
  QTextBrowser* b = viewer_.Display();
  QTextCursor link = b->document()->find(QStringLiteral("there"));
  // The cursor found stands at the end of the word, so the pointer goes 8 pixels back, onto the
  // link.
  QTest::mouseMove(b->viewport(), b->cursorRect(link).center() - QPoint(8, 0));
  guitest::Settle();
  // The lower left corner has no link. Leaving the link is reported as well as entering it, hence
  // at least two events.
  QTest::mouseMove(b->viewport(), QPoint(5, b->viewport()->height() - 5));
  guitest::Settle();
  ASSERT_GE(covered.size(), 2u);
  EXPECT_EQ(covered.front(), "page.htm");
  EXPECT_EQ(covered.back(), "");
}

}  // namespace
}  // namespace varlen
