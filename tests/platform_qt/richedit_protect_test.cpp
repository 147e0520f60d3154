// Protected text in the rich edit, as the report editor uses it for level
// header lines: keys that would change a header are refused, keys beside
// it work, the handler can allow a change, code and clipboard obey the
// same rules, and changes that come past the input points are undone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>

#include <string>
#include <vector>

#include "GuiTestEnv.h"
#include "varlen/platform/qt/RichEdit.h"

namespace varlen {
namespace {

// sendEvent delivers at once and doesn't take ownership, so the events can live on the stack and
// the key's direct effect can be checked on return. The text argument is what the key types; keys
// such as Delete leave it empty.
void SendKey(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(w, &release);
}

// Two level headers as the editor writes them: "\x12 Detail" and
// "\x13 Sum", protected, the control character red and the name gray,
// size 7; their line ends are not protected.
//   \x12 Detail|abc|\x13 Sum|xyz
//   0        8  9 12 13   18 19
const std::string text = "\x12 Detail\r\nabc\r\n\x13 Sum\r\nxyz";

// Gives a test a fresh editor with two protected headers. The handler records the range it is
// asked about and answers with allowChanges, so a test can check both the outcome and whether
// there was a question.
class RichEditProtection : public ::testing::Test {
 protected:
  void SetUp() override {
    guitest::App();
    asked.clear();
    allowChanges = false;
    edit = std::make_unique<TRichEdit>();
    edit->Lines().SetText(text);
    // Positions count a line end as one, although the string has "\r\n" there: the first header
    // fills 0 to 7, its line end is 8 and "abc" starts at 9.
    Header(0, 8);
    Header(13, 5);
    edit->SetModified(false);
    // Set after the headers are built, so asked holds only what the test itself causes.
    edit->OnProtectChange = [this](TObject*, int start, int end, bool& allow) {
      asked.push_back({start, end});
      allow = allowChanges;
    };
  }
  void Header(int start, int length) {
    Select(start, 1);
    edit->SelAttributes().SetColor(clRed);
    Select(start + 1, length - 1);
    edit->SelAttributes().SetColor(MakeColor(128, 128, 128));
    Select(start, length);
    edit->SelAttributes().SetSize(7);
    // Protection comes last: with no handler set yet, a colour or size change on protected text
    // would be refused.
    edit->SelAttributes().SetProtected(true);
  }
  void Select(int start, int length) {
    edit->SetSelStart(start);
    edit->SetSelLength(length);
  }
  std::string Text() const { return edit->Lines().GetText(); }

