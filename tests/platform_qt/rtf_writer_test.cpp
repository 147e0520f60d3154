// The RTF writer: a document with every property survives writing and
// reading back, and the written lines suit the report engine's line-based
// template loader (one paragraph per line, struck-through names it can
// find, nothing of the prolog that looks like a field or a level).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "varlen/platform/rtf/RtfReader.h"
#include "varlen/platform/rtf/RtfWriter.h"

namespace varlen {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  // getline removes the LF and yields no extra empty line after the last one, so the closing "}"
  // is the last element.
  while (std::getline(in, line)) {
    // A failure is recorded but the splitting goes on. A line ended by LF alone fails here, even
    // an empty one.
    EXPECT_TRUE(!line.empty() && line.back() == '\r') << "line without CR LF: " << line;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The names the engine takes from a template line: "\strike" followed by a
// delimiter, then from the first space after it up to "\", " ", "{" or "}".
std::vector<std::string> EngineNames(std::string line) {
  std::vector<std::string> names;
  // Each pass erases one marker, so the loop ends by itself. The counter is an upper limit on top
  // of that.
  for (int guard = 0; guard < 500; ++guard) {
    size_t at = std::string::npos;
    // \strike0, \strike1 and \striked1 are passed over, since a digit or letter follows the seven
    // characters of the word.
    for (size_t p = line.find("\\strike"); p != std::string::npos; p = line.find("\\strike", p + 1)) {
      const char next = p + 7 < line.size() ? line[p + 7] : '\0';
      if (next == '\\' || next == '{' || next == '}' || next == ' ') {
        at = p;
        break;
      }
    }
    if (at == std::string::npos) break;
    const size_t space = line.find(' ', at);
    if (space == std::string::npos) break;
    const size_t end = line.find_first_of("\\ {}", space + 1);
    // When no end character is found, end is npos and the length becomes huge. substr then stops
    // at the end of the line.
    const std::string name = line.substr(space + 1, end - space - 1);
    if (!name.empty()) names.push_back(name);
    // The name is erased before the marker because it lies to the right, which keeps the position
    // of the marker valid. "{\strike\fs20 PRICE}" gives PRICE and becomes "{\fs20 }".
    line.erase(space + 1, name.size());
    line.erase(at, 7);
  }
  return names;
}

// The font is an index into the font table of the document, with -1 for none. The default of 20
// half-points is 10 points.
RtfCharFormat Format(int font, int halfPoints = 20) {
  RtfCharFormat f;
  f.Font = font;
  f.HalfPoints = halfPoints;
  return f;
}

// A document with every property the model has.
RtfDocument Everything() {
  RtfDocument doc;
  doc.CodePage = 1252;
  // The fourth name contains the characters that end an entry or delimit groups, and those the
  // prolog must not show, so it reads back only if the writer escapes them.
  doc.Fonts = {{"Times New Roman", 0, RtfFontFamily::Roman, 2},
               {"Arial", 204, RtfFontFamily::Swiss, 2},
               {"Courier New", 186, RtfFontFamily::Modern, 1},
               {"Łódź; {Sans} ?@^", 238, RtfFontFamily::Nil, 0},
               {"NoCharset", std::nullopt, RtfFontFamily::Decor, 0}};
  doc.DefaultFont = 0;
  doc.Info = {"Title ? @ ^ {x}", "Subject", "Author \xC4\x85", "Keys", "*ur*NAME*", "Op", "Co"};
  doc.PaperWidth = 11906;
  doc.PaperHeight = 16838;
  doc.MarginLeft = 1134;
  doc.MarginRight = 850;
  doc.MarginTop = 567;
  doc.MarginBottom = 567;

  RtfParagraph header;
  RtfCharFormat red = Format(0, 14);
  red.Color = MakeColor(255, 0, 0);
  red.Protected = true;
  // Copied after Protected was set, so the gray run is protected as well and differs from the red
  // one in colour only.
  RtfCharFormat gray = red;
  gray.Color = MakeColor(128, 128, 128);
  header.Runs = {{red, "\x12"}, {gray, " Detail Lines"}};
  header.MarkFormat = Format(0, 16);

  RtfParagraph fields;
  fields.Format = {RtfAlignment::Center, 720, 360, -360, 120, 240, false};
  RtfCharFormat name = Format(0);
  name.Strike = true;
  RtfCharFormat field = Format(0);
  field.Color = MakeColor(0, 0, 101);
  // Font 1 has character set 204, which can encode the Cyrillic text of this run. The run in font
  // 2 uses Baltic letters for the same reason.
  RtfCharFormat styled = Format(1, 28);
  styled.Bold = styled.Italic = styled.Underline = true;
  styled.Vertical = RtfVerticalAlign::Super;
  styled.Background = MakeColor(0, 255, 0);
  RtfCharFormat sub = Format(2);
  sub.Vertical = RtfVerticalAlign::Sub;
  // Neighbouring runs must differ in format, because the reader joins equal ones and the
  // comparison would fail. The last run has no font and reads back with font 0, so the run before
  // it uses font 4.
  fields.Runs = {{Format(0), "Price: "},
                 {name, "PRICE"},
                 {field, "????^??"},
                 {styled, "\xD0\x9F\xD1\x80\xD0\xB8 \\ { } \t tab\xE2\x80\xA8line"},
                 {sub, "\xC4\x85\xC4\x8D \xE4\xB8\xAD \xF0\x9F\x98\x80 \x01\x1F\x7F"},
                 {Format(3), "\xC5\x82 ok"},
                 {Format(4), "no charset \xC3\xA9"},
                 {Format(-1), "default font"}};
  fields.MarkFormat = name;

  // Has no runs, only a mark with its own size, so an empty line has to keep its formatting.
  RtfParagraph empty;
  empty.MarkFormat = Format(0, 16);

  RtfParagraph broken;
  broken.Format.PageBreakBefore = true;
  broken.Format.Alignment = RtfAlignment::Justify;
  broken.Runs = {{Format(0), "after the break"}};
  broken.MarkFormat = Format(0);

  RtfParagraph right;
  right.Format.Alignment = RtfAlignment::Right;
  // The leading blank would be lost if it were taken for the delimiter of the control word before
  // it.
  right.Runs = {{Format(0), " leading and trailing spaces "}};
  right.MarkFormat = Format(0);

  // The order matters: LinesSuitTheTemplateLoader takes the second paragraph for the one with the
  // fields.
  doc.Paragraphs = {header, fields, empty, broken, right};
  return doc;
}

TEST(RtfWriter, EveryPropertySurvivesARoundTrip) {
  const RtfDocument doc = Everything();
  const std::string written = WriteRtf(doc);
  RtfDocument back = ReadRtf(written);
  // A run without a font reads back with the default font.
  EXPECT_EQ(back.Paragraphs[1].Runs.back().Format.Font, 0);
  // Once the expected difference has been checked it is undone, so that the rest can be compared
  // as a whole.
  back.Paragraphs[1].Runs.back().Format.Font = -1;
  EXPECT_EQ(back, doc) << written;
}

TEST(RtfWriter, LinesSuitTheTemplateLoader) {
  const std::string written = WriteRtf(Everything());
  const std::vector<std::string> lines = Lines(written);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines.back(), "}");

  size_t first = 0;
  while (first < lines.size() && lines[first].rfind("\\pard", 0) != 0) ++first;
  // The six lines are the five paragraphs and the brace. If no line begins with \pard the
  // difference is 0 and the test stops here, before lines[first + 1] is used.
  ASSERT_EQ(lines.size() - first, 6u) << "one line per paragraph, then the closing brace";
  // The title and one font name contain all three characters, so they have to be written as
  // escapes.
  for (size_t i = 0; i < first; ++i)
    EXPECT_EQ(lines[i].find_first_of("?@^"), std::string::npos) << "prolog line " << lines[i];
  for (size_t i = first; i + 1 < lines.size(); ++i) EXPECT_TRUE(lines[i].ends_with("\\par")) << lines[i];

  const std::string& fields = lines[first + 1];
  EXPECT_EQ(EngineNames(fields), std::vector<std::string>{"PRICE"}) << fields;
  EXPECT_NE(fields.find("????^??}"), std::string::npos) << "a placeholder stays one run of text";
  // The digit after \strike keeps EngineNames from taking it for the start of a name.
  EXPECT_NE(fields.find("\\strike1\\par"), std::string::npos) << "a struck mark names nothing";
  // Non-ASCII as \uN with the byte of the run's code page; \'3f when the
  // code page lacks the character.
  EXPECT_NE(fields.find("\\u1055\\'cf"), std::string::npos) << fields;        // П in 1251
  EXPECT_NE(fields.find("\\u261\\'e0"), std::string::npos) << fields;         // ą in 1257
  EXPECT_NE(fields.find("\\u20013\\'3f"), std::string::npos) << fields;       // 中 nowhere
  EXPECT_NE(fields.find("\\u-10179\\'3f\\u-8704\\'3f"), std::string::npos);  // a surrogate pair
  // The first blank after \tab ends the control word and the second is text. The line separator
  // U+2028 is written as \line.
  EXPECT_NE(fields.find("\\\\ \\{ \\} \\tab  tab\\line line"), std::string::npos) << fields;
  EXPECT_NE(fields.find("\\'01\\'1f\\'7f"), std::string::npos) << fields;
}

TEST(RtfWriter, EmptyAndMinimalDocuments) {
  // This document has no paragraph at all, whereas even "{\rtf1 }" reads as one empty paragraph,
  // so only the text is compared.
  RtfDocument none;
  EXPECT_EQ(ReadRtf(WriteRtf(none)).PlainText(), "");

  RtfDocument one;
  one.Paragraphs.resize(1);
  EXPECT_EQ(ReadRtf(WriteRtf(one)), one);
  // The exact bytes show that defaults are left out: there is no font or colour table, and no \fs
  // for the default size.
  EXPECT_EQ(WriteRtf(one), "{\\rtf1\\ansi\\deff0\\uc1\r\n\\pard\\plain\\par\r\n}\r\n");
}

}  // namespace
}  // namespace varlen
