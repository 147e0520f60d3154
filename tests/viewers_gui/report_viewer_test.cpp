// The HTML report viewer's commands on real widgets: page buttons and the
// page-number caption, page move in the input box, find and find next,
// copying with tabs, printing with the title line, Print TXT, sending,
// history and help, shortcuts, and commands that fail without escaping.
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>

#include "RecordingStorage.h"
#include "ViewerFixture.h"
#include "varlen/platform/DateTime.h"
#include "varlen/platform/Exception.h"
#include "varlen/platform/qt/Canvas.h"
#include "varlen/platform/qt/Clipboard.h"

namespace varlen {
namespace {

using guitest::Settle;

// Drives the HTML report viewer through real button clicks, menu items and key presses, and checks
// what comes out: captions, selected text, clipboard, PDF text, print jobs and messages. A test
// usually writes or picks a document, loads and shows it, triggers commands and then reads the
// result from the display or from the fixture's fakes. Answers to input boxes and callbacks for
// modal windows have to be set up before the command that opens them, because that command does
// not return until the box is closed. Commands are also called directly with a null sender, which
// takes the same path without a widget behind it.
class ReportViewerTest : public guitest::ViewerFixture {
 protected:
  // Dereferences the viewer's display on every call without a null check, so the viewer and its
  // display must exist.
  THTMLViewer& Control() { return *viewer_->HTMLViewer(); }
};

// Builds n pages separated by n - 1 page breaks, so Pages(3) holds two <PAGE> tags and Pages(1)
// none. Each page opens with its own "Page p begins", which identifies it when it is at the top of
// the view. The 30 lines after it read the same on every page, so a search for one of them matches
// first on page 1.
std::string Pages(int n) {
  std::string s = "<BODY>";
  for (int p = 1; p <= n; ++p) {
    if (p > 1) s += "<PAGE>";
    s += "<P>Page " + std::to_string(p) + " begins</P>";
    for (int i = 0; i < 30; ++i) s += "<P>line " + std::to_string(i) + "</P>";
  }
  return s + "</BODY>";
}

TEST_F(ReportViewerTest, PageButtonsMoveThroughThePageBreaks) {
  LoadAndShow(Write("one.htm", Pages(1)));
  EXPECT_EQ(PageCaption(), "1/1");
  // With a single page, Next has nowhere to go and the caption must stay as it is.
  Click(vbNext);
  EXPECT_EQ(PageCaption(), "1/1");

  LoadAndShow(Write("three.htm", Pages(3)));
  EXPECT_EQ(PageCaption(), "1/3");
  Click(vbNext);
  EXPECT_EQ(PageCaption(), "2/3");
  EXPECT_EQ(guitest::TopText(Control()), "Page 2 begins");
  Click(vbLast);
  EXPECT_EQ(PageCaption(), "3/3");
  EXPECT_EQ(guitest::TopText(Control()), "Page 3 begins");
  // Next on the last page stays there instead of wrapping round to the first; Prior on page 1 is
  // checked the same way below.
  Click(vbNext);
  EXPECT_EQ(PageCaption(), "3/3");
  Click(vbPrior);
  EXPECT_EQ(PageCaption(), "2/3");
  Click(vbFirst);
  EXPECT_EQ(PageCaption(), "1/3");
  EXPECT_EQ(guitest::TopText(Control()), "Page 1 begins");
  Click(vbPrior);
  EXPECT_EQ(PageCaption(), "1/3");
  // The contract's page positioning.
  EXPECT_TRUE(viewer_->PositionToPage(3));
  // A page beyond the last is refused and the view does not move, so page 3 is still at the top
  // afterwards. Page 0 is accepted and means the very start of the document.
  EXPECT_FALSE(viewer_->PositionToPage(4));
  EXPECT_EQ(guitest::TopText(Control()), "Page 3 begins");
  EXPECT_TRUE(viewer_->PositionToPage(0));
  EXPECT_EQ(viewer_->GetPosition(), 0);
}

TEST_F(ReportViewerTest, PageMoveAsksForANumberInTheInputBox) {
  UseQtDialogs();
  LoadAndShow(Write("three.htm", Pages(3)));
  // Arms the reply for the next modal box, so it has to run before the click that opens the box.
  // The current page is read here, at arming time, and compared with the number the box offers;
  // the page must therefore already be set. Selecting all first makes the typed text replace that
  // number instead of adding to it.
  auto answer = [this](const char* text) {
    const QString current = QString::number(viewer_->CurrentPage());
    guitest::WhenModal([text, current](QWidget* w) {
      auto* edit = w->findChild<QLineEdit*>(QStringLiteral("Value"));
      ASSERT_NE(edit, nullptr);
      EXPECT_EQ(edit->text(), current);
      edit->selectAll();
      QTest::keyClicks(edit, QString::fromLatin1(text));
      QTest::keyClick(edit, Qt::Key_Return);
    });
  };
  struct Case {
    const char* answer;
    const char* caption;
  };
  // Above the last page goes to the last; not a number is ignored; zero and
  // negative numbers are the first page.
  const Case cases[] = {{"7", "3/3"}, {"abc", "3/3"}, {" 2 ", "2/3"}, {"0", "1/3"}, {"-4", "1/3"}};
  for (const Case& c : cases) {
    // Each case starts from page 1, so "7" giving 3/3 shows a real move.
    viewer_->ThePageFirst(nullptr);
    // "abc" starts from page 3 instead: staying at 3/3 proves that the answer was ignored, and not
    // that it was read as zero, which would give 1/3.
    if (std::string(c.answer) == "abc") viewer_->ThePageLast(nullptr);
    answer(c.answer);
    Click(vbPageNumber);
    EXPECT_EQ(PageCaption(), c.caption) << c.answer;
  }
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ReportViewerTest, FindAndFindNextReportWhatIsNotThere) {
  LoadAndShow(guitest::Sample());
  // The queued text answers the next input box, so it must be there before the menu item is
  // clicked. It is typed in lower case and the match is "Elm Traders", which shows that the search
  // ignores case.
  dialogs_->QueueInput("elm traders");
  MenuItem(MainMenuFindText)->Click();
  EXPECT_EQ(viewer_->FindText(), "elm traders");
  EXPECT_EQ(Control().SelectedText(), "Elm Traders");
  EXPECT_TRUE(Messages().back().find("Text to find") != std::string::npos) << Messages().back();
  MenuItem(MainMenuFindNext)->Click();  // the total line further down
  EXPECT_EQ(Control().SelectedText(), "Elm Traders");
  // The two matches are used up, so this third search fails, and the message ends with the text
  // that was searched for.
  MenuItem(MainMenuFindNext)->Click();
  EXPECT_EQ(Messages().back(), std::string(LangText(MainMenuTextNotFound, laEnglish)) + "elm traders");
  dialogs_->QueueInput("no such words");
  viewer_->TheFind(nullptr);
  EXPECT_EQ(Messages().back(), std::string(LangText(MainMenuTextNotFound, laEnglish)) + "no such words");
  // Find starts at the top again.
  dialogs_->QueueInput("1001");
  viewer_->TheFind(nullptr);
  EXPECT_EQ(Control().SelectedText(), "1001");
  // A blank search text is kept as typed, not trimmed: the three spaces reappear at the end of the
  // message below.
  dialogs_->QueueInput("   ");
  viewer_->TheFind(nullptr);
  // Drops the messages collected so far, so that the single one counted next can only come from
  // Find Next.
  dialogs_->Clear();
  viewer_->TheFindNext(nullptr);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], std::string(LangText(MainMenuTextNotFound, laEnglish)) + "   ");
}

