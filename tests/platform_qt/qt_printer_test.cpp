// The printer object on a real CUPS server: a print goes to the current
// queue as a job, and the print dialog makes the queue chosen in it current.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QPrintDialog>

#include "CupsServer.h"
#include "GuiTestEnv.h"
#include "varlen/platform/Printers.h"
#include "varlen/platform/qt/HtmlViewer.h"
#include "varlen/platform/qt/QtPrintDialog.h"
#include "varlen/platform/qt/QtPrinter.h"

namespace varlen {
namespace {

// One server for the suite: Qt's print support and libcups keep the server
// they first reached for the whole process.
class QtPrinterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    guitest::App();
    cups_ = new testsupport::PrivateCupsServer;
    sink1_ = new testsupport::TcpSink;
    sink2_ = new testsupport::TcpSink;
    why_ = cups_->Start();
    if (!why_.empty()) return;
    if (std::string e = cups_->AddQueue("lp1", sink1_->Uri(), {"media-default=iso_a4_210x297mm"}); !e.empty()) why_ = e;
    if (std::string e = cups_->AddQueue("lp2", sink2_->Uri(), {"media-default=iso_a4_210x297mm"}); !e.empty()) why_ = e;
    if (std::string e = cups_->SetDefault("lp1"); !e.empty()) why_ = e;
  }
  static void TearDownTestSuite() {
    delete sink2_;
    delete sink1_;
    delete cups_;
  }
  void SetUp() override {
    if (!why_.empty()) GTEST_SKIP() << why_;
    old_ = SetPrinterService(std::make_unique<CupsPrinterService>());
  }
  void TearDown() override {
    if (old_) SetPrinterService(std::move(old_));
  }

  static inline testsupport::PrivateCupsServer* cups_ = nullptr;
  static inline testsupport::TcpSink* sink1_ = nullptr;
  static inline testsupport::TcpSink* sink2_ = nullptr;
  static inline std::string why_;
  std::unique_ptr<PrinterService> old_;
};

TEST_F(QtPrinterTest, PrintsToTheCurrentQueue) {
  ASSERT_EQ(Printers().CurrentPrinter(), "lp1");
  THTMLViewer v;
  v.LoadFromString("<BODY><P>first page</P><PAGE><P>second page</P></BODY>");
  EXPECT_EQ(v.Print(1, 9999), 2);
  ASSERT_TRUE(cups_->WaitJobsDone("lp1")) << cups_->ErrorLog();
  const std::optional<std::string> bytes = sink1_->WaitForConnection(0);
  ASSERT_TRUE(bytes.has_value());
  // The raw queue passes the document as Qt made it.
  EXPECT_TRUE(bytes->starts_with("%PDF") || bytes->starts_with("%!PS")) << bytes->substr(0, 16);
}

TEST_F(QtPrinterTest, TheDialogsChoiceBecomesTheCurrentPrinter) {
  QtPrintDialogService service;
  PrintDialogParams p;
  p.FromPage = 2;
  p.ToPage = 5;
  guitest::WhenModal([](QWidget* w) {
    auto* dialog = qobject_cast<QPrintDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    QComboBox* printers = nullptr;
    for (QComboBox* box : dialog->findChildren<QComboBox*>())
      if (box->findText(QStringLiteral("lp2")) >= 0) printers = box;
    ASSERT_NE(printers, nullptr);
    printers->setCurrentIndex(printers->findText(QStringLiteral("lp2")));
    dialog->accept();
  });
  ASSERT_TRUE(service.Execute(p));
  EXPECT_TRUE(p.AllPages);
  EXPECT_EQ(Printers().CurrentPrinter(), "lp2");
  guitest::WhenModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  EXPECT_FALSE(service.Execute(p));
  EXPECT_EQ(Printers().CurrentPrinter(), "lp2");
}

}  // namespace
}  // namespace varlen
