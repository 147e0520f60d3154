// The Qt controls of forms built in code: side alignment, splitters, speed
// button groups, menus and their shortcuts, message and input boxes with
// the platform's result codes, the progress window, the glyphs, the pump.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "GuiTestEnv.h"
#include "varlen/platform/Exception.h"
#include "varlen/platform/MessagePump.h"
#include "varlen/platform/qt/Buttons.h"
#include "varlen/platform/qt/Clipboard.h"
#include "varlen/platform/qt/Form.h"
#include "varlen/platform/qt/Glyphs.h"
#include "varlen/platform/qt/Menus.h"
#include "varlen/platform/qt/Panels.h"
#include "varlen/platform/qt/QtDialogs.h"
#include "varlen/platform/qt/QtProgress.h"
#include "varlen/platform/qt/QtServices.h"

namespace varlen {
namespace {

using guitest::Settle;

// Qt widgets need an existing QApplication, so the constructor makes sure of one before a test
// body runs. The first test creates it and later ones in the same process get the same object.
class ControlsTest : public ::testing::Test {
 protected:
  ControlsTest() { guitest::App(); }
};

TEST_F(ControlsTest, AlignedChildrenShareTheParentsSides) {
  TForm form;
  form.resize(300, 200);
  auto* top = new TPanel(&form);
  top->SetHeight(30);
  top->SetAlign(alTop);
  auto* bottom = new TPanel(&form);
  bottom->SetHeight(20);
  bottom->SetAlign(alBottom);
  auto* left = new TPanel(&form);
  left->SetWidth(40);
  left->SetAlign(alLeft);
  auto* right = new TPanel(&form);
  right->SetWidth(50);
  right->SetAlign(alRight);
  auto* client = new TPanel(&form);
  client->SetAlign(alClient);
  auto* free = new TPanel(&form);
  free->SetBounds(7, 8, 9, 10);
  form.show();
  // Runs the event loop so that layout work still queued after show is done before the geometry is
  // read.
  Settle();
  // Top and bottom take the full width first, which leaves 200 - 30 - 20 = 150 of height for left
  // and right. The client gets what remains: 300 - 40 - 50 = 210 wide, starting at 40, 30. The
  // panel without an alignment keeps its own bounds.
  EXPECT_EQ(top->geometry(), QRect(0, 0, 300, 30));
  EXPECT_EQ(bottom->geometry(), QRect(0, 180, 300, 20));
  EXPECT_EQ(left->geometry(), QRect(0, 30, 40, 150));
  EXPECT_EQ(right->geometry(), QRect(250, 30, 50, 150));
  EXPECT_EQ(client->geometry(), QRect(40, 30, 210, 150));
  EXPECT_EQ(free->geometry(), QRect(7, 8, 9, 10));
  // Hidden controls take no room; a second top control goes below the first.
  top->hide();
  Settle();
  // Without the top panel the left one starts at 0 and grows to 200 - 20 = 180.
  EXPECT_EQ(left->geometry(), QRect(0, 0, 40, 180));
  top->show();
  auto* second = new TPanel(&form);
  second->SetHeight(10);
  second->SetAlign(alTop);
  second->show();
  Settle();
  EXPECT_EQ(second->geometry(), QRect(0, 30, 300, 10));
  // Moved away and back, a control keeps its place in the order.
  TPanel elsewhere;
  // With the first top panel gone, the second moves up to 0. On return Qt puts a widget last among
  // its parent's children, so the old order, top before second, has to be kept apart from Qt's
  // child list.
  ReparentWidget(top, &elsewhere);
  Settle();
  EXPECT_EQ(second->y(), 0);
  ReparentWidget(top, &form);
  Settle();
  EXPECT_EQ(top->y(), 0);
  EXPECT_EQ(second->y(), 30);
}

TEST_F(ControlsTest, SplittersResizeTheirNeighbourWithinLimits) {
  TForm form;
  form.resize(300, 200);
  auto* left = new TPanel(&form);
  left->SetWidth(40);
  left->SetAlign(alLeft);
  auto* splitter = new TSplitter(&form);
  splitter->SetSplitterAlign(alLeft);
  splitter->MinSize = 10;
  auto* right = new TPanel(&form);
  right->SetWidth(30);
  right->SetAlign(alRight);
  auto* rightSplitter = new TSplitter(&form);
  rightSplitter->SetSplitterAlign(alRight);
  auto* client = new TPanel(&form);
  client->SetAlign(alClient);
  form.show();
  Settle();
  // Each splitter finds the panel with its own alignment on its outer side, and it is that panel's
  // width that MoveBy changes.
  EXPECT_EQ(splitter->ResizedControl(), left);
  EXPECT_EQ(rightSplitter->ResizedControl(), right);
  EXPECT_EQ(splitter->x(), 40);
  // The new width is checked without Settle, so MoveBy has to take effect at once: 40 + 25 = 65.
  splitter->MoveBy(25);
  EXPECT_EQ(left->width(), 65);
  // 65 - 500 would be negative, so the width stops at the MinSize of 10 set above.
  splitter->MoveBy(-500);
  EXPECT_EQ(left->width(), 10);
  // For a right-hand splitter the sign is reversed: moving by -20 widens its panel from 30 to 50.
  rightSplitter->MoveBy(-20);  // to the left: the right control grows
  EXPECT_EQ(right->width(), 50);
  // The limit works in the other direction too. The left panel may grow only until the client is
  // down to 10.
  splitter->MoveBy(1000);  // the client keeps its minimum
  EXPECT_EQ(client->width(), 10);
}

TEST_F(ControlsTest, SpeedButtonGroupsKeepOneDownOrAllowAllUp) {
  TPanel bar;
  auto* a = new TSpeedButton(&bar);
  auto* b = new TSpeedButton(&bar);
  auto* toggle = new TSpeedButton(&bar);
  auto* plain = new TSpeedButton(&bar);
  // Buttons with the same index exclude one another. `plain` gets no index and so does not stay
  // down after a click.
  a->SetGroupIndex(1);
  b->SetGroupIndex(1);
  toggle->SetGroupIndex(2);
  // Lets a second click release the button that is down. Without it, as with `b`, that click
  // leaves the button down and the group keeps its choice.
  toggle->AllowAllUp = true;
  int clicks = 0;
  TObject* sender = nullptr;
  plain->OnClick = [&](TObject* Sender) {
    ++clicks;
    sender = Sender;
  };
  a->Click();
  EXPECT_TRUE(a->GetDown());
  b->Click();
  EXPECT_FALSE(a->GetDown());
  EXPECT_TRUE(b->GetDown());
  b->Click();  // no all-up in this group
  EXPECT_TRUE(b->GetDown());
  toggle->Click();
  EXPECT_TRUE(toggle->GetDown());
  EXPECT_TRUE(b->GetDown());  // other groups are untouched
  toggle->Click();
  EXPECT_FALSE(toggle->GetDown());
  plain->Click();
  EXPECT_FALSE(plain->GetDown());
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(sender, static_cast<TObject*>(plain));
  // Click called from code respects the disabled state as well, so the handler does not run and
  // the count stays 1.
  plain->setEnabled(false);
  plain->Click();
  EXPECT_EQ(clicks, 1);
}

TEST_F(ControlsTest, MenuItemsRunByClickAndByShortcut) {
  TForm form;
  form.resize(300, 200);
  // Declared after the form and so destroyed before it, while the form that was given its address
  // still exists.
  TMainMenu menu(nullptr);
  auto* top = new TMenuItem(&menu);
  top->SetCaption("File");
  menu.Items()->Add(top);
  auto* open = new TMenuItem(&menu);
  open->SetCaption("Open");
  open->SetShortCut("Ctrl+O");
  auto* sep = new TMenuItem(&menu);
  sep->SetCaption("-");
  auto* ticked = new TMenuItem(&menu);
  ticked->SetCaption("Ticked");
  top->Add(open);
  top->Add(sep);
  top->Add(ticked);
  int opened = 0;
  open->OnClick = [&](TObject* Sender) {
    EXPECT_EQ(Sender, static_cast<TObject*>(open));
    ++opened;
  };
  // The handler flips the tick itself. If Click flipped it too, the two changes would cancel out
  // and the checks after each click below would fail.
  ticked->OnClick = [&](TObject*) { ticked->SetChecked(!ticked->GetChecked()); };
  form.SetMenu(&menu);
  form.show();
  // Qt serves a window's shortcuts only while that window is active, so the key press below must
  // wait for this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(opened, 1);
  open->Click();
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(top->Find("Ticked"), ticked);
  EXPECT_TRUE(sep->Action()->isSeparator());
  // A separator's text would be drawn as a section title.
  EXPECT_TRUE(sep->Action()->text().isEmpty());
  // The caption stays "-" although the action's text is empty, so it cannot be read back from the
  // action.
  EXPECT_EQ(sep->GetCaption(), "-");
  ticked->Click();  // the item's own handler decides the tick
  EXPECT_TRUE(ticked->GetChecked());
  ticked->Click();
  EXPECT_FALSE(ticked->GetChecked());
  // An item destroyed leaves its menu.
  delete ticked;
  // Three items were added and one deleted. The deleted item has to take itself out of the list,
  // or the menu would keep a dangling pointer.
  EXPECT_EQ(top->Count(), 2);
  // A handler's exception is shown, not thrown.
  auto dialogs = std::make_unique<HeadlessMessageDialogs>();
  dialogs->SetEcho(false);
  // Kept because the move below gives the service away. It is valid until the old service is put
  // back at the end.
  HeadlessMessageDialogs* shown = dialogs.get();
  auto old = SetMessageDialogService(std::move(dialogs));
  open->OnClick = [](TObject*) { throw Exception("cannot open"); };
  // Click has to catch what a handler throws, since Qt does not support exceptions passing through
  // its event loop. The text of the exception goes to the installed dialog service instead.
  EXPECT_NO_THROW(open->Click());
  ASSERT_EQ(shown->Messages().size(), 1u);
  EXPECT_EQ(shown->Messages()[0].Text, "cannot open");
  SetMessageDialogService(std::move(old));
}

TEST_F(ControlsTest, MessageBoxesGiveThePlatformsButtonCodes) {
  QtMessageDialogService dialogs;
  struct Case {
    TMsgDlgButtons buttons;
    QMessageBox::StandardButton press;  // NoButton: Escape
    int result;
  };
  // The codes belong to the buttons and not to their order: Retry gives 4 though it is the second
  // of three. Escape gives Cancel's code 2, and an empty set of buttons still shows an OK that
  // returns 1.
  const Case cases[] = {
      {{mbYes, mbNo}, QMessageBox::Yes, 6},
      {{mbYes, mbNo}, QMessageBox::No, 7},
      {{mbOK, mbCancel}, QMessageBox::NoButton, 2},
      {{mbAbort, mbRetry, mbIgnore}, QMessageBox::Retry, 4},
      {{}, QMessageBox::Ok, 1},
  };
  for (const Case& c : cases) {
    // Must be set up before MessageDlg, which does not return until the box is closed. The timer
    // started here fires inside the box's own event loop and presses the button there.
    guitest::WhenModal([c](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->windowTitle(), QStringLiteral("Confirmation"));
      if (c.press == QMessageBox::NoButton) QTest::keyClick(box, Qt::Key_Escape);
      else box->button(c.press)->click();
    });
    EXPECT_EQ(dialogs.MessageDlg("Go on?", mtConfirmation, c.buttons, 0), c.result);
  }
}

TEST_F(ControlsTest, InputBoxReturnsTheTextOnlyWhenConfirmed) {
  QtMessageDialogService dialogs;
  std::string value = "12";
  guitest::WhenModal([](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Find"));
    // The field is found by its object name, so renaming it in the dialog breaks this test.
    auto* edit = w->findChild<QLineEdit*>(QStringLiteral("Value"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("12"));
    // The preset is cleared first, because the text is inserted into whatever the field holds.
    edit->clear();
    edit->insert(QStringLiteral("Müller"));  // typed keys must be ASCII in QTest
    QTest::keyClick(edit, Qt::Key_Return);
  });
  EXPECT_TRUE(dialogs.InputQuery("Find", "Text to find", value));
  EXPECT_EQ(value, "Müller");
  // The second round types a character and then leaves with Escape. The typed text is dropped and
  // the caller's string keeps the value from the first round.
  guitest::WhenModal([](QWidget* w) {
    QTest::keyClicks(w->findChild<QLineEdit*>(QStringLiteral("Value")), QStringLiteral("x"));
    QTest::keyClick(w->findChild<QLineEdit*>(QStringLiteral("Value")), Qt::Key_Escape);
  });
  EXPECT_FALSE(dialogs.InputQuery("Find", "Text to find", value));
  EXPECT_EQ(value, "Müller");
}

TEST_F(ControlsTest, ProgressWindowStopsOnlyWhileEnabled) {
  QtProgressService service;
  int stops = 0;
  auto window = service.CreateProgressWindow("Page Number", "Generation of report", [&] { ++stops; });
  // The form and the button are reached through the concrete class, as the test needs the real
  // widgets and not only the window interface.
  auto* qt = dynamic_cast<QtProgressWindow*>(window.get());
  ASSERT_NE(qt, nullptr);
  EXPECT_FALSE(window->GetVisible());
  window->Show();
  Settle();
  EXPECT_TRUE(window->GetVisible());
  EXPECT_TRUE(qt->Form()->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(qt->Form()->width(), 200);
  window->SetPageText("3");
  window->SetCaption("Loading...");
  EXPECT_EQ(window->GetPageText(), "3");
  EXPECT_EQ(window->GetCaption(), "Loading...");
  TButton* stop = qt->StopButton();
  EXPECT_FALSE(stop->icon().isNull());
  // The lower edge of the button must lie inside the form, or part of it would be cut off.
  EXPECT_LT(stop->y() + stop->height(), qt->Form()->height());
  // A mouse event sent to the button tests the whole way from the widget to the stop handler,
  // which a direct call would skip.
  QTest::mouseClick(stop, Qt::LeftButton);
  EXPECT_EQ(stops, 1);
  window->DisableStop();
  EXPECT_FALSE(window->StopEnabled());
  QTest::mouseClick(stop, Qt::LeftButton);
  EXPECT_EQ(stops, 1);
  // `qt` and `stop` point into this window and must not be used from here on.
  window.reset();  // freed with its form
}

TEST_F(ControlsTest, GlyphsOfEveryButtonWord) {
  const char* words[] = {"Print", "PrintSetup", "Margins", "First", "Prior", "Next", "Last",
                         "Mapi", "Back", "Forward", "Help", "Cancel"};
  for (const char* w : words) {
    const std::string name = std::string("VARLEN_") + w;
    const QPixmap p = LoadGlyph(name);
    ASSERT_FALSE(p.isNull()) << name;
    const int images = GlyphImageCount(name);
    // The images of a glyph lie side by side in one pixmap, so two images of 16 x 16 make it 32 x
    // 16. Cancel is the one glyph with a size of its own.
    if (name == "VARLEN_Cancel") EXPECT_EQ(p.size(), QSize(28, 13));
    else EXPECT_EQ(p.size(), QSize(16 * images, 16)) << name;
    const QIcon icon = GlyphIcon(p, images);
    // The size of a single image: the width divided by the count, the height as it is.
    const QSize one(p.width() / images, p.height());
    // With two images the icon must look different when disabled. A glyph with one image is not
    // compared.
    if (images == 2) {
      EXPECT_NE(icon.pixmap(one, QIcon::Normal).toImage(), icon.pixmap(one, QIcon::Disabled).toImage()) << name;
    }
  }
  EXPECT_TRUE(LoadGlyph("VARLEN_Nothing").isNull());
  // An unknown name gives a null pixmap and a count of 0 and no exception, so a caller has to
  // check before dividing by the count.
  EXPECT_EQ(GlyphImageCount("VARLEN_Nothing"), 0);
}

TEST_F(ControlsTest, PumpServesQueuedWorkAndClipboardKeepsText) {
  QtMessagePump pump;
  bool ran = false;
  // A timer of 0 ms fires when events are next processed, so `ran` stays false until the pump is
  // called, and a single call must be enough.
  QTimer::singleShot(0, [&] { ran = true; });
  pump.ProcessMessages();
  EXPECT_TRUE(ran);
  SetClipboardText("a\tb\u00A0c");
  EXPECT_EQ(GetClipboardText(), "a\tb\u00A0c");
}

}  // namespace
}  // namespace varlen
