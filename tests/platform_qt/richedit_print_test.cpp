// Printing from the rich edit to a PDF file: the document's page breaks
// and the text's form feeds start pages, long text flows over pages, and
// the job has the title it was given (the viewers give none).
#include <gtest/gtest.h>

#include <QApplication>
#include <QPrinter>
#include <QTextDocument>
#include <QTextFrame>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GuiTestEnv.h"
#include "varlen/platform/Exception.h"
#include "varlen/platform/qt/QtPrinter.h"
#include "varlen/platform/qt/RichEdit.h"
#include "varlen/viewerpar/CodePage.h"

namespace varlen {
namespace {

// The output of a command.
std::string RunCommand(const std::string& command) {
  std::string out;
  // If popen fails the result is an empty string, and the exit status from pclose is dropped. A
  // command that isn't installed therefore looks the same as one that printed nothing.
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Returns what follows "key:" on its line of pdfinfo's output, without the padding: "Pages:
// 3" gives "3". A missing key gives "".
std::string PdfInfo(const std::string& file, const std::string& key) {
  const std::string info = RunCommand("pdfinfo '" + file + "' 2>/dev/null");
  const size_t at = info.find(key + ":");
  if (at == std::string::npos) return "";
  size_t begin = info.find_first_not_of(' ', at + key.size() + 1);
  const size_t end = info.find('\n', at);
  // With an empty value the search for a non-space stops at the newline itself, so begin equals
  // end and the result is "".
  return begin < end ? info.substr(begin, end - begin) : "";
}

class RichEditPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    guitest::App();
    char d[] = "/tmp/varlen-print-XXXXXX";
    dir = mkdtemp(d);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // A plain-text edit holding Text, as a TXT report is loaded.
  static void LoadText(TRichEdit& edit, const std::string& text) {
    edit.SetPlainText(true);
    TMemoryStream in;
    in.WriteString(text);
    in.SetPosition(0);
    edit.Lines().LoadFromStream(in);
  }
  static void ToPdf(QPrinter& printer, const std::string& pdf) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
  }
  std::string dir;
};

TEST_F(RichEditPrint, PageBreaksStartPages) {
  TRichEdit edit;
  TMemoryStream rtf;
  rtf.WriteString("{\\rtf1 first page\\par\\page second page\\par\\page third page}");
  rtf.SetPosition(0);
  edit.Lines().LoadFromStream(rtf);
  const std::string pdf = dir + "/breaks.pdf";
  {
    // The inner block ends the scope before the PDF is read below.
    PrintToFileScope scope(pdf);
    edit.Print("");
  }
  // The page count also shows that pdfinfo produced output; an empty title alone couldn't tell
  // that from a failed command.
  EXPECT_EQ(PdfInfo(pdf, "Pages"), "3");
  EXPECT_EQ(PdfInfo(pdf, "Title"), "");
  const std::string text = RunCommand("pdftotext '" + pdf + "' - 2>/dev/null");
  EXPECT_NE(text.find("second page"), std::string::npos) << text;
}

TEST_F(RichEditPrint, LongTextFlowsOverPagesUnderItsTitle) {
  TRichEdit edit;
  edit.SetPlainText(true);
  for (int i = 1; i <= 150; ++i) edit.Lines().Add("line " + std::to_string(i));
  const std::string pdf = dir + "/long.pdf";
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf));
  edit.Print("Orders", printer);
  const int pages = std::atoi(PdfInfo(pdf, "Pages").c_str());
  // Lines per page depend on fonts and page size, so a range is checked: 150 lines on 2 to 6
  // pages. A failed print gives atoi("") = 0 and fails here.
  EXPECT_GE(pages, 2);
  EXPECT_LE(pages, 6);
  EXPECT_EQ(PdfInfo(pdf, "Title"), "Orders");
  const std::string text = RunCommand("pdftotext '" + pdf + "' - 2>/dev/null");
  // Finding the last line shows that the text wasn't cut off at a page end.
  EXPECT_NE(text.find("line 150"), std::string::npos);
}

