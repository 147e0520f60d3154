// The page commands on engine-written reports of every size: the HTML
// viewer loads a large document in pieces, and each command still shows the
// page its counter says; the counter is never cut; a text report pages by
// its form feeds; 'varlen view --page' past the last page is an error.
#include <QFontMetrics>

#include <regex>

#include "ViewerFixture.h"
#include "varlen/viewers/RptTXTViewer.h"

#ifdef VARLEN_CLI

namespace varlen {
namespace {

using guitest::Settle;

class PagingTest : public guitest::ViewerFixture {
 protected:
  // A report of Rows detail lines, a few a page, each about 100 bytes.
  std::string MakeReport(const std::string& Kind, int Rows) {
    const std::string m = "<\xC2\xBF";
    const std::string tpl =
        Kind == "htm" ? "^^P\n@01\n<H3>Page " + m + "PAGENO>??????? of " + m + "&PAGES>???????</H3>\n@03\n<P>line " +
                            m + "N>??????? of the report, a text to make the line longer: abcdefghijklmnopqrstuvwxyz</P>\n"
                      : "^^P\n@01\nPage " + m + "PAGENO>??????? of " + m + "&PAGES>???????\n@03\nline " + m + "N>???????\n";
    Write("p." + Kind, tpl);
    std::ofstream data(dir_ + "/d.csv");
    data << "n\n";
    for (int i = 0; i < Rows; ++i) data << i << '\n';
    data.close();
    std::string output;
    const int status = guitest::Run("cd '" + dir_ + "' && VARLEN_INI=/dev/null '" + std::string(VARLEN_CLI) + "' run p." +
                                        Kind + " --data d.csv --page-size 10 --option prDoubleParse --option prTrimField --out r --quiet",
                                    &output);
    EXPECT_EQ(status, 0) << output;
    return dir_ + "/r." + Kind;
  }
  // The page count the report itself prints.
  static int PagesOf(const std::string& File) {
    std::ifstream in(File, std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::smatch m;
    return std::regex_search(head, m, std::regex("Page 1 of ([0-9]+)")) ? std::stoi(m[1]) : -1;
  }

  THTMLViewer& Control() { return *viewer_->HTMLViewer(); }

  // Whether a paragraph reading Text is in the display's view.
  bool Shows(const std::string& Text) {
    QTextBrowser* b = Control().Display();
    const int top = b->verticalScrollBar()->value();
    const int bottom = top + b->viewport()->height();
    QAbstractTextDocumentLayout* layout = b->document()->documentLayout();
    for (QTextBlock blk = b->document()->begin(); blk.isValid(); blk = blk.next()) {
      const QRectF r = layout->blockBoundingRect(blk);
      if (r.bottom() > top && r.top() < bottom && blk.text().trimmed().toStdString() == Text) return true;
    }
    return false;
  }

  // The counter says Page, and the view shows it from its start at the top;
  // at the end of the document, where the view cannot go further, in view.
  void ExpectPage(int Page, int Last) {
    const std::string heading = "Page " + std::to_string(Page) + " of " + std::to_string(Last);
    EXPECT_EQ(PageCaption(), std::to_string(Page) + "/" + std::to_string(Last));
    QScrollBar* bar = Control().Display()->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum() && Shows("Page " + std::to_string(Last) + " of " + std::to_string(Last));
    if (atEnd) EXPECT_TRUE(Shows(heading)) << "top: " << guitest::TopText(Control());
    else EXPECT_EQ(guitest::TopText(Control()), heading);
  }
};

TEST_F(PagingTest, EveryPageCommandShowsThePageItsCounterSays) {
  // 150 KB, 16 MB and 160 MB: past the size the viewer loads in pieces.
  for (const int rows : {1500, 160000, 1600000}) {
    SCOPED_TRACE(rows);
    const std::string file = MakeReport("htm", rows);
    const int last = PagesOf(file);
    LoadAndShow(file);
    ASSERT_EQ(viewer_->GetLastPageNumber(), last);
    ExpectPage(1, last);
    for (const int page : {last / 2, last, 2, last - 1, 1}) {
      SCOPED_TRACE(page);
      viewer_->GoToPage(page);
      Settle();
      ExpectPage(page, last);
    }
    Click(vbLast);
    ExpectPage(last, last);
    Click(vbPrior);
    ExpectPage(last - 1, last);
    Click(vbFirst);
    ExpectPage(1, last);
    Click(vbNext);
    ExpectPage(2, last);
    viewer_->GoToPage(last / 2);
    Click(vbNext);
    ExpectPage(last / 2 + 1, last);
    Click(vbPrior);
    Click(vbPrior);
    ExpectPage(last / 2 - 1, last);
    // The counter's whole text fits its button.
    TSpeedButton* counter = Button(vbPageNumber);
    EXPECT_LE(counter->fontMetrics().horizontalAdvance(counter->text()) + 6, counter->width()) << PageCaption();
    // The next button starts after it.
    TSpeedButton* next = Button(static_cast<TViewerBtn>(vbPageNumber + 1));
    EXPECT_GE(next->x(), counter->x() + counter->width());
    viewer_->ViewerForm->hide();
  }
}

TEST_F(PagingTest, TextReportsPageByTheirFormFeeds) {
  const std::string file = MakeReport("txt", 200);
  auto txt = std::make_unique<TrptTXTViewer>(nullptr);
  report_->SetViewerExt(txt.get());
  viewer_.reset();
  report_->LoadFromFile(file);
  txt->Show(report_.get(), false);
  Settle();
  const int last = PagesOf(file);
  EXPECT_EQ(txt->GetLastPageNumber(), last);
  TRichEdit& edit = *txt->RichEdit();
  auto topLine = [&] {
    const QTextBlock b = edit.document()->findBlockByNumber(edit.GetFirstVisibleLine());
    return b.text().trimmed().toStdString();
  };
  for (const int page : {7, 2, last / 2, 1}) {
    txt->GoToPage(page);
    Settle();
    EXPECT_EQ(txt->Buttons[vbPageNumber]->GetCaption(), std::to_string(page) + "/" + std::to_string(last));
    EXPECT_EQ(topLine(), "Page " + std::to_string(page) + " of " + std::to_string(last));
  }
  // The last page: the view goes as far as it can.
  txt->GoToPage(last);
  Settle();
  EXPECT_EQ(txt->Buttons[vbPageNumber]->GetCaption(), std::to_string(last) + "/" + std::to_string(last));
  EXPECT_EQ(edit.verticalScrollBar()->value(), edit.verticalScrollBar()->maximum());
  txt->GoToPage(1);
  QTest::mouseClick(txt->Buttons[vbNext], Qt::LeftButton);
  Settle();
  EXPECT_EQ(txt->Buttons[vbPageNumber]->GetCaption(), "2/" + std::to_string(last));
  EXPECT_EQ(topLine(), "Page 2 of " + std::to_string(last));
  txt->ViewerForm->hide();
  report_->SetViewerExt(nullptr);
}

TEST_F(PagingTest, ViewRefusesAPagePastTheLast) {
  for (const char* kind : {"htm", "txt"}) {
    SCOPED_TRACE(kind);
    const std::string file = MakeReport(kind, 30);
    ASSERT_EQ(PagesOf(file), 4);
    const std::string cli = "env -u DISPLAY -u WAYLAND_DISPLAY '" + std::string(VARLEN_CLI) + "' view '" + file + "'";
    std::string output;
    EXPECT_EQ(guitest::Run(cli + " --page 5 --screenshot '" + dir_ + "/x.png'", &output), 2);
    EXPECT_NE(output.find("--page 5: the report's last page is 4"), std::string::npos) << output;
    EXPECT_EQ(guitest::Run(cli + " --page 4 --screenshot '" + dir_ + "/x.png'", &output), 0) << output;
  }
}

}  // namespace
}  // namespace varlen

#endif  // VARLEN_CLI
