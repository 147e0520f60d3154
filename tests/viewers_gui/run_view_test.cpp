// Runs shown in the viewer and stopped from the progress window: a real
// report run with the Qt progress window and message pump.
#include <QPushButton>
#include <QTimer>

#include "ViewerFixture.h"
#include "varlen/platform/MessagePump.h"
#include "varlen/platform/Progress.h"
#include "varlen/platform/qt/QtProgress.h"
#include "varlen/platform/qt/QtServices.h"
#include "varlen/viewers/ViewerFactory.h"

namespace varlen {
namespace {

using guitest::Settle;

class RunViewTest : public guitest::ViewerFixture {
 protected:
  void SetUp() override {
    ViewerFixture::SetUp();
    auto progress = std::make_unique<QtProgressService>();
    progress_ = progress.get();
    oldProgress_ = SetProgressService(std::move(progress));
    oldPump_ = SetMessagePump(std::make_unique<QtMessagePump>());
    report_->SetViewerExt(nullptr);
    report_->SetFormatFile(Write("records.htm",
                                 "<HTML>\n^^R\n<BODY>\n@03 detail\n<P>Record <\xC2\xBFN>??????</P>\n@15 end\n"
                                 "<P>End</P></BODY></HTML>\n"));
    report_->SetFormatName("R");
    report_->SetPrnFile(dir_ + "/out");
    report_->OnNext = [this](TObject*, bool& PNext) { PNext = ++records_ <= limit_; };
    report_->OnGetDetailLine = [this](TObject*) { report_->FieldByName("N").SetAsString(std::to_string(records_)); };
  }
  void TearDown() override {
    SetMessagePump(std::move(oldPump_));
    SetProgressService(std::move(oldProgress_));
    ViewerFixture::TearDown();
  }

  QtProgressService* progress_ = nullptr;
  int records_ = 0;
  int limit_ = 3;

 private:
  std::unique_ptr<ProgressService> oldProgress_;
  std::unique_ptr<MessagePump> oldPump_;
};

TEST_F(RunViewTest, TheStopButtonEndsARun) {
  limit_ = 1000000;
  report_->SetOptions(report_->GetOptions() + TPrintOptions{prShowProgress});
  QtProgressWindow* window = nullptr;
  bool shownDuringRun = false;
  std::string pageText = "unset";
  progress_->OnCreated = [&](QtProgressWindow& w) {
    window = &w;
    EXPECT_EQ(w.Form()->findChild<QPushButton*>(QStringLiteral("Stop"))->text(), QStringLiteral("Stop"));
    EXPECT_FALSE(w.StopButton()->icon().isNull());
  };
  report_->OnGetDetailLine = [&](TObject*) {
    report_->FieldByName("N").SetAsString(std::to_string(records_));
    if (records_ != 200) return;
    shownDuringRun = report_->GetProgressVisible();
    pageText = window ? window->GetPageText() : "";
    // A click as the user makes it, served by the run's own message pumping.
    QTimer::singleShot(0, [&window] { QTest::mouseClick(window->StopButton(), Qt::LeftButton); });
  };
  EXPECT_FALSE(report_->Execute(nullptr));
  EXPECT_TRUE(shownDuringRun);
  EXPECT_EQ(pageText, "4");  // 64 lines a page
  EXPECT_GE(records_, 200);
  EXPECT_LT(records_, 205);  // ended at the next check, not at the end of the data
  EXPECT_FALSE(report_->GetProgressVisible());
  // The next run starts with the stop cleared.
  records_ = 0;
  limit_ = 3;
  report_->OnGetDetailLine = [this](TObject*) { report_->FieldByName("N").SetAsString(std::to_string(records_)); };
  EXPECT_TRUE(report_->Execute(nullptr));
}

TEST_F(RunViewTest, ExecAndShowModalShowsTheResultInAViewerOfItsKind) {
  std::string shown;
  guitest::WhenModal([&shown](QWidget* w) {
    auto* control = w->findChild<THTMLViewer*>();
    ASSERT_NE(control, nullptr);
    shown = control->Display()->toPlainText().toStdString();
    w->close();
  });
  EXPECT_TRUE(ExecAndShowModal(*report_));
  EXPECT_NE(shown.find("Record 3"), std::string::npos) << shown;
  EXPECT_NE(shown.find("End"), std::string::npos);
  EXPECT_EQ(report_->GetViewerExt(), nullptr);  // the viewer made for the run is gone
  // A kind without a viewer says so.
  report_->SetFormatFile(Write("records.xyz", "x"));
  EXPECT_FALSE(ExecAndShowModal(*report_));
  EXPECT_NE(Messages().back().find("No viewer"), std::string::npos);
}

TEST(ViewerFactory, KindsByExtension) {
  EXPECT_EQ(ReportFileKindOf("a/b/report.HTM"), TReportFileKind::Html);
  EXPECT_EQ(ReportFileKindOf("report.html"), TReportFileKind::Html);
  EXPECT_EQ(ReportFileKindOf("report.Rtf"), TReportFileKind::Rtf);
  EXPECT_EQ(ReportFileKindOf("report.txt"), TReportFileKind::Txt);
  EXPECT_EQ(ReportFileKindOf("dir.htm/report"), TReportFileKind::Unknown);
  EXPECT_EQ(ReportFileKindOf("PRX"), TReportFileKind::Unknown);
}

}  // namespace
}  // namespace varlen
