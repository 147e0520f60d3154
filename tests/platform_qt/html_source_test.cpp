// The chunking of HTML documents: page breaks, the elements reopened at a
// chunk start, size splits only at safe places, and the plain text used for
// finding and copying.
#include "varlen/platform/qt/HtmlSource.h"

#include <gtest/gtest.h>

#include <string>

namespace varlen {
namespace {

// Each row takes 31 to 33 bytes for the counts used here, so 200 rows come to about 6,500 bytes,
// many times the limit of 512 set in the splitting test.
std::string Rows(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "<TR><TD>r" + std::to_string(i) + "</TD><TD>x</TD></TR>\n";
  return s;
}

TEST(HtmlSource, HeadEndsAtBodyAndTitleIsDecoded) {
  HtmlSource s("<HTML><HEAD><TITLE> Orders &amp;\n sums </TITLE></HEAD><BODY BGCOLOR=white><P>a</P></BODY>");
  // The entity is decoded, the line break with its blank becomes one space, and the blanks at both
  // ends are dropped.
  EXPECT_EQ(s.Title(), "Orders & sums");
  EXPECT_TRUE(std::string(s.Head()).ends_with("<BODY BGCOLOR=white>"));
  ASSERT_EQ(s.ChunkCount(), 1);
  EXPECT_EQ(s.PageCount(), 1);
}

TEST(HtmlSource, PageElementsStartPages) {
  struct Case {
    const char* name;
    std::string body;
    int pages;
  };
  // The tag counts in either case and with attributes, and its end tag adds no page. In a comment
  // or a script it is plain text. A break with nothing after it still opens a page, an empty one.
  const Case cases[] = {
      {"none", "<P>a</P>", 1},
      {"two breaks", "<P>a</P><PAGE><P>b</P><page><P>c</P>", 3},
      {"with attributes and end tag", "<P>a</P><PAGE CLASS=x></PAGE><P>b</P>", 2},
      {"inside a comment", "<P>a</P><!-- <PAGE> --><P>b</P>", 1},
      {"inside a script", "<SCRIPT>x='<PAGE>'</SCRIPT><P>b</P>", 1},
      {"break at the very end", "<P>a</P><PAGE>", 2},
  };
  for (const Case& c : cases) {
    HtmlSource s("<BODY>" + c.body);
    EXPECT_EQ(s.PageCount(), c.pages) << c.name;
    int starts = 0;
    for (const HtmlChunk& k : s.Chunks()) starts += k.PageStart ? 1 : 0;
    // The first chunk is not marked as a page start, so three pages have two marks.
    EXPECT_EQ(starts, c.pages - 1) << c.name;
    // Pages count from 1 and chunks from 0. No page here is split, so page 3 is chunk 2.
    EXPECT_EQ(s.ChunkOfPage(c.pages), s.ChunkCount() - 1) << c.name;
  }
}

TEST(HtmlSource, BreakInsideATableReopensIt) {
  HtmlSource s("<BODY><FONT COLOR=red><TABLE BORDER=1><TR><TD>a</TD></TR><PAGE><TR><TD>b</TD></TR></TABLE></FONT>");
  ASSERT_EQ(s.ChunkCount(), 2);
  const HtmlChunk& second = s.Chunks()[1];
  // Reopen lists the elements still open at the break from the outside in, and Close ends them in
  // reverse order. The row was closed before the break and so is in neither.
  EXPECT_EQ(second.Reopen, "<FONT COLOR=red><TABLE BORDER=1>");
  EXPECT_EQ(second.Close, "</TABLE></FONT>");
  // Emitted, the second chunk closes the table, sets its marker, reopens it.
  const std::string html = s.Emit(0, 1, {});
  const size_t marker = html.find(HtmlSource::MarkerName(1));
  ASSERT_NE(marker, std::string::npos);
  // Searching backwards from the marker finds the nearest closing tags before it. If there were
  // none, rfind would give npos, the largest value, and the comparison would fail as it should.
  EXPECT_LT(html.rfind("</TABLE></FONT><P STYLE", marker), marker);
  // The search starts at the marker because the same opening tags also stand at the start of the
  // first chunk.
  EXPECT_NE(html.find("<FONT COLOR=red><TABLE BORDER=1><TR><TD>b", marker), std::string::npos);
  EXPECT_EQ(html.find("<PAGE>"), std::string::npos);
}

TEST(HtmlSource, LongPagesSplitOnlyAtRowsOfTopLevelTables) {
  // Forty rows of a table nested in a cell are well over the limit of 512, which tempts the
  // splitter to cut where it must not.
  const std::string inner = "<TABLE><TR><TD><TABLE>" + Rows(40) + "</TABLE></TD></TR>";
  HtmlSource s("<BODY><TABLE ID=t>" + Rows(200) + "</TABLE>" + inner + Rows(5) + "</TABLE>", 512);
  ASSERT_GT(s.ChunkCount(), 4);
  for (int k = 1; k < s.ChunkCount(); ++k) {
    const HtmlChunk& c = s.Chunks()[static_cast<size_t>(k)];
    EXPECT_FALSE(c.PageStart);
    // Four characters are enough to tell a row from the start of a table, whose tag begins with
    // "<TAB".
    const std::string_view start = std::string_view(s.Text()).substr(c.Begin, 4);
    EXPECT_TRUE(start == "<TR>" || start == "<TAB") << k << ": " << start;
    // Never inside a cell, and never inside the nested table.
    EXPECT_EQ(c.Reopen.find("<TD>"), std::string::npos) << k;
    // At most one table tag may be reopened. A cut inside the nested table would need the outer
    // table, row and cell as well, which is longer than this.
    EXPECT_LE(c.Reopen.size(), std::string("<TABLE ID=t>").size()) << k;
  }
  // Splits made for size add chunks but no pages.
  EXPECT_EQ(s.PageCount(), 1);
}

TEST(HtmlSource, AnchorsFormsAndControls) {
  HtmlSource s(
      "<BODY><A NAME=top></A><FORM ACTION=\"/go?a=1&amp;b=2\" METHOD=post>"
      "<INPUT TYPE=checkbox NAME=c1 CHECKED><INPUT type=CHECKBOX name=c2 value=yes>"
      "<INPUT TYPE=radio NAME=r VALUE=1><INPUT NAME=t VALUE=\"a b\"><INPUT TYPE=submit></FORM>"
      "<PAGE><A ID=\"end\">x</A>");
  ASSERT_EQ(s.Anchors().size(), 2u);
  EXPECT_EQ(s.ChunkOfAnchor("top"), 0);
  EXPECT_EQ(s.ChunkOfAnchor("END"), 1);  // case is forgiven when nothing matches exactly
  EXPECT_EQ(s.ChunkOfAnchor("none"), -1);
  ASSERT_EQ(s.Forms().size(), 1u);
  EXPECT_EQ(s.Forms()[0].Action, "/go?a=1&b=2");
  EXPECT_EQ(s.Forms()[0].Method, "post");
  const auto& c = s.Controls();
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[0].ControlKind, HtmlFormControl::CheckBox);
  EXPECT_TRUE(c[0].Checked);
  // A checkbox without a VALUE gets "on", as in browsers; the next one keeps the value it was
  // given.
  EXPECT_EQ(c[0].Value, "on");
  EXPECT_EQ(c[1].Name, "c2");
  EXPECT_FALSE(c[1].Checked);
  EXPECT_EQ(c[1].Value, "yes");
  EXPECT_EQ(c[2].ControlKind, HtmlFormControl::Radio);
  // An INPUT without a TYPE is a text field.
  EXPECT_EQ(c[3].ControlKind, HtmlFormControl::Text);
  EXPECT_EQ(c[3].Value, "a b");
  EXPECT_EQ(c[4].ControlKind, HtmlFormControl::Submit);
  // Form is an index into Forms(), and all five controls stand inside the one form.
  for (const auto& control : c) EXPECT_EQ(control.Form, 0);
  // Controls are replaced by what the renderer gives.
  HtmlSource::EmitOptions opts;
  // The renderer is given the control's index in Controls(), so the numbers must come out in
  // document order with nothing left between them.
  opts.RenderControl = [](int i) { return "[" + std::to_string(i) + "]"; };
  const std::string html = s.Emit(0, 0, opts);
  EXPECT_NE(html.find("[0][1][2][3][4]"), std::string::npos);
  EXPECT_EQ(html.find("<INPUT"), std::string::npos);
}

TEST(HtmlSource, PlainTextSeparatesCellsRowsAndBlocks) {
  HtmlSource s(
      "<BODY><H1>Title  of\n report</H1><TABLE><TR><TD>a&nbsp;1</TD><TD></TD><TD> b </TD></TR>"
      "<TR><TH>c</TH><TD>d&lt;e</TD></TR></TABLE>x<BR>y<SCRIPT>no</SCRIPT><PRE>p  q\nr</PRE>");
  // \x1F separates cells, and the empty middle cell gives two in a row. Blanks are merged except
  // in PRE, the no-break space is kept and the script is left out. The literal is split after \x1F
  // because a hex escape would take a following "b" or "d" as another digit.
  EXPECT_EQ(s.PlainText(0), "Title of report\na\u00A01\x1F\x1F" "b\nc\x1F" "d<e\nx\ny\np  q\nr\n");
}

TEST(HtmlSource, PageBreakStylesOnlyWhenAsked) {
  HtmlSource s("<BODY><P>a</P><PAGE><P>b</P><PAGE><P>c</P>");
  const std::string screen = s.Emit(0, 2, {});
  EXPECT_EQ(screen.find("page-break-before"), std::string::npos);
  HtmlSource::EmitOptions print;
  print.PageBreaks = true;
  const std::string paper = s.Emit(0, 2, print);
  int breaks = 0;
  for (size_t at = paper.find("page-break-before"); at != std::string::npos;
       at = paper.find("page-break-before", at + 1))
    ++breaks;
  EXPECT_EQ(breaks, 2);
  // Starting at the second page: its own start breaks nothing.
  EXPECT_EQ(s.Emit(1, 2, print).find("page-break-before"), s.Emit(1, 2, print).rfind("page-break-before"));
}

TEST(HtmlSource, ForgivesBrokenMarkup) {
  const char* texts[] = {"<BODY><P>a<", "<BODY><TD x=\"unclosed>b", "<BODY></TABLE></TR><P>ok", "<", "",
                         "<BODY><!-- open comment", "<BODY><A HREF='x>y</A>"};
  for (const char* t : texts) {
    HtmlSource s(t);
    // Even the empty text must give a chunk, as the calls below ask for chunk 0 and for the last
    // one, ChunkCount() - 1.
    EXPECT_GE(s.ChunkCount(), 1) << t;
    (void)s.Emit(0, s.ChunkCount() - 1, {});
    (void)s.PlainText(0);
  }
}

TEST(HtmlEntities, DecodesNamedAndNumbered) {
  // Decimal 65 and hexadecimal 42 are "A" and "B". An unknown name and a lone ampersand stay as
  // they were written.
  EXPECT_EQ(DecodeHtmlEntities("a&amp;b&lt;&#65;&#x42;&eacute;&nbsp;&unknown;&"), "a&b<AB\u00E9\u00A0&unknown;&");
  // 150 is a control character in Unicode but the en dash in Windows-1252, and the decoder follows
  // the latter.
  EXPECT_EQ(DecodeHtmlEntities("&#150;"), "\u2013");  // Windows-1252 dash written as a number
}

}  // namespace
}  // namespace varlen