  std::unique_ptr<TRichEdit> edit;
  // Start and end of the ranges the handler was asked about, in order; the end is exclusive.
  std::vector<std::pair<int, int>> asked;
  bool allowChanges = false;
};

TEST_F(RichEditProtection, KeysAtAndBesideHeaders) {
  struct Case {
    const char* name;
    int start, length;
    int key;
    Qt::KeyboardModifiers mods;
    QString keyText;
    bool allowed;
    std::string after;  // when allowed
  };
  const Qt::KeyboardModifiers none = Qt::NoModifier;
  // A header's line end isn't protected itself, but removing it would join other text to the
  // header. So Delete at 8 and Backspace at 9 or 19 are refused, and so is Backspace at 13, which
  // would pull the second header up to "abc". Typing at a header's end (8) would extend it and is
  // refused; typing at its start (0 or 13) only pushes it along and is allowed.
  const std::vector<Case> cases = {
      {"typing inside a header", 3, 0, Qt::Key_Q, none, "q", false, ""},
      {"typing at a header's end", 8, 0, Qt::Key_Q, none, "q", false, ""},
      {"Enter at a header's end", 8, 0, Qt::Key_Return, none, "\r", false, ""},
      {"Delete inside a header", 5, 0, Qt::Key_Delete, none, "", false, ""},
      {"Delete of a header's line end", 8, 0, Qt::Key_Delete, none, "", false, ""},
      {"Backspace into a header's line end", 9, 0, Qt::Key_Backspace, none, "", false, ""},
      {"Backspace joining a header to the line before", 13, 0, Qt::Key_Backspace, none, "", false, ""},
      {"Ctrl+Backspace over a header's line end", 9, 0, Qt::Key_Backspace, Qt::ControlModifier, "", false, ""},
      {"typing over a selection into a header", 7, 3, Qt::Key_Q, none, "q", false, ""},
      {"cutting a header", 0, 3, Qt::Key_X, Qt::ControlModifier, "\x18", false, ""},
      {"typing before a header", 0, 0, Qt::Key_Q, none, "q", true, "q\x12 Detail\r\nabc\r\n\x13 Sum\r\nxyz\r\n"},
      {"Enter before a header", 13, 0, Qt::Key_Return, none, "\r", true, "\x12 Detail\r\nabc\r\n\r\n\x13 Sum\r\nxyz\r\n"},
      {"typing in content", 10, 0, Qt::Key_Q, none, "q", true, "\x12 Detail\r\naqbc\r\n\x13 Sum\r\nxyz\r\n"},
      {"Backspace in content", 12, 0, Qt::Key_Backspace, none, "", true, "\x12 Detail\r\nab\r\n\x13 Sum\r\nxyz\r\n"},
      {"replacing a whole content line", 9, 3, Qt::Key_Q, none, "q", true, "\x12 Detail\r\nq\r\n\x13 Sum\r\nxyz\r\n"},
      {"Backspace after a header's line", 19, 0, Qt::Key_Backspace, none, "", false, ""},
  };
  for (const Case& c : cases) {
    // Builds a new editor for the case, since an allowed key changes the text and would shift the
    // positions of the cases after it.
    SetUp();
    Select(c.start, c.length);
    SendKey(edit.get(), c.key, c.mods, c.keyText);
    if (c.allowed) {
      EXPECT_EQ(Text(), c.after) << c.name;
      // An allowed key must go through without a question to the handler, which would have refused
      // it here.
      EXPECT_TRUE(asked.empty()) << c.name;
    } else {
      // GetText ends the last line with a line end too, so unchanged text reads back as text plus
      // "\r\n".
      EXPECT_EQ(Text(), text + "\r\n") << c.name;
      // One refused key asks exactly once, even where it touches both a header and its line end.
      EXPECT_EQ(asked.size(), 1u) << c.name;
      EXPECT_FALSE(edit->GetModified()) << c.name;
    }
  }
}

TEST_F(RichEditProtection, TypedTextIsNeverProtected) {
  Select(0, 0);
  SendKey(edit.get(), Qt::Key_Q, Qt::NoModifier, "q");
  Select(0, 1);
  EXPECT_FALSE(edit->SelAttributes().GetProtected());
  EXPECT_NE(edit->SelAttributes().GetColor(), clRed) << "typed with the line end's attributes";
  // The header's control character has moved from 0 to 1 and must still have its own protection
  // and colour.
  Select(1, 1);
  EXPECT_TRUE(edit->SelAttributes().GetProtected());
  EXPECT_EQ(edit->SelAttributes().GetColor(), clRed);
}

TEST_F(RichEditProtection, TheHandlerCanAllowAChange) {
  allowChanges = true;
  Select(5, 0);
  SendKey(edit.get(), Qt::Key_Delete);
  // Delete at 5 asks about the one character from 5 up to 6, the "a" of "Detail", which leaves
  // "Detil".
  EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{5, 6}}));
  EXPECT_EQ(edit->Lines()[0], "\x12 Detil");
  edit->OnProtectChange = nullptr;  // no handler: refused
  SendKey(edit.get(), Qt::Key_Delete);
  EXPECT_EQ(edit->Lines()[0], "\x12 Detil");
}

TEST_F(RichEditProtection, CodeObeysTheSameRules) {
  TRichEditStrings& lines = edit->Lines();
  lines.Delete(0);
  lines.Set(2, "changed");
  EXPECT_EQ(lines.Insert(1, "inside"), 1) << "a new line at a line start is no change of a header";
  // Removes the line just inserted, so the header is back at index 2 and the text can be compared
  // as a whole below.
  lines.Delete(1);
  Select(2, 4);
  edit->SetSelText("x");
  edit->SelAttributes().SetColor(clBlue);
  edit->SelAttributes().SetProtected(false);
  edit->ClearSelection();
  edit->Clear();
  lines.SetText("gone");
  EXPECT_EQ(Text(), text + "\r\n");
  Select(3, 1);
  EXPECT_TRUE(edit->SelAttributes().GetProtected());
  EXPECT_EQ(edit->SelAttributes().GetColor(), MakeColor(128, 128, 128));
  // Eight refusals: Delete(0), Set, SetSelText, SetColor, SetProtected, ClearSelection, Clear and
  // SetText. Inserting "inside" and deleting it again asked nothing.
  EXPECT_EQ(asked.size(), 8u);

  // A content line before a header goes whole, line end and all.
  lines.Delete(1);
  EXPECT_EQ(Text(), "\x12 Detail\r\n\x13 Sum\r\nxyz\r\n");
  allowChanges = true;
  // With the handler's consent even a clear that takes both headers goes through.
  edit->Clear();
  EXPECT_EQ(Text(), "");
}

