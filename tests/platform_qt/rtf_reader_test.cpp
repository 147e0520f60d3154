// The RTF reader on small documents: every formatting word, the escapes
// and code pages, paragraphs and breaks, destinations, and malformed input.
// Every document read is also written and read again, which must give the
// same document.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using namespace std::string_literals;

#include "varlen/platform/rtf/RtfReader.h"
#include "varlen/platform/rtf/RtfWriter.h"

namespace varlen {
namespace {

// A compact description of a format: only what differs from \plain.
std::string Describe(const RtfDocument& doc, const RtfCharFormat& f) {
  // Parts are added in a fixed order: bold, italic, underline, strike, protection, vertical
  // position, size, font, text colour, background. Expected strings must keep that order, so bold
  // italic protected text of size 30 reads "b i prot fs30".
  std::string d;
  const auto add = [&](const std::string& s) { d += (d.empty() ? "" : " ") + s; };
  // A TColor holds red in its lowest byte, so the bytes are taken from the bottom up to print them
  // as rrggbb: \red0\green0\blue101 gives "000065". Six digits and the terminating NUL fit the
  // buffer.
  const auto hex = [](TColor c) {
    char buf[8];
    snprintf(buf, sizeof buf, "%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return std::string(buf);
  };
  if (f.Bold) add("b");
  if (f.Italic) add("i");
  if (f.Underline) add("ul");
  if (f.Strike) add("strike");
  if (f.Protected) add("prot");
  if (f.Vertical == RtfVerticalAlign::Super) add("super");
  if (f.Vertical == RtfVerticalAlign::Sub) add("sub");
  // Sizes are in half points, and 24 (12 points) is the default. A run set to that size explicitly
  // is therefore described just like one that names no size.
  if (f.HalfPoints != 24) add("fs" + std::to_string(f.HalfPoints));
  // FontOf gives null when the format has no font in the table. That is why "\f3 x" without a font
  // table expects an empty description.
  if (const RtfFont* font = doc.FontOf(f)) add("font=" + font->Name);
  // An unset colour means automatic, which differs from black: black still prints "cf=000000".
  if (f.Color) add("cf=" + hex(*f.Color));
  if (f.Background) add("bg=" + hex(*f.Background));
  return d;
}

// The defaulted comparison lets whole run lists be compared at once, so a wrong split between runs
// fails just as a wrong format does.
struct RunDesc {
  std::string text;
  std::string format;
  bool operator==(const RunDesc&) const = default;
};

// A paragraph number beyond the document gives an empty list, so the caller's comparison fails
// with a message instead of reading past the end.
std::vector<RunDesc> RunsOf(const RtfDocument& doc, size_t paragraph = 0) {
  std::vector<RunDesc> runs;
  if (paragraph >= doc.Paragraphs.size()) return runs;
  for (const RtfRun& r : doc.Paragraphs[paragraph].Runs) runs.push_back({r.Text, Describe(doc, r.Format)});
  return runs;
}

// Keeps the paragraphs apart, so an empty paragraph shows up as its own "" entry.
std::vector<std::string> ParagraphTexts(const RtfDocument& doc) {
  std::vector<std::string> texts;
  for (const RtfParagraph& p : doc.Paragraphs) texts.push_back(p.Text());
  return texts;
}

// GoogleTest finds this function by argument-dependent lookup when it prints a failed comparison,
// so it has to stay in the namespace of RunDesc.
void PrintTo(const RunDesc& r, std::ostream* os) { *os << "{\"" << r.text << "\", \"" << r.format << "\"}"; }

// Reading what the writer wrote gives the document back.
void ExpectRoundTrip(const RtfDocument& doc, const std::string& name) {
  // The documents are compared, not the RTF bytes: the writer may word things differently from the
  // input as long as reading gives an equal document. Something that both reader and writer drop
  // would not show here, which is why the tests also state the expected content themselves.
  const std::string written = WriteRtf(doc);
  EXPECT_EQ(ReadRtf(written), doc) << name << " written as:\n" << written;
}

// One input and the runs expected in its first paragraph, with formats spelled as Describe spells
// them.
struct FormatCase {
  const char* name;
  std::string rtf;
  std::vector<RunDesc> runs;
};

// Neighbouring pieces with the same format are expected as one run, even across group borders:
// "\cf0 auto\cf9 out" gives the single run "autoout", since colour 9 is not in the table and falls
// back to automatic. In the double-byte case \afs22 counts only for text that is itself read as
// \dbch: "b" gets 22, while "c" has no \afs of its own and "d" has switched back with \loch, so
// both keep 20 from \fs20.
TEST(RtfReader, CharacterFormatting) {
  const std::vector<FormatCase> cases = {
      {"groups scope formatting",
       "{\\rtf1 a{\\b b{\\i c}d}e}",
       {{"a", ""}, {"b", "b"}, {"c", "b i"}, {"d", "b"}, {"e", ""}}},
      {"toggles and parameters",
       "{\\rtf1 \\b a\\b0 b\\i c\\i0\\ul d\\ulnone e\\uldb f\\ul0 g\\strike h\\strike0 i\\striked1 j}",
       {{"a", "b"}, {"b", ""}, {"c", "i"}, {"d", "ul"}, {"e", ""}, {"f", "ul"}, {"g", ""}, {"h", "strike"},
        {"i", ""}, {"j", "strike"}}},
      {"underline colour is no underline", "{\\rtf1 \\ulc1 a}", {{"a", ""}}},
      {"sizes, zero meaning the default", "{\\rtf1 \\fs20 a\\fs0 b\\fs99999999999999 c}",
       {{"a", "fs20"}, {"b", ""}, {"c", "fs3276"}}},
      {"plain resets", "{\\rtf1\\b\\i\\fs30\\protect a\\plain b}", {{"a", "b i prot fs30"}, {"b", ""}}},
      {"colour table, automatic and out of range",
       "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue101;}\\cf1 red\\cf2 code\\cf0 auto\\cf9 out}",
       {{"red", "cf=ff0000"}, {"code", "cf=000065"}, {"autoout", ""}}},
      {"colour table whose first entry is black", "{\\rtf1{\\colortbl\\red0\\green0\\blue0;}\\cf0 k}",
       {{"k", "cf=000000"}}},
      {"backgrounds", "{\\rtf1{\\colortbl;\\red0\\green255\\blue0;}\\highlight1 a\\highlight0 b{\\cb1 c}{\\chcbpat1 d}}",
       {{"a", "bg=00ff00"}, {"b", ""}, {"cd", "bg=00ff00"}}},
      {"protection", "{\\rtf1{\\protect p}q\\protect r\\protect0 s}", {{"p", "prot"}, {"q", ""}, {"r", "prot"}, {"s", ""}}},
      {"super- and subscript", "{\\rtf1 x{\\super 2}{\\sub 3}\\super y\\nosupersub z}",
       {{"x", ""}, {"2", "super"}, {"3", "sub"}, {"y", "super"}, {"z", ""}}},
      {"hidden text is dropped", "{\\rtf1 a{\\v hidden}b\\v c\\v0 d}", {{"abd", ""}}},
      {"fonts by number, the default for unknown ones",
       "{\\rtf1\\deff1{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fswiss\\fcharset0 Arial;}}a\\f0 b\\f7 c{\\plain d}}",
       {{"a", "font=Arial"}, {"b", "font=Times New Roman"}, {"cd", "font=Arial"}}},
      {"font table without inner groups", "{\\rtf1{\\fonttbl\\f0\\fswiss Helvetica;\\f1\\fmodern Courier;}\\f1 x}",
       {{"x", "font=Courier"}}},
      {"font table with alternatives and panose",
       "{\\rtf1{\\fonttbl{\\f0\\fnil{\\*\\panose 02020603050405020304}Liberation Serif{\\*\\falt Times};}}\\f0 x}",
       {{"x", "font=Liberation Serif"}}},
      {"no font table: no font", "{\\rtf1\\f3 x}", {{"x", ""}}},
      {"double-byte runs take the size given in their context",
       "{\\rtf1\\rtlch\\afs30\\ltrch\\fs20 a{\\dbch\\afs22\\dbch b}{\\dbch c}{\\dbch\\afs22\\loch d}}",
       {{"a", "fs20"}, {"b", "fs22"}, {"cd", "fs20"}}},
  };
  for (const FormatCase& c : cases) {
    const RtfDocument doc = ReadRtf(c.rtf);
    // RunsOf looks at paragraph 0 alone, so the count is checked first; otherwise text that
    // slipped into a second paragraph would be missed. A failure here ends the test, and the
    // remaining cases do not run.
    ASSERT_EQ(doc.Paragraphs.size(), 1u) << c.name;
    EXPECT_EQ(RunsOf(doc), c.runs) << c.name;
    ExpectRoundTrip(doc, c.name);
  }
}

// Entries stay in the order of the table, whatever their numbers: \f5 is at index 1 and \f2 at
// index 2.
TEST(RtfReader, FontTableEntries) {
  const RtfDocument doc = ReadRtf(
      "{\\rtf1\\deff0{\\fonttbl{\\f0\\froman\\fcharset204\\fprq2 Times New Roman;}{\\f5\\fmodern\\fprq1 "
      "Courier New;}{\\f2\\fnil\\fcharset186 \\'c1altic;}}x}");
  ASSERT_EQ(doc.Fonts.size(), 3u);
  EXPECT_EQ(doc.Fonts[0], (RtfFont{"Times New Roman", 204, RtfFontFamily::Roman, 2}));
  // A font without \fcharset has no character set at all, which is kept distinct from an explicit
  // character set 0.
  EXPECT_EQ(doc.Fonts[1], (RtfFont{"Courier New", std::nullopt, RtfFontFamily::Modern, 1}));
  // A name is in its own character set: 0xC1 is "Į" in code page 1257.
  EXPECT_EQ(doc.Fonts[2].Name, "\xC4\xAE" "altic");
  EXPECT_EQ(doc.DefaultFont, 0);
  ExpectRoundTrip(doc, "font table");
}

// The expected text is UTF-8 in hex escapes. A literal is split where the next letter is itself a
// hex digit, as in "\xC3\xB3" "d", because \x takes in every hex digit that follows it.
struct TextCase {
  const char* name;
  std::string rtf;
  std::string text;  // paragraphs joined with "\n"
};

TEST(RtfReader, EscapesAndCodePages) {
  // The outer group is left open, so each case must add its text and the closing brace. The blank
  // after \f0 only ends the control word and is not text.
  const auto font = [](int charset) {
    return "{\\rtf1{\\fonttbl{\\f0\\fcharset" + std::to_string(charset) + " F;}}\\f0 ";
  };
  const std::vector<TextCase> cases = {
      {"default reading: Windows-1252", "{\\rtf1 caf\\'e9 \\'80}", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"default reading keeps UTF-8", "{\\rtf1 caf\xC3\xA9}", "caf\xC3\xA9"},
      {"a Western font reads 1252 even for UTF-8 bytes", font(0) + "caf\xC3\xA9}", "caf\xC3\x83\xC2\xA9"},
      {"document code page", "{\\rtf1\\ansi\\ansicpg1251 \\'c0\\'e1}", "\xD0\x90\xD0\xB1"},
      {"1250 through the font's character set", font(238) + "\\'b3\\'f3d\\'9f}", "\xC5\x82\xC3\xB3" "d\xC5\xBA"},
      {"1251", font(204) + "\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"1257", font(186) + "\\'e0\\'e8\\'e6\\'f0}", "\xC4\x85\xC4\x8D\xC4\x99\xC5\xA1"},
      {"raw bytes take the font's code page too", font(204) + "\xC0\xE1}", "\xD0\x90\xD0\xB1"},
      {"a font's code page beats the document's", "{\\rtf1\\ansicpg1251{\\fonttbl{\\f0\\fcharset186 F;}{\\f1 G;}}"
                                                     "\\f0\\'e0\\f1\\'e0}",
       "\xC4\x85\xD0\xB0"},
      {"double-byte code page", font(128) + "\\'82\\'a0}", "\xE3\x81\x82"},
      {"unicode with its fallback skipped", "{\\rtf1 \\u8364?x\\u8364\\'80y}", "\xE2\x82\xAC" "x\xE2\x82\xAC" "y"},
      {"fallback count", "{\\rtf1 \\uc2\\u8364??x{\\uc0\\u8364 y}\\u8364??z}",
       "\xE2\x82\xAC" "x\xE2\x82\xAC" "y\xE2\x82\xAC" "z"},
      {"negative unicode", "{\\rtf1 \\u-3913?}", "\xEF\x82\xB7"},
      {"surrogate pair", "{\\rtf1 \\u-10179?\\u-8704?}", "\xF0\x9F\x98\x80"},
      {"lone surrogates", "{\\rtf1 \\u-10179?x\\u-8704?}", "\xEF\xBF\xBD" "x\xEF\xBF\xBD"},
      {"a control word ends the fallback", "{\\rtf1 \\u8364\\tab x}", "\xE2\x82\xAC\tx"},
      {"literal braces and backslash", "{\\rtf1 \\\\ \\{ \\}}", "\\ { }"},
      {"special characters",
       "{\\rtf1 \\emdash\\endash\\lquote\\rquote\\ldblquote\\rdblquote\\bullet\\~\\_}",
       "\xE2\x80\x94\xE2\x80\x93\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\xA2\xC2\xA0\xE2\x80\x91"},
      {"tab and line", "{\\rtf1 a\\tab b\\line c}", "a\tb\xE2\x80\xA8" "c"},
      {"control characters of level headers stay", "{\\rtf1 \x12 Detail\\par}", "\x12 Detail"},
      {"NUL, CR and LF never enter the text", "{\\rtf1 a\0b\\'00\\'0d\\'0ac\\u0?d\r\ne}"s, "abcde"},
  };
  for (const TextCase& c : cases) {
    const RtfDocument doc = ReadRtf(c.rtf);
    EXPECT_EQ(doc.PlainText(), c.text) << c.name;
    ExpectRoundTrip(doc, c.name);
  }
}

// \par ends a paragraph rather than starting one, so a final \par adds no empty paragraph, yet an
// empty document still has one. \page is not text: it ends a paragraph that already has text and
// marks the next one. At the end of the document an empty paragraph is made to carry the mark.
TEST(RtfReader, ParagraphsAndBreaks) {
  struct Case {
    const char* name;
    std::string rtf;
    std::vector<std::string> paragraphs;
    // Needs one entry for each entry of paragraphs, as the two lists are checked against the same
    // document.
    std::vector<bool> pageBreaks;  // PageBreakBefore of each paragraph
  };
  const std::vector<Case> cases = {
      {"paragraphs", "{\\rtf1 a\\par b\\par}", {"a", "b"}, {false, false}},
      {"a last paragraph without \\par", "{\\rtf1 a\\par b}", {"a", "b"}, {false, false}},
      {"an empty paragraph", "{\\rtf1 a\\par\\par}", {"a", ""}, {false, false}},
      {"an empty document", "{\\rtf1 }", {""}, {false}},
      {"backslash and line end is \\par", "{\\rtf1 a\\\r\nb}", {"a", "b"}, {false, false}},
      {"page break between paragraphs", "{\\rtf1 a\\par\n\\page\nb\\par}", {"a", "b"}, {false, true}},
      {"page break inside a paragraph", "{\\rtf1 a\\page b\\par}", {"a", "b"}, {false, true}},
      {"page break before \\pard", "{\\rtf1 a\\par\\page\\pard b\\par}", {"a", "b"}, {false, true}},
      {"page break at the end", "{\\rtf1 a\\par\\page}", {"a", ""}, {false, true}},
      {"pagebb holds until pard", "{\\rtf1\\pagebb a\\par b\\par\\pard c\\par}", {"a", "b", "c"}, {true, true, false}},
      {"section break", "{\\rtf1 a\\par\\sect b\\sect}", {"a", "b"}, {false, false}},
      {"table cells and rows", "{\\rtf1\\trowd\\cellx1000\\cellx2000 a\\cell b\\cell\\row c\\par}", {"a", "b", "c"},
       {false, false, false}},
  };
  for (const Case& c : cases) {
    const RtfDocument doc = ReadRtf(c.rtf);
    EXPECT_EQ(ParagraphTexts(doc), c.paragraphs) << c.name;
    // Collected into a list first, so a document with too few or too many paragraphs fails the
    // comparison instead of being indexed out of range.
    std::vector<bool> breaks;
    for (const RtfParagraph& p : doc.Paragraphs) breaks.push_back(p.Format.PageBreakBefore);
    EXPECT_EQ(breaks, c.pageBreaks) << c.name;
    ExpectRoundTrip(doc, c.name);
  }
}

// Alignment may come after the text it applies to: in "b\qr\par" the paragraph is right-aligned
// because its format is read when \par arrives.
TEST(RtfReader, ParagraphFormatIsTakenAtTheParagraphEnd) {
  const RtfDocument doc =
      ReadRtf("{\\rtf1\\pard\\qc a\\par\\pard b\\qr\\par\\pard\\qj\\li720\\ri360\\fi-360\\sb120\\sa240 c\\fs16\\par"
              "\\ql\\li99999999 d}");
  ASSERT_EQ(doc.Paragraphs.size(), 4u);
  EXPECT_EQ(doc.Paragraphs[0].Format.Alignment, RtfAlignment::Center);
  EXPECT_EQ(doc.Paragraphs[1].Format.Alignment, RtfAlignment::Right);
  // The measures stand in the order left indent, right indent, first line, space before, space
  // after; the last value is the page break flag.
  EXPECT_EQ(doc.Paragraphs[2].Format,
            (RtfParagraphFormat{RtfAlignment::Justify, 720, 360, -360, 120, 240, false}));
  // The mark takes the formatting at \par; the next paragraph keeps the
  // paragraph format until \pard, with measures bounded.
  EXPECT_EQ(doc.Paragraphs[2].MarkFormat.HalfPoints, 16);
  EXPECT_EQ(doc.Paragraphs[3].Format.Alignment, RtfAlignment::Left);
  // 99999999 is cut to 31680 twips, which is 22 inches of 1440 twips.
  EXPECT_EQ(doc.Paragraphs[3].Format.LeftIndent, 31680);
  // The space of 240 comes from the paragraph before: \ql and \li replace just their own values,
  // and no \pard stands between the two.
  EXPECT_EQ(doc.Paragraphs[3].Format.SpaceAfter, 240);
  ExpectRoundTrip(doc, "paragraph format");
}

// A group starting with \* is dropped whole unless its word is a known destination, even when the
// word itself is known, such as \b. Without the star an unknown word is ignored and its text
// stays. In the picture case \bin4 takes the next four braces as data, so the brace after "x" is
// the one that closes the picture.
TEST(RtfReader, DestinationsAndDocumentProperties) {
  const std::vector<TextCase> cases = {
      {"style sheet skipped", "{\\rtf1{\\stylesheet{\\s0 Normal;}{\\s1 Heading;}}x}", "x"},
      {"unknown ignorable destination skipped", "{\\rtf1{\\*\\unknown stuff {nested}}x}", "x"},
      {"star before a known word that is no destination", "{\\rtf1{\\*\\b hidden}y}", "y"},
      {"unknown word without star: its text stays", "{\\rtf1{\\unknownword kept}}", "kept"},
      {"field result kept, instruction skipped",
       "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt link}}}", "link"},
      {"picture with binary data", "{\\rtf1{\\pict\\bin4 }}}}x}y}", "y"},
      {"headers, footers and footnotes skipped",
       "{\\rtf1{\\header head}{\\footer foot}a{\\footnote note}b}", "ab"},
      {"the engine's \\xyz marker is no text", "{\\rtf1 a\\xyz b}", "ab"},
      {"list numbers stay visible", "{\\rtf1{\\listtext 1.\\tab}item}", "1.\titem"},
      {"information block is no text", "{\\rtf1{\\info{\\title T}{\\creatim\\yr2024\\mo1}}x}", "x"},
  };
  // These cases compare the text alone; the round trip follows below, on the document with
  // properties.
  for (const TextCase& c : cases) {
    const RtfDocument doc = ReadRtf(c.rtf);
    EXPECT_EQ(doc.PlainText(), c.text) << c.name;
  }

  // The information texts are decoded with the document's code page, so \'e0 in the title becomes
  // "ą" under 1257. Both \doccomm and \comments are given, and the text of \comments, which comes
  // later, is the one expected.
  const RtfDocument doc = ReadRtf(
      "{\\rtf1\\ansi\\ansicpg1257\\paperw11906\\paperh16838\\margl1134\\margr850\\margt1134\\margb1134"
      "{\\info{\\title Orders \\'e0}{\\subject S}{\\author A}{\\keywords K}{\\doccomm C}{\\operator O}"
      "{\\*\\company Co}{\\comments *ur*NAME*}}x}");
  EXPECT_EQ(doc.CodePage, 1257);
  EXPECT_EQ(doc.Info, (RtfInfo{"Orders \xC4\x85", "S", "A", "K", "*ur*NAME*", "O", "Co"}));
  EXPECT_EQ(doc.PaperWidth, 11906);
  EXPECT_EQ(doc.PaperHeight, 16838);
  EXPECT_EQ(doc.MarginLeft, 1134);
  EXPECT_EQ(doc.MarginRight, 850);
  EXPECT_EQ(doc.MarginTop, 1134);
  EXPECT_EQ(doc.MarginBottom, 1134);
  ExpectRoundTrip(doc, "document properties");
}

TEST(RtfReader, MalformedInputDegradesToText) {
  const std::vector<TextCase> cases = {
      {"extra closing braces", "{\\rtf1 a}}} b", "a b"},
      {"blanks after the document", "{\\rtf1 a}\r\n\0 "s, "a"},
      {"unclosed groups", "{\\rtf1 {{{a", "a"},
      {"truncated escape", "{\\rtf1 a\\'4", "a4"},
      {"bad escape", "{\\rtf1 a\\'zz}", "azz"},
      {"backslash at the end", "{\\rtf1 a\\", "a"},
      {"over-long control word", "{\\rtf1 \\" + std::string(100, 'q') + " x}", "x"},
      {"unicode without a parameter", "{\\rtf1 a\\u b}", "ab"},
      {"binary length beyond the input", "{\\rtf1 a\\bin999999999 abc", "a"},
      {"negative binary length", "{\\rtf1 a\\bin-5 b}", "ab"},
      {"huge fallback count", "{\\rtf1 \\uc99999 \\u8364 abcdefghijklmnopqrstu}", "\xE2\x82\xAC" "qrstu"},
      {"unclosed font table", "{\\rtf1{\\fonttbl{\\f0 Arial", ""},
      {"not RTF at all", "Hello {world} C:\\temp", "Hello world C:"},
      {"empty input", "", ""},
  };
  for (const TextCase& c : cases) {
    const RtfDocument doc = ReadRtf(c.rtf);
    EXPECT_EQ(doc.PlainText(), c.text) << c.name;
    ExpectRoundTrip(doc, c.name);
  }
}

TEST(RtfReader, NestingBeyondTheBoundKeepsTheText) {
  // Deep enough that a reader calling itself for each group would be likely to run out of stack.
  const int depth = 100000;
  const std::string rtf = "{\\rtf1 " + std::string(depth, '{') + "\\b x" + std::string(depth, '}') + "y}";
  // Closing braces must still be counted beyond the bound. If they were not, the reader would
  // leave the groups too early or too late, and "y" would not be back in the plain outer group.
  const RtfDocument doc = ReadRtf(rtf);
  // Groups beyond the bound share the deepest state: the bold of the
  // innermost group still ends where the bounded groups close.
  EXPECT_EQ(RunsOf(doc), (std::vector<RunDesc>{{"x", "b"}, {"y", ""}}));
}

// Blanks before the opening brace are accepted and the version number may be missing, but the word
// \rtf has to be complete.
TEST(RtfReader, RecognisesRtf) {
  EXPECT_TRUE(LooksLikeRtf("{\\rtf1\\ansi"));
  EXPECT_TRUE(LooksLikeRtf(" \r\n{\\rtf"));
  EXPECT_FALSE(LooksLikeRtf("plain text"));
  EXPECT_FALSE(LooksLikeRtf("{\\rt"));
}

}  // namespace
}  // namespace varlen

namespace varlen {
namespace {

// The table fixture as LibreOffice writes it: two rows of four cells of
// 1500 twips, the last cell right-aligned, its text on the line after
// "{\loch".
std::string TableFixture() {
  // Binary mode keeps the line ends as they are in the file, which matters because the reader
  // handles CR and LF itself. If the file can't be opened the result is an empty string, and the
  // tests then fail at their row count.
  std::ifstream in(std::string(VARLEN_TEST_DATA) + "/table.rtf", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Checks the row definitions first, then where each paragraph was placed, then the plain text.
TEST(RtfReader, TableRowsKeepTheirCells) {
  const RtfDocument doc = ReadRtf(TableFixture());
  ASSERT_EQ(doc.Rows.size(), 2u);
  for (const RtfRow& row : doc.Rows) {
    ASSERT_EQ(row.Cells.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
      // Right is the cell's edge, not its width, so the values add up along the row: 1500, 3000,
      // 4500, 6000.
      EXPECT_EQ(row.Cells[k].Right, static_cast<int>(1500 * (k + 1)));
      EXPECT_EQ(row.Cells[k].PadLeft, 55);  // \trpaddl with its unit
      EXPECT_EQ(row.Cells[k].Left.Width, 10);
      // Lines between cells are given once, as the left border of the cell that follows; the last
      // cell alone has a right border as well.
      EXPECT_EQ(row.Cells[k].RightBorder.Width, k == 3 ? 10 : 0);
    }
  }
  // The same holds between the rows: the first row has a top border and the second has none.
  EXPECT_EQ(doc.Rows[0].Cells[0].Top.Width, 10);
  EXPECT_EQ(doc.Rows[1].Cells[0].Top.Width, 0);
  // One paragraph per cell; only the last cell is right-aligned.
  struct Expected {
    std::string text;
    // Both are -1 for a paragraph outside any table; otherwise they count from 0, the row being an
    // index into the document's rows.
    int row, cell;
    RtfAlignment alignment;
  };
  const std::vector<Expected> expected = {
      {"Statement", -1, -1, RtfAlignment::Left}, {"Date", 0, 0, RtfAlignment::Left},
      {"Text", 0, 1, RtfAlignment::Left},        {"Qty", 0, 2, RtfAlignment::Left},
      {"Amount", 0, 3, RtfAlignment::Right},     {"03.01.2027", 1, 0, RtfAlignment::Left},
      {"Coffee", 1, 1, RtfAlignment::Left},      {"2", 1, 2, RtfAlignment::Left},
      {"10.00", 1, 3, RtfAlignment::Right},      {"End", -1, -1, RtfAlignment::Left}};
  // Ends the test on a wrong count, since the loop indexes the paragraphs by the expected list.
  ASSERT_EQ(doc.Paragraphs.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const RtfParagraph& p = doc.Paragraphs[i];
    EXPECT_EQ(p.Text(), expected[i].text);
    EXPECT_EQ(p.Row, expected[i].row) << expected[i].text;
    EXPECT_EQ(p.Cell, expected[i].cell) << expected[i].text;
    EXPECT_EQ(p.Format.Alignment, expected[i].alignment) << expected[i].text;
  }
  // In plain text each cell ends with a tab, the last one of a row included, and a newline
  // separates the row from what follows.
  EXPECT_EQ(doc.PlainText(), "Statement\nDate\tText\tQty\tAmount\t\n03.01.2027\tCoffee\t2\t10.00\t\nEnd");
  ExpectRoundTrip(doc, "table fixture");
}

// Cell properties apply to the cell closed by the next \cellx, so \clmgf and the borders belong to
// the cell ending at 1000 and \clmrg to the one ending at 2000.
TEST(RtfReader, TableRowDefinitions) {
  const RtfDocument doc = ReadRtf(
      "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}"
      "\\trowd\\trgaph108\\trleft-108\\trqc\\trrh-400"
      "\\clmgf\\clvmgf\\clvertalc\\clbrdrt\\brdrdb\\brdrw30\\brdrcf1\\clbrdrl\\brdrs\\brdrnone\\clcbpat1\\cellx1000"
      "\\clmrg\\cellx2000\\clpadfl3\\clpadl20\\clpadr99\\cellx3000\n"
      "\\pard\\intbl a\\par a2\\cell\\cell\\pard\\intbl\\qc c\\cell\\row\n"
      "\\trowd\\trqr\\clvmrg\\cellx1000\\cellx2500 \\intbl\\cell d\\cell e\\cell\\row\n"
      "\\pard after\\par}");
  ASSERT_EQ(doc.Rows.size(), 2u);
  const RtfRow& r0 = doc.Rows[0];
  EXPECT_EQ(r0.Left, -108);
  EXPECT_EQ(r0.Gap, 108);
  EXPECT_EQ(r0.Alignment, RtfAlignment::Center);
  // The sign of \trrh-400 is dropped and its size is kept as the minimum height.
  EXPECT_EQ(r0.MinHeight, 400);
  ASSERT_EQ(r0.Cells.size(), 3u);
  EXPECT_EQ(r0.Cells[0].Horizontal, RtfMerge::First);
  EXPECT_EQ(r0.Cells[0].Vertical, RtfMerge::First);
  EXPECT_EQ(r0.Cells[0].VerticalAlign, RtfCellVertical::Center);
  // The width comes from \brdrw30 and the colour from entry 1 of the colour table, which is red.
  EXPECT_EQ(r0.Cells[0].Top, (RtfBorder{30, MakeColor(255, 0, 0)}));
  EXPECT_EQ(r0.Cells[0].Left, RtfBorder{});  // \brdrnone
  EXPECT_EQ(r0.Cells[0].Shading, MakeColor(255, 0, 0));
  EXPECT_EQ(r0.Cells[1].Horizontal, RtfMerge::Next);
  // Paddings: the gap, unless a padding in twips is given (a right padding
  // without its unit is void).
  EXPECT_EQ(r0.Cells[1].PadLeft, 108);
  EXPECT_EQ(r0.Cells[2].PadLeft, 20);
  EXPECT_EQ(r0.Cells[2].PadRight, 108);
  const RtfRow& r1 = doc.Rows[1];
  EXPECT_EQ(r1.Alignment, RtfAlignment::Right);
  // \trowd starts the definition afresh, so the first row's \trleft-108 does not carry over.
  EXPECT_EQ(r1.Left, 0);
  ASSERT_EQ(r1.Cells.size(), 3u);  // a third cell without \cellx gets an inch
  EXPECT_EQ(r1.Cells[0].Vertical, RtfMerge::Next);
  // The row defines edges at 1000 and 2500 but has three \cell marks, so the third cell ends 1440
  // twips after the last edge, at 3940.
  EXPECT_EQ(r1.Cells[2].Right, 2500 + 1440);
  // A cell may hold several paragraphs, as "a" and "a2" share row 0, cell 0. An empty cell still
  // has one empty paragraph, so the texts after it keep their cell numbers.
  std::vector<std::tuple<std::string, int, int>> places;
  for (const RtfParagraph& p : doc.Paragraphs) places.emplace_back(p.Text(), p.Row, p.Cell);
  EXPECT_EQ(places, (std::vector<std::tuple<std::string, int, int>>{{"a", 0, 0},
                                                                   {"a2", 0, 0},
                                                                   {"", 0, 1},
                                                                   {"c", 0, 2},
                                                                   {"", 1, 0},
                                                                   {"d", 1, 1},
                                                                   {"e", 1, 2},
                                                                   {"after", -1, -1}}));
  // Paragraph 3 is "c", the third cell of the first row; its \qc applies to that cell and not to
  // the whole row.
  EXPECT_EQ(doc.Paragraphs[3].Format.Alignment, RtfAlignment::Center);
  ExpectRoundTrip(doc, "row definitions");

  // A row without its \row ends at the next paragraph outside the table,
  // or at the end of the input; a nested table is text of its cell.
  const RtfDocument open = ReadRtf("{\\rtf1\\trowd\\cellx500\\intbl x\\cell\\pard y\\par\\intbl z\\cell}");
  // \pard takes "y" out of the table and so closes the first row. The later \intbl opens a second
  // row although no \trowd comes before it.
  ASSERT_EQ(open.Rows.size(), 2u);
  EXPECT_EQ(ParagraphTexts(open), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(open.Paragraphs[2].Row, 1);
  ExpectRoundTrip(open, "rows without \\row");
  // The \nesttableprops group must be skipped as a whole: its \trowd and \cellx400 would otherwise
  // change the outer row that is still open.
  const RtfDocument nested = ReadRtf("{\\rtf1\\trowd\\cellx900\\intbl a\\nestcell b\\nestcell{\\*\\nesttableprops\\trowd\\cellx400\\nestrow}\\cell\\row}");
  EXPECT_EQ(nested.Rows.size(), 1u);
  // Each \nestcell leaves a tab in the text of the outer cell, and the outer cell adds its own,
  // hence two tabs at the end.
  EXPECT_EQ(nested.PlainText(), "a\tb\t\t");
}

}  // namespace
}  // namespace varlen
