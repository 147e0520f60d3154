// The RTF and TXT report viewers driven under offscreen: paging by the
// report's page breaks, finding with a remembered position, Print TXT only in the TXT
// viewer, sending, printing through the rich edit, margins that are stored
// and written back but not printed, activation, embedding, and the sample
// report made by the varlen command.
#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include "RecordingStorage.h"
#include "ViewerFixture.h"
#include "varlen/platform/qt/Menus.h"
#include "varlen/viewers/RichViewerFactory.h"
#include "varlen/viewers/RptRTFViewer.h"
#include "varlen/viewers/RptTXTViewer.h"

namespace varlen {
namespace {

using guitest::Settle;

// Pages of numbered lines with a page break between them.
std::string PagedRtf(int Pages, int Lines) {
  // The body is set in Courier New at \fs20, which is 10 point because RTF counts font sizes in
  // half-points. Line feeds in the source are ignored by RTF readers, so only \par ends a line.
  std::string s = "{\\rtf1\\ansi{\\fonttbl{\\f0\\fmodern Courier New;}}\\f0\\fs20\n";
  for (int p = 1; p <= Pages; ++p) {
    for (int l = 1; l <= Lines; ++l) s += "Page " + std::to_string(p) + " line " + std::to_string(l) + "\\par\n";
    // The break goes between pages and not after the last one, so PagedRtf(3, n) holds two \page
    // words and prints as three pages without a blank fourth.
    if (p < Pages) s += "\\page\n";
  }
  return s + "}";
}

// Builds the expected message from the English table, so it matches only while the report's
// language is English. The searched text follows directly, with nothing added between.
std::string NotFound(const std::string& Text) { return std::string(LangText(MainMenuTextNotFound, laEnglish)) + Text; }

class RichViewerTest : public guitest::ViewerFixture {
 protected:
  // The base set-up has to come first because Use works on the report_ and viewer_ it prepares.
  void SetUp() override {
    ViewerFixture::SetUp();
    Use(std::make_unique<TrptRTFViewer>(nullptr));
  }

  // Takes the viewer away from the report before destroying it, so the report holds no pointer to
  // a dead object. The base tear-down runs last because report_ is still needed here.
  void TearDown() override {
    report_->SetViewerExt(nullptr);
    if (rich_ && rich_->GetVisible()) rich_->ViewerForm->hide();
    rich_.reset();
    ViewerFixture::TearDown();
  }

  // The viewer the report serves from now on (the fixture's HTML viewer goes).
  void Use(std::unique_ptr<TrptRTFViewer> Viewer) {
    // The report is pointed at the new viewer first. The assignment to rich_ below destroys the
    // previous viewer, and the report must no longer refer to it by then. On the first call rich_
    // is null, so there is no window to hide.
    report_->SetViewerExt(Viewer.get());
    if (rich_ && rich_->GetVisible()) rich_->ViewerForm->hide();
    rich_ = std::move(Viewer);
    viewer_.reset();
  }
  void UseTxt() { Use(std::make_unique<TrptTXTViewer>(nullptr)); }

  // Loads through the report rather than the viewer, then lets pending events run so that layout,
  // captions and scroll ranges are settled before a test reads them.
  void Show(const std::string& File) {
    report_->LoadFromFile(File);
    rich_->Show(report_.get(), false);
    Settle();
  }

  // Needs a live edit: RichEdit() becomes null once the control that holds an embedded edit is
  // destroyed, so tests of that state call RichEdit() themselves.
  TRichEdit& Edit() const { return *rich_->RichEdit(); }
  TSpeedButton* Btn(TViewerBtn B) const { return rich_->Buttons[B]; }
  std::string Caption() const { return Btn(vbPageNumber)->GetCaption(); }
  // Sends a real mouse click, which a disabled button ignores. Tests that need the handler to run
  // whatever the button's state call it directly.
  void Press(TViewerBtn B) {
    QTest::mouseClick(Btn(B), Qt::LeftButton);
    Settle();
  }
  // Finds the item by its visible text in the report's current language. Null means either that
  // there is no menu or that the menu lacks the item, which is how a test shows that a command is
  // not offered.
  TMenuItem* Item(const TLangTable& Caption) const {
    TMainMenu* menu = rich_->DefaultMenu();
    return menu ? menu->Items()->Find(std::string(LangText(Caption, report_->GetLanguage()))) : nullptr;
  }
  // A failed ASSERT here leaves only this helper, not the test that called it, so the checks after
  // a missing item still run.
  void Choose(const TLangTable& Caption) {
    TMenuItem* item = Item(Caption);
    ASSERT_NE(item, nullptr);
    item->Click();
    Settle();
  }

