// The editor's model without widgets: file names, safe writes, the field
// grid, loading and saving HTML and TXT sections, RTF sections.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "EditorTestUtil.h"
#include "varlen/editor/EditorText.h"
#include "varlen/editor/FieldGrid.h"
#include "varlen/editor/FormatFiles.h"
#include "varlen/editor/RtfSection.h"
#include "varlen/platform/rtf/RtfReader.h"
#include "varlen/platform/rtf/RtfWriter.h"

namespace varlen::editor {
namespace {

using editortest::EngineFields;
using editortest::ReadBytes;
using editortest::RunTemplate;
using editortest::Sample;
using editortest::TempDir;

// Most tests here follow one path: LoadHtmlSection fills a TLoadedSection, the test changes its
// Text, Grid or FormatName, Save builds the section and puts it back into the file, and the result
// is read again as raw bytes or through the engine with EngineFields. Test files go into the
// fixture's own folder, so the samples are copied there before a save.
class ModelTest : public ::testing::Test {
 protected:
  // The dialog recorder comes from a free function and not from the fixture, so it is emptied
  // before each test; SectionsAreFoundByTheirWholeName counts messages and would be misled by
  // leftovers.
  void SetUp() override {
    if (HeadlessDialogs()) {
      HeadlessDialogs()->SetEcho(false);
      HeadlessDialogs()->Clear();
    }
  }
  // Loads, builds and writes a section back into its file as the editor's
  // save does.
  static std::string Save(const std::string& Path, const TLoadedSection& S, bool Note = false, bool Txt = false) {
    // The file is read again at save time because ReplaceSection needs the bytes around the
    // section; the loaded section holds just its own lines.
    std::string file;
    ReadWholeFile(Path, file);
    TSaveOptions o;
    o.FormatName = S.FormatName;
    o.TxtMode = Txt;
    // The line end is taken from the file so that a template keeps one style: multi.htm with "\n"
    // gets "^^SECOND<BR>\n", while e.htm with "\r\n" gets "^^E<BR>\r\n".
    o.LineEnd = LineEndOf(file);
    const TBuiltSection b = BuildHtmlSection(S.Text, S.Grid, o, S.Encoding, Note);
    bool found = false;
    // FormatName serves twice: it picks the section to replace here, and BuildHtmlSection has
    // already written it into the new header. A test that changes S.FormatName before saving
    // therefore changes the spelling in the file.
    const std::string bytes = ReplaceSection(file, S.FormatName, b.Bytes, Txt, found);
    // EXPECT and not ASSERT, because the gtest ASSERT macros return without a value and do not
    // compile in a function that returns a string.
    EXPECT_TRUE(WriteFileSafely(Path, bytes, Txt ? "~TX" : "~HT").Ok);
    return bytes;
  }
  TempDir dir;
};

// Just the part after the last dot of the file name counts as the suffix. In "/srv/my.reports/a"
// the dot belongs to the folder, so ".rtf" is appended to "a" instead of cutting the path at
// "/srv/my", and "a.rtf.htm" loses ".htm" alone.
TEST_F(ModelTest, NamesComeFromTheFilesOwnLastSuffix) {
  struct Case {
    const char* path;
    TEditorMode mode;
    const char* counterpart;
    const char* backup;
  } cases[] = {
      {"Orders.htm", TEditorMode::Html, "Orders.rtf", "Orders.~HT"},
      {"/srv/my.reports/a.htm", TEditorMode::Html, "/srv/my.reports/a.rtf", "/srv/my.reports/a.~HT"},
      {"/srv/my.reports/a", TEditorMode::Html, "/srv/my.reports/a.rtf", "/srv/my.reports/a.~HT"},
      {"x/B.RTF", TEditorMode::Rtf, "x/B.htm", "x/B.~HT"},
      {"list.backup.Txt", TEditorMode::Txt, "list.backup.rtf", "list.backup.~HT"},
      {"a.rtf.htm", TEditorMode::Html, "a.rtf.rtf", "a.rtf.~HT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ModeOfPath(c.path), c.mode) << c.path;
    // The flag gives the direction: an RTF file pairs with ".htm", HTML and TXT files pair with
    // ".rtf". "x/B.RTF" is also RTF mode, so the case of the suffix does not matter.
    EXPECT_EQ(CounterpartPath(c.path, c.mode == TEditorMode::Rtf), c.counterpart) << c.path;
    EXPECT_EQ(BackupPath(c.path, "~HT"), c.backup) << c.path;
  }
}

TEST_F(ModelTest, SafeWritesKeepABackupFollowLinksAndFailWithoutHarm) {
  // The mode is set to 0640 after the file is made, since under the common umask of 022 a new file
  // would get 0644; finding 0640 after the write shows that the mode was carried over.
  const std::string target = dir.Write("a.htm", "old");
  ::chmod(target.c_str(), 0640);
  ASSERT_TRUE(WriteFileSafely(target, "new", "~HT").Ok);
  EXPECT_EQ(ReadBytes(target), "new");
  // The backup holds the content from just before the latest write, one generation deep: "old"
  // after the first save, "new" after the second.
  EXPECT_EQ(ReadBytes(dir.Path("a.~HT")), "old");
  struct stat st {};
  ::stat(target.c_str(), &st);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // A second save replaces the old backup.
  ASSERT_TRUE(WriteFileSafely(target, "newer", "~HT").Ok);
  EXPECT_EQ(ReadBytes(dir.Path("a.~HT")), "new");

  // Through a link: the link stays a link.
  ASSERT_EQ(::symlink(target.c_str(), dir.Path("link.htm").c_str()), 0);
  ASSERT_TRUE(WriteFileSafely(dir.Path("link.htm"), "via link").Ok);
  struct stat lst {};
  ::lstat(dir.Path("link.htm").c_str(), &lst);
  // This needs lstat, which looks at the link itself; stat would follow it and report the regular
  // file behind it even if the link was intact.
  EXPECT_TRUE(S_ISLNK(lst.st_mode));
  EXPECT_EQ(ReadBytes(target), "via link");

  // A folder that is a file: the write fails, says why, leaves nothing.
  dir.Write("plain", "x");
  // "plain" is a regular file, so no path below it can be created, whoever runs the test, root
  // included.
  const TWriteResult bad = WriteFileSafely(dir.Path("plain/b.htm"), "bytes");
  EXPECT_FALSE(bad.Ok);
  EXPECT_FALSE(bad.Error.empty());
  // A full device: the write of the temporary file is checked.
  const size_t before = std::distance(std::filesystem::directory_iterator(dir.Dir()), {});
  // On Linux /dev/full can be opened, but writing to it fails with ENOSPC, so the error comes from
  // the write and not from the open.
  EXPECT_FALSE(WriteFileSafely("/dev/full", "bytes").Ok);
  EXPECT_EQ(static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.Dir()), {})), before);
}

