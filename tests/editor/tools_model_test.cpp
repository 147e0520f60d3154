// The tag tools' text rules without widgets: attribute text, colours,
// closing tags, open styles, placeholder formats, and the table model
// (reading, spans, widths, writing back, loaded by the engine).
#include <gtest/gtest.h>

#include "EditorTestUtil.h"
#include "varlen/editor/Attributes.h"
#include "varlen/editor/EditorText.h"
#include "varlen/editor/TableModel.h"

namespace varlen::editor {
namespace {

using editortest::EngineFields;
using editortest::TempDir;

TEST(AttributeText, NormalFormReadAndRemove) {
  struct Case {
    const char* text;
    const char* normal;
  } normals[] = {
      {"  border   width = 100 %  bgcolor= \"RED\" ", "border width=100% bgcolor=\"RED\""},
      {"alt=\"two  spaces = kept\"  ismap", "alt=\"two  spaces = kept\" ismap"},
      {"", ""},
  };
  for (const Case& c : normals) EXPECT_EQ(NormalizeAttributes(c.text), c.normal) << c.text;

  const std::string t = "border Width=100% bgcolor=\"RED\" alt=\"a width=3\" vlink=#00FF00";
  struct Read {
    const char* name;
    bool found, hasValue;
    const char* value;
    size_t start;
  } reads[] = {
      {"border", true, false, "", 0},
      {"width", true, true, "100%", 14},
      {"bgcolor", true, true, "RED", 28},
      {"alt", true, true, "a width=3", 38},
      {"link", false, false, "", 0},  // only vlink is there
      {"vlink", true, true, "#00FF00", 55},
      {"3", false, false, "", 0},
  };
  for (const Read& r : reads) {
    const TAttributeValue v = ReadAttribute(r.name, t);
    EXPECT_EQ(v.Found, r.found) << r.name;
    EXPECT_EQ(v.HasValue, r.hasValue) << r.name;
    EXPECT_EQ(v.Value, r.value) << r.name;
    EXPECT_EQ(v.Start, r.start) << r.name;
  }

  struct Remove {
    const char* name;
    const char* text;
    const char* result;
    size_t at;
  } removes[] = {
      {"width", "border width=100% bgcolor=\"RED\"", "border bgcolor=\"RED\"", 7},
      {"bgcolor", "border  width = 100% bgcolor=\"R E D\"", "border width=100%", std::string::npos - 1},
      {"border", "border width=100%", "width=100%", 0},
      {"size", "sizex=1 size=2", "sizex=1", std::string::npos - 1},
      {"nothing", "a  b", "a b", std::string::npos},
      {"", "a  =  b", "a=b", std::string::npos},
  };
  for (const Remove& r : removes) {
    std::string s = r.text;
    const size_t at = RemoveAttribute(r.name, s);
    EXPECT_EQ(s, r.result) << r.name;
    if (r.at != std::string::npos - 1) EXPECT_EQ(at, r.at) << r.name;
    else EXPECT_GE(at, s.size()) << r.name;  // stood at the end: put back appends
  }
  std::string s = "border width=100% bgcolor=RED";
  PutAttribute(s, RemoveAttribute("width", s), "width=50%");
  EXPECT_EQ(s, "border width=50% bgcolor=RED");
  PutAttribute(s, RemoveAttribute("cellpadding", s), "cellpadding=2");
  EXPECT_EQ(s, "border width=50% bgcolor=RED cellpadding=2");
}

TEST(AttributeText, ValuesCannotBreakTheTagOrMakeFieldsOrLevelLines) {
  struct Case {
    const char* name;
    const char* value;
    const char* item;
  } cases[] = {
      {"alt", "Where?", "alt=\"Where&#63;\""},
      {"href", "mailto:a@b", "href=\"mailto:a&#64;b\""},
      {"alt", "say \"hi\" > <b>", "alt=\"say &quot;hi&quot; &gt; &lt;b&gt;\""},
      {"alt", "^^NAME & \xC2\xBF", "alt=\"&#94;&#94;NAME &amp; &#191;\""},
      {"face", "Courier New", "face=\"Courier New\""},
  };
  for (const Case& c : cases) {
    const std::string item = QuotedItem(c.name, c.value);
    EXPECT_EQ(item, c.item);
    // Read back as a dialog shows it.
    EXPECT_EQ(UnescapeAttributeValue(ReadAttribute(c.name, item).Value), c.value);
    for (char bad : {'?', '@', '^', '>', '<'}) EXPECT_EQ(item.find(bad), std::string::npos) << item;
  }
  // Typed into the attribute line itself: made safe on OK, and idempotent.
  struct Typed {
    const char* text;
    const char* safe;
  } typed[] = {
      {"src=a?.gif alt=\"x@y\" border=0 ismap", "src=\"a&#63;.gif\" alt=\"x&#64;y\" border=0 ismap"},
      {"width=100% bgcolor=#FF0000 a>b=1", "width=100% bgcolor=#FF0000 ab=1"},
      {"alt=\"&amp; ok\"", "alt=\"&amp; ok\""},
  };
  for (const Typed& t : typed) {
    EXPECT_EQ(SafeAttributes(t.text), t.safe);
    EXPECT_EQ(SafeAttributes(SafeAttributes(t.text)), t.safe);
  }
}

TEST(AttributeText, ColoursAreParsedAndWrittenInTheirOwnOrder) {
  struct Case {
    const char* text;
    std::optional<uint32_t> value;
  } cases[] = {
      {"RED", 0x0000FF},         {" \"navy\" ", 0x800000}, {"#FF0000", 0x0000FF},
      {"#563412", 0x123456},     {"563412", 0x123456},     {"$123456", 0x123456},
      {"Fuchsiax", 0xFF00FF},    {"#GG0000", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseColor(c.text), c.value) << c.text;
  // Red on screen is red: the platform value's low byte is red.
  EXPECT_EQ(RgbOfPlatform(0x0000FF), (TRgb{255, 0, 0}));
  for (const TNamedColor& c : Colors) EXPECT_EQ(ParseColor(ColorValueText(RgbOfPlatform(c.Value))), c.Value) << c.Name;
  EXPECT_EQ(ColorValueText({255, 0, 0}), "RED");
  EXPECT_EQ(ColorValueText({0x56, 0x34, 0x12}), "#563412");
}

TEST(TagTools, ClosingTagsOpenStylesAndPlaceholderFormats) {
  EXPECT_EQ(ClosingTags("<B><I>"), "</B></I>");
  EXPECT_EQ(ClosingTags("<FORM action=\"\" method=\"get\">"), "</FORM>");
  EXPECT_EQ(ClosingTags(" <tr> "), "</tr>");

  struct Style {
    const char* text;
    bool on;
  } styles[] = {
      {"plain", false}, {"<B>x", true}, {"<b>x</b>", false}, {"< B >x", true}, {"<B>x</B> y <B>", true},
      {"<BR>", false},
  };
  for (const Style& s : styles) EXPECT_EQ(FontStyleON('B', s.text), s.on) << s.text;

  struct Format {
    const char* answer;
    bool number;
    const char* placeholder;
  } formats[] = {
      {"7.2", true, "????^??"}, {"7.25", true, "????^??"}, {"5", true, "?????"}, {"1", true, "?"},
      {"3.2", true, ""},        {"2.1", true, ""},          {"0", true, ""},     {"-3", true, ""},
      {"255", true, ""},        {"256", true, ""},          {"x", false, ""},    {"7,2", false, ""},
  };
  for (const Format& f : formats) {
    const TPlaceholderFormat p = PlaceholderOfFormat(f.answer);
    EXPECT_EQ(p.IsNumber, f.number) << f.answer;
    if (std::string(f.answer) == "255") {
      EXPECT_EQ(p.Placeholder, std::string(255, '?'));
      continue;
    }
    EXPECT_EQ(p.Placeholder, f.placeholder) << f.answer;
  }
}

// --- Tables -----------------------------------------------------------------

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t n; (n = text.find('\n', from)) != std::string::npos; from = n + 1) out.push_back(text.substr(from, n - from));
  out.push_back(text.substr(from));
  return out;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST(TableModelTest, CellsEndAtTheNextCellOrRowAndSpansAreRead) {
  const auto lines = Split(
      "before <table border width=100%><tr class=a><td>A<td colspan=2>B</tr>\n"
      "<tr><TH rowspan=2 width=50%>C</th><td>D</td><td>E</td></tr>\n"
      "<tr><td>F<td>G</table> after");
  const TTableRead r = ReadTable(lines, 0, 7);
  ASSERT_TRUE(r.Ok) << r.Message;
  const TTableModel& t = r.Table;
  EXPECT_EQ(t.Columns(), 3);
  EXPECT_EQ(t.Rows(), 3);
  EXPECT_EQ(t.Cells[0][0].Text, "A");
  EXPECT_EQ(t.Cells[0][1].Text, "B");
  EXPECT_EQ(t.Cells[1][0].Text, "C");
  EXPECT_EQ(t.Cells[2][1].Text, "F");  // row 2 starts after C's span
  EXPECT_EQ(t.Cells[2][2].Text, "G");
  EXPECT_EQ(t.RowAttrs[0], "class=a");
  EXPECT_EQ(t.TableAttrs, "border");
  EXPECT_EQ(t.TablePercent, 100);
  EXPECT_EQ(t.Spans, (std::vector<TTableSpan>{{1, 0, 2, 0}, {0, 1, 0, 2}}));
  EXPECT_EQ(r.Region.LastLine, 2u);
  EXPECT_EQ(lines[2].substr(r.Region.EndPos), " after");
  EXPECT_EQ(t.ColumnPercent[0], 50);
}

TEST(TableModelTest, WhatCannotBeWrittenBackWholeIsRefused) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"<table><tr><td>A</td></tr>\n\x13 Sum Lines Level 01\n</table>", "crosses the level header line 2"},
      {"<table><tr><td>A</td></tr>\n<tr><td>B", "has no </table>"},
      {"<table><tr><td><table><tr><td>x</td></tr></table></td></tr></table>", "can't contain a table"},
      {"<table><caption>T</caption><tr><td>x</td></tr></table>", "caption"},
      {"<table><tr><td>A</td><td rowspan=2>B</td></tr><tr><td colspan=2>C</td></tr></table>", "overlap"},
      {"<table></table>", "no rows"},
      {"<table><tbody><tr><td>A</td></tr></tbody></table>", "outside its cells"},
      {"<table><tr>lost?<td>A</td></tr></table>", "outside its cells"},
  };
  for (const Case& c : cases) {
    const TTableRead r = ReadTable(Split(c.text), 0, 0);
    EXPECT_FALSE(r.Ok) << c.text;
    EXPECT_NE(r.Message.find(c.message), std::string::npos) << r.Message;
  }
}