TEST_F(ReportViewerTest, CopyPutsTableCellsApartWithTabs) {
  LoadAndShow(guitest::Sample());
  // Find leaves "1002" selected, and that selection is the starting point of the row to be copied.
  ASSERT_TRUE(viewer_->Find("1002", false));
  QTextCursor row = Control().Display()->textCursor();
  // The search begins after the row's cursor, so it finds the first "5.00" that follows order 1002
  // and not an earlier one.
  QTextCursor end = Control().Display()->document()->find(QStringLiteral("5.00"), row);
  ASSERT_FALSE(end.isNull());
  // Keeping the anchor stretches the selection from "1002" to the end of "5.00", which covers six
  // cells and so five tabs in the copied text.
  row.setPosition(end.selectionEnd(), QTextCursor::KeepAnchor);
  // A QTextCursor taken from the widget is a copy; the longer selection takes effect only once it
  // is set back.
  Control().Display()->setTextCursor(row);
  MenuItem(MainMenuCopy)->Click();
  EXPECT_EQ(GetClipboardText(), "1002\t2026-03-27\tCopper wire 2mm\t4\t1.25\t5.00");
  MenuItem(MainMenuSelectAll)->Click();
  viewer_->TheCopyClick(nullptr);
  const std::string all = GetClipboardText();
  EXPECT_NE(all.find("Order\tDate\tProduct\tQty\tPrice\tAmount\n"), std::string::npos) << all;
  EXPECT_NE(all.find("Grand total, 28 orders\t"), std::string::npos);
  // These two bytes are the no-break space in UTF-8; none may reach the clipboard.
  EXPECT_EQ(all.find("\xC2\xA0"), std::string::npos);
}

