// The rich edit driven as its callers drive it, under the offscreen
// platform: lines as a string list, files and streams in both modes with
// their character sets, selection, find, clipboard, keys, attributes, the
// control's colours and flags, events and suspended updates.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputDevice>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "GuiTestEnv.h"
#include "varlen/platform/qt/RichEdit.h"
#include "varlen/platform/qt/RtfTextDocument.h"
#include "varlen/platform/rtf/RtfReader.h"

namespace varlen {
namespace {

// The events are sent straight to the widget and are handled before sendEvent returns, so the
// widget needs neither focus nor a visible window and the events can live on the stack. The text
// argument is what gets inserted; the key code alone types nothing for a letter.
void SendKey(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(w, &release);
}

void Type(QWidget* w, const QString& text) {
  // Qt's key codes for letters are the capital letters' codes, so "a" is sent as Key_A with the
  // text "a". For other ASCII characters the code and the key are the same. Capitals are sent
  // without the Shift modifier, as the text already carries the case.
  for (QChar c : text) SendKey(w, c.isLetter() ? c.toUpper().unicode() : c.unicode(), Qt::NoModifier, QString(c));
}

// Key events make Qt register a keyboard device, owned by the application
// object; the shared application object is destroyed with the statics at
// exit, after Qt's own device list, and taking the device down then
// crashes. The devices go while the test program still runs.
class InputDevices : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!QCoreApplication::instance()) return;
    // The list is a copy, so deleting devices does not disturb the loop. Only devices whose parent
    // is the application object are deleted; the others belong to Qt.
    const QList<const QInputDevice*> devices = QInputDevice::devices();
    for (const QInputDevice* d : devices)
      if (d->parent() == QCoreApplication::instance()) delete d;
  }
};
// The test framework takes ownership of the object and calls its TearDown after the last test. The
// variable exists only so that the registration runs before main.
[[maybe_unused]] ::testing::Environment* const inputDevices = ::testing::AddGlobalTestEnvironment(new InputDevices);

class TempDir {
 public:
  TempDir() {
    char dir[] = "/tmp/varlen-richedit-XXXXXX";
    path_ = mkdtemp(dir);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  // This only builds the path and creates nothing, so tests can also use it to name an output file
  // that does not exist yet.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  // The file is read in binary, so line ends come back byte for byte and can be compared with
  // \r\n. A file that cannot be opened gives an empty string.
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& name, const std::string& bytes) { std::ofstream(name, std::ios::binary) << bytes; }

class RichEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    guitest::App();
    // The control is made here and not as a plain member because a widget needs the application
    // object first. It stays hidden unless a test shows it.
    edit = std::make_unique<TRichEdit>();
    edit->resize(400, 300);
  }
  std::unique_ptr<TRichEdit> edit;
};

TEST_F(RichEdit, LinesBehaveAsAStringList) {
  TRichEditStrings& lines = edit->Lines();
  EXPECT_EQ(lines.Count(), 0);
  // The two counts differ on purpose: Count leaves out an empty last line, while GetLineCount
  // includes it. An empty control therefore has 0 and 1, and after two calls of Add they are 2 and
  // 3.
  EXPECT_EQ(edit->GetLineCount(), 1);
  EXPECT_EQ(lines.Add("alpha"), 0);
  EXPECT_EQ(lines.Add("beta"), 1);
  EXPECT_EQ(lines.Count(), 2);
  EXPECT_EQ(edit->GetLineCount(), 3) << "the empty line after the last line end";
  EXPECT_EQ(lines.GetText(), "alpha\r\nbeta\r\n");
  EXPECT_EQ(lines.Insert(0, "first"), 0);
  lines.Set(1, "ALPHA");
  EXPECT_EQ(lines.GetText(), "first\r\nALPHA\r\nbeta\r\n");
  lines.Delete(0);
  EXPECT_EQ(lines.GetText(), "ALPHA\r\nbeta\r\n");
  EXPECT_EQ(lines[1], "beta");
  EXPECT_EQ(lines[7], "");
  // Reading past the end gives an empty string, and inserting past the end gives -1 and leaves the
  // text as it is.
  EXPECT_EQ(lines.Insert(5, "nowhere"), -1);

  // All three kinds of line end are accepted, and GetText writes each of them as \r\n. It also
  // adds one after the last line, although "s" has none in the control.
  lines.SetText("p\r\nq\nr\rs");
  EXPECT_EQ(lines.Count(), 4);
  EXPECT_EQ(lines.GetText(), "p\r\nq\r\nr\r\ns\r\n");
  EXPECT_EQ(lines.Add("t"), 4) << "after a last line with text";
  EXPECT_EQ(edit->toPlainText(), "p\nq\nr\ns\nt");
  lines.Delete(4);
  EXPECT_EQ(lines.Count(), 4) << "the last line loses its text, its line end stays";
  lines.Set(0, "two\r\nlines");
  EXPECT_EQ(lines[0], "two");
  EXPECT_EQ(lines[1], "lines");
  // A vertical tab is a break within a line. It is stored as the single character U+2028 inside
  // one block, so the line count does not change, and it is turned back when the line is read.
  lines.Set(2, "soft\vbreak");
  EXPECT_EQ(edit->document()->findBlockByNumber(2).text(), QString("soft") + QChar(0x2028) + "break");
  EXPECT_EQ(lines[2], "soft\vbreak");
  lines.Clear();
  EXPECT_EQ(lines.Count(), 0);
}