TEST(TableModelTest, WidthsUseLargestRemainderAndNeverVanish) {
  EXPECT_EQ(LargestRemainder({100, 100, 200}, 100), (std::vector<int>{25, 25, 50}));
  EXPECT_EQ(LargestRemainder({1, 1, 1}, 100), (std::vector<int>{34, 33, 33}));
  EXPECT_EQ(LargestRemainder({0, 0}, 100), (std::vector<int>{50, 50}));
  EXPECT_EQ(LargestRemainder({1000, 1, 1}, 100), (std::vector<int>{98, 1, 1}));
  EXPECT_EQ(LargestRemainder({}, 100), (std::vector<int>{}));
  for (const auto& w : std::vector<std::vector<double>>{{3, 3, 3, 3, 3, 3, 3}, {0.1, 99.9}, {-5, 10}}) {
    const auto p = LargestRemainder(w, 100);
    int sum = 0;
    for (int v : p) {
      EXPECT_GE(v, 1);
      sum += v;
    }
    EXPECT_EQ(sum, 100);
  }

  // 100% with columns of 100, 100, 200 pixels.
  TTableModel t;
  t.Resize(3, 2);
  t.TablePercent = 100;
  t.Widths = {100, 100, 200};
  t.Spans.push_back({0, 0, 1, 0});
  for (auto& row : t.Cells)
    for (auto& c : row) c.Text = "x";
  EXPECT_EQ(Join(FormTableText(t)),
            "<table width=100%>\n<tr>\n<td colspan=2>x</td>\n<td width=50%>x</td>\n</tr>\n"
            "<tr>\n<td width=25%>x</td>\n<td width=25%>x</td>\n<td>x</td>\n</tr>\n</table>\n");
  t.TablePercent = 0;
  t.Widths = {100.4, 0, -3};
  t.Spans.clear();
  const std::string px = Join(FormTableText(t));
  EXPECT_NE(px.find("<table width=102>"), std::string::npos) << px;
  EXPECT_NE(px.find("<td width=1>"), std::string::npos) << px;
}