// What each page of a PDF holds, by pdftotext.
std::vector<std::string> PdfPages(const std::string& file) {
  std::vector<std::string> pages;
  // Without a readable page count this is 0, so the result is an empty list.
  const int count = std::atoi(PdfInfo(file, "Pages").c_str());
  for (int p = 1; p <= count; ++p)
    pages.push_back(RunCommand("pdftotext -f " + std::to_string(p) + " -l " + std::to_string(p) + " '" + file +
                               "' - 2>/dev/null"));
  return pages;
}

TEST_F(RichEditPrint, FormFeedsStartPages) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> pages;  // a word on each page, in order
  };
  const Case cases[] = {
      {"a line of its own, as the engine writes it", "one\r\n\f\r\ntwo\r\n\f\r\nthree\r\n",
       {"one", "two", "three"}},
      {"inside a line", "before\fafter\r\nnext\r\n", {"before", "after"}},
      {"starting a line", "alpha\r\n\fbeta\r\n", {"alpha", "beta"}},
      {"at the end: no empty page", "only\r\n\f", {"only"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRichEdit edit;
    LoadText(edit, c.text);
    const std::string pdf = dir + "/ff.pdf";
    QPrinter printer(QPrinter::HighResolution);
    ToPdf(printer, pdf);
    EXPECT_EQ(edit.PrintedPageCount(printer), static_cast<int>(c.pages.size()));
    edit.Print("", printer);
    const std::vector<std::string> pages = PdfPages(pdf);
    ASSERT_EQ(pages.size(), c.pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
      EXPECT_NE(pages[i].find(c.pages[i]), std::string::npos) << i << ": " << pages[i];
      if (i + 1 < pages.size()) {
        EXPECT_EQ(pages[i].find(c.pages[i + 1]), std::string::npos) << i;
      }
    }
    // The shown text keeps its form feeds.
    EXPECT_NE(edit.Lines().GetText().find('\f'), std::string::npos);
  }
}

// The y of the first word on a PDF page, by pdftotext's boxes (points).
double FirstWordTop(const std::string& file, int page) {
  const std::string boxes = RunCommand("pdftotext -bbox -f " + std::to_string(page) + " -l " +
                                       std::to_string(page) + " '" + file + "' - 2>/dev/null");
  const size_t word = boxes.find("<word ");
  const size_t y = word == std::string::npos ? word : boxes.find("yMin=\"", word);
  return y == std::string::npos ? -1 : std::atof(boxes.c_str() + y + 6);
}

// A long text report: each page starts where the first one does (the one
// document of old crept up its sheets, 13 pt by page 1,700, and would have
// lost its first lines past the margin), and every page keeps its text.
TEST_F(RichEditPrint, EveryPageOfALongTextStartsAtTheTopOfItsSheet) {
  std::string text;
  for (int p = 1; p <= 400; ++p) text += (p > 1 ? "\f\r\nPage " : "Page ") + std::to_string(p) + "\r\nline two\r\n";
  TRichEdit edit;
  LoadText(edit, text);
  const std::string pdf = dir + "/long-text.pdf";
  QPrinter printer(QPrinter::HighResolution);
  ToPdf(printer, pdf);
  EXPECT_EQ(edit.PrintedPageCount(printer), 400);
  EXPECT_EQ(edit.Print("", printer), 400);
  EXPECT_EQ(PdfInfo(pdf, "Pages"), "400");
  const double top = FirstWordTop(pdf, 1);
  ASSERT_GT(top, 0);
  for (int page : {2, 200, 400}) {
    EXPECT_NEAR(FirstWordTop(pdf, page), top, 0.001) << page;
    const std::string on = RunCommand("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                      " '" + pdf + "' - 2>/dev/null");
    EXPECT_NE(on.find("Page " + std::to_string(page) + "\n"), std::string::npos) << on;
  }
}

// A sheet of a PDF as pdftoppm draws it at 150 dpi.
std::string Sheet(const std::string& file, int page) {
  return RunCommand("pdftoppm -r 150 -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + file +
                    "' 2>/dev/null");
}

// Each report page printed as a document of its own by Qt: what a long
// text's printing is checked against, sheet by sheet.
// Sheets of the pages Wanted leaves out stay empty.
std::vector<std::string> OwnDocumentSheets(const TRichEdit& edit, const std::vector<std::string>& pages,
                                           const std::string& pdf, const std::function<bool(size_t)>& wanted) {
  std::vector<std::string> sheets;
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::string& page = pages[i];
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    QTextDocument doc;
    doc.setDefaultFont(edit.document()->defaultFont());
    doc.setDefaultTextOption(edit.document()->defaultTextOption());
    doc.setPlainText(QString::fromStdString(page));
    QTextFrameFormat frame = doc.rootFrame()->frameFormat();
    frame.setMargin(2.0 / 2.54 * 96.0);
    doc.rootFrame()->setFrameFormat(frame);
    const QRectF paper = printer.pageRect(QPrinter::Point);
    doc.setPageSize(QSizeF(paper.width() * 96.0 / 72.0, paper.height() * 96.0 / 72.0));
    if (wanted(i)) doc.print(&printer);
    for (int p = 1; p <= doc.pageCount(); ++p) sheets.push_back(wanted(i) ? Sheet(pdf, p) : std::string());
  }
  return sheets;
}

// A text report's pages, most of them drawn straight from the font's glyphs
// and the rest laid out as documents, look sheet for sheet as each page
// printed as a document of its own: lines in their places (empty ones too),
// a page longer than its sheet going on to the next sheet, a line wider
// than the sheet cut at its edge, and the characters the font cannot draw
// alone (tabs, marks, control characters, right to left, other fonts').
// A PDF file is made in parts of 100 pages: the last pages are the second
// part's.
TEST_F(RichEditPrint, TextPagesLookAsEachPrintedAsItsOwnDocument) {
  std::string many, tall;
  for (int i = 1; i <= 64; ++i) many += "row " + std::to_string(i) + (i % 7 ? " of the page" : "") + "\n";
  for (int i = 1; i <= 70; ++i) tall += "line " + std::to_string(i) + "\n";
  const std::vector<std::string> kinds = {
      "Orders by region\n\n  Customer total            55      218.58\n"
      "C000001  Région Zürich  Ωμέγα Москва 1½ €5",
      std::string(140, '=') + "\nthe line above runs past the sheet's edge",
      "",  // an empty page
      many + "the 65th line starts a sheet of its own",
      tall + "\n",  // and an empty last line
      "a\ttab\tstop\nmark: e\xcc\x81 control: \x01 bell \x7f del",
      "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d right to left, \xe4\xb8\xad\xe6\x96\x87 from another font",
      "last page",
  };
  std::vector<std::string> pages;
  for (int i = 0; i < 13; ++i) pages.insert(pages.end(), kinds.begin(), kinds.end());
  const auto wanted = [&](size_t page) { return page < kinds.size() || page + kinds.size() >= pages.size(); };
  for (const char* family : {"Liberation Mono", "DejaVu Sans"}) {
    SCOPED_TRACE(family);
    TRichEdit edit;
    edit.SetWordWrap(false);
    edit.DefAttributes().SetName(family);
    edit.DefAttributes().SetSize(10);
    std::string text;
    for (size_t i = 0; i < pages.size(); ++i) text += (i ? "\r\n\f\r\n" : "") + pages[i];
    LoadText(edit, text);
    const std::string pdf = dir + "/direct.pdf";
    QPrinter printer(QPrinter::HighResolution);
    ToPdf(printer, pdf);
    const int printed = edit.Print("Orders & more", printer);
    EXPECT_EQ(PdfInfo(pdf, "Title"), "Orders & more");
    const std::vector<std::string> expected = OwnDocumentSheets(edit, pages, dir + "/own.pdf", wanted);
    ASSERT_EQ(printed, static_cast<int>(expected.size()));
    ASSERT_EQ(std::atoi(PdfInfo(pdf, "Pages").c_str()), printed);
    for (int s = 1; s <= printed; ++s)
      if (!expected[static_cast<size_t>(s - 1)].empty()) {
        EXPECT_TRUE(Sheet(pdf, s) == expected[static_cast<size_t>(s - 1)]) << "sheet " << s;
      }
  }
}

// A text file printed a page at a time prints as the same file loaded and
// then printed: its bytes decoded by the character set, its line ends and
// form feeds, lines longer than the pieces it is read in. Where loading
// must come first (a single page, a break before the first line), it says
// so and prints nothing.
TEST_F(RichEditPrint, ATextFilePrintsAPageAtATimeAsLoaded) {
  std::string big;  // past the first piece read, with 2-byte characters across it
  for (int i = 0; big.size() < (3u << 19); ++i)
    big += (i % 40 == 39 ? "\f\r\n" : "") + std::string("Zürich \xc3\xa9t\xc3\xa9 ") + std::to_string(i) +
           std::string(static_cast<size_t>(i % 97), '.') + "\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    TFontCharset charset;
    int pages;  // -1: to be loaded first; 0: as many as loaded
  };
  const Case cases[] = {
      {"CR LF, as the engine writes", "one\r\ntwo\r\n\f\r\nthree\r\n\f", DEFAULT_CHARSET, 2},
      {"LF and CR alone, a form feed in a line", "a\nb\rc\fd\n\f\n\fe", DEFAULT_CHARSET, 0},
      {"8-bit in code page 1251", "\xcf\xf0\xe8\xe2\xe5\xf2\r\n\f\r\n\xec\xe8\xf0 \x80\r\n", RUSSIAN_CHARSET, 2},
      {"not UTF-8 by default", "caf\xe9 \xff\r\n\f\r\n\xc3\xa9t\xc3\xa9\r\n", DEFAULT_CHARSET, 2},
      {"lines over several pieces", big, DEFAULT_CHARSET, 0},
      {"a single page", "only\r\n\f", DEFAULT_CHARSET, -1},
      {"a break before the first line", "\f\r\nfirst\r\n\f\r\nsecond", DEFAULT_CHARSET, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir + "/report.txt";
    std::ofstream(file, std::ios::binary) << c.bytes;
    auto edit = [&] {
      auto e = std::make_unique<TRichEdit>();
      e->SetPlainText(true);
      e->SetWordWrap(false);
      e->DefAttributes().SetName("Liberation Mono");
      e->DefAttributes().SetCharset(c.charset);
      return e;
    };
    const std::string streamed = dir + "/streamed.pdf";
    std::filesystem::remove(streamed);
    QPrinter printer(QPrinter::HighResolution);
    ToPdf(printer, streamed);
    auto shown = edit();
    const int pages = shown->PrintFile("", file, printer);
    EXPECT_EQ(shown->document()->characterCount(), 1);  // the shown text stays empty
    if (c.pages == -1) {
      EXPECT_EQ(pages, -1);
      EXPECT_FALSE(std::filesystem::exists(streamed));
      continue;
    }
    if (c.pages > 0) {
      EXPECT_EQ(pages, c.pages);
    }
    auto loaded = edit();
    loaded->Lines().LoadFromFile(file);
    const std::string whole = dir + "/loaded.pdf";
    QPrinter second(QPrinter::HighResolution);
    ToPdf(second, whole);
    ASSERT_EQ(loaded->Print("", second), pages);
    EXPECT_EQ(RunCommand("pdftotext '" + streamed + "' - 2>/dev/null"),
              RunCommand("pdftotext '" + whole + "' - 2>/dev/null"));
    for (int s : {1, pages}) EXPECT_TRUE(Sheet(streamed, s) == Sheet(whole, s)) << "sheet " << s;
  }
  TRichEdit plain;
  plain.SetPlainText(true);
  QPrinter printer(QPrinter::HighResolution);
  ToPdf(printer, dir + "/missing.pdf");
  EXPECT_THROW(plain.PrintFile("", dir + "/missing.txt", printer), Exception);
}

}  // namespace
}  // namespace varlen