TEST_F(RichEdit, LinePositions) {
  // A line end counts as one position, although the text writes it as two characters. The empty
  // second line thus starts at 3 and "cdef" at 4. A position past the end belongs to the last
  // line, while a line past the end has no index and gives -1.
  edit->Lines().SetText("ab\r\n\r\ncdef\r\ng");
  // a=0 b=1 |2 ; |3 ; c=4 .. f=7 |8 ; g=9
  const std::vector<std::pair<int, int>> charToLine = {{0, 0}, {2, 0}, {3, 1}, {4, 2}, {8, 2}, {9, 3}, {99, 3}};
  for (auto [pos, line] : charToLine) EXPECT_EQ(edit->LineFromChar(pos), line) << pos;
  const std::vector<std::pair<int, int>> lineToIndex = {{0, 0}, {1, 3}, {2, 4}, {3, 9}, {4, -1}};
  for (auto [line, index] : lineToIndex) EXPECT_EQ(edit->LineIndex(line), index) << line;
  // With -1 both calls refer to the caret. Position 5 is the "d" of "cdef", so the line is 2 and
  // its start is 4.
  edit->SetSelStart(5);
  EXPECT_EQ(edit->LineFromChar(-1), 2);
  EXPECT_EQ(edit->LineIndex(-1), 4);

  // The first visible line follows the scrolling.
  edit->show();
  for (int i = 0; i < 200; ++i) edit->Lines().Add("more");
  edit->SetSelStart(edit->GetTextLen());
  EXPECT_GT(edit->GetFirstVisibleLine(), 150);
  edit->SetSelStart(0);
  EXPECT_EQ(edit->GetFirstVisibleLine(), 0);
}

TEST_F(RichEdit, RichFilesLoadAndSaveAsRtf) {
  TempDir dir;
  const std::string in = dir.File("in.rtf");
  WriteFile(in,
            "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset204 Arial;}}{\\colortbl;\\red0\\green0\\blue101;}"
            "\\f0 plain {\\b bold} {\\cf1 ????}\\par \\'cf\\'f0\\'e8\\par}");
  // The third piece of the text is written as codes that need the font's charset 204 to be read,
  // so a reader that ignored the font table would give other letters. Loading also leaves the
  // modified flag off.
  edit->Lines().LoadFromFile(in);
  EXPECT_EQ(edit->Lines().GetText(), "plain bold ????\r\n\xD0\x9F\xD1\x80\xD0\xB8\r\n");
  EXPECT_FALSE(edit->GetModified());
  edit->SetSelStart(6);
  edit->SetSelLength(4);
  EXPECT_TRUE(edit->SelAttributes().GetStyle().Contains(fsBold));
  // "plain " takes positions 0 to 5 and "bold" 6 to 9; after a blank at 10 the coloured text
  // starts at 11. The same position is checked again in the second control after saving and
  // loading.
  edit->SetSelStart(11);
  edit->SetSelLength(1);
  EXPECT_EQ(edit->SelAttributes().GetColor(), MakeColor(0, 0, 101));
  EXPECT_EQ(edit->SelAttributes().GetCharset(), 204);

  const std::string out = dir.File("out.rtf");
  edit->Lines().SaveToFile(out);
  TRichEdit again;
  again.Lines().LoadFromFile(out);
  EXPECT_EQ(again.Lines().GetText(), edit->Lines().GetText());
  again.SetSelStart(11);
  again.SetSelLength(1);
  EXPECT_EQ(again.SelAttributes().GetColor(), MakeColor(0, 0, 101));

  // In rich-text mode, a file that is not RTF loads as its text.
  WriteFile(in, "not {rtf} at all\n");
  edit->Lines().LoadFromFile(in);
  EXPECT_EQ(edit->Lines().GetText(), "not {rtf} at all\r\n");
}