TEST(TableModelTest, MergeRefusesOverlapsAndSplitRestores) {
  TTableModel t;
  t.Resize(4, 4);
  EXPECT_EQ(t.Merge({0, 0, 0, 0}), TTableModel::TMerge::TooSmall);
  EXPECT_EQ(t.Merge({0, 0, 1, 1}), TTableModel::TMerge::Merged);
  // Crossing without a corner inside: refused all the same.
  EXPECT_EQ(t.Merge({1, 0, 2, 3}), TTableModel::TMerge::Overlaps);
  EXPECT_EQ(t.Merge({2, 1, 3, 1}), TTableModel::TMerge::Merged);
  EXPECT_EQ(t.Merge({1, 2, 3, 3}), TTableModel::TMerge::Merged);
  // A larger area absorbs the spans wholly inside it.
  EXPECT_EQ(t.Merge({0, 0, 3, 3}), TTableModel::TMerge::Merged);
  EXPECT_EQ(t.Spans.size(), 1u);
  EXPECT_FALSE(t.Split({0, 0, 1, 1}));
  EXPECT_TRUE(t.Split({0, 0, 3, 3}));
  EXPECT_TRUE(t.Spans.empty());
  TTableModel small;
  small.Resize(1, 3);
  EXPECT_EQ(small.Merge({0, 0, 0, 1}), TTableModel::TMerge::TooSmall);
  for (int i = 0; i < 40; ++i) t.AddColumn();
  EXPECT_EQ(t.Columns(), MaxTableColumns);
}

