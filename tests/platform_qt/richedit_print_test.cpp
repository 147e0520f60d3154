// Printing from the rich edit to a PDF file: the document's page breaks
// and the text's form feeds start pages, long text flows over pages, and
// the job has the title it was given (the viewers give none).
#include <gtest/gtest.h>

#include <QApplication>
#include <QPrinter>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "GuiTestEnv.h"
#include "varlen/platform/qt/QtPrinter.h"
#include "varlen/platform/qt/RichEdit.h"

namespace varlen {
namespace {

// The output of a command.
std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::string PdfInfo(const std::string& file, const std::string& key) {
  const std::string info = RunCommand("pdfinfo '" + file + "' 2>/dev/null");
  const size_t at = info.find(key + ":");
  if (at == std::string::npos) return "";
  size_t begin = info.find_first_not_of(' ', at + key.size() + 1);
  const size_t end = info.find('\n', at);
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
    PrintToFileScope scope(pdf);
    edit.Print("");
  }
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
  EXPECT_GE(pages, 2);
  EXPECT_LE(pages, 6);
  EXPECT_EQ(PdfInfo(pdf, "Title"), "Orders");
  const std::string text = RunCommand("pdftotext '" + pdf + "' - 2>/dev/null");
  EXPECT_NE(text.find("line 150"), std::string::npos);
}

// What each page of a PDF holds, by pdftotext.
std::vector<std::string> PdfPages(const std::string& file) {
  std::vector<std::string> pages;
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

}  // namespace
}  // namespace varlen