TEST_F(RichEdit, PlainTextFollowsTheCharacterSet) {
  TempDir dir;
  const std::string file = dir.File("report.txt");
  edit->SetPlainText(true);
  // In plain-text mode the default attributes' character set governs both reading and writing, so
  // it has to be set before the load.
  edit->DefAttributes().SetCharset(RUSSIAN_CHARSET);
  WriteFile(file, "{\\rtf1 \\b x}\r\n\xCF\xF0\xE8\xE2\xE5\xF2\nlast\r");
  edit->Lines().LoadFromFile(file);
  EXPECT_EQ(edit->Lines()[0], "{\\rtf1 \\b x}") << "RTF markup is text in plain-text mode";
  EXPECT_EQ(edit->Lines()[1], "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
  EXPECT_EQ(edit->Lines().Count(), 3);
  const std::string out = dir.File("out.txt");
  edit->Lines().SaveToFile(out);
  // The Cyrillic word returns to its original bytes, and the three different line ends of the
  // input are all written as \r\n.
  EXPECT_EQ(ReadFile(out), "{\\rtf1 \\b x}\r\n\xCF\xF0\xE8\xE2\xE5\xF2\r\nlast\r\n");

  // The default character set reads UTF-8, and Windows-1252 where bytes
  // are not UTF-8.
  edit->DefAttributes().SetCharset(DEFAULT_CHARSET);
  WriteFile(file, "caf\xC3\xA9 caf\xE9");
  edit->Lines().LoadFromFile(file);
  // The fallback applies to the offending bytes and not to the file as a whole: the valid two-byte
  // letter is kept, and only the lone \xE9 is read as Windows-1252.
  EXPECT_EQ(edit->Lines()[0], "caf\xC3\xA9 caf\xC3\xA9");
}

TEST_F(RichEdit, StreamsAndFailures) {
  TMemoryStream stream;
  stream.WriteString("skip{\\rtf1 from {\\i the} position}");
  // Loading starts at the stream's current position. Moving past the four letters of "skip" leaves
  // the opening brace first, so the rest is taken as RTF.
  stream.SetPosition(4);
  edit->Lines().LoadFromStream(stream);
  EXPECT_EQ(edit->toPlainText(), "from the position");

  TMemoryStream out;
  edit->SetPlainText(true);
  edit->Lines().SaveToStream(out);
  // A single line without a line end is saved without one, whereas Lines().GetText() would add it.
  EXPECT_EQ(out.Data(), "from the position");
  // The stream is emptied first so that the second save is checked alone and not behind the plain
  // text.
  out.Clear();
  edit->SetPlainText(false);
  edit->Lines().SaveToStream(out);
  EXPECT_TRUE(LooksLikeRtf(out.Data()));

  EXPECT_THROW(edit->Lines().LoadFromFile("/nonexistent/file.rtf"), EFOpenError);
  EXPECT_EQ(edit->toPlainText(), "from the position") << "a failed load keeps the text";
  EXPECT_THROW(edit->Lines().SaveToFile("/nonexistent/dir/out.rtf"), EFCreateError);
}

TEST_F(RichEdit, SelectionAndFind) {
  edit->Lines().SetText("One two ONE\r\ntwofold one");
  // One two ONE|two...: positions 0..10, line end 11, second line from 12.
  edit->SetSelStart(4);
  edit->SetSelLength(3);
  EXPECT_EQ(edit->GetSelText(), "two");
  edit->SetSelLength(100);
  // A length beyond the end is cut to what is there: the text has 23 positions, so 19 are selected
  // from position 4. The selected text is one character longer, since its line end is written as
  // \r\n.
  EXPECT_EQ(edit->GetSelLength(), edit->GetTextLen() - 4);
  EXPECT_EQ(edit->GetSelText(), "two ONE\r\ntwofold one");
  edit->SetSelStart(-3);
  // A negative start becomes 0, and setting the start also drops the selection.
  EXPECT_EQ(edit->GetSelStart(), 0);
  EXPECT_EQ(edit->GetSelLength(), 0);

  edit->SetSelStart(8);
  edit->SetSelLength(3);
  edit->SetSelText("three\r\nlines");
  EXPECT_EQ(edit->Lines().GetText(), "One two three\r\nlines\r\ntwofold one\r\n");
  // The caret ends up behind the inserted text: 8 plus five letters, one line end and five letters
  // is 19.
  EXPECT_EQ(edit->GetSelStart(), 19);

  struct Case {
    const char* text;
    int start, length;
    TSearchTypes options;
    int found;
  };
  // The text is now "One two three", "lines" and "twofold one", with "twofold" at 20 and the last
  // "one" at 28. A length of -1 searches to the end. A match must lie wholly within the range: 10
  // positions from 20 end at 29 and cut off the last letter at 30, while 11 include it.
  const std::vector<Case> cases = {
      {"one", 0, -1, {}, 0},
      {"ONE", 1, -1, {}, 28},
      {"One", 1, -1, {stMatchCase}, -1},
      {"two", 5, -1, {stWholeWord}, -1},
      {"two", 5, -1, {}, 20},
      {"one", 20, 10, {}, -1},
      {"one", 20, 11, {}, 28},
      {"", 0, -1, {}, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(edit->FindText(c.text, c.start, c.length, c.options), c.found) << c.text << " from " << c.start;
}

TEST_F(RichEdit, ClipboardCarriesRtf) {
  TMemoryStream rtf;
  rtf.WriteString("{\\rtf1{\\colortbl;\\red0\\green0\\blue101;}plain {\\b\\cf1 bold} end}");
  rtf.SetPosition(0);
  edit->Lines().LoadFromStream(rtf);
  edit->SetSelStart(6);
  edit->SetSelLength(4);
  edit->CopyToClipboard();
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->text(), "bold");
  ASSERT_TRUE(data->hasFormat("text/rtf"));

  // The text had 14 positions, so the pasted word takes 14 to 17 and position 15 lies inside it.
  // Bold and colour must have come through the clipboard's RTF, as the text before it has neither.
  edit->SetSelStart(edit->GetTextLen());
  edit->PasteFromClipboard();
  EXPECT_EQ(edit->toPlainText(), "plain bold endbold");
  edit->SetSelStart(15);
  edit->SetSelLength(1);
  EXPECT_TRUE(edit->SelAttributes().GetStyle().Contains(fsBold));
  EXPECT_EQ(edit->SelAttributes().GetColor(), MakeColor(0, 0, 101));

  // Plain-text mode pastes the text alone.
  edit->SetPlainText(true);
  edit->SetSelStart(0);
  // The clipboard still holds the RTF from the copy above, so the missing bold is due to the
  // control's mode and not to what was copied.
  edit->PasteFromClipboard();
  edit->SetSelStart(0);
  edit->SetSelLength(1);
  EXPECT_EQ(edit->toPlainText(), "boldplain bold endbold");
  EXPECT_FALSE(edit->SelAttributes().GetStyle().Contains(fsBold));

  edit->SelectAll();
  edit->CutToClipboard();
  EXPECT_EQ(edit->toPlainText(), "");
  EXPECT_EQ(QApplication::clipboard()->text(), "boldplain bold endbold");
}

TEST_F(RichEdit, KeysEditAndKeepColours) {
  std::string changes;
  edit->OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, edit.get());
    changes += 'c';
  };
  int selections = 0;
  edit->OnSelectionChange = [&](TObject*) { ++selections; };
  Type(edit.get(), "ab");
  EXPECT_EQ(edit->toPlainText(), "ab");
  EXPECT_EQ(changes, "cc");
  EXPECT_GE(selections, 2);
  EXPECT_TRUE(edit->GetModified());

  // New text takes its left neighbour's colour.
  edit->SelectAll();
  edit->SelAttributes().SetColor(clRed);
  EXPECT_EQ(changes, "cc") << "formatting is no change of the text";
  // The caret stands between the red "a" and "b". The text then becomes "aX", a line end and "yb";
  // the loop leaves out position 2 because that is the line end. The "y" shows that the colour is
  // also carried over to a new line.
  edit->SetSelStart(1);
  Type(edit.get(), "X");
  SendKey(edit.get(), Qt::Key_Return, Qt::NoModifier, "\r");
  Type(edit.get(), "y");
  EXPECT_EQ(edit->Lines().GetText(), "aX\r\nyb\r\n");
  for (int pos : {0, 1, 3, 4}) {
    edit->SetSelStart(pos);
    edit->SetSelLength(1);
    EXPECT_EQ(edit->SelAttributes().GetColor(), clRed) << pos;
  }
  // Position 3 is the start of the second line, so Backspace removes the line end and joins the
  // lines. Delete then takes the "y" to the right of the caret, and one undo brings back just
  // that.
  edit->SetSelStart(3);
  SendKey(edit.get(), Qt::Key_Backspace);
  EXPECT_EQ(edit->Lines().GetText(), "aXyb\r\n");
  SendKey(edit.get(), Qt::Key_Delete);
  EXPECT_EQ(edit->Lines().GetText(), "aXb\r\n");
  SendKey(edit.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(edit->Lines().GetText(), "aXyb\r\n");

  // Tab moves the focus unless tabs are wanted.
  edit->SetSelStart(2);
  SendKey(edit.get(), Qt::Key_Tab, Qt::NoModifier, "\t");
  EXPECT_EQ(edit->toPlainText(), "aXyb");
  edit->SetWantTabs(true);
  SendKey(edit.get(), Qt::Key_Tab, Qt::NoModifier, "\t");
  EXPECT_EQ(edit->toPlainText(), "aX\tyb");

  // Read-only stops the keys but not calls from code, so the Add below still brings the count to
  // 2.
  edit->SetReadOnly(true);
  Type(edit.get(), "q");
  EXPECT_EQ(edit->toPlainText(), "aX\tyb");
  edit->Lines().Add("code still writes");
  EXPECT_EQ(edit->Lines().Count(), 2);
}

TEST_F(RichEdit, SelectionAndDefaultAttributes) {
  TTextAttributes& def = edit->DefAttributes();
  def.SetName("Courier New");
  def.SetSize(12);
  def.SetStyle({fsItalic});
  def.SetColor(clNavy);
  def.SetPitch(fpFixed);
  EXPECT_EQ(edit->font().family(), "Courier New");
  EXPECT_EQ(edit->document()->defaultFont().pointSize(), 12);
  EXPECT_EQ(def.GetName(), "Courier New");
  EXPECT_EQ(def.GetSize(), 12);
  EXPECT_EQ(def.GetStyle(), TFontStyles({fsItalic}));
  EXPECT_EQ(def.GetColor(), clNavy);
  EXPECT_EQ(def.GetPitch(), fpFixed);
  EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(0, 0, 128));

  edit->Lines().SetText("abcdef");
  // Text without attributes of its own shows the defaults.
  edit->SetSelStart(1);
  edit->SetSelLength(2);
  // This reference follows the current selection: after each change of the selection below, the
  // same object reads and writes the newly selected text.
  TTextAttributes& sel = edit->SelAttributes();
  EXPECT_EQ(sel.GetName(), "Courier New");
  EXPECT_EQ(sel.GetColor(), clNavy);
  sel.SetName("Arial");
  sel.SetSize(20);
  sel.SetStyle({fsBold, fsUnderline, fsStrikeOut});
  sel.SetColor(MakeColor(0, 0, 101));
  sel.SetCharset(BALTIC_CHARSET);
  sel.SetPitch(fpVariable);
  EXPECT_EQ(sel.GetName(), "Arial");
  EXPECT_EQ(sel.GetSize(), 20);
  EXPECT_EQ(sel.GetStyle(), TFontStyles({fsBold, fsUnderline, fsStrikeOut}));
  EXPECT_EQ(sel.GetColor(), MakeColor(0, 0, 101));
  EXPECT_EQ(sel.GetCharset(), BALTIC_CHARSET);
  EXPECT_EQ(sel.GetPitch(), fpVariable);
  // Only the selection changed.
  edit->SetSelStart(0);
  edit->SetSelLength(1);
  EXPECT_EQ(sel.GetName(), "Courier New");
  edit->SetSelStart(3);
  edit->SetSelLength(1);
  EXPECT_EQ(sel.GetSize(), 12);

  // The window-text colour means the automatic colour.
  edit->SetSelStart(1);
  edit->SetSelLength(2);
  // Setting this colour removes the text's own colour instead of storing one. The text then shows
  // the control's default, which is navy here, and follows it if the default changes.
  sel.SetColor(clWindowText);
  EXPECT_EQ(sel.GetColor(), clNavy);
  EXPECT_FALSE(edit->textCursor().charFormat().hasProperty(QTextFormat::ForegroundBrush));

  // Without a selection: the attributes for typing.
  edit->SetSelStart(6);
  // With nothing selected the style is kept for the next typed character, so the "Z" at position 6
  // comes out bold. Moving the caret between the two calls would lose it.
  sel.SetStyle({fsBold});
  Type(edit.get(), "Z");
  edit->SetSelStart(6);
  edit->SetSelLength(1);
  EXPECT_TRUE(sel.GetStyle().Contains(fsBold));

  edit->SetSelStart(0);
  edit->SetSelLength(3);
  // The selection covers an untouched character followed by two set in Arial, and the name taken
  // over is that of the first.
  def.Assign(sel);
  EXPECT_EQ(def.GetName(), "Courier New");
}