TEST_F(ReportViewerTest, PrintsTheTitleLineUnlessTheReportPrintsItsHeader) {
  LoadAndShow(guitest::Sample());
  viewer_->SetTitlePrintStyle(psTop);
  Click(vbPrint);
  ASSERT_EQ(guitest::PdfPages(pdf_), 3);
  std::string text = guitest::PdfText(pdf_);
  // The first line: the document's own title, and the date on the right.
  const size_t first = text.find_first_not_of(" \n");
  const std::string line = text.substr(first, text.find('\n', first) - first);
  EXPECT_TRUE(line.starts_with("Orders by region ")) << line;
  EXPECT_NE(line.find(DateText()), std::string::npos) << line;
  EXPECT_EQ(viewer_->GetPrintHeader(), nullptr);  // taken away after the print
  // The report's own header handler, handed over with the file, wins.
  report_->OnPrintHeader = [](TObject*, TCanvas* Canvas, int NumPage, int, int, bool&) {
    Canvas->TextOut(50, 40, "Report header " + std::to_string(NumPage));
  };
  LoadAndShow(guitest::Sample());
  viewer_->SetTitlePrintStyle(psTop);
  viewer_->ThePrintClick(nullptr);
  text = guitest::PdfText(pdf_);
  EXPECT_NE(text.find("Report header 3"), std::string::npos);
  // The date is printed only with the title line, so its absence shows that the handler replaced
  // that line and was not added to it.
  EXPECT_EQ(text.find(DateText()), std::string::npos);
  // Bottom: the title in the footer band; none: no title.
  report_->OnPrintHeader = nullptr;
  LoadAndShow(guitest::Sample());
  viewer_->SetTitlePrintStyle(psBottom);
  viewer_->SetTitle("Own title");
  viewer_->ThePrintClick(nullptr);
  EXPECT_NE(guitest::PdfText(pdf_).find(DateText()), std::string::npos);
  // The same document is printed again with only the style changed, so the missing date is due to
  // psNone alone.
  viewer_->SetTitlePrintStyle(psNone);
  viewer_->ThePrintClick(nullptr);
  EXPECT_EQ(guitest::PdfText(pdf_).find(DateText()), std::string::npos);
  EXPECT_EQ(viewer_->NumPrinterPages(), 3);
}

// A title set by hand serves an untitled document, on screen and in print. Loading a document that
// has a title of its own then replaces it.
TEST_F(ReportViewerTest, ATitleOfItsOwnWhenTheDocumentHasNone) {
  LoadAndShow(Write("untitled.htm", Pages(2)));
  viewer_->SetTitle("Monthly sales");
  EXPECT_EQ(viewer_->GetTitle(), "Monthly sales");
  viewer_->SetTitlePrintStyle(psTop);
  viewer_->ThePrintClick(nullptr);
  EXPECT_EQ(guitest::PdfPages(pdf_), 2);
  EXPECT_NE(guitest::PdfText(pdf_).find("Monthly sales"), std::string::npos);
  LoadAndShow(guitest::Sample());
  EXPECT_EQ(viewer_->GetTitle(), "Orders by region");
}

TEST_F(ReportViewerTest, PrintTxtCallsTheReportWithTheConversionSwitch) {
  LoadAndShow(guitest::Sample());
  report_->SetPrnFile(guitest::Sample());
  MenuItem(MainMenuPrintTXT)->Click();
  EXPECT_FALSE(report_->PrintTXTLithuanian);  // set only for the call
  ASSERT_EQ(printers_->Jobs().size(), 1u);
  EXPECT_EQ(printers_->Jobs()[0].Printer, "office");
}


