// A report and its HTML viewer for the window tests, with the platform's
// services replaced for the test: headless message and print dialogs that
// record what they show, a fixed printer list, and prints going to a PDF
// file in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../platform_qt/GuiTestEnv.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/MessageDialog.h"
#include "varlen/platform/PrintDialog.h"
#include "varlen/platform/Printers.h"
#include "varlen/platform/qt/QtDialogs.h"
#include "varlen/platform/qt/QtPrinter.h"
#include "varlen/viewers/RptHTMLViewer.h"

namespace varlen::guitest {

namespace fs = std::filesystem;

// Surrounds each window test with a report joined to its HTML viewer, and offers helpers that run
// shell tools, read printed PDF files and find the text at the top of a view. SetUp() replaces the
// message, print dialog and printer services and keeps the old ones; TearDown() puts them back
// once viewer and report are gone. The services own the test objects, while raw pointers in the
// fixture let a test read what they recorded. Click() and LoadAndShow() call Settle() before they
// return, so checks can follow directly.
inline std::string Sample() { return std::string(VARLEN_TEST_DATA) + "/orders_report.htm"; }

// The output of a command line, and its exit code.
inline int Run(const std::string& Command, std::string* Output = nullptr) {
  // Error output is joined to normal output, so callers find a tool's messages in the same text.
  // The result is -1 if the pipe cannot be opened or the command did not exit normally.
  FILE* p = ::popen((Command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = ::pclose(p);
  if (Output) *Output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int PdfPages(const std::string& File) {
  std::string out;
  if (Run("pdfinfo '" + File + "'", &out) != 0) return -1;
  const size_t at = out.find("Pages:");
  // Skips the six characters of "Pages:"; atoi passes over the blanks after it, so "Pages:   3"
  // gives 3.
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 6);
}

inline std::string PdfText(const std::string& File) {
  std::string out;
  // The exit code is not looked at: if the tool fails, its error message is returned as the text.
  Run("pdftotext -layout '" + File + "' -", &out);
  return out;
}

// The first line of content at the top of a display's view.
inline std::string TopText(THTMLViewer& V) {
  QTextBrowser* b = V.Display();
  const int top = b->verticalScrollBar()->value();
  QAbstractTextDocumentLayout* layout = b->document()->documentLayout();
  for (QTextBlock blk = b->document()->begin(); blk.isValid(); blk = blk.next()) {
    const QString t = blk.text().trimmed();
    if (t.isEmpty() || t == QString(QChar::Nbsp)) continue;
    // A block that reaches at most 3 units below the top edge counts as scrolled away. With the
    // top at 100, a block ending at 103 is passed over and one ending at 104 is taken.
    if (layout->blockBoundingRect(blk).bottom() > top + 3) return t.toStdString();
  }
  return {};
}

class ViewerFixture : public ::testing::Test {
 protected:
  // Comes before SetUp(), since Qt widgets need an application object first.
  ViewerFixture() { App(); }

  void SetUp() override {
    auto dialogs = std::make_unique<HeadlessMessageDialogs>();
    dialogs->SetEcho(false);
    // The pointer must be taken before the move, which leaves the unique_ptr empty.
    dialogs_ = dialogs.get();
    oldDialogs_ = SetMessageDialogService(std::move(dialogs));
    auto printDialog = std::make_unique<HeadlessPrintDialog>();
    printDialog_ = printDialog.get();
    oldPrintDialog_ = SetPrintDialogService(std::move(printDialog));
    auto printers = std::make_unique<StaticPrinterService>(
        std::vector<PrinterInfo>{MakePrinterInfo("office", "socket://127.0.0.1:9", "A4")}, "office");
    printers_ = printers.get();
    oldPrinters_ = SetPrinterService(std::move(printers));
    // A writable array, because mkdtemp() replaces the X characters in place.
    char pattern[] = "/tmp/varlen-viewer-test.XXXXXX";
    dir_ = ::mkdtemp(pattern);
    pdf_ = dir_ + "/print.pdf";
    SetPrintToFile(pdf_);
    report_ = std::make_unique<TVarlen>(nullptr);
    report_->SetName("Report1");
    // A fixed window size keeps line wrapping and page positions independent of the screen.
    report_->GetViewer().SetWMaximize(false);
    report_->GetViewer().SetWWidth(700);
    report_->GetViewer().SetWHeight(500);
    report_->GetViewer().SetVisibleButtons(AllButtons());
    viewer_ = std::make_unique<TrptHTMLViewer>(nullptr);
    report_->SetViewerExt(viewer_.get());
  }

  void TearDown() override {
    // The window is hidden and the viewer destroyed while the report it shows still exists.
    if (viewer_ && viewer_->GetVisible()) viewer_->ViewerForm->hide();
    viewer_.reset();
    report_.reset();
    SetPrintToFile("");
    SetPrinterService(std::move(oldPrinters_));
    SetPrintDialogService(std::move(oldPrintDialog_));
    SetMessageDialogService(std::move(oldDialogs_));
    std::error_code ec;
    // With an error code this overload reports failure without throwing, so a leftover folder does
    // not fail the test.
    fs::remove_all(dir_, ec);
    Settle();
  }

  static TViewerBtnSet AllButtons() {
    TViewerBtnSet all;
    for (int i = 0; i < ViewerBtnCount; ++i) all.Include(static_cast<TViewerBtn>(i));
    return all;
  }

  // Message boxes as the user sees them (real dialogs) for this test.
  void UseQtDialogs() {
    // The returned headless service is dropped and destroyed here, so dialogs_ must become null.
    // Messages() then gives an empty list, and TearDown() still restores the service saved in
    // SetUp().
    SetMessageDialogService(std::make_unique<QtMessageDialogService>());
    dialogs_ = nullptr;
  }

  std::string Write(const std::string& Name, const std::string& Text) const {
    const std::string p = dir_ + "/" + Name;
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // path is returned.
    std::ofstream(p, std::ios::binary) << Text;
    return p;
  }

  // Loads a file through the report (hand-over first) and shows the window.
  void LoadAndShow(const std::string& File) {
    report_->LoadFromFile(File);
    viewer_->Show(report_.get(), false);
    Settle();
  }

  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    if (dialogs_)
      for (const ShownMessage& m : dialogs_->Messages()) texts.push_back(m.Text);
    return texts;
  }

  TSpeedButton* Button(TViewerBtn B) const { return viewer_->Buttons[B]; }
  std::string PageCaption() const { return Button(vbPageNumber)->GetCaption(); }
  void Click(TViewerBtn B) {
    QTest::mouseClick(Button(B), Qt::LeftButton);
    Settle();
  }
  TMenuItem* MenuItem(const TLangTable& Caption) const {
    TMainMenu* menu = viewer_->DefaultMenu();
    // The caption is looked up in the report's current language; the result is null when there is
    // no default menu.
    return menu ? menu->Items()->Find(std::string(LangText(Caption, report_->GetLanguage()))) : nullptr;
  }

  HeadlessMessageDialogs* dialogs_ = nullptr;
  HeadlessPrintDialog* printDialog_ = nullptr;
  StaticPrinterService* printers_ = nullptr;
  std::string dir_;
  std::string pdf_;
  std::unique_ptr<TVarlen> report_;
  std::unique_ptr<TrptHTMLViewer> viewer_;

 private:
  std::unique_ptr<MessageDialogService> oldDialogs_;
  std::unique_ptr<PrintDialogService> oldPrintDialog_;
  std::unique_ptr<PrinterService> oldPrinters_;
};

}  // namespace varlen::guitest