TEST_F(RichEdit, ControlPropertiesAndUpdates) {
  EXPECT_EQ(edit->GetColor(), clWindow);
  edit->SetColor(clYellow);
  EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(255, 255, 0));
  EXPECT_EQ(edit->GetBorderStyle(), bsSingle);
  edit->SetBorderStyle(bsNone);
  EXPECT_EQ(edit->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(edit->GetBorderStyle(), bsNone);
  EXPECT_TRUE(edit->GetWordWrap());
  edit->SetWordWrap(false);
  EXPECT_EQ(edit->lineWrapMode(), QTextEdit::NoWrap);
  EXPECT_TRUE(edit->GetHideSelection());
  // A hidden selection is done with the palette: without focus the highlight takes the control's
  // own background colour, so it has to follow SetColor. Switching the option off gives it the
  // highlight of the active state.
  EXPECT_EQ(edit->palette().color(QPalette::Inactive, QPalette::Highlight), QColor(255, 255, 0));
  edit->SetHideSelection(false);
  EXPECT_EQ(edit->palette().color(QPalette::Inactive, QPalette::Highlight),
            edit->palette().color(QPalette::Active, QPalette::Highlight));

  int changes = 0;
  edit->OnChange = [&](TObject*) { ++changes; };
  edit->Lines().BeginUpdate();
  // The calls nest. Painting comes back only with the second EndUpdate, so each BeginUpdate needs
  // its own EndUpdate.
  edit->Lines().BeginUpdate();
  EXPECT_FALSE(edit->viewport()->updatesEnabled());
  edit->Lines().Add("one");
  edit->Lines().Add("two");
  edit->Lines().EndUpdate();
  EXPECT_FALSE(edit->viewport()->updatesEnabled());
  edit->Lines().EndUpdate();
  EXPECT_TRUE(edit->viewport()->updatesEnabled());
  EXPECT_EQ(changes, 2) << "events come while updates wait";

  edit->SetModified(false);
  EXPECT_FALSE(edit->GetModified());
  edit->Lines().Add("three");
  EXPECT_TRUE(edit->GetModified());
  edit->Clear();
  EXPECT_EQ(edit->GetTextLen(), 0);
}

}  // namespace
}  // namespace varlen