  // Owns the viewer. The report is given just a bare pointer to it, which is why Use and TearDown
  // take care over the order of replacing and releasing.
  std::unique_ptr<TrptRTFViewer> rich_;
};

TEST_F(RichViewerTest, TheEditIsAReadOnlyDisplayWithoutBorderOrWrap) {
  EXPECT_FALSE(rich_->PrintTXTEnabled);
  ASSERT_NE(rich_->RichEdit(), nullptr);
  EXPECT_EQ(Edit().parentWidget(), rich_->ClientPanel);
  EXPECT_TRUE(Edit().GetReadOnly());
  EXPECT_FALSE(Edit().GetWordWrap());
  EXPECT_FALSE(Edit().GetPlainText());
  EXPECT_EQ(rich_->GetBorderStyle(), htNone);
  rich_->SetBorderStyle(htSingle);
  EXPECT_EQ(rich_->GetBorderStyle(), htSingle);
  rich_->SetBorderStyle(htFocused);  // leaves the border as it was
  EXPECT_EQ(rich_->GetBorderStyle(), htSingle);
  rich_->SetBorderStyle(htNone);
  EXPECT_EQ(rich_->GetBorderStyle(), htNone);
  // No links, no images to switch; one page without page breaks.
  EXPECT_EQ(rich_->NumPrinterPages(), 1);
  EXPECT_TRUE(rich_->PositionTo("anything"));
  EXPECT_TRUE(rich_->PositionToPage(1));
  EXPECT_FALSE(rich_->PositionToPage(2));
  EXPECT_EQ(rich_->GetHistoryIndex(), -1);
  rich_->SetViewImages(false);
  EXPECT_TRUE(rich_->GetViewImages());
  EXPECT_EQ(rich_->GetDefHotSpotColor(), clBlue);

  UseTxt();
  EXPECT_TRUE(rich_->PrintTXTEnabled);
  EXPECT_TRUE(Edit().GetPlainText());
  EXPECT_EQ(rich_->ClassName(), "TrptTXTViewer");
}

// A text report's columns line up: it shows in the pre-format font, which
// is of fixed pitch, and only without one in the default font.
TEST_F(RichViewerTest, TheTxtViewerShowsTextInThePreFormatFont) {
  UseTxt();
  EXPECT_TRUE(QFontInfo(Edit().font()).fixedPitch()) << "before any hand-over (varlen pdf)";
  // Show hands the report's viewer parameters to the viewer. The checks below compare the edit
  // with those parameters, not with the viewer's start-up values.
  Show(Write("r.txt", "Qty  Price\r\n  4  21.75\r\n"));
  EXPECT_EQ(rich_->GetDefFontName(), report_->GetViewer().GetDefFontName());
  EXPECT_EQ(rich_->GetDefPreFontName(), "Courier New");
  EXPECT_TRUE(QFontInfo(Edit().font()).fixedPitch()) << QFontInfo(Edit().font()).family().toStdString();
  EXPECT_EQ(Edit().font().pointSize(), report_->GetViewer().GetDefFontSize());
  report_->GetViewer().SetDefPreFontName("");
  // The same file is shown again because the changed font name is checked on the edit only after a
  // new hand-over.
  Show(dir_ + "/r.txt");
  EXPECT_EQ(Edit().font().family().toStdString(), report_->GetViewer().GetDefFontName());
  EXPECT_FALSE(QFontInfo(Edit().font()).fixedPitch());
  // The RTF viewer has no pre-format font: its edit keeps the default one.
  Use(std::make_unique<TrptRTFViewer>(nullptr));
  // The name is put back so that the RTF viewer has a fixed-pitch font to ignore. Otherwise the
  // default font would show for the reason tested just above, and the check would prove nothing.
  report_->GetViewer().SetDefPreFontName("Courier New");
  Show(dir_ + "/r.txt");
  EXPECT_EQ(rich_->GetDefPreFontName(), "");
  EXPECT_FALSE(QFontInfo(Edit().font()).fixedPitch());
}

TEST_F(RichViewerTest, TheFactoryChoosesByExtension) {
  // The extension is compared without regard to case, and a folder in front does not matter. HTML
  // and names without an extension give null, so callers must test the result.
  EXPECT_EQ(CreateRichReportViewer("out/ORDERS.RTF")->ClassName(), "TrptRTFViewer");
  EXPECT_EQ(CreateRichReportViewer("orders.txt")->ClassName(), "TrptTXTViewer");
  EXPECT_EQ(CreateRichReportViewer("orders.htm"), nullptr);
  EXPECT_EQ(CreateRichReportViewer("orders"), nullptr);
  EXPECT_EQ(CreateRichReportViewer(TReportFileKind::Html), nullptr);
}

TEST_F(RichViewerTest, TextReportsAreDecodedByTheCharacterSetAndShownInTheReportsFont) {
  UseTxt();
  struct Case {
    const char* name;
    TFontCharset charset;
    std::string bytes;
    std::string shown;
  };
  // Each case gives the file's bytes and the UTF-8 expected in the edit. The lone byte E9 is not
  // valid UTF-8, so under DEFAULT_CHARSET it is read as Windows-1252 and becomes C3 A9. The byte
  // D0 becomes C5 A0 under BALTIC_CHARSET, the same text that the first case stores directly as
  // UTF-8.
  const Case cases[] = {
      {"UTF-8 by default", DEFAULT_CHARSET, "\xC5\xA0ilas", "\xC5\xA0ilas"},
      {"Windows-1252 where not UTF-8", DEFAULT_CHARSET, "caf\xE9", "caf\xC3\xA9"},
      {"Baltic", BALTIC_CHARSET, "\xD0ilas \xE8", "\xC5\xA0ilas \xC4\x8D"},
      {"Cyrillic", RUSSIAN_CHARSET, "\xC0\xE1", "\xD0\x90\xD0\xB1"},
      {"RTF markup stays text", DEFAULT_CHARSET, "{\\rtf1 \\b bold}", "{\\rtf1 \\b bold}"},
  };
  for (const Case& c : cases) {
    // Set before Show, because the character set is among the parameters handed over there and
    // decides how the file is decoded.
    report_->GetViewer().SetCharSet(c.charset);
    Show(Write("t.txt", c.bytes + "\r\nsecond line\r\n"));
    EXPECT_EQ(Edit().Lines()[0], c.shown) << c.name;
    // The line end after "second line" does not open a third, empty line.
    EXPECT_EQ(Edit().Lines().Count(), 2) << c.name;
    EXPECT_EQ(rich_->GetCharset(), c.charset) << c.name;
  }
  // The viewer parameters' pre-format font and size unless the application
  // changes them.
  EXPECT_EQ(rich_->GetDefFontName(), "Times New Roman");
  EXPECT_EQ(rich_->GetDefFontSize(), 10);
  EXPECT_EQ(Edit().font().family(), QStringLiteral("Courier New"));

  // The markup that stayed literal in the last case is now read by the RTF viewer, so just the
  // word "bold" is left.
  Use(std::make_unique<TrptRTFViewer>(nullptr));
  Show(Write("t.rtf", "{\\rtf1 \\b bold}"));
  EXPECT_EQ(Edit().Lines()[0], "bold");
}

TEST_F(RichViewerTest, PageCommandsMoveThroughThePageBreaks) {
  Show(Write("three.rtf", PagedRtf(3, 60)));
  EXPECT_EQ(Caption(), "1/3");
  EXPECT_EQ(rich_->GetLastPageNumber(), 3);
  QScrollBar* bar = Edit().verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  // The line at the top of the view after each command.
  const auto topLine = [&] {
    return Edit().cursorForPosition(QPoint(5, 5)).block().text().toStdString();
  };
  struct Step {
    TViewerBtn button;
    int page;
  };
  for (const Step& step : {Step{vbNext, 2}, Step{vbNext, 3}, Step{vbNext, 3}, Step{vbPrior, 2}, Step{vbFirst, 1},
                           Step{vbLast, 3}, Step{vbPrior, 2}, Step{vbPrior, 1}, Step{vbPrior, 1}}) {
    Press(step.button);
    Settle();
    EXPECT_EQ(rich_->CurrentPage(), step.page) << int(step.button);
    EXPECT_EQ(Caption(), std::to_string(step.page) + "/3") << int(step.button);
    EXPECT_EQ(topLine(), "Page " + std::to_string(step.page) + " line 1") << int(step.button);
  }
  Choose(MainMenuNextPage);
  EXPECT_EQ(rich_->CurrentPage(), 2);
  // The page move: a number goes there (lowered to the last page), other
  // answers leave the page.
  for (const auto& [answer, page] : std::vector<std::pair<const char*, int>>{{"3", 3}, {"5", 3}, {"abc", 3}, {"-3", 1}}) {
    dialogs_->QueueInput(answer);
    Press(vbPageNumber);
    Settle();
    EXPECT_EQ(Caption(), std::to_string(page) + "/3") << answer;
    EXPECT_EQ(topLine(), "Page " + std::to_string(page) + " line 1") << answer;
  }
  // GoToPage, as "varlen view --page N" uses it.
  rich_->GoToPage(2);
  Settle();
  EXPECT_EQ(Caption(), "2/3");
  EXPECT_EQ(topLine(), "Page 2 line 1");
  // Only the input boxes, with no caption; no message.
  EXPECT_EQ(Messages(), std::vector<std::string>(4, ": Page Number"));

  // A page break before a table row pages there too.
  Show(Write("table.rtf", "{\\rtf1 first\\par\\page\\trowd\\cellx900\\intbl cell\\cell\\row after\\par}"));
  EXPECT_EQ(Caption(), "1/2");
  EXPECT_TRUE(rich_->PositionToPage(2));
  EXPECT_EQ(Edit().GetSelStart(), Edit().FindText("cell", 0, -1, {}));
  // Plain text pages by its form feeds.
  UseTxt();
  Show(Write("three.txt", "a\r\n\fb\r\n"));
  EXPECT_EQ(Caption(), "1/2");
}

TEST_F(RichViewerTest, FindNextGoesOnFromTheLastMatchAndRepeatsTheMessageAfterAMiss) {
  // Before any search: the message with nothing after it.
  Show(Write("abc.rtf", "{\\rtf1 x ABC y\\par ABC z\\par}"));
  // No text has been searched yet, so Find Next reports a miss with an empty text instead of
  // opening the input box.
  Choose(MainMenuFindNext);
  EXPECT_EQ(Messages(), (std::vector<std::string>{NotFound("")}));
  dialogs_->Clear();

  Edit().SetSelStart(Edit().GetTextLen());  // the search starts at the top anyway
  dialogs_->QueueInput("abc");
  Choose(MainMenuFindText);
  // Positions count from 0: in "x ABC y" the x is 0, the blank 1 and the A 2. The match also shows
  // that this search ignores case.
  EXPECT_EQ(rich_->FindPosition(), 2);
  EXPECT_EQ(Edit().GetSelStart(), 2);
  EXPECT_EQ(Edit().GetSelText(), "ABC");
  Choose(MainMenuFindNext);
  // The first line takes positions 0 to 6 and its paragraph break counts as one character at 7, so
  // the second ABC starts at 8.
  EXPECT_EQ(rich_->FindPosition(), 8);
  EXPECT_EQ(Edit().GetSelStart(), 8);
  EXPECT_EQ(Edit().GetSelText(), "ABC");
  EXPECT_EQ(Messages(), (std::vector<std::string>{": Text to find"}));
  dialogs_->Clear();
  // Chosen twice to show that a miss does not wrap round: the position becomes -1, and the next
  // Find Next fails again instead of starting from the top.
  Choose(MainMenuFindNext);
  Choose(MainMenuFindNext);
  EXPECT_EQ(rich_->FindPosition(), -1);
  EXPECT_EQ(Messages(), (std::vector<std::string>{NotFound("abc"), NotFound("abc")}));

  // A new search that succeeds starts Find Next again; the text is remembered.
  dialogs_->QueueInput("ABC");
  Choose(MainMenuFindText);
  EXPECT_EQ(rich_->FindPosition(), 2);
  EXPECT_EQ(rich_->FindText(), "ABC");
  Choose(MainMenuFindNext);
  EXPECT_EQ(Edit().GetSelStart(), 8);
  // A new file keeps the text and the position.
  Show(Write("other.rtf", "{\\rtf1 abc abc abc abc abc\\par}"));
  // The matches in the new file start at 0, 4, 8, 12 and 16. The search goes on after the
  // remembered position 8, so it lands on 12; a position reset by loading would have given 0.
  Choose(MainMenuFindNext);
  EXPECT_EQ(Edit().GetSelStart(), 12);

  dialogs_->Clear();
  dialogs_->QueueInput("nowhere");
  Choose(MainMenuFindText);
  EXPECT_EQ(Messages(), (std::vector<std::string>{": Text to find", NotFound("nowhere")}));
  // A blank text is found by Find, never by Find Next.
  dialogs_->Clear();
  dialogs_->QueueInput(" ");
  Choose(MainMenuFindText);
  // The first blank in "abc abc" follows three letters, hence 3.
  EXPECT_EQ(rich_->FindPosition(), 3);
  Choose(MainMenuFindNext);
  EXPECT_EQ(rich_->FindPosition(), -1);
  EXPECT_EQ(Messages(), (std::vector<std::string>{": Text to find", NotFound(" ")}));

  // The report's Find: the case switch, and the position it leaves.
  EXPECT_FALSE(report_->Find("ABC", true));
  // With the case switch on, "ABC" is not in the lower-case file. The report's Find shares the
  // viewer's position, so the miss sets it to -1 and the next success to 0.
  EXPECT_EQ(rich_->FindPosition(), -1);
  EXPECT_TRUE(report_->Find("abc", true));
  EXPECT_EQ(rich_->FindPosition(), 0);
}

TEST_F(RichViewerTest, PrintTxtIsTheTxtViewersOnly) {
  Show(Write("r.rtf", PagedRtf(1, 3)));
  EXPECT_EQ(Item(MainMenuPrintTXT), nullptr);
  EXPECT_NE(Item(MainMenuPrint), nullptr);
  report_->SetPrnFile(Write("r.txt", "text\r\n"));
  // The handler is called directly because the RTF viewer has no menu item for it. A text file is
  // set as the print file first, so the empty job list is not merely due to having nothing to
  // print.
  rich_->ThePrintTXTClick(nullptr);
  EXPECT_TRUE(printers_->Jobs().empty());

  UseTxt();
  // The form feed divides the file into two printed pages, which gives the page range below
  // something to choose from.
  const std::string file = Write("two.txt", "first page\r\n\f\r\nsecond page\r\n");
  report_->SetPrnFile(file);
  Show(file);
  ASSERT_NE(Item(MainMenuPrintTXT), nullptr);
  // Unlike the rich edit's own printing, Print TXT keeps to the range: with 2 to 2 the job must
  // hold the second page and not the first.
  rich_->FromPage = 2;
  rich_->ToPage = 2;
  // Both settings are tried because a handler that forced the switch either way would pass with
  // just one of them.
  for (bool conversion : {true, false}) {
    report_->PrintTXTLithuanian = conversion;
    Choose(MainMenuPrintTXT);
    EXPECT_EQ(report_->PrintTXTLithuanian, conversion);  // neither set nor cleared
  }
  ASSERT_EQ(printers_->Jobs().size(), 2u);
  // One job came from each pass of the loop; index 1 is the pass with the conversion off.
  const StaticPrinterService::Job job = printers_->Jobs()[1];
  EXPECT_EQ(job.Printer, "office");
  EXPECT_NE(job.Data.find("second page"), std::string::npos) << job.Data;
  EXPECT_EQ(job.Data.find("first page"), std::string::npos) << job.Data;
}


TEST_F(RichViewerTest, SendAttachesTheReportFileThroughTheStorage) {
  UseTxt();
  Show(Write("r.txt", "report\r\n"));
  EXPECT_FALSE(Btn(vbStorage)->isEnabled());  // no storage: grey, and nothing to do
  // Called directly, since a click on the grey button would never reach the handler. Without a
  // storage it must simply return.
  rich_->TheSendReportClick(nullptr);
  // No link history in these viewers.
  EXPECT_FALSE(Btn(vbViewerBack)->isEnabled());
  EXPECT_FALSE(Btn(vbViewerForward)->isEnabled());
  RecordingStorage storage;
  // Old attachments are put in so that "of 1" in the log proves they were replaced, not added to.
  // The log is cleared afterwards so that it holds just what the viewer does.
  storage.SetAttachments({"left over", "from before"});
  storage.Log.clear();
  report_->SetXStorage(&storage);
  report_->SetPrnFile(dir_ + "/r.txt");
  // Shown again because the button's state is checked after a new hand-over, now that the report
  // has a storage.
  Show(dir_ + "/r.txt");
  EXPECT_TRUE(Btn(vbStorage)->isEnabled());
  Press(vbStorage);
  EXPECT_EQ(storage.Log, (std::vector<std::string>{"attach " + dir_ + "/r.txt of 1", "Logon", "Send", "Logoff"}));
  // The user's own cancelling is swallowed without a message, while any other Exception, as in the
  // next step, has its text shown.
  storage.OnSend = [] { throw EMapiUserAbort(); };
  rich_->TheSendReportClick(nullptr);
  EXPECT_TRUE(Messages().empty());
  storage.OnSend = [] { throw Exception("MAPI failed: 2"); };
  rich_->TheSendReportClick(nullptr);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"MAPI failed: 2"}));
  // The storage is a local of this test and ends before TearDown runs, so the report must let go
  // of it here.
  report_->SetXStorage(nullptr);
}

