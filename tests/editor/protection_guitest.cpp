// What no keystroke or save of the editor may lose: level header lines on
// both pages, sections of other names, the file's owner, group and mode.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "EditorFormFixture.h"
#include "EditorTestUtil.h"
#include "GuiTestEnv.h"
#include "varlen/editor/EditorText.h"
#include "varlen/editor/qt/VJUADOR.h"

namespace varlen {
namespace {

using editortest::EngineFields;
using editortest::ReadBytes;
using editortest::Sample;

// The tests work on the real form from the fixture: they open a template, send key, paste or drop
// events to the current page, save, and then look at the file's bytes or let the engine read it.
// The helpers find header lines by their blocks in the document, so they serve the HTML and the
// RTF page alike.
class ProtectionTest : public editortest::EditorFormFixture {
 protected:
  static std::vector<int> HeaderStarts(TCRRichEdit* e) {
    // Positions are collected and not texts, so a header that has moved by one character is
    // noticed even if its own text is intact.
    std::vector<int> out;
    for (QTextBlock b = e->document()->begin(); b.isValid(); b = b.next())
      if (TCRRichEdit::IsHeaderBlock(b)) out.push_back(b.position());
    return out;
  }
  static QTextBlock HeaderOf(TCRRichEdit* e, int Level) {
    // A header block starts with the character 15 plus its level: 21 for level 6, 29 for level 14.
    // The text is looked at only once the block is known to be a header. If the level has none, an
    // invalid block is returned, which callers test with isValid.
    for (QTextBlock b = e->document()->begin(); b.isValid(); b = b.next())
      if (TCRRichEdit::IsHeaderBlock(b) && b.text().at(0).unicode() == 15 + Level) return b;
    return {};
  }
  static void Drop(TCRRichEdit* e, int Pos, const QString& Text) {
    QMimeData data;
    data.setText(Text);
    QTextCursor c(e->document());
    c.setPosition(Pos);
    // cursorRect gives viewport coordinates, which is what the drag events need, as they are sent
    // to the viewport and not to the edit itself.
    const QPoint at = e->cursorRect(c).center();
    // The three events follow the order of a real drag: enter, move, drop. They point to data
    // without owning it; that works here because sendEvent handles each one before it returns.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(e->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(e->viewport(), &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(e->viewport(), &drop);
    guitest::Settle(2);
  }
};

// Every header of the sample, HTML and RTF, against every way of putting
// text into it or before it: nothing changes, and the save runs as before.
TEST_F(ProtectionTest, NoKeystrokePasteOrDropChangesAHeaderLine) {
  // Each entry is one way of editing, run against each header. It gets the position of the
  // header's first character and the position just behind its last one.
  struct Attack {
    const char* what;
    std::function<void(TCRRichEdit*, int headerStart, int headerEnd)> run;
  };
  const std::vector<Attack> attacks = {
      {"type at column 1", [](TCRRichEdit* e, int h, int) { e->SetSelStart(h); QTest::keyClicks(e, "x"); }},
      {"Return at column 1", [](TCRRichEdit* e, int h, int) { e->SetSelStart(h); QTest::keyClick(e, Qt::Key_Return); }},
      {"type inside", [](TCRRichEdit* e, int h, int) { e->SetSelStart(h + 3); QTest::keyClicks(e, "x"); }},
      {"type at its end", [](TCRRichEdit* e, int, int end) { e->SetSelStart(end); QTest::keyClicks(e, "x"); }},
      {"Delete at its end", [](TCRRichEdit* e, int, int end) { e->SetSelStart(end); QTest::keyClick(e, Qt::Key_Delete); }},
      {"Backspace at column 1", [](TCRRichEdit* e, int h, int) { e->SetSelStart(h); QTest::keyClick(e, Qt::Key_Backspace); }},
      {"overwrite at column 1",
       [](TCRRichEdit* e, int h, int) {
         // Insert switches overwriting on and, pressed again at the end, off, so that the next
         // header starts in the same state.
         QTest::keyClick(e, Qt::Key_Insert);
         e->SetSelStart(h);
         QTest::keyClicks(e, "x");
         QTest::keyClick(e, Qt::Key_Insert);
       }},
      {"paste at column 1",
       [](TCRRichEdit* e, int h, int) {
         // The text has two lines, so a paste that got through would split the header as well as
         // change it.
         QApplication::clipboard()->setText(QStringLiteral("a\nb"));
         e->SetSelStart(h);
         QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
       }},
      {"replace the line end before it",
       [](TCRRichEdit* e, int h, int) {
         // A header at position 0 has no line end in front of it that could be selected.
         if (h == 0) return;
         // The selection covers just the line end before the header. Typing over it would join the
         // header to the line above, where it would no longer be a header.
         e->SetSelStart(h - 1);
         e->SetSelLength(1);
         QTest::keyClicks(e, "x");
       }},
      {"drop at column 1", [](TCRRichEdit* e, int h, int) { Drop(e, h, QStringLiteral("dropped")); }},
  };
  for (const char* name : {"orders.htm", "orders.rtf"}) {
    SCOPED_TRACE(name);
    // RTF and HTML pages have their own save method, and this flag chooses between them.
    const bool rtf = std::string(name).ends_with("rtf");
    // What a save without edits writes.
    const std::string clean = dir.Copy(Sample(name), std::string("clean") + name);
    // A save may write the template differently from the sample even without edits. The comparison
    // at the end therefore uses a copy that was opened and saved untouched, not the sample itself.
    OpenOn(clean);
    // The answer is queued before the save because the save runs to its end within the call,
    // leaving no chance to answer a question in between.
    dialogs->QueueAnswer(mrNo);
    ASSERT_TRUE(rtf ? form->SaveRTFClick() : form->SaveBtnClick());
    form.reset();
    const std::string path = dir.Copy(Sample(name), name);
    TVJUADOR& f = OpenOn(path);
    TCRRichEdit* e = f.CurEdit();
    e->setFocus();
    const QString original = e->toPlainText();
    const std::vector<int> headers = HeaderStarts(e);
    // Without a lower limit a page that shows no headers would pass, since the loops below would
    // have nothing to do.
    ASSERT_GE(headers.size(), 6u);
    for (const Attack& a : attacks) {
      for (int h : headers) {
        SCOPED_TRACE(std::string(a.what) + " at " + std::to_string(h));
        const QTextBlock b = e->document()->findBlock(h);
        // The length of a text block includes its separator, so position plus length minus 1 is
        // the place right after the last visible character.
        a.run(e, h, b.position() + b.length() - 1);
        // ASSERT, because the positions in headers hold only as long as the text is unchanged;
        // after a failure the remaining steps would hit the wrong places.
        ASSERT_EQ(e->toPlainText(), original);
        ASSERT_EQ(HeaderStarts(e), headers);
      }
    }
    // The level's first line may be emptied up to its header, but text
    // typed there goes into the line, not before the header.
    const QTextBlock footer = HeaderOf(e, 14);
    ASSERT_TRUE(footer.isValid());
    // The selection runs from the start of the line above the footer to the footer's own start, so
    // it includes the line end between them. Typing "x" must leave that line end in place.
    const int line = footer.previous().position();
    e->SetSelStart(line);
    e->SetSelLength(footer.position() - line);
    QTest::keyClicks(e, "x");
    EXPECT_EQ(HeaderStarts(e).size(), headers.size());
    // The footer is looked up again, because the typing has moved it and the old block may no
    // longer match.
    EXPECT_TRUE(TCRRichEdit::IsHeaderBlock(HeaderOf(e, 14)));
    while (e->CanUndo()) e->Undo();
    // Undoing to the very start has to restore the text as well as the header positions, for the
    // save below is compared with one made without edits.
    EXPECT_EQ(e->toPlainText(), original);
    EXPECT_EQ(HeaderStarts(e), headers);

    dialogs->QueueAnswer(mrNo);
    ASSERT_TRUE(rtf ? f.SaveRTFClick() : f.SaveBtnClick());
    EXPECT_EQ(EngineFields(path), EngineFields(Sample(name)));
    // The document is back in its first state, so the bytes must equal those of the untouched
    // save; a difference would mean that the refused or undone edits left a trace.
    EXPECT_EQ(ReadBytes(path), ReadBytes(clean));
    form.reset();
  }
}

// An empty level is filled the natural way: Return at the end of its
// header opens its first line; undo takes it back.
TEST_F(ProtectionTest, ReturnAtTheEndOfAHeaderOpensTheLevelsFirstLine) {
  for (const char* name : {"orders.htm", "orders.rtf"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.Copy(Sample(name), name);
    TVJUADOR& f = OpenOn(path);
    TCRRichEdit* e = f.CurEdit();
    // Level 6 is inserted so that the test has a level without lines of its own, which the check
    // on the following block confirms.
    f.InsertLevelSection(6, editor::LevelName(6));
    const QTextBlock six = HeaderOf(e, 6);
    ASSERT_TRUE(six.isValid());
    ASSERT_TRUE(TCRRichEdit::IsHeaderBlock(six.next()));  // empty
    const QString before = e->toPlainText();
    e->setFocus();
    // The cursor goes behind the last character of the header, the one place in a header where
    // Return opens a new line below.
    e->SetSelStart(six.position() + six.length() - 1);
    QTest::keyClick(e, Qt::Key_Return);
    QTest::keyClicks(e, "Level six");
    // The block is fetched again after the edit; its neighbour must be the new line and no longer
    // the next header.
    EXPECT_EQ(HeaderOf(e, 6).next().text(), QStringLiteral("Level six"));
    EXPECT_TRUE(TCRRichEdit::IsHeaderBlock(HeaderOf(e, 6)));
    EXPECT_EQ(f.SBPanels[1]->text(), QStringLiteral("Modified"));
    dialogs->QueueAnswer(mrNo);
    ASSERT_TRUE(std::string(name).ends_with("rtf") ? f.SaveRTFClick() : f.SaveBtnClick());
    // The saved file is loaded into an engine of its own, which shows that the typed line really
    // belongs to level 6 in the report and not merely on the page.
    TVarlen r(nullptr);
    std::string any = "*";
    ASSERT_TRUE(r.LoadFormat(path, any, 1));
    EilPlist lines;
    r.MakeLine(static_cast<TReportLevel>(6), lines);
    std::string six6;
    // The engine delivers a line as a list of nodes, so the values are joined before searching;
    // the text could be spread over several.
    for (const EilNode& n : lines) six6 += n.Val;
    EXPECT_NE(six6.find("Level six"), std::string::npos);
    while (e->CanUndo() && e->toPlainText() != before) e->Undo();
    // The loop stops at the text as it was right after InsertLevelSection, so the inserted header
    // stays. CanUndo ends it if that text does not come back, and this check then fails.
    EXPECT_EQ(e->toPlainText(), before);
    form.reset();
  }
}

// Two sections whose names begin alike, in HTML and in RTF (the second
// with its own font): the editor shows and saves the one named, and every
// other section reads back as before.
TEST_F(ProtectionTest, TheSectionNamedIsEditedAndTheOthersStay) {
  // ORDERSX stands first and begins with the other name, so a search by the beginning would open
  // the wrong section. It alone uses Arial, which makes the font a sign of whether its formatting
  // survives.
  const std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fmodern Courier New;}{\\f1\\fswiss Arial;}}\r\n"
      "^^ORDERSX\r\n@03\r\n{\\pard\\plain\\f1\\fs20 X {\\strike XNAME}????\\par}\r\n"
      "^^ORDERS\r\n@03\r\n{\\pard\\plain\\f0\\fs18 O {\\strike ONAME}????\\par}\r\n}\r\n";
  const std::string html =
      "<HTML>\r\n^^ORDERSX<BR>\r\n@3<BR>\r\nX <\xC2\xBFXNAME>????\r\n^^ORDERS<BR>\r\n@3<BR>\r\n"
      "O <\xC2\xBFONAME>????\r\n</HTML>\r\n";
  for (const auto& [name, bytes] : {std::pair{"two.rtf", rtf}, std::pair{"two.htm", html}}) {
    SCOPED_TRACE(name);
    const bool isRtf = std::string(name).ends_with("rtf");
    const std::string path = dir.Write(name, bytes);
    // Taken before the form opens the file, as the measure for the section that is not edited.
    const auto otherBefore = EngineFields(path, "ORDERSX");
    ASSERT_EQ(otherBefore, std::vector<std::string>{"3:1=XNAME"});
    TVJUADOR& f = OpenOn(path, "ORDERS");
    TCRRichEdit* e = f.CurEdit();
    EXPECT_TRUE(e->toPlainText().contains(QStringLiteral("O ????")));
    EXPECT_FALSE(e->toPlainText().contains(QStringLiteral("X ????")));
    EXPECT_GE(RowOf(f.CurGrid(), "ONAME"), 0);
    // RowOf returns -1 for a name that is not in the grid, so names of the other section have not
    // slipped in.
    EXPECT_EQ(RowOf(f.CurGrid(), "XNAME"), -1);
    // Block 0 is the level header, block 1 the first line of text.
    const QTextBlock line = e->document()->findBlockByNumber(1);
    e->SetSelStart(line.position() + line.length() - 1);
    e->setFocus();
    QTest::keyClicks(e, " edited");
    EXPECT_TRUE(Messages().empty());
    ASSERT_TRUE(isRtf ? f.SaveRTFClick() : f.SaveBtnClick());
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(EngineFields(path, "ORDERSX"), otherBefore);
    {
      // (The engine's own search takes ORDERSX for ORDERS.)
      TVarlen r(nullptr);
      // The name is passed as a variable because the loader takes a string it may change, as
      // LoadFormat does with "*" elsewhere in these tests.
      std::string exact = "ORDERS";
      ASSERT_TRUE(editor::LoadSectionByName(r, path, exact));
      EXPECT_EQ(r.FieldByNumber(static_cast<TReportLevel>(3), 1).GetAsName(), "ONAME");
    }
    const std::string saved = ReadBytes(path);
    EXPECT_NE(saved.find("edited"), std::string::npos);
    EXPECT_NE(saved.find("^^ORDERSX"), std::string::npos);
    EXPECT_NE(saved.find("XNAME"), std::string::npos);
    // "^^ORDERSX" itself contains "^^ORDERS", so the search starts 3 characters into the first
    // header and has to find another one behind it.
    EXPECT_NE(saved.find("^^ORDERS", saved.find("^^ORDERSX") + 3), std::string::npos);
    if (isRtf) {
      EXPECT_NE(saved.find("Arial"), std::string::npos);
    }
    // The other section opens as it was.
    form.reset();
    // The form is opened afresh on the saved file, so this shows what was written and not what an
    // earlier page still held.
    TVJUADOR& other = OpenOn(path, "ORDERSX");
    EXPECT_TRUE(other.CurEdit()->toPlainText().contains(QStringLiteral("X ????")));
    EXPECT_FALSE(other.CurEdit()->toPlainText().contains(QStringLiteral("edited")));
    form.reset();
  }
}

// A name longer than the report keeps comes in connected (its tail red)
// on both pages, and no save writes it as a bare placeholder: the save is
// refused until it is shortened. Typed names take any letters.
TEST_F(ProtectionTest, NamesTooLongAreToldAndTypedNamesTakeAnyLetter) {
  const std::string longName = "CUSTOMER_POSTAL_CODE_X";  // 22 characters
  const std::string html = "<HTML>\n^^L\n@3\nZip <\xC2\xBF" + longName + "=a*2>???? <\xC2\xBFSHORT>??\n";
  const std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\n^^L\n@03\n{\\pard Zip {\\strike " + longName +
                          "=a*2}???? {\\strike SHORT}??\\par}\n}\n";
  for (const auto& [name, bytes] : {std::pair{"long.htm", html}, std::pair{"long.rtf", rtf}}) {
    SCOPED_TRACE(name);
    const bool isRtf = std::string(name).ends_with("rtf");
    const std::string path = dir.Write(name, bytes);
    TVJUADOR& f = OpenOn(path);
    TFieldGrid* g = f.CurGrid();
    TCRRichEdit* e = f.CurEdit();
    // The row is found under the full 22 characters, so the grid keeps the name whole and the user
    // can see what needs shortening.
    const int row = RowOf(g, longName);
    ASSERT_GE(row, 0);
    EXPECT_EQ(g->RowExpression(row), "a*2");
    const int at = e->toPlainText().indexOf(QStringLiteral("????"));
    EXPECT_EQ(e->FieldCodeAt(at), g->RowCode(row));
    // Cleared here so that the count below covers the messages of this save alone.
    dialogs->Clear();
    EXPECT_FALSE(isRtf ? f.SaveRTFClick() : f.SaveBtnClick());
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find(longName), std::string::npos) << Messages()[0];
    // A refused save leaves the file as it was, byte for byte.
    EXPECT_EQ(ReadBytes(path), bytes);
    // Shortened, it saves and the report reads it.
    g->item(row, 0)->setText(QStringLiteral("POSTAL_CODE"));
    dialogs->QueueAnswer(mrNo);
    ASSERT_TRUE(isRtf ? f.SaveRTFClick() : f.SaveBtnClick());
    EXPECT_EQ(EngineFields(path), (std::vector<std::string>{"3:1=POSTAL_CODE=a*2", "3:2=SHORT"}));
    form.reset();
  }

  TVJUADOR& f = OpenOn(dir.Write("typed.htm", "<HTML>\n^^T\n@3\nSize ????\n"));
  TFieldGrid* g = f.LBB1;
  // The last row is the empty one in which a new name is typed.
  const int last = g->rowCount() - 1;
  g->setCurrentCell(last, 0);
  g->editItem(g->item(last, 0));
  // The line edit exists only while the cell is being edited, so it has to be fetched after
  // editItem.
  auto* editor = g->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  for (const QChar c : QStringLiteral("größe-1")) {  // QTest types ASCII only
    // The key code is 0 and the letter travels as the event's text, from which a line edit takes
    // its input.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(editor, &press);
  }
  // ASCII letters are turned into capitals, other letters stay as typed, and the hyphen is
  // dropped: "größe-1" becomes "GRößE1".
  EXPECT_EQ(editor->text(), QStringLiteral("GRößE1"));
  // commitData is a protected slot of Qt's item views, so it is called by name through the meta
  // object.
  QMetaObject::invokeMethod(g, "commitData", Q_ARG(QWidget*, editor));
  // One past the first question mark puts the cursor inside the placeholder, the one that
  // ConnBtnClick is to connect to the new name.
  f.SMemo1->SetSelStart(f.SMemo1->toPlainText().indexOf(QStringLiteral("????")) + 1);
  f.ConnBtnClick();
  ASSERT_TRUE(f.SaveBtnClick());
  // The field comes back as UTF-8. The literal is split before the E because that is a hex digit
  // and would be drawn into the escape.
  EXPECT_EQ(EngineFields(dir.Path("typed.htm")), std::vector<std::string>{"3:1=GR\xC3\xB6\xC3\x9F" "E1"});
}

// Another section holding what the RTF page cannot keep (here a table) is
// no reason to lose it: the save is refused and the file stays.
TEST_F(ProtectionTest, AnRtfSaveThatWouldLoseAnotherSectionIsRefused) {
  // The table is in TWO while the test edits ONE, so the section on the page gives no reason for a
  // refusal; it is the rest of the file that does.
  const std::string rtf =
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\r\n^^ONE\r\n@03\r\n{\\pard one {\\strike A}????\\par}\r\n"
      "^^TWO\r\n@03\r\n\\trowd\\cellx2000\\cellx4000 {\\strike B}???\\cell x\\cell\\row\r\n}\r\n";
  const std::string path = dir.Write("table.rtf", rtf);
  TVJUADOR& f = OpenOn(path, "ONE");
  f.SMemoRTF->SetSelStart(f.SMemoRTF->document()->findBlockByNumber(1).position());
  f.SMemoRTF->setFocus();
  QTest::keyClicks(f.SMemoRTF, "edited ");
  dialogs->Clear();
  EXPECT_FALSE(f.SaveRTFClick());
  ASSERT_EQ(Messages().size(), 1u);
  // The message names both the control word and the section, so the user can tell what stands in
  // the way although it is not on the page.
  EXPECT_NE(Messages()[0].find("\\trowd of the section TWO"), std::string::npos) << Messages()[0];
  EXPECT_EQ(ReadBytes(path), rtf);
  // The page stays marked as modified after the refusal, so the typed text still counts as
  // unsaved.
  EXPECT_TRUE(f.SMemoRTF->GetModified());
}

// A template the user could not open for writing is refused with the
// reason, and one the user may write keeps its owner, group and mode. As
// root the saves run as nobody (with the group users) through setpriv.
TEST_F(ProtectionTest, ReadOnlyAndOthersTemplatesStayTheirs) {
  // The test can run itself a second time as another user. The variable is set for that child
  // alone and tells it which folder to use, since its own fixture has a folder of its own.
  const char* childDir = std::getenv("VARLEN_TEST_OTHER_USER_DIR");
  const std::string folder = childDir ? std::string(childDir) : dir.Dir();
  const std::string readOnly = folder + "/ro.htm", shared = folder + "/shared.htm";
  // Both cases take the same steps: open, type at the start of the last line, save, compare the
  // result with the expected one. The form is closed at the end so that the next call starts
  // fresh.
  const auto save = [&](const std::string& path, bool expected) {
    SCOPED_TRACE(path);
    dialogs->Clear();
    TVJUADOR& f = OpenOn(path);
    f.SMemo1->SetSelStart(f.SMemo1->document()->lastBlock().position());
    f.SMemo1->setFocus();
    QTest::keyClicks(f.SMemo1, "saved ");
    dialogs->QueueAnswer(mrNo);
    EXPECT_EQ(f.SaveBtnClick(), expected);
    if (!expected) {
      ASSERT_FALSE(Messages().empty());
      // The text after the line break is the system's reason, here the one for EACCES.
      EXPECT_EQ(Messages().back(), "Format File I/O error: " + path + "\rCannot write " + path + ": Permission denied");
      EXPECT_TRUE(f.SMemo1->GetModified());
    }
    form.reset();
  };
  // The child does the two saves and returns. Files, modes and owners are prepared and checked by
  // the parent.
  if (childDir) {
    save(readOnly, false);
    save(shared, true);
    return;
  }
  struct stat st {};
  dir.Copy(Sample("orders.htm"), "ro.htm");
  dir.Copy(Sample("orders.htm"), "shared.htm");
  ::chmod(readOnly.c_str(), 0444);
  ::chmod(shared.c_str(), 0640);
  const std::string original = ReadBytes(readOnly);
  // Root may write a file whatever its permission bits say, so mode 0444 would not stop the save;
  // the saves need a process without that privilege.
  if (::geteuid() == 0) {
    if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "setpriv is not installed";
    ::chmod(dir.Dir().c_str(), 0777);
    // 65534 becomes the owner and 100 the group. The folder has been opened to all users just
    // before, because the child must be able to create files next to the templates.
    ASSERT_EQ(::chown(shared.c_str(), 65534, 100), 0);
    // The child's main group is 65534 and group 100 is an additional one. A file it creates would
    // normally get 65534, so the group has to be set back on saving, which an owner may do for a
    // group he belongs to. /proc/self/exe gives the running test program, and the filter limits it
    // to this test.
    const std::string cmd = "setpriv --reuid=65534 --regid=65534 --groups=100 env VARLEN_TEST_OTHER_USER_DIR=" +
                            dir.Dir() + " " + std::filesystem::read_symlink("/proc/self/exe").string() +
                            " --gtest_filter=ProtectionTest.ReadOnlyAndOthersTemplatesStayTheirs >/dev/null 2>&1";
    // The exit code is 0 when the child's checks have passed; its output is discarded, so the
    // command is shown on failure for a run by hand.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  } else {
    save(readOnly, false);
    save(shared, true);
  }
  EXPECT_EQ(ReadBytes(readOnly), original);
  ASSERT_EQ(::stat(readOnly.c_str(), &st), 0);
  // The mask 07777 also covers the set-user, set-group and sticky bits, so a save that added one
  // of them would be noticed.
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_NE(ReadBytes(shared).find("saved "), std::string::npos);
  ASSERT_EQ(::stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Owner and group are compared only where the test has set them itself; otherwise the files
  // simply belong to the user running it.
  if (::geteuid() == 0) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 100u);
  }
}

}  // namespace
}  // namespace varlen