TEST_F(ReportViewerTest, SendAttachesTheReportFileThroughTheStorage) {
  LoadAndShow(guitest::Sample());
  EXPECT_FALSE(Button(vbStorage)->isEnabled());  // no storage: grey, and nothing to do
  // Called directly because a disabled button would swallow the click; without a storage the
  // command must simply return.
  viewer_->TheSendReportClick(nullptr);
  RecordingStorage storage;
  report_->SetXStorage(&storage);
  report_->SetPrnFile("/tmp/orders.htm");
  LoadAndShow(guitest::Sample());
  EXPECT_TRUE(Button(vbStorage)->isEnabled());
  Click(vbStorage);
  // The log fixes the order: one attachment is set before the session opens, and the logoff
  // follows the send.
  EXPECT_EQ(storage.Log, (std::vector<std::string>{"attach /tmp/orders.htm of 1", "Logon", "Send", "Logoff"}));
  // The user's own cancelling is no error, so this exception ends the command without a message,
  // while the general one below is shown.
  storage.OnSend = [] { throw EMapiUserAbort(); };
  viewer_->TheSendReportClick(nullptr);
  EXPECT_TRUE(Messages().empty());
  storage.OnSend = [] { throw Exception("MAPI failed: 2"); };
  viewer_->TheSendReportClick(nullptr);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"MAPI failed: 2"}));
  // A cause from the transfer comes on a line of its own.
  struct WithCause : Exception {
    WithCause() : Exception("MAPI: Network Failure. ErrorCode = 23") {}
    // The viewer adds this text after the exception's message, with a line break between them.
    std::string Detail() const override { return "Failed to connect to 127.0.0.1 port 9: Connection refused"; }
  };
  storage.OnSend = [] { throw WithCause(); };
  viewer_->TheSendReportClick(nullptr);
  EXPECT_EQ(Messages().back(),
            "MAPI: Network Failure. ErrorCode = 23\nFailed to connect to 127.0.0.1 port 9: Connection refused");
  // The storage is a local of this test and the report outlives it, so the pointer is taken back
  // before the storage is destroyed.
  report_->SetXStorage(nullptr);
}

TEST_F(ReportViewerTest, BackAndForwardFollowTheHistoryAndHelpTakesItsTurn) {
  const std::string second = Write("second.htm", "<BODY><P>Second document</P></BODY>");
  // The link is relative, so both files have to be in the same folder for the click to reach the
  // second one.
  const std::string first = Write("first.htm", "<BODY><P>First <A HREF=\"second.htm\">next</A></P></BODY>");
  LoadAndShow(first);
  EXPECT_FALSE(Button(vbViewerBack)->isEnabled());
  EXPECT_FALSE(Button(vbViewerForward)->isEnabled());
  QTextBrowser* b = Control().Display();
  QTextCursor link = b->document()->find(QStringLiteral("next"));
  // The cursor returned by find stands at the end of "next". Moving 6 pixels to the left puts the
  // click on the link's text and not on its edge.
  QTest::mouseClick(b->viewport(), Qt::LeftButton, {}, b->cursorRect(link).center() - QPoint(6, 0));
  Settle();
  ASSERT_EQ(viewer_->CurrentFile(), second);
  EXPECT_TRUE(Button(vbViewerBack)->isEnabled());
  EXPECT_FALSE(Button(vbViewerForward)->isEnabled());
  Click(vbViewerBack);
  EXPECT_EQ(viewer_->CurrentFile(), first);
  EXPECT_FALSE(Button(vbViewerBack)->isEnabled());
  EXPECT_TRUE(Button(vbViewerForward)->isEnabled());
  viewer_->TheViewerForwardClick(nullptr);  // not from the button: nothing
  EXPECT_EQ(viewer_->CurrentFile(), first);
  Click(vbViewerForward);
  EXPECT_EQ(viewer_->CurrentFile(), second);

  // Help: shown while the button is down, then back to the report.
  viewer_->HelpFileName = Write("ViewHlp.htm", "<BODY><P>How to use the viewer</P></BODY>");
  Click(vbViewerHelp);
  EXPECT_TRUE(Button(vbViewerHelp)->GetDown());
  EXPECT_EQ(viewer_->CurrentFile(), viewer_->HelpFileName);
  // Both history buttons are off while help is shown, although the report's own history had an
  // entry to go back to.
  EXPECT_FALSE(Button(vbViewerBack)->isEnabled());
  EXPECT_FALSE(Button(vbViewerForward)->isEnabled());
  Click(vbViewerHelp);
  EXPECT_FALSE(Button(vbViewerHelp)->GetDown());
  EXPECT_EQ(viewer_->CurrentFile(), first);  // the oldest document
  // Without the help page: a message, and the button stays up.
  viewer_->HelpFileName = dir_ + "/missing/ViewHlp.htm";
  Click(vbViewerHelp);
  EXPECT_FALSE(Button(vbViewerHelp)->GetDown());
  ASSERT_FALSE(Messages().empty());
  EXPECT_NE(Messages().back().find("was not found"), std::string::npos);
}