TEST_F(RichViewerTest, PrintingIsTheEditsOwnWholeDocument) {
  Show(Write("three.rtf", PagedRtf(3, 5)));
  // None of the report's print steps: no setup, no title line, no range.
  bool setup = false;
  report_->OnSetupPrinter = [&setup](TObject*, int&, int&) { setup = true; };
  // The setup step is switched on, and a title and a page range are set, so that their absence
  // from the print shows the viewer passing over them rather than having nothing to apply.
  report_->SetOptions(report_->GetOptions() + TPrintOptions{prSetupBeforePrint});
  rich_->SetTitle("Secret title");
  rich_->SetTitlePrintStyle(psTop);
  rich_->FromPage = 2;
  rich_->ToPage = 2;
  Press(vbPrint);
  EXPECT_FALSE(setup);
  EXPECT_TRUE(Messages().empty());
  ASSERT_EQ(guitest::PdfPages(pdf_), 3);
  const std::string text = guitest::PdfText(pdf_);
  EXPECT_NE(text.find("Page 1 line 1"), std::string::npos) << text;
  EXPECT_NE(text.find("Page 3 line 5"), std::string::npos) << text;
  EXPECT_EQ(text.find("Secret title"), std::string::npos) << text;
  // The margins do not reach the print.
  rich_->SetPrintMarginLeft(8);
  rich_->SetPrintMarginTop(12);
  // The return value is the number of pages printed. The text is then compared with the print made
  // before the margins were changed.
  EXPECT_EQ(rich_->PrintPages(1, 9999), 3);
  EXPECT_EQ(guitest::PdfText(pdf_), text);
  // The report's Print ends in the viewer's, which prints it all as well.
  std::filesystem::remove(pdf_);
  report_->SetOptions(report_->GetOptions() - TPrintOptions{prSetupBeforePrint});
  // Asks for page 2 alone, yet three pages are expected. The earlier PDF was removed, so the count
  // can come only from this print.
  report_->Print(2, 2);
  EXPECT_EQ(guitest::PdfPages(pdf_), 3);

  // Where the print cannot go, the message says so and the viewer goes on.
  SetPrintToFile(dir_ + "/no/such/folder/out.pdf");
  Choose(MainMenuPrint);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("out.pdf"), std::string::npos) << Messages()[0];
}