TEST_F(RichEditProtection, PastingObeysAndNeverProtects) {
  // The clipboard takes ownership in setMimeData, so this isn't deleted here.
  auto* data = new QMimeData;
  data->setText("plain");
  // The two formats hold different words, so the result shows which one was pasted: "apastedbc"
  // comes from the RTF.
  data->setData("text/rtf", "{\\rtf1{\\protect{\\b pasted}}}");
  QApplication::clipboard()->setMimeData(data);
  Select(3, 0);
  edit->PasteFromClipboard();
  EXPECT_EQ(Text(), text + "\r\n");
  Select(10, 0);
  edit->PasteFromClipboard();
  EXPECT_EQ(edit->Lines()[1], "apastedbc");
  // The pasted text starts at 10, so this is its second character. The bold must survive the paste
  // and the \protect must not.
  Select(11, 1);
  EXPECT_TRUE(edit->SelAttributes().GetStyle().Contains(fsBold));
  EXPECT_FALSE(edit->SelAttributes().GetProtected());
  // Ctrl+V goes the same way.
  Select(4, 0);
  SendKey(edit.get(), Qt::Key_V, Qt::ControlModifier, "\x16");
  EXPECT_EQ(edit->Lines()[0], "\x12 Detail");
}

TEST_F(RichEditProtection, UndoThatChangesAHeaderAsksToo) {
  allowChanges = true;
  edit->Lines().Delete(0);
  EXPECT_EQ(edit->Lines()[0], "abc");
  allowChanges = false;
  SendKey(edit.get(), Qt::Key_Z, Qt::ControlModifier, "\x1a");
  EXPECT_EQ(edit->Lines()[0], "abc") << "undoing would bring a header back: refused";
  // The refused undo must not use up its step: the same key now has to bring the header back, with
  // its protection.
  allowChanges = true;
  SendKey(edit.get(), Qt::Key_Z, Qt::ControlModifier, "\x1a");
  EXPECT_EQ(edit->Lines()[0], "\x12 Detail");
  Select(1, 1);
  EXPECT_TRUE(edit->SelAttributes().GetProtected());
}

TEST_F(RichEditProtection, ChangesPastTheInputPointsAreUndone) {
  // Straight through the QTextDocument, as a drop or other code would.
  QTextCursor raw(edit->document());
  raw.setPosition(2);
  raw.setPosition(5, QTextCursor::KeepAnchor);
  raw.removeSelectedText();
  // The handler has been asked as soon as the raw change is made, but the text is compared only
  // after the event loop has run, which is when the undoing must be done.
  EXPECT_EQ(asked.size(), 1u);
  QApplication::processEvents();
  EXPECT_EQ(edit->Lines()[0], "\x12 Detail");

  raw.setPosition(10);
  raw.insertText("ok");
  QApplication::processEvents();
  EXPECT_EQ(edit->Lines()[1], "aokbc");
  // Still the one question from before: the insert into "abc" touched no header and stays.
  EXPECT_EQ(asked.size(), 1u);
}

// Protection that comes from \protect in loaded RTF must work like protection set in code. No
// OnProtectChange is set here, so a change to the header is refused outright.
TEST(RichEditProtectionLoaded, ProtectedRtfLoadsAndStaysGuarded) {
  guitest::App();
  TRichEdit edit;
  int changes = 0;
  edit.OnChange = [&](TObject*) { ++changes; };
  TMemoryStream rtf;
  rtf.WriteString("{\\rtf1{\\protect\\cf1 \x12 Head}\\par body\\par}");
  for (int load = 0; load < 2; ++load) {  // the second load replaces a loaded document
    rtf.SetPosition(0);
    edit.Lines().LoadFromStream(rtf);
  }
  // One OnChange per load. The second load also shows that loading may replace protected text
  // without a handler to allow it.
  EXPECT_EQ(changes, 2);
  // The header is 6 characters and its line end is at 6, so 7 is the start of "body".
  edit.SetSelStart(7);
  SendKey(&edit, Qt::Key_Q, Qt::NoModifier, "q");
  EXPECT_EQ(edit.Lines()[1], "qbody");
  EXPECT_EQ(changes, 3);
  QTextCursor raw(edit.document());
  // Position 1 is the space inside the header; the deletion has to be undone by the time the
  // events are processed.
  raw.setPosition(1);
  raw.deleteChar();
  QApplication::processEvents();
  EXPECT_EQ(edit.Lines()[0], "\x12 Head");
}

}  // namespace
}  // namespace varlen