TEST_F(ReportViewerTest, ShortcutsReachTheMenuCommands) {
  LoadAndShow(Write("three.htm", Pages(3)));
  // Qt delivers shortcuts only to the active window, so key presses sent before this would be
  // lost.
  ASSERT_TRUE(QTest::qWaitForWindowActive(viewer_->ViewerForm));
  QTest::keyClick(viewer_->ViewerForm, Qt::Key_N, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(PageCaption(), "2/3");
  dialogs_->QueueInput("line 7");
  QTest::keyClick(viewer_->ViewerForm, Qt::Key_F, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(Control().SelectedText(), "line 7");
  QTest::keyClick(viewer_->ViewerForm, Qt::Key_P, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(guitest::PdfPages(pdf_), 3);
}

TEST_F(ReportViewerTest, FailingCommandsShowTheirMessageAndGoOn) {
  LoadAndShow(guitest::Sample());
  // The folder does not exist, so the PDF cannot be written. Exactly one message must result, and
  // it must name the file.
  SetPrintToFile(dir_ + "/no/such/folder/out.pdf");
  Click(vbPrint);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("out.pdf"), std::string::npos) << Messages()[0];
  SetPrintToFile("");
  printers_->SetPrinters({});
  printers_->Refresh();
  viewer_->ThePrintClick(nullptr);
  EXPECT_EQ(Messages().back(), "No printer is installed");
  // A file that cannot be read leaves the display empty.
  viewer_->LoadFromFile(dir_ + "/missing.htm");
  EXPECT_NE(Messages().back().find("missing.htm"), std::string::npos);
  EXPECT_EQ(viewer_->CurrentFile(), "");
  // An application's handler that throws inside the display.
  viewer_->SetHotSpot([](TObject*, const std::string&, bool&) { throw Exception("handler failed"); });
  LoadAndShow(Write("link.htm", "<BODY><A HREF=\"x.htm\">go somewhere</A></BODY>"));
  // Set again after the load, so the throwing handler is in place for the click whatever the load
  // did to it.
  viewer_->SetHotSpot([](TObject*, const std::string&, bool&) { throw Exception("handler failed"); });
  QTextBrowser* b = Control().Display();
  QTextCursor link = b->document()->find(QStringLiteral("somewhere"));
  QTest::mouseClick(b->viewport(), Qt::LeftButton, {}, b->cursorRect(link).center());
  Settle();
  // Qt does not support exceptions passing through its event handling, so the viewer has to catch
  // this one and turn it into a message.
  EXPECT_EQ(Messages().back(), "handler failed");
}

TEST_F(ReportViewerTest, CloseButtonHidesTheWindowAndClearsTheDocument) {
  LoadAndShow(guitest::Sample());
  ASSERT_TRUE(viewer_->GetVisible());
  MenuItem(MainMenuClose)->Click();
  Settle();
  EXPECT_FALSE(viewer_->GetVisible());
  EXPECT_EQ(viewer_->CurrentFile(), "");
  EXPECT_EQ(report_->GetViewer().GetWWidth(), 700);
}

// The user's way: the menu bar's report menu, then Close, on a modal
// window. The menu must outlive its own item's click (Qt still uses it
// after the slot returns); twice, so a second show builds a fresh menu.
TEST_F(ReportViewerTest, CloseFromTheMenuBarOfAModalWindow) {
  report_->LoadFromFile(guitest::Sample());
  for (int round = 0; round < 2; ++round) {
    bool chosen = false, clickEnded = false, deleted = false;
    // Armed before ShowModal, which blocks until the window closes. The flags are captured by
    // reference and belong to one round, so the item has to be gone before the round ends.
    guitest::WhenModal([&](QWidget* w) {
      Settle();
      // The menu is built in the report's language, so the caption to look for is taken in that
      // language too.
      const QString close = QString::fromUtf8(std::string(LangText(MainMenuClose, report_->GetLanguage())).c_str());
      chosen = guitest::ChooseFromMenuBar(w, close, [&](QAction* a) {
        // Connected after the item's own click: runs only while the item lives on.
        QObject::connect(a, &QAction::triggered, [&] { clickEnded = true; });
        QObject::connect(a, &QObject::destroyed, [&] { deleted = true; });
      });
    });
    report_->ShowModal();
    // Gives Qt's event loop the chance to carry out a deletion that was put off until after the
    // click.
    Settle();
    EXPECT_TRUE(chosen);
    EXPECT_TRUE(clickEnded);  // the item was not deleted under its own click
    EXPECT_TRUE(deleted);     // but went afterwards
    EXPECT_FALSE(viewer_->GetVisible());
    EXPECT_EQ(viewer_->DefaultMenu(), nullptr);
    report_->LoadFromFile(guitest::Sample());
  }
}

TEST_F(ReportViewerTest, CheckBoxesOfTheReportAreNamedByState) {
  LoadAndShow(Write("boxes.htm", "<BODY><FORM><INPUT TYPE=CHECKBOX NAME=one CHECKED><INPUT TYPE=CHECKBOX NAME=two>"
                                 "<INPUT TYPE=TEXT NAME=t><INPUT TYPE=CHECKBOX NAME=three CHECKED></FORM></BODY>"));
  std::string name;
  // The number counts from 0 among the boxes in the given state only: the checked ones are "one"
  // and "three", so 1 gives "three".
  EXPECT_TRUE(report_->GetCheckBoxName(true, 1, name));
  EXPECT_EQ(name, "three");
  EXPECT_TRUE(report_->GetCheckBoxName(false, 0, name));
  EXPECT_EQ(name, "two");
  // "two" is the only unchecked box, so number 1 does not exist; the call returns false and
  // empties the name left by the call before.
  EXPECT_FALSE(report_->GetCheckBoxName(false, 1, name));
  EXPECT_EQ(name, "");
  // Checking "two" puts it between the others in document order, so checked number 1 is now "two"
  // and no longer "three".
  Control().SetControlChecked(1, true);
  EXPECT_TRUE(report_->GetCheckBoxName(true, 1, name));
  EXPECT_EQ(name, "two");
}

TEST_F(ReportViewerTest, ScreenshotsOfTheSampleReportAndItsPdf) {
  // Title and style are set on the report's viewer parameters before loading, not on the viewer
  // itself, so they reach the viewer when the report is handed over.
  report_->GetViewer().SetTitle("Orders");
  report_->GetViewer().SetTitlePrintStyle(psTop);
  LoadAndShow(guitest::Sample());
  viewer_->ViewerForm->resize(820, 560);
  Settle();
  const std::string shots = guitest::ShotsDir();
  ASSERT_TRUE(viewer_->ViewerForm->grab().save(QString::fromStdString(shots + "/viewer_sample.png")));
  Click(vbNext);
  viewer_->SetShowMargins(true);
  Settle();
  ASSERT_TRUE(viewer_->ViewerForm->grab().save(QString::fromStdString(shots + "/viewer_sample_page2.png")));
  viewer_->ThePrintClick(nullptr);
  ASSERT_EQ(guitest::PdfPages(pdf_), 3);
  // Renders just the first page, at 60 dpi, as a picture beside the screenshots. The quotes keep
  // paths with spaces whole in the shell.
  EXPECT_EQ(guitest::Run("pdftoppm -r 60 -png -f 1 -l 1 '" + pdf_ + "' '" + shots + "/viewer_sample_pdf'"), 0);
}

}  // namespace
}  // namespace varlen