TEST_F(RichViewerTest, MarginsAreStoredShownAndWrittenBackOnClose) {
  // The starting margins are set in the report's parameters before Show, which copies them to the
  // viewer. The value 1 also lets the dialog's 0 be seen as "keep" and not as a new margin.
  report_->GetViewer().SetPrintMarginTop(1);
  report_->GetViewer().SetPrintMarginBottom(1);
  report_->GetViewer().SetPrintMarginLeft(1);
  report_->GetViewer().SetPrintMarginRight(1);
  Show(Write("r.rtf", PagedRtf(1, 3)));
  EXPECT_DOUBLE_EQ(rich_->GetPrintMarginTop(), 1);
  // Registered before the menu item is chosen, because the modal dialog holds up the Choose call
  // until it is closed.
  guitest::WhenModal([](QWidget* w) {
    const std::pair<const char*, const char*> fields[] = {
        {"MarginTop", "2.5"}, {"MarginBottom", "1.5"}, {"MarginLeft", "0"}, {"MarginRight", "3"}};
    for (auto [name, value] : fields) {
      auto* edit = w->findChild<QLineEdit*>(QString::fromLatin1(name));
      ASSERT_NE(edit, nullptr) << name;
      edit->setText(QString::fromLatin1(value));
    }
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("OK")), Qt::LeftButton);
  });
  Choose(MainMenuSetPageMargins);
  EXPECT_DOUBLE_EQ(rich_->GetPrintMarginTop(), 2.5);
  EXPECT_DOUBLE_EQ(rich_->GetPrintMarginBottom(), 1.5);
  EXPECT_DOUBLE_EQ(rich_->GetPrintMarginLeft(), 1);  // 0 keeps the margin
  EXPECT_DOUBLE_EQ(rich_->GetPrintMarginRight(), 3);
  Press(vbMargins);
  // The margin strips are drawn at 20 pixels per unit: 2.5 gives a height of 50 and 3 a width of
  // 60.
  EXPECT_EQ(rich_->TopMargin->height(), 50);
  EXPECT_EQ(rich_->RightMargin->width(), 60);
  EXPECT_EQ(rich_->TopMargin->GetCaption(), "2.5");
  // The window gets a known size before it closes, since closing writes the size back along with
  // the margins.
  rich_->ViewerForm->resize(640, 480);
  Settle();
  Choose(MainMenuClose);
  EXPECT_FALSE(rich_->GetVisible());
  EXPECT_EQ(Edit().Lines().Count(), 0);
  const tRepViewerPar& p = report_->GetViewer();
  EXPECT_DOUBLE_EQ(p.GetPrintMarginTop(), 2.5);
  EXPECT_DOUBLE_EQ(p.GetPrintMarginBottom(), 1.5);
  EXPECT_DOUBLE_EQ(p.GetPrintMarginLeft(), 1);
  EXPECT_DOUBLE_EQ(p.GetPrintMarginRight(), 3);
  EXPECT_EQ(p.GetWWidth(), 640);
  EXPECT_EQ(p.GetWHeight(), 480);
}