TEST(TableModelTest, TablesWrittenBackLoadWithTheirFields) {
  TempDir dir;
  // Pixel widths, percentages and spans, placeholders in cells.
  const std::string table =
      "<table border=1 cellpadding=2 width=300><tr><td width=100>No</td><td width=200><¿NAME>??????</td></tr>"
      "<tr><td colspan=2 align=right>Sum <¿TOTAL>?????^??</td></tr></table>";
  std::string file = "<HTML>\n^^T\n@03\n" + table + "\n";
  const std::string path = dir.Write("t.htm", file);
  TLoadOptions o;
  TLoadedSection s;
  ASSERT_TRUE(LoadHtmlSection(path, "T", o, s));
  std::vector<std::string> lines;
  size_t tableLine = 0;
  for (size_t i = 0; i < s.Text.Lines.size(); ++i) {
    const TEditorLine& l = s.Text.Lines[i];
    lines.push_back(MarkFields(l, [&](int code) {
      const TFieldRow* row = s.Grid.RowOfCode(code);
      return row ? row->Name : std::string();
    }));
    if (l.Text.find("<table") != std::string::npos) tableLine = i;
  }
  TTableRead r = ReadTable(lines, tableLine, 0);
  ASSERT_TRUE(r.Ok) << r.Message;
  EXPECT_EQ(r.Table.Cells[0][1].Text, "<\xC2\xBFNAME>??????");
  EXPECT_EQ(r.Table.TablePixels, 300);
  EXPECT_EQ(r.Table.Widths, (std::vector<double>{100, 200}));
  r.Table.AddRow();
  r.Table.Cells[2][0].Text = "<\xC2\xBFNAME>???";

  // Written back: the lines replace the table, markers become codes again.
  std::vector<TEditorLine> written;
  for (const std::string& l : FormTableText(r.Table))
    written.push_back(UnmarkFields(l, [&](std::string_view n) { return s.Grid.CodeOfName(n); }));
  TEditorText text = s.Text;
  text.Lines.erase(text.Lines.begin() + static_cast<long>(tableLine));
  text.Lines.insert(text.Lines.begin() + static_cast<long>(tableLine), written.begin(), written.end());
  TSaveOptions so;
  so.FormatName = "T";
  const TBuiltSection b = BuildHtmlSection(text, s.Grid, so, s.Encoding, false);
  bool found = false;
  const std::string out = dir.Write("t.htm", ReplaceSection(file, "T", b.Bytes, false, found));
  EXPECT_EQ(EngineFields(out), (std::vector<std::string>{"3:1=NAME", "3:2=TOTAL", "3:3=NAME"}));
  const std::string bytes = editortest::ReadBytes(out);
  EXPECT_NE(bytes.find("<table border=1 cellpadding=2 width=300>"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("<td colspan=2 align=right>Sum <\xC2\xBFTOTAL>?????^??</td>"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("<td width=100>No</td>"), std::string::npos) << bytes;
}

TEST(TableModelTest, MarkersWithoutACodeStayText) {
  const TEditorLine l = UnmarkFields("a <\xC2\xBFX>?? b <\xC2\xBFY>c <\xC2\xBFZ=q*2>?^?", [](std::string_view n) {
    return n == "X" ? 200 : n == "Z" ? 201 : 0;
  });
  EXPECT_EQ(l.Text, "a ?? b <\xC2\xBFY>c ?^?");
  ASSERT_EQ(l.Fields.size(), 2u);
  EXPECT_EQ(l.Fields[0].Start, 2u);
  EXPECT_EQ(l.Fields[0].Code, 200);
  EXPECT_EQ(l.Fields[1].Length, 3u);
}

}  // namespace
}  // namespace varlen::editor
