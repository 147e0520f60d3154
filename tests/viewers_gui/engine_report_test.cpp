// The viewers on reports the engine wrote itself (every line ending in
// CR LF, page breaks where the engine puts them): the HTML viewer's page
// commands and copying across page breaks, held whole and in chunks.
#include <QClipboard>
#include <QGuiApplication>

#include "ViewerFixture.h"

namespace varlen {
namespace {

using guitest::Settle;

class EngineReportTest : public guitest::ViewerFixture {
 protected:
  THTMLViewer& Control() { return *viewer_->HTMLViewer(); }

  // Whether a line of text is in the view (the last page is too short to
  // come to the top).
  bool InView(const std::string& Text) {
    QTextBrowser* b = Control().Display();
    const int top = b->verticalScrollBar()->value();
    const int bottom = top + b->viewport()->height();
    for (QTextBlock blk = b->document()->begin(); blk.isValid(); blk = blk.next())
      if (blk.text().trimmed().toStdString() == Text) {
        const QRectF r = b->document()->documentLayout()->blockBoundingRect(blk);
        return r.top() >= top && r.bottom() <= bottom;
      }
    return false;
  }

  // Runs the engine over Template with Records records and pages of
  // PageLines lines; returns the report file.
  std::string RunEngine(const std::string& Name, const std::string& Template, int Records, int PageLines) {
    TVarlen run(nullptr);
    run.SetFormatFile(Write(Name, Template));
    run.SetFormatName("R");
    run.SetPrnFile(dir_ + "/out");
    run.SetPgSize(PageLines);
    run.SetFirstPgSize(PageLines);
    int n = 0;
    run.OnNext = [&](TObject*, bool& PNext) { PNext = ++n <= Records; };
    run.OnGetDetailLine = [&](TObject*) { run.FieldByName("N").SetAsString(std::to_string(n)); };
    EXPECT_TRUE(run.Execute(nullptr));
    return run.GetPrnFile();
  }

  std::string HtmlReport(int Records, int PageLines) {
    const std::string file =
        RunEngine("paged.htm",
                  "<HTML>\n^^R\n<HEAD><TITLE>Engine report</TITLE></HEAD><BODY>\n"
                  "@01 page header\n<P>Page <\xC2\xBFPAGENO>??? begins</P>\n<TABLE BORDER=1>\n"
                  "@03 detail\n<TR><TD>Row <\xC2\xBFN>?????</TD><TD>cell</TD></TR>\n"
                  "@14 page footer\n</TABLE>\n@15 end\n<P>End</P></BODY></HTML>\n",
                  Records, PageLines);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("</TR>\r\n"), std::string::npos) << "the engine ends lines with CR LF";
    EXPECT_NE(bytes.find("<PAGE>"), std::string::npos);
    return file;
  }
};

// The page commands land on the page's own first line, in a document held
// whole and in one cut into chunks smaller than a page.
TEST_F(EngineReportTest, PageCommandsMoveTheViewToThePage) {
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "held whole" : "held in chunks");
    if (!whole) Control().SetLoadTuning({2048, 512, 256});
    LoadAndShow(HtmlReport(120, 30));
    ASSERT_EQ(Control().HoldsWholeDocument(), whole);
    const int last = viewer_->GetLastPageNumber();
    ASSERT_GE(last, 4);
    auto at = [&](int page) { return "Page " + std::to_string(page) + " begins"; };
    auto caption = [&](int page) { return std::to_string(page) + "/" + std::to_string(last); };
    EXPECT_EQ(guitest::TopText(Control()), at(1));
    Click(vbNext);
    EXPECT_EQ(PageCaption(), caption(2));
    EXPECT_EQ(guitest::TopText(Control()), at(2));
    Click(vbNext);
    EXPECT_EQ(guitest::TopText(Control()), at(3));
    Click(vbLast);
    EXPECT_EQ(PageCaption(), caption(last));
    EXPECT_TRUE(InView(at(last)));
    Click(vbPrior);
    EXPECT_EQ(guitest::TopText(Control()), at(last - 1));
    Click(vbFirst);
    EXPECT_EQ(guitest::TopText(Control()), at(1));
    viewer_->GoToPage(3);  // what `varlen view --page 3` does
    Settle();
    EXPECT_EQ(PageCaption(), caption(3));
    EXPECT_EQ(guitest::TopText(Control()), at(3));
    viewer_->GoToPage(99);
    Settle();
    EXPECT_EQ(PageCaption(), caption(last));
    EXPECT_TRUE(InView(at(last)));
  }
}

// A copied selection holds the report's lines, and nothing of the page
// breaks between them but a blank line.
TEST_F(EngineReportTest, CopyAcrossPageBreaksHoldsOnlyTheReportsLines) {
  LoadAndShow(HtmlReport(20, 12));
  ASSERT_GE(viewer_->GetLastPageNumber(), 2);
  viewer_->TheSelectAllClick(nullptr);
  viewer_->TheCopyClick(nullptr);
  const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
  ASSERT_GT(lines.size(), 20);
  EXPECT_EQ(lines.front(), QStringLiteral("Page 1 begins"));
  EXPECT_TRUE(lines.contains(QStringLiteral("Page 2 begins")));
  EXPECT_TRUE(lines.contains(QStringLiteral("Row 11\tcell")));
  // A blank line may part the pages; a line of blanks and tabs may not.
  for (const QString& line : lines)
    EXPECT_TRUE(line.isEmpty() || !line.trimmed().isEmpty()) << '"' << line.toStdString() << '"';
}

}  // namespace
}  // namespace varlen