TEST_F(RichViewerTest, ActivatingTheWindowShowsAndFocusesTheEdit) {
  Show(Write("r.rtf", PagedRtf(1, 3)));
  ASSERT_TRUE(QTest::qWaitForWindowActive(rich_->ViewerForm));
  // Hidden by hand so that the later activation has a visible effect to prove.
  rich_->SetViewerVisible(false);
  EXPECT_FALSE(rich_->GetViewerVisible());
  // A second window takes the activation away; without it the viewer's window would already be
  // active and activating it would change nothing.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  EXPECT_FALSE(rich_->GetViewerVisible());
  rich_->ViewerForm->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(rich_->ViewerForm));
  Settle();
  EXPECT_TRUE(rich_->GetViewerVisible());
  EXPECT_TRUE(Edit().hasFocus());
}

TEST_F(RichViewerTest, EmbeddingMovesTheEditAndLeavesTheToolbar) {
  // Held on the heap so that the test can destroy the host in the middle and watch the viewer lose
  // its display.
  auto host = std::make_unique<QWidget>();
  host->resize(400, 300);
  TWidgetRef ref(host.get());
  report_->GetViewer().SetViewerParent(&ref);
  Show(Write("r.rtf", PagedRtf(1, 3)));
  EXPECT_EQ(rich_->GetViewerParent(), &ref);
  EXPECT_EQ(Edit().parentWidget(), host.get());
  EXPECT_EQ(rich_->ToolBar->parentWidget(), rich_->ViewerForm);
  EXPECT_FALSE(rich_->GetVisible());  // embedded: no window of its own
  EXPECT_EQ(Edit().Lines()[0], "Page 1 line 1");

  // Null means "back home": the edit returns to the viewer's own panel, and GetViewerParent then
  // names that panel instead of null.
  rich_->SetViewerParent(nullptr);
  EXPECT_EQ(Edit().parentWidget(), rich_->ClientPanel);
  EXPECT_EQ(rich_->GetViewerParent(), rich_->ClientPanel);

  // The application destroys the control that holds the edit: the viewer
  // carries on without a display.
  rich_->SetViewerParent(&ref);
  // Qt deletes child widgets with their parent, so the edit goes with the host. The calls below
  // must therefore cope with a null RichEdit().
  host.reset();
  EXPECT_EQ(rich_->RichEdit(), nullptr);
  EXPECT_EQ(rich_->GetViewerParent(), nullptr);
  EXPECT_FALSE(rich_->Find("Page", false));
  EXPECT_EQ(rich_->CurrentFile(), "");
  rich_->Clear();
  rich_->ThePrintClick(nullptr);
  // The answer is queued so that an input box, if one opened, would have something to take; the
  // empty message list shows that none did.
  dialogs_->QueueInput("Page");
  rich_->TheFind(nullptr);
  EXPECT_TRUE(Messages().empty());  // without a display not even the input box
  // The parameters still point at ref, a local of this test, so the pointer is cleared before ref
  // goes out of scope.
  report_->GetViewer().SetViewerParent(nullptr);
}

