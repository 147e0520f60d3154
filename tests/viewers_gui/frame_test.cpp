// The viewer window frame: buttons and their layout, the default menu, the
// margin strips and splitters, the margins dialog, printer setup, closing
// with the write-back, window sizes, embedding.
#include <QGuiApplication>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>

#include "ViewerFixture.h"
#include "varlen/platform/qt/StdCtrls.h"

namespace varlen {
namespace {

using guitest::Settle;

// Tests that check the bare window build their own TrptHTMLViewer with no owner. The others go
// through report_ and LoadAndShow, so what the report should hand to the viewer has to be set
// before the load.
class FrameTest : public guitest::ViewerFixture {};

TEST_F(FrameTest, BuildsTwelveHiddenButtonsWithTheirGlyphs) {
  TrptHTMLViewer v(nullptr);
  EXPECT_TRUE(v.PrintTXTEnabled);
  EXPECT_FALSE(v.ShowMargins);
  EXPECT_TRUE(v.DefaultMenuON);
  EXPECT_EQ(v.GetViewerCaption(), "");
  EXPECT_EQ(v.ToolBar->height(), 30);
  EXPECT_EQ(v.RightToolPanel->width(), 100);
  for (int i = 0; i < ViewerBtnCount; ++i) {
    TSpeedButton* b = v.Buttons[static_cast<size_t>(i)];
    // An assertion rather than an expectation, because the lines below dereference the button.
    ASSERT_NE(b, nullptr) << i;
    EXPECT_EQ(b->Tag, i);
    EXPECT_TRUE(b->isHidden()) << i;
    EXPECT_TRUE(b->GetFlat());
    // The parent follows from the position in the enum: vbViewerBack and whatever comes after it
    // belong to the right-hand panel, the rest to the toolbar. Moving an enumerator across that
    // border moves its button too.
    EXPECT_EQ(b->parentWidget(), i >= vbViewerBack ? static_cast<QWidget*>(v.RightToolPanel)
                                                    : static_cast<QWidget*>(v.ToolBar));
    EXPECT_EQ(b->HasGlyph(), i != vbPageNumber) << i;
    const QSize s = b->iconSize();
    // Both pictures are taken at the icon's own size, so a difference between them comes from the
    // icon mode and not from scaling.
    const QImage normal = b->icon().pixmap(s, QIcon::Normal).toImage();
    const QImage disabled = b->icon().pixmap(s, QIcon::Disabled).toImage();
    if (i >= vbFirst && i <= vbLast) {
      // Their bitmaps carry a drawn disabled image beside the normal one.
      EXPECT_EQ(s, QSize(16, 16)) << i;
      EXPECT_NE(normal, disabled) << i;
    }
  }
  EXPECT_EQ(v.Buttons[vbPageNumber]->width(), 46);
  // Margins and help stay down when clicked, and their different group numbers keep them in
  // separate groups.
  EXPECT_EQ(v.Buttons[vbMargins]->GetGroupIndex(), 1);
  EXPECT_EQ(v.Buttons[vbViewerHelp]->GetGroupIndex(), 2);
}

// Positions are relative to the button's own parent, and hidden buttons take no room. In the
// second case first, last and page number stand at 23, 46 and 69 on the toolbar, a step of 23,
// while help starts again at 23 because it sits on the right-hand panel.
TEST_F(FrameTest, VisibleButtonsStandSideBySide) {
  TrptHTMLViewer v(nullptr);
  struct Case {
    TViewerBtnSet set;
    std::vector<std::pair<TViewerBtn, int>> at;
  };
  const Case cases[] = {
      {{vbPrint, vbNext}, {{vbPrint, 23}, {vbNext, 46}}},
      {{vbFirst, vbLast, vbPageNumber, vbViewerHelp},
       {{vbFirst, 23}, {vbLast, 46}, {vbPageNumber, 69}, {vbViewerHelp, 23}}},
      {{vbStorage, vbViewerBack, vbViewerForward}, {{vbStorage, 23}, {vbViewerBack, 23}, {vbViewerForward, 46}}},
  };
  for (const Case& c : cases) {
    // The cases share one viewer with no reset between them, so a set has to replace the one
    // before it: a button left over from the previous case would break both the comparison and the
    // positions.
    v.SetVisibleButtons(c.set);
    EXPECT_FALSE(v.ToolBar->isHidden());
    EXPECT_EQ(v.GetVisibleButtons(), c.set);
    for (auto [button, x] : c.at) EXPECT_EQ(v.Buttons[button]->x(), x) << int(button);
  }
  // An empty set hides the toolbar itself, not just its buttons; the next nonempty set would have
  // to show it again, as the loop above checks.
  v.SetVisibleButtons({});
  EXPECT_TRUE(v.ToolBar->isHidden());
  EXPECT_TRUE(v.GetVisibleButtons().Empty());
}

TEST_F(FrameTest, ShowBuildsTheDefaultMenuInTheReportsLanguage) {
  // Set before the load, since the menu captions and button hints are expected in this language as
  // soon as the window is shown.
  report_->SetLanguage(laGerman);
  TMainMenu own(nullptr);
  auto* ownTop = new TMenuItem(&own);
  ownTop->SetCaption("Application");
  own.Items()->Add(ownTop);
  // The hand-over gives the viewer its menu and page range.
  report_->GetViewer().SetMainMenu(&own);
  // This range comes back below as the "(2-5)" behind the printer setup caption.
  report_->GetViewer().FromPage = 2;
  report_->GetViewer().ToPage = 5;
  LoadAndShow(guitest::Sample());
  ASSERT_NE(viewer_->DefaultMenu(), nullptr);
  EXPECT_EQ(viewer_->SavedMenu, &own);
  TMenuItem* top = viewer_->DefaultMenu()->Items()->Items(0);
  EXPECT_EQ(top->GetCaption(), LangText(MainMenuCaption, laGerman));
  // The table follows the menu from top to bottom, and a null entry stands for a separator, whose
  // caption is "-". Thirteen commands and three separators give the 16 items, and the indexes used
  // for the shortcuts further down (0, 7 and 9) count the separators as well.
  const TLangTable* expected[] = {&MainMenuPrint,         &MainMenuPrintTXT,   &MainMenuPrinterSetup,
                                  &MainMenuShowPageMargins, &MainMenuSetPageMargins, nullptr,
                                  &MainMenuFindPage,      &MainMenuNextPage,   &MainMenuFirstPage,
                                  &MainMenuFindText,      &MainMenuFindNext,   nullptr,
                                  &MainMenuSelectAll,     &MainMenuCopy,       nullptr,
                                  &MainMenuClose};
  ASSERT_EQ(top->Count(), 16);
  for (int i = 0; i < 16; ++i) {
    const std::string caption = top->Items(i)->GetCaption();
    if (!expected[i]) {
      EXPECT_EQ(caption, "-") << i;
    } else if (expected[i] == &MainMenuPrinterSetup) {
      EXPECT_EQ(caption, std::string(LangText(MainMenuPrinterSetup, laGerman)) + "   (2-5)");
    } else {
      EXPECT_EQ(caption, LangText(*expected[i], laGerman)) << i;
    }
  }
  EXPECT_EQ(top->Items(0)->GetShortCut(), "Ctrl+P");
  EXPECT_EQ(top->Items(7)->GetShortCut(), "Ctrl+N");
  EXPECT_EQ(top->Items(9)->GetShortCut(), "Ctrl+F");
  // One entry in the bar means that the default menu takes the place of the application's menu
  // instead of being added to it.
  EXPECT_EQ(viewer_->ViewerForm->MenuBar()->actions().size(), 1);
  for (int i = 0; i < ViewerBtnCount; ++i)
    EXPECT_EQ(viewer_->Buttons[static_cast<size_t>(i)]->GetHint(), ViewerBtnHint(laGerman, static_cast<TViewerBtn>(i)));
  // Closing puts the application's menu back.
  viewer_->CloseWindow();
  EXPECT_EQ(viewer_->DefaultMenu(), nullptr);
  EXPECT_EQ(viewer_->GetMainMenu(), &own);
  ASSERT_NE(viewer_->ViewerForm->MenuBar(), nullptr);
  EXPECT_EQ(viewer_->ViewerForm->MenuBar()->actions().front()->text(), QStringLiteral("Application"));
  // Without Print TXT the item is left out.
  viewer_->PrintTXTEnabled = false;
  // The menu is built anew for this show, so the switch has to be off before the load. The count
  // falls from 16 to 15.
  LoadAndShow(guitest::Sample());
  EXPECT_EQ(viewer_->DefaultMenu()->Items()->Items(0)->Count(), 15);
}

TEST_F(FrameTest, MarginStripsShowTheMarginsInTenthsOfACentimetre) {
  LoadAndShow(guitest::Sample());
  // The strips are drawn at 20 px to the centimetre, or 2 px to a tenth: 1.23 gives 24.6 px, and
  // the 25 px strip read back is 12.5 tenths. The margin therefore changes from 1.23 to 1.2 once
  // the strips are shown.
  viewer_->SetPrintMarginTop(1.23);
  viewer_->SetPrintMarginRight(1);
  viewer_->SetPrintMarginBottom(1);
  viewer_->SetPrintMarginLeft(1);
  viewer_->SetShowMargins(true);
  Settle();
  // 24.6 px rounds to 25, and 12.5 steps round to 12 (halves to even).
  EXPECT_EQ(viewer_->TopMargin->height(), 25);
  EXPECT_DOUBLE_EQ(viewer_->GetPrintMarginTop(), 1.2);
  EXPECT_EQ(viewer_->TopMargin->GetCaption(), "1.2");
  EXPECT_EQ(viewer_->LeftMargin->width(), 20);
  EXPECT_FALSE(viewer_->TopSplitter->isHidden());
  // The client panel lies inside the strips and splitters.
  EXPECT_EQ(viewer_->ClientPanel->y(), viewer_->TopSplitter->y() + 3);
  // The left strip is 20 px wide for a margin of 1, and the splitter adds 3 px.
  EXPECT_EQ(viewer_->ClientPanel->x(), 20 + 3);
  // Dragging the top splitter down until the strip is 31 px: 15.5 steps, 16.
  TSplitter* s = viewer_->TopSplitter;
  // Taken once, in screen coordinates, because the splitter itself moves during the drag. The
  // helper below converts the global point to local coordinates at every event, so the pointer's
  // path stays the same wherever the splitter has got to.
  const QPoint start = s->mapToGlobal(QPoint(10, 1));
  auto send = [s](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
    QMouseEvent e(type, s->mapFromGlobal(QPointF(global)), QPointF(global), Qt::LeftButton, buttons, {});
    QApplication::sendEvent(s, &e);
  };
  send(QEvent::MouseButtonPress, start, Qt::LeftButton);
  send(QEvent::MouseMove, start + QPoint(0, 3), Qt::LeftButton);
  send(QEvent::MouseMove, start + QPoint(0, 6), Qt::LeftButton);
  // Qt reports the buttons still held after the event, so a release of the last one carries none.
  send(QEvent::MouseButtonRelease, start + QPoint(0, 6), Qt::NoButton);
  Settle();
  // 25 px plus the 6 px dragged. The tie at 15.5 goes up to 16 where 12.5 went down to 12, since
  // both round to the even neighbour.
  EXPECT_EQ(viewer_->TopMargin->height(), 31);
  EXPECT_DOUBLE_EQ(viewer_->GetPrintMarginTop(), 1.6);
  EXPECT_EQ(viewer_->TopMargin->GetCaption(), "1.6");
  // Never below the splitter's minimum.
  s->MoveBy(-100);
  EXPECT_EQ(viewer_->TopMargin->height(), 5);
  viewer_->SetShowMargins(false);
  EXPECT_TRUE(viewer_->TopMargin->isHidden());
  EXPECT_TRUE(viewer_->TopSplitter->isHidden());
}

TEST_F(FrameTest, MarginsButtonAndMenuItemToggleTheStripsApart) {
  LoadAndShow(guitest::Sample());
  Click(vbMargins);
  EXPECT_TRUE(Button(vbMargins)->GetDown());
  EXPECT_TRUE(viewer_->ShowMargins);
  EXPECT_FALSE(viewer_->TopMargin->isHidden());
  Click(vbMargins);
  EXPECT_FALSE(viewer_->ShowMargins);
  // Two clicks have left the strips off, so the unchecked item agrees with them here. After its
  // own click the item is checked while the button stays up, so ShowMargins is the state to rely
  // on, not either control.
  TMenuItem* item = viewer_->ShowMarginsItem();
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(item->GetChecked());
  item->Click();
  Settle();
  EXPECT_TRUE(item->GetChecked());
  EXPECT_TRUE(viewer_->ShowMargins);
  EXPECT_FALSE(Button(vbMargins)->GetDown());  // they do not update each other
}

TEST_F(FrameTest, MarginsDialogTakesPositiveNumbersOnly) {
  LoadAndShow(guitest::Sample());
  viewer_->SetPrintMarginTop(1.5);
  viewer_->SetPrintMarginBottom(1);
  viewer_->SetPrintMarginLeft(1);
  viewer_->SetPrintMarginRight(1);
  // Must be called before the dialog is opened, because opening it blocks until it is answered.
  // The inner lambda runs after this one has returned and so copies the values and the flag. The
  // values go in the order top, bottom, left, right.
  auto answer = [](std::vector<std::string> values, bool ok) {
    guitest::WhenModal([values, ok](QWidget* w) {
      ASSERT_EQ(w->objectName(), QStringLiteral("PageMargins"));
      EXPECT_EQ(w->windowTitle(), QStringLiteral("Page Setup/Margins"));
      const char* names[] = {"MarginTop", "MarginBottom", "MarginLeft", "MarginRight"};
      for (int i = 0; i < 4; ++i) {
        auto* edit = w->findChild<QLineEdit*>(QString::fromLatin1(names[i]));
        ASSERT_NE(edit, nullptr);
        edit->setText(QString::fromStdString(values[static_cast<size_t>(i)]));
      }
      QTest::mouseClick(w->findChild<QPushButton*>(ok ? QStringLiteral("OK") : QStringLiteral("Cancel")),
                        Qt::LeftButton);
    });
  };
  // Four valid numbers, so that an unchanged margin can be put down to the Cancel button alone.
  answer({"2", "1.5", "2", "2"}, false);
  viewer_->SetPageMargins();
  EXPECT_DOUBLE_EQ(viewer_->GetPrintMarginTop(), 1.5);
  // The fields are judged one by one: 0 and -1 leave top and left as they were, while " 2.5 "
  // loses its blanks and is taken, as is 1.7.
  answer({"0", " 2.5 ", "-1", "1.7"}, true);
  viewer_->SetPageMargins();
  EXPECT_DOUBLE_EQ(viewer_->GetPrintMarginTop(), 1.5);  // 0 keeps the margin
  EXPECT_DOUBLE_EQ(viewer_->GetPrintMarginBottom(), 2.5);
  EXPECT_DOUBLE_EQ(viewer_->GetPrintMarginLeft(), 1);
  EXPECT_DOUBLE_EQ(viewer_->GetPrintMarginRight(), 1.7);
  // Through the menu, a field that is not a number is reported; the dialog is gone.
  answer({"abc", "1", "1", "1"}, true);
  MenuItem(MainMenuSetPageMargins)->Click();
  Settle();
  EXPECT_EQ(Messages(), (std::vector<std::string>{"'abc' is not a valid floating point value"}));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // The right-hand field held 1, yet the margin is still 1.7: the bad top field kept the later
  // value from being stored.
  EXPECT_DOUBLE_EQ(viewer_->GetPrintMarginRight(), 1.7);
}

TEST_F(FrameTest, PrinterSetupSetsThePageRangeAndTheItemsCaption) {
  LoadAndShow(guitest::Sample());
  TMenuItem* item = viewer_->PrinterSetupItem();
  ASSERT_NE(item, nullptr);
  // The report's event replaces the dialog.
  report_->OnSetupPrinter = [](TObject*, int& From, int& To) {
    From = 2;
    To = 5;
  };
  item->Click();
  EXPECT_EQ(viewer_->FromPage, 2);
  EXPECT_EQ(viewer_->ToPage, 5);
  EXPECT_EQ(item->GetCaption(), "Printer Setup   (2-5)");
  EXPECT_TRUE(printDialog_->Shown().empty());
  report_->OnSetupPrinter = [](TObject*, int& From, int& To) {
    // From stays at the 2 of the previous call and To becomes 7, hence "(2-7)".
    From = 0;  // 0 keeps the page
    To = 7;
  };
  item->Click();
  EXPECT_EQ(item->GetCaption(), "Printer Setup   (2-7)");
  // The dialog: all pages again, then a cancel that changes nothing.
  report_->OnSetupPrinter = nullptr;
  item->Click();
  ASSERT_EQ(printDialog_->Shown().size(), 1u);
  const PrintDialogParams shown = printDialog_->Shown()[0];
  EXPECT_TRUE(shown.AllPages);
  EXPECT_FALSE(shown.PrintToFileEnabled);
  EXPECT_EQ(shown.MinPage, 1);
  EXPECT_EQ(shown.MaxPage, 9999);
  EXPECT_EQ(shown.FromPage, 2);
  EXPECT_EQ(shown.ToPage, 7);
  EXPECT_EQ(item->GetCaption(), "Printer Setup");
  EXPECT_EQ(viewer_->ToPage, 9999);
  printDialog_->QueueChoice(3, 4);
  // The range does change to 3-4; just the caption is left alone, because the menu item's own path
  // is the one that rewrites it.
  Click(vbPrintSetup);  // from the button the caption stays
  EXPECT_EQ(viewer_->FromPage, 3);
  EXPECT_EQ(item->GetCaption(), "Printer Setup");
  printDialog_->QueueCancel();
  item->Click();
  EXPECT_EQ(viewer_->FromPage, 3);
  EXPECT_EQ(viewer_->ToPage, 4);
}

TEST_F(FrameTest, ClosingWritesTheSettingsBackAndEmptiesTheDisplay) {
  LoadAndShow(guitest::Sample());
  viewer_->ViewerForm->resize(640, 480);
  viewer_->SetPrintMarginLeft(2.5);
  viewer_->FromPage = 2;
  viewer_->ToPage = 3;
  Click(vbViewerHelp);  // anything: the window stays usable
  viewer_->CloseWindow();
  Settle();
  EXPECT_FALSE(viewer_->GetVisible());
  // A reference and not a copy, so the checks after the second close see the newly written sizes.
  const tRepViewerPar& p = report_->GetViewer();
  EXPECT_EQ(p.GetWWidth(), 640);
  EXPECT_EQ(p.GetWHeight(), 480);
  EXPECT_DOUBLE_EQ(p.GetPrintMarginLeft(), 2.5);
  EXPECT_EQ(p.FromPage, 2);
  EXPECT_EQ(p.ToPage, 3);
  EXPECT_EQ(viewer_->CurrentFile(), "");
  // An empty display counts as one page, not zero.
  EXPECT_EQ(viewer_->GetLastPageNumber(), 1);
  // A maximised window stores the maximised size.
  report_->GetViewer().SetWMaximize(true);
  LoadAndShow(guitest::Sample());
  viewer_->SetVisible(true);  // closes, whatever the argument
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // The offscreen screen keeps a frame of a few pixels around windows.
  EXPECT_GE(p.GetWWidth(), screen.width() - 8);
  EXPECT_GE(p.GetWHeight(), screen.height() - 40);
}

TEST_F(FrameTest, SizesOfZeroTakeTheScreen) {
  TrptHTMLViewer v(nullptr);
  v.SetViewerMaximize(false);
  v.SetViewerHeight(0);
  // 2.5 % of 800 is 20, which leaves 780. The expected number is fixed, so the test depends on the
  // screen it runs on.
  EXPECT_EQ(v.GetViewerHeight(), 780);  // an 800-pixel screen less 2.5 %
  v.SetViewerWidth(0);
  EXPECT_EQ(v.GetViewerWidth(), 1024);
  v.SetViewerWidth(300);
  v.SetViewerHeight(200);
  EXPECT_EQ(v.GetViewerWidth(), 300);
  EXPECT_EQ(v.GetViewerHeight(), 200);
}

TEST_F(FrameTest, EmbeddedViewerLivesInTheApplicationsControl) {
  QWidget host;
  host.resize(400, 300);
  host.show();
  TWidgetRef ref(&host);
  // Set on the report before the load, which carries it over to the viewer.
  report_->GetViewer().SetViewerParent(&ref);
  LoadAndShow(guitest::Sample());
  // The viewer's own window stays hidden while its display and toolbar live in the host.
  EXPECT_FALSE(viewer_->GetVisible());
  EXPECT_EQ(viewer_->GetViewerParent(), &ref);
  EXPECT_EQ(viewer_->HTMLViewer()->parentWidget(), &host);
  EXPECT_EQ(viewer_->ToolBar->parentWidget(), &host);
  EXPECT_EQ(viewer_->GetLastPageNumber(), 3);
  // Back home.
  viewer_->SetViewerParent(nullptr);
  // Null stands for the viewer's own place. Display and toolbar return to different parents: the
  // client panel and the form.
  EXPECT_EQ(viewer_->GetViewerParent(), viewer_->ClientPanel);
  EXPECT_EQ(viewer_->HTMLViewer()->parentWidget(), viewer_->ClientPanel);
  EXPECT_EQ(viewer_->ToolBar->parentWidget(), viewer_->ViewerForm);
  // The toolbar keeps its place above the margin strips.
  viewer_->SetShowMargins(true);
  // Lays the form out at once, so that the positions compared next are current.
  RealignChildren(viewer_->ViewerForm);
  EXPECT_LT(viewer_->ToolBar->y(), viewer_->TopMargin->y());
}

TEST_F(FrameTest, ViewerSurvivesTheEmbeddingControlsDestruction) {
  auto host = std::make_unique<QWidget>();
  TWidgetRef ref(host.get());
  report_->GetViewer().SetViewerParent(&ref);
  LoadAndShow(guitest::Sample());
  // A Qt widget deletes its children with it, so the display, the toolbar and the buttons on it go
  // here, while the viewer object lives on and must notice the loss.
  host.reset();
  Settle();
  EXPECT_EQ(viewer_->HTMLViewer(), nullptr);
  EXPECT_EQ(viewer_->GetLastPageNumber(), 1);
  // These calls reach for widgets that no longer exist. They have to return quietly, with a plain
  // false or an empty set where there is a result.
  EXPECT_FALSE(viewer_->Find("1001", false));
  viewer_->ThePageNext(nullptr);
  viewer_->TheCopyClick(nullptr);
  EXPECT_TRUE(viewer_->GetVisibleButtons().Empty());
}

}  // namespace
}  // namespace varlen