TEST_F(ModelTest, ScratchFilesLiveInTheTemporaryFolder) {
  std::string path;
  {
    // The inner block ends the life of the scratch file, whose destructor removes it. The path is
    // copied out first so that its absence can be checked afterwards.
    TScratchFile f(".htm");
    path = f.Path();
    ASSERT_FALSE(path.empty());
    // rfind with position 0 can match at the start alone, so this is a "begins with" test.
    EXPECT_EQ(path.rfind(std::filesystem::temp_directory_path().string(), 0), 0u);
    EXPECT_EQ(path.substr(path.size() - 4), ".htm");
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A grid has 154 codes for names, 101 to 254, and 0 stands for "no code". Names are compared
// without regard to case.
TEST_F(ModelTest, CodesAreHandedOutPerDistinctNameUntilNoneIsLeft) {
  TFieldGridModel g;
  g.Reset();
  // NewFieldCode reports the next free code without reserving it, which is why the AddName below
  // still gets 254.
  EXPECT_EQ(g.NewFieldCode(), 254);
  EXPECT_EQ(g.AddName("qty", "a * b"), 254);
  EXPECT_EQ(g.AddName("QTY", ""), 254);  // the same name, the same code
  // Blanks are taken out of the expression, and adding the name again with an empty expression has
  // not wiped the one already there.
  EXPECT_EQ(g.Rows.front().Expression, "a*b");
  // The last row is the empty one for a new name. Its code lies outside the range for names, so it
  // uses none of them up.
  EXPECT_EQ(g.Rows.back().Code, TFieldGridModel::EmptyRowCode);
  // The count starts at 1 for QTY. F1 to F153 take the remaining codes, F154 gets 0 and ends the
  // loop, which leaves added at 154.
  int added = 1;
  while (g.AddName("F" + std::to_string(added), "")) ++added;
  EXPECT_EQ(added, 254 - 101 + 1);  // 101..254
  EXPECT_EQ(g.NewFieldCode(), 0);
  EXPECT_EQ(g.AddName("ONE_MORE", ""), 0);
  EXPECT_EQ(g.CodeOfName("ONE_MORE"), 0);
}

// An ampersand is kept as the first character of a name and dropped elsewhere. In " &pages<x>*?^ "
// the leading blank goes first, so the ampersand still counts as first and "&PAGESX" remains; in
// "a&b-c d" it stands second and is dropped. The second argument of AcceptsNameChar is that
// position, counted from 0.
TEST_F(ModelTest, TypedNamesAreLimitedToWhatTheLoaderReadsBack) {
  EXPECT_EQ(TFieldGridModel::CleanName(" &pages<x>*?^ "), "&PAGESX");
  EXPECT_EQ(TFieldGridModel::CleanName("a&b-c d"), "ABCD");
  EXPECT_EQ(TFieldGridModel::CleanName(std::string(30, 'n')), std::string(TFieldGridModel::KeptNameLength(), 'N'));
  EXPECT_TRUE(TFieldGridModel::AcceptsNameChar('&', 0));
  EXPECT_FALSE(TFieldGridModel::AcceptsNameChar('&', 1));
  EXPECT_FALSE(TFieldGridModel::AcceptsNameChar('=', 0));
}

TEST_F(ModelTest, TheSampleLoadsWithItsFieldsConnected) {
  TLoadedSection s;
  // "*" asks for the first section, and FormatName then returns the name found in its header.
  ASSERT_TRUE(LoadHtmlSection(Sample("orders.htm"), "*", {}, s));
  EXPECT_EQ(s.FormatName, "ORDERS");
  EXPECT_EQ(s.Grid.Rows.back().Code, 255);
  EXPECT_EQ(s.Grid.Rows.front().Name, "DATE");
  EXPECT_EQ(s.Grid.Rows.front().Code, 254);
  const int amount = s.Grid.CodeOfName("AMOUNT");
  ASSERT_NE(amount, 0);
  // Names are stored in capitals, but an expression keeps the case it has in the template.
  EXPECT_EQ(s.Grid.RowOfCode(amount)->Expression, "qty*price");
  ASSERT_FALSE(s.Text.Lines.empty());
  EXPECT_EQ(s.Text.Lines.front().Level, 0);
  // A header line starts with the character 15 plus its level, so level 0 gives \x0F. The blank
  // after it also ends the hex escape.
  EXPECT_EQ(s.Text.Lines.front().Text, "\x0F Report Heading");
  // The "<HTML>" line before the header stays out of the text.
  for (const TEditorLine& l : s.Text.Lines) EXPECT_NE(l.Text.rfind("<HTML>", 0), 0u);
  int connected = 0, placeholders = 0;
  for (const TEditorLine& l : s.Text.Lines)
    for (const TPlaceholder& p : l.Fields) ++placeholders, connected += p.Code != 0;
  // Code 0 marks a placeholder without a field, so equal counts mean that each one is connected.
  // The check below keeps an empty text from passing as 0 equal to 0.
  EXPECT_EQ(connected, placeholders);
  EXPECT_GT(placeholders, 20);
}

// The first save may change bytes, for it adds <BR> to header lines in HTML, so it is compared
// with the sample through the engine: same fields, same output. The second save is compared byte
// for byte with the first, which shows that the editor's own output is stable.
TEST_F(ModelTest, RoundTripsKeepWhatTheEditorWroteAndTheEngineRunsIt) {
  for (const char* name : {"orders.htm", "orders.txt"}) {
    SCOPED_TRACE(name);
    const bool txt = std::string(name).find(".txt") != std::string::npos;
    const std::string path = dir.Copy(Sample(name), name);
    TLoadedSection s;
    ASSERT_TRUE(LoadHtmlSection(path, "*", {}, s));
    const std::string first = Save(path, s, false, txt);
    EXPECT_EQ(EngineFields(path), EngineFields(Sample(name)));
    const std::string ran = RunTemplate(path, dir.Dir());
    // Without this check two failed runs would compare equal in the next line.
    EXPECT_NE(ran, "<failed>");
    EXPECT_EQ(ran, RunTemplate(Sample(name), dir.Dir()));
    TLoadedSection again;
    ASSERT_TRUE(LoadHtmlSection(path, "ORDERS", {}, again));
    EXPECT_EQ(Save(path, again, false, txt), first);
    EXPECT_EQ(ReadBytes(path), first);
  }
}

TEST_F(ModelTest, SavingRewritesOnlyTheEditedSectionUnderItsOwnName) {
  // \xC2\xBF is the UTF-8 form of the inverted question mark that opens a field marker. The middle
  // header is in small letters, so the test also covers finding a section regardless of case.
  const std::string file =
      "<HTML>\n^^FIRST\n@3\nA <\xC2\xBFNAME>????\n^^second\n@3\nB <\xC2\xBFQTY=a*b>??^?\n^^THIRD\n@3\nC\n</HTML>\n";
  const std::string path = dir.Write("multi.htm", file);
  TLoadedSection s;
  ASSERT_TRUE(LoadHtmlSection(path, "SECOND", {}, s));
  EXPECT_EQ(s.FormatName, "SECOND");
  // Level -1 marks an ordinary line, as opposed to a header line, and the empty list means it has
  // no placeholders.
  s.Text.Lines.push_back({"added", -1, {}});
  std::string after;
  ReadWholeFile(path, after);
  after = Save(path, s);
  const size_t second = after.find("^^SECOND<BR>\n");
  ASSERT_NE(second, std::string::npos);
  // The bytes in front of the section stay as they were, down to the "^^FIRST" without <BR>; the
  // next check does the same for the text behind it.
  EXPECT_EQ(after.substr(0, second), "<HTML>\n^^FIRST\n@3\nA <\xC2\xBFNAME>????\n");
  EXPECT_NE(after.find("B <\xC2\xBFQTY=a*b>??^?\nadded\n^^THIRD\n@3\nC\n</HTML>\n"), std::string::npos);
  // The saved file is compared with a fresh copy of the original bytes, since multi.htm itself has
  // been overwritten.
  EXPECT_EQ(EngineFields(path, "FIRST"), EngineFields(dir.Write("f.htm", file), "FIRST"));
  EXPECT_EQ(EngineFields(path, "THIRD"), std::vector<std::string>{});
  // "*" is the first section, saved under its own name.
  TLoadedSection first;
  ASSERT_TRUE(LoadHtmlSection(path, "*", {}, first));
  EXPECT_EQ(first.FormatName, "FIRST");
  const std::string again = Save(path, first);
  EXPECT_NE(again.find("^^FIRST<BR>"), std::string::npos);
  EXPECT_NE(again.find("^^SECOND<BR>"), std::string::npos);
}

// A section whose name only begins like the one asked for is another one:
// loading, saving and the header search take whole names.
TEST_F(ModelTest, SectionsAreFoundByTheirWholeName) {
  // Blanks around the name and the trailing <BR> are cut off, blanks within it stay. The second
  // argument switches to RTF, where the name ends at a control word such as \par.
  EXPECT_EQ(SectionNameOfHeader("^^ORDERSX<BR>"), "ORDERSX");
  EXPECT_EQ(SectionNameOfHeader("  ^^ orders 2 <BR>"), "orders 2");
  EXPECT_EQ(SectionNameOfHeader("{\\pard ^^R1\\par}", true), "R1");
  EXPECT_TRUE(IsHeaderOf("^^Orders<BR>", "ORDERS "));
  EXPECT_FALSE(IsHeaderOf("^^ORDERSX<BR>", "ORDERS"));
  // "*" stands for any section name, yet the line must still be a header.
  EXPECT_FALSE(IsHeaderOf("no header", "*"));

  // ORDERSX comes first on purpose: a search that stops at a matching beginning would take it for
  // ORDERS.
  const std::string file = "<HTML>\n^^ORDERSX\n@3\nX <\xC2\xBFXNAME>????\n^^ORDERS\n@3\nO <\xC2\xBFONAME>????\n</HTML>\n";
  const std::string path = dir.Write("two.htm", file);
  TLoadedSection s;
  ASSERT_TRUE(LoadHtmlSection(path, "orders", {}, s));
  EXPECT_EQ(s.FormatName, "orders");
  // The "^^" line is not part of the text, and the last section runs to the end of the file, so
  // </HTML> is loaded and has to be written back with it.
  ASSERT_EQ(s.Text.Lines.size(), 3u);  // the header, the line, </HTML>
  EXPECT_EQ(s.Text.Lines[1].Text, "O ????");
  EXPECT_NE(s.Grid.CodeOfName("ONAME"), 0);
  EXPECT_EQ(s.Grid.CodeOfName("XNAME"), 0);
  // The loaded name keeps the spelling asked for, here "orders". It is set to capitals because the
  // save writes it into the header.
  s.FormatName = "ORDERS";
  s.Text.Lines[1].Text += " edited";
  const std::string after = Save(path, s);
  EXPECT_EQ(after.substr(0, after.find("^^ORDERS<BR>")), "<HTML>\n^^ORDERSX\n@3\nX <\xC2\xBFXNAME>????\n");
  EXPECT_NE(after.find("O <\xC2\xBFONAME>???? edited\n</HTML>"), std::string::npos);
  EXPECT_EQ(ReadBytes(dir.Path("two.~HT")), file);
  // A section that is not there by its whole name is told, not replaced
  // by a look-alike.
  const std::string only = dir.Write("onlyx.htm", "^^ORDERSX\n@3\nX\n</HTML>\n");
  HeadlessDialogs()->Clear();
  EXPECT_FALSE(LoadHtmlSection(only, "ORDERS", {}, s));
  ASSERT_EQ(HeadlessDialogs()->Messages().size(), 1u);
  EXPECT_EQ(HeadlessDialogs()->Messages()[0].Text, "Format not found: " + only + "->ORDERS");
}

TEST_F(ModelTest, LongNamesStayApartAndExpressionsStay) {
  // The literals are split after \xBF because a hex escape takes in each hex digit that follows,
  // and the C of CUSTOMER is one.
  const std::string path =
      dir.Write("long.htm", "^^L\n@3\n<\xC2\xBF" "CUSTOMER_NAME_A>???? <\xC2\xBF" "CUSTOMER_NAME_B=x*2>????\n");
  TLoadedSection s;
  ASSERT_TRUE(LoadHtmlSection(path, "*", {}, s));
  // The two names agree in their first 14 characters and differ in the 15th, so cutting them any
  // shorter would give both the same code.
  EXPECT_NE(s.Grid.CodeOfName("CUSTOMER_NAME_A"), s.Grid.CodeOfName("CUSTOMER_NAME_B"));
  Save(path, s);
  const std::string saved = ReadBytes(path);
  EXPECT_NE(saved.find("<\xC2\xBF" "CUSTOMER_NAME_A>????"), std::string::npos);
  EXPECT_NE(saved.find("<\xC2\xBF" "CUSTOMER_NAME_B=x*2>????"), std::string::npos) << saved;
}

TEST_F(ModelTest, UnusedNamesGoIntoTheNoteAndComeBack) {
  const std::string path = dir.Write("n.htm", "^^N\n@3\n<\xC2\xBFUSED>???? <\xC2\xBFPRICE>??\n");
  TLoadedSection s;
  ASSERT_TRUE(LoadHtmlSection(path, "*", {}, s));
  s.Grid.AddName("ICE", "");
  s.Grid.AddName("SPARE", "");
  // PRICE's placeholder disconnected: only ICE (not part of a used name) and
  // SPARE and PRICE are unused.
  s.Text.Lines.back().Fields.back().Code = 0;
  const std::vector<std::string> unused = UnusedNames(s.Text, s.Grid);
  // ICE is also the tail of PRICE, so use has to be judged by whole names. The result follows the
  // order in which the names entered the grid: the loaded one, then the two added.
  EXPECT_EQ(unused, (std::vector<std::string>{"PRICE", "ICE", "SPARE"}));
  Save(path, s, /*Note=*/true);
  const std::string saved = ReadBytes(path);
  // The note is an HTML comment that opens with the marker character and ends each name with an
  // asterisk, the last one too.
  EXPECT_NE(saved.find("<!--\xC2\xBFPRICE*ICE*SPARE*-->\n"), std::string::npos) << saved;
  TLoadedSection back;
  ASSERT_TRUE(LoadHtmlSection(path, "N", {}, back));
  // A name from the note gets its code on loading although no placeholder uses it; otherwise the
  // next save would lose it.
  EXPECT_NE(back.Grid.CodeOfName("SPARE"), 0);
  EXPECT_NE(back.Grid.CodeOfName("ICE"), 0);
  // The note line is not written twice.
  Save(path, back, true);
  const std::string twice = ReadBytes(path);
  // First and last occurrence at the same offset means there is no second note.
  EXPECT_EQ(twice.find("<!--\xC2\xBF"), twice.rfind("<!--\xC2\xBF"));
}

TEST_F(ModelTest, EmptyLevelsGoAndSuspectLinesAreFound) {
  TEditorText t;
  // Level 0 has no lines and is left out on saving. Level 15 has none either but keeps its header,
  // and level 3 has a line of text.
  t.Lines = {{LevelHeaderText(0), 0, {}}, {LevelHeaderText(3), 3, {}}, {"mail me @ home", -1, {}},
             {LevelHeaderText(15), 15, {}}};
  TFieldGridModel g;
  g.Reset();
  TSaveOptions o;
  o.FormatName = "S";
  const TBuiltSection b = BuildHtmlSection(t, g, o, {}, false);
  EXPECT_EQ(b.Bytes, "^^S<BR>\r\n@3<BR>\r\nmail me @ home\r\n@15<BR>\r\n");
  // The line is suspect because it holds an "@", the character that opens a level header in the
  // file. Lines are counted from 1: it is the third entry of the text and also the third line of
  // the output.
  EXPECT_EQ(b.SuspectLines, std::vector<int>{3});
}

TEST_F(ModelTest, EightBitTemplatesStayEightBit) {
  const std::string file = "^^E\r\n@3\r\nCaf\xE9 <\xBFNAME>????\r\n";
  const std::string path = dir.Write("e.htm", file);
  TLoadedSection s;
  ASSERT_TRUE(LoadHtmlSection(path, "*", {}, s));
  // \xE9 followed by a blank is not valid UTF-8, so the file is taken as code page 1252, where the
  // marker character is the single byte \xBF.
  EXPECT_EQ(s.Encoding.CodePage, 1252);
  // Within the editor the text is UTF-8 whatever the file uses, so the one byte \xE9 becomes
  // \xC3\xA9.
  EXPECT_EQ(s.Text.Lines.back().Text, "Caf\xC3\xA9 ????");
  Save(path, s);
  EXPECT_EQ(ReadBytes(path), "^^E<BR>\r\n@3<BR>\r\nCaf\xE9 <\xBFNAME>????\r\n");
}

TEST_F(ModelTest, CharactersTheCodePageLacksMakeNoFields) {
  const std::string path = dir.Write("e.htm", "^^E\r\n@3\r\nCaf\xE9 <\xBFNAME>????\r\n");
  TLoadedSection s;
  ASSERT_TRUE(LoadHtmlSection(path, "*", {}, s));
  s.Text.Lines.back().Text += " \xE2\x82\xAC \xE2\x86\x92";  // the euro is in 1252, the arrow is not
  Save(path, s);
  // The euro has the byte \x80 in 1252. The arrow, U+2192 or 8594 in decimal, becomes a numeric
  // entity; a question mark in its place would read as a placeholder.
  EXPECT_EQ(ReadBytes(path), "^^E<BR>\r\n@3<BR>\r\nCaf\xE9 <\xBFNAME>???? \x80 &#8594;\r\n");
  EXPECT_EQ(EngineFields(path), std::vector<std::string>{"3:1=NAME"});
  TSaveOptions txt;
  txt.FormatName = "E";
  txt.TxtMode = true;
  // Plain text has no entities to fall back on, so the build counts what the code page cannot
  // hold: the arrow, but not the euro.
  EXPECT_EQ(BuildHtmlSection(s.Text, s.Grid, txt, s.Encoding, false).LackingCharacters, 1);
}

// With FieldListOff the markers are left in the text as they stand in the file, and no placeholder
// is linked to a code.
TEST_F(ModelTest, MarkerTextModeKeepsMarkersAsText) {
  TLoadedSection s;
  TLoadOptions o;
  o.FieldListOff = true;
  ASSERT_TRUE(LoadHtmlSection(Sample("orders.htm"), "*", o, s));
  bool sawMarker = false;
  for (const TEditorLine& l : s.Text.Lines) {
    sawMarker |= l.Text.find("<\xC2\xBF" "AMOUNT=qty*price>") != std::string::npos;
    EXPECT_TRUE(l.Fields.empty());
  }
  EXPECT_TRUE(sawMarker);
}

TEST_F(ModelTest, AMinifiedOneLineTemplateOverflowsNothing) {
  std::string line = "<TABLE>";
  for (int i = 0; i < 240; ++i) line += "<TD><\xC2\xBF" "F" + std::to_string(i) + ">" + std::string(40, '?') + "</TD>";
  const std::string path = dir.Write("min.htm", "^^M\n@3\n" + line + "\n");
  TLoadedSection s;
  ASSERT_TRUE(LoadHtmlSection(path, "*", {}, s));
  ASSERT_EQ(s.Text.Lines.size(), 2u);
  // The cells alone give 240 times 49 characters, that is 11760, even with the markers taken out
  // of the text.
  EXPECT_GT(s.Text.Lines[1].Text.size(), 10000u);
  EXPECT_EQ(s.Text.Lines[1].Fields.size(), 240u);
  // 240 names meet 154 codes, so 86 get none and are reported in LostNames. The last check of the
  // test shows that their fields still reach the saved file.
  EXPECT_EQ(s.LostNames.size(), 240u - 154u);  // codes 101..254
  Save(path, s);
  EXPECT_EQ(EngineFields(path).size(), 240u);
}

TEST_F(ModelTest, RtfSectionsLoadAndSaveWithNamesAndExpressions) {
  RtfDocument doc = ReadRtf(SeparateTemplateLines(ReadBytes(Sample("orders.rtf"))));
  TLoadedSection names;
  TFieldGridModel grid;
  {
    // The engine reads the names and expressions, and the grid collects them while it is loaded;
    // the grid is used on its own after the block.
    TVarlen r(nullptr);
    std::string name = "*";
    ASSERT_TRUE(r.LoadFormat(Sample("orders.rtf"), name, 1));
    grid.CollectFieldNames(r);
  }
  TRtfLoadResult loaded;
  // The document is changed in place: the paragraphs of the section remain, the field names move
  // into loaded.Fields, and a level header becomes the first paragraph.
  ASSERT_TRUE(TransformLoadedRtf(doc, "*", grid, false, loaded));
  EXPECT_EQ(loaded.FormatName, "ORDERS");
  EXPECT_EQ(loaded.SectionCount, 1);
  EXPECT_EQ(loaded.HeaderParagraphs.size(), 8u);  // levels 0-5, 14, 15
  EXPECT_EQ(LevelOfHeader(doc.Paragraphs.front().Text()), 0);
  EXPECT_EQ(loaded.Fields.size(), 22u);
  // In the RTF template struck-through text is a field name, so a run still struck here would be a
  // name left behind in the visible text.
  for (const RtfParagraph& p : doc.Paragraphs)
    for (const RtfRun& r : p.Runs) EXPECT_FALSE(r.Format.Strike) << r.Text;

  TRtfSaveResult saved;
  // Saving reverses the transform: it needs the document, the fields taken out of it and the grid
  // with their names, all from the same load.
  const RtfDocument out = BuildRtfSection(doc, loaded.Fields, grid, "ORDERS", false, saved);
  const std::string path = dir.Write("saved.rtf", WriteRtf(out));
  EXPECT_EQ(EngineFields(path), EngineFields(Sample("orders.rtf")));
  EXPECT_NE(RunTemplate(path, dir.Dir()), "<failed>");
  // And once more: what the editor wrote comes back the same.
  RtfDocument again = ReadRtf(SeparateTemplateLines(ReadBytes(path)));
  TRtfLoadResult loaded2;
  ASSERT_TRUE(TransformLoadedRtf(again, "ORDERS", grid, false, loaded2));
  TRtfSaveResult saved2;
  // Reading and writing the editor's own output must give identical bytes, so repeated saves do
  // not alter the file step by step.
  EXPECT_EQ(WriteRtf(BuildRtfSection(again, loaded2.Fields, grid, "ORDERS", false, saved2)), ReadBytes(path));
}

}  // namespace
}  // namespace varlen::editor

namespace varlen::editor {
namespace {

TEST_F(ModelTest, RtfTableRowsConvertToOneHtmlLineEach) {
  const std::string path = dir.Write(
      "table.rtf",
      "{\\rtf1 ^^T\\par\r\n@03\\par\r\n\\trowd\\cellx1000\\cellx2000\r\n"
      "\\pard\\intbl{\\strike NAME}????\\cell\\pard\\intbl\\qr x\\par y\\cell\\row\r\n\\pard after\\par\r\n}\r\n");
  std::string html;
  ASSERT_TRUE(ConvertRtfFileToHtml(path, "", html));
  // The struck name turns into a marker, each \cell into a tab and \row into a line end. The \par
  // inside the second cell breaks the line between x and y, and the tab of that cell follows the
  // y.
  EXPECT_NE(html.find("@3<BR>\r\n<\xC2\xBFNAME>????\tx\r\ny\t\r\nafter\r\n"), std::string::npos) << html;
}

}  // namespace
}  // namespace varlen::editor