TEST_F(RichViewerTest, AFileThatCannotBeReadKeepsTheCurrentFile) {
  const std::string first = Write("first.rtf", PagedRtf(1, 2));
  Show(first);
  EXPECT_EQ(rich_->CurrentFile(), first);
  // Goes to the viewer directly, past the report, so that the viewer's own handling of a failed
  // read is tested: one message, and the current file name stays.
  rich_->LoadFromFile(dir_ + "/missing.rtf");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("missing.rtf"), std::string::npos) << Messages()[0];
  EXPECT_EQ(rich_->CurrentFile(), first);
  const std::string second = Write("second.rtf", PagedRtf(1, 2));
  // A failed load leaves nothing behind that blocks the next one.
  rich_->LoadFromFile(second);
  EXPECT_EQ(rich_->CurrentFile(), second);
}

TEST_F(RichViewerTest, CopyAndSelectAllWorkOnTheEdit) {
  Show(Write("r.rtf", "{\\rtf1 one {\\b two}\\par three\\par}"));
  Choose(MainMenuSelectAll);
  // Paragraphs in the selected text are joined by a carriage return and line feed, and the closing
  // \par adds no line end. The clipboard text below has a bare line feed for the same selection.
  EXPECT_EQ(Edit().GetSelText(), "one two\r\nthree");
  Choose(MainMenuCopy);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("one two\nthree"));
}

// The sample report made by the varlen command from the RTF template, as the
// README shows it: on screen, and printed.
TEST_F(RichViewerTest, TheSampleReportDisplaysAndPrints) {
#ifndef VARLEN_CLI
  GTEST_SKIP() << "the varlen command is not built";
#else
  const std::string db = dir_ + "/sample.db";
  const std::string src = VARLEN_SOURCE_DIR;
  ASSERT_EQ(guitest::Run("sqlite3 '" + db + "' < '" + src + "/examples/sample.sql'"), 0);
  for (const char* kind : {"rtf", "txt"}) {
    std::string out;
    ASSERT_EQ(guitest::Run(std::string(VARLEN_CLI) + " run '" + src + "/examples/templates/orders." + kind +
                               "' --data '" + db + "' --table orders_by_region --group 1=customer --group 2=region" +
                               " --option prAutoSum --option prDoubleParse --out '" + dir_ + "/orders'",
                           &out),
              0)
        << out;
  }
  const std::string shots = guitest::ShotsDir();

  const std::string rtf = dir_ + "/orders.rtf";
  report_->SetPrnFile(rtf);
  Show(rtf);
  rich_->ViewerForm->resize(820, 560);
  Settle();
  QTextDocument* doc = Edit().document();
  EXPECT_EQ(Edit().Lines()[0], "Orders by region and customer");
  EXPECT_TRUE(Edit().SelAttributes().GetStyle().Contains(fsBold));  // the caret is on the title
  int breaks = 0;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    if (b.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) ++breaks;
    // The engine's own control words are not text.
    EXPECT_FALSE(b.text().contains(QChar('\\'))) << b.text().toStdString();
  }
  EXPECT_GE(breaks, 3);
  // The counter counts the report's pages, as its own "of" line does.
  EXPECT_EQ(Caption(), "1/" + std::to_string(breaks + 1));
  EXPECT_NE(doc->toPlainText().toStdString().find("of " + std::to_string(breaks + 1)), std::string::npos);
  const std::string text = doc->toPlainText().toStdString();
  EXPECT_NE(text.find("Grand total"), std::string::npos);
  ASSERT_TRUE(rich_->ViewerForm->grab().save(QString::fromStdString(shots + "/rtf_viewer_sample.png")));
  Edit().verticalScrollBar()->setValue(Edit().verticalScrollBar()->maximum());
  Settle();
  ASSERT_TRUE(rich_->ViewerForm->grab().save(QString::fromStdString(shots + "/rtf_viewer_sample_end.png")));
  const int pages = rich_->PrintPages(1, 9999);
  EXPECT_GT(pages, breaks);
  EXPECT_EQ(guitest::PdfPages(pdf_), pages);
  EXPECT_EQ(guitest::Run("pdftoppm -r 60 -png -f 1 -l 1 '" + pdf_ + "' '" + shots + "/rtf_viewer_sample_pdf'"), 0);
  Choose(MainMenuClose);

  UseTxt();
  const std::string txt = dir_ + "/orders.txt";
  report_->SetPrnFile(txt);
  Show(txt);
  rich_->ViewerForm->resize(820, 560);
  Settle();
  EXPECT_EQ(Edit().Lines()[0], "ORDERS BY REGION AND CUSTOMER");
  ASSERT_TRUE(rich_->ViewerForm->grab().save(QString::fromStdString(shots + "/txt_viewer_sample.png")));
#endif
}

}  // namespace
}  // namespace varlen
