// The format-file loader: levels, fields, markers, RTF names, messages.
#include <gmock/gmock.h>

#include "EngineFixture.h"
#include "ReportState.h"
#include "varlen/engine/Varlen.h"

namespace varlen {
namespace {

using ::testing::ElementsAre;
using testing::EngineTest;

// Loads a template into format 1 of a real report and reads back what the loader stored: text
// pieces through the internal state, names and widths through the public calls.
class FormatLoaderTest : public EngineTest {
 protected:
  // Loads bytes written to a file of that name; the format name "*".
  bool Load(const std::string& fileName, const std::string& bytes, std::string formatName = "*") {
    // Kept in a member because the error messages quote the path.
    path_ = Write(fileName, bytes);
    // LoadFormat writes the name it found back into this argument: "*" turns into "R1" when the
    // header is ^^R1.
    name_ = formatName;
    return report_.LoadFormat(path_, name_, 1);
  }

  // The texts of list k of a level, joined with "|".
  std::string Pieces(int level, int k) {
    // Slots count from zero, so format 1 is slots[0].
    auto& slot = report_.State().slots[0];
    // Keeps a level the template never mentions apart from one that exists with empty text, which
    // gives "".
    if (!slot.HasLevel(level)) return "<absent>";
    // List 0 holds the text before the first field and list k the text after field k.
    EilPlist& list = (*slot.levels[level])[k];
    std::string out;
    for (list.First(); !list.EoList(); list.Next()) out += (out.empty() ? "" : "|") + list.GetVal();
    return out;
  }

  struct Field {
    std::string name;
    int width, decimals;
  };
  // Field numbers start at 1. A number with no field gives the name "*", while a field without a
  // marker gives an empty name.
  Field FieldAt(int level, int number) {
    Field f;
    tRNAMEList& list = report_.FieldByNumber(static_cast<TReportLevel>(level), static_cast<uint8_t>(number));
    f.name = list.GetAsName();
    report_.FormatByNumber(static_cast<uint8_t>(level), number, f.width, f.decimals);
    return f;
  }

  TVarlen report_;
  std::string path_, name_;
};

// The whole ^^R1<br> line is dropped, including the markup after the name, while text ahead of the
// header still belongs to level 0.
TEST_F(FormatLoaderTest, HtmlHeaderNameAndLevelZero) {
  ASSERT_TRUE(Load("r.htm", "<HTML>\r\n^^R1<br>\r\n<br>\r\n@00\r\n@03\r\n<\xBFNAME>?????\r\n"));
  EXPECT_EQ(name_, "R1");
  EXPECT_EQ(report_.GetActiveFormatNo(), 1);
  Field f = FieldAt(rlDetail, 1);
  EXPECT_EQ(f.name, "NAME");
  EXPECT_EQ(f.width, 5);
  EXPECT_EQ(f.decimals, 0);
  EXPECT_TRUE(MessageTexts().empty());
  // The first and third lines stay in level 0; the header line is gone.
  EXPECT_EQ(Pieces(rlHead, 0), "<HTML>\r\n|<br>\r\n");
  EXPECT_EQ(Pieces(rlNewPage, 0), "<absent>");
}

// The caret counts towards the width: 5 + 1 + 2 = 8, with 2 decimals. A run with no marker still
// takes a field number, and its name is empty.
TEST_F(FormatLoaderTest, PriceExampleWidthsDecimalsAndNamelessField) {
  ASSERT_TRUE(Load("r.htm", "^^X\r\n@03\r\n<\xBFPRICE>?????^?? x ???\r\n"));
  Field price = FieldAt(rlDetail, 1);
  EXPECT_EQ(price.name, "PRICE");
  EXPECT_EQ(price.width, 8);
  EXPECT_EQ(price.decimals, 2);
  Field second = FieldAt(rlDetail, 2);
  EXPECT_EQ(second.name, "");
  EXPECT_EQ(second.width, 3);
  EXPECT_EQ(Pieces(rlDetail, 0), "");
  EXPECT_EQ(Pieces(rlDetail, 1), " x ");
  EXPECT_EQ(Pieces(rlDetail, 2), "\r\n");
}

// The name ends at the equals sign and the rest is the expression, stored with its spacing
// changed: "qty*2" reads back as "qty *2". Lookup by name ignores case.
TEST_F(FormatLoaderTest, UnicodeMarkerAndLfLineEnds) {
  ASSERT_TRUE(Load("r.htm", "^^X\n@03\n<\xC2\xBFQTY>???? <\xC2\xBF" "AMOUNT=qty*2>??????\n"));
  EXPECT_EQ(FieldAt(rlDetail, 1).name, "QTY");
  EXPECT_EQ(FieldAt(rlDetail, 2).name, "AMOUNT");
  report_.FieldByName("amount");
  EXPECT_EQ(report_.FieldByName("amount").GetAsExpression(), "qty *2");
}

// A lone "^" before a marker counts as a run, as stored templates are
// numbered: each marker names the field one further on. Written &#94;, it
// counts for nothing.
TEST_F(FormatLoaderTest, LoneCaretInTextCountsForTheMarkers) {
  ASSERT_TRUE(Load("r.htm", "^^X\r\n@03\r\nx^2 <\xBF" "A>??? <\xBF" "B>??\r\n"));
  EXPECT_EQ(FieldAt(rlDetail, 1).name, "");
  EXPECT_EQ(FieldAt(rlDetail, 2).name, "A");
  ASSERT_TRUE(Load("r.htm", "^^X\r\n@03\r\nx&#94;2 <\xBF" "A>??? <\xBF" "B>??\r\n"));
  EXPECT_EQ(FieldAt(rlDetail, 1).name, "A");
  EXPECT_EQ(FieldAt(rlDetail, 2).name, "B");
}

// Removes the strike word, in either case, and the name, but keeps the group's braces and other
// control words so the RTF stays balanced: {\STRIKE\cf1 QTY} leaves {\cf1 }.
TEST_F(FormatLoaderTest, RtfStruckThroughNames) {
  ASSERT_TRUE(Load("r.rtf", "{\\rtf1 ^^R9 \\par\r\n@03\\par\r\n{\\strike NAME}?????? {\\STRIKE\\cf1 QTY}??\\par\r\n}\r\n"));
  EXPECT_EQ(name_, "R9");
  EXPECT_TRUE(report_.IsRTFFormat());
  Field f = FieldAt(rlDetail, 1);
  EXPECT_EQ(f.name, "NAME");
  EXPECT_EQ(f.width, 6);
  EXPECT_EQ(FieldAt(rlDetail, 2).name, "QTY");
  EXPECT_EQ(Pieces(rlDetail, 0), "{}");
  EXPECT_EQ(Pieces(rlDetail, 1), " {\\cf1 }");
  // The header became an ignorable control word; the rest of its line stays.
  EXPECT_EQ(Pieces(rlHead, 0), "{\\rtf1 \\xyz  \\par\r\n");
}

// Braces of a text, escapes skipped: the depth at its end and the least
// depth on the way.
std::pair<int, int> BraceDepth(const std::string& s) {
  int depth = 0, least = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') ++i;
    else if (s[i] == '{') ++depth;
    else if (s[i] == '}') least = std::min(least, --depth);
  }
  return {depth, least};
}

TEST_F(FormatLoaderTest, RtfAsAWordProcessorWritesIt) {
  // As LibreOffice writes RTF: runs split after "{\loch", the text on the
  // next line, each paragraph's \par at the start of the line after it.
  const std::string file =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Liberation Serif;}\r\n"
      "{\\f1\\fswiss Liberation Sans;}}\r\n"
      "\\pard\\plain \\s0\\ql\\ltrpar{\\loch\r\n"
      "^^STATEMENT}\r\n"
      "\\par \\pard\\plain \\s0\\ql\\ltrpar{\\loch\r\n"
      "@03}\r\n"
      "\\par \\pard\\plain \\s0\\ql\\ltrpar{\\loch\\strike\\loch\r\n"
      "TDATE}{\\loch\r\n"
      "??????????} {\\strike\\loch\\hich\\af1 TT}{\\*\\bkmkstart b1}{\\*\\bkmkend b1}{\\strike\\insrsid42\\lang1045 EXT}\r\n"
      "{\\loch ????}\r\n"
      "\\par \\pard\\plain \\s0\\ql\\ltrpar{\\loch\r\n"
      "@06}\r\n"
      "\\par \\pard\\plain \\s0\\ql\\ltrpar{\\loch Total }{\\loch\\strike\\loch\r\n"
      "SUM=amount*2}{\\loch\r\n"
      "??????^??}\r\n"
      "\\par }\r\n";
  ASSERT_TRUE(Load("lo.rtf", file));
  EXPECT_EQ(name_, "STATEMENT");
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(FieldAt(rlDetail, 1).name, "TDATE");
  EXPECT_EQ(FieldAt(rlDetail, 1).width, 10);
  EXPECT_EQ(FieldAt(rlDetail, 2).name, "TTEXT");
  EXPECT_EQ(FieldAt(rlDetail, 2).width, 4);
  EXPECT_EQ(FieldAt(rlSum03, 1).name, "SUM");
  EXPECT_EQ(report_.FieldByName("sum").GetAsExpression(), "amount *2");
  // Each level's text is balanced: a level line took its braces and its
  // paragraph mark with it, and a name left its groups behind.
  for (int level : {rlHead, rlDetail, rlSum03}) {
    std::string text;
    for (int k = 0; k <= 2; ++k) {
      const std::string piece = Pieces(level, k);
      if (piece != "<absent>") text += piece;
    }
    const int expectedDepth = level == rlHead ? 1 : level == rlSum03 ? -1 : 0;  // the document's own group
    EXPECT_EQ(BraceDepth(text).first, expectedDepth) << level << ": " << text;
  }
  EXPECT_EQ(Pieces(rlDetail, 0), "\\pard\\plain \\s0\\ql\\ltrpar{\\loch\\loch }{\\loch ");
  EXPECT_EQ(Pieces(rlDetail, 1), "} {\\loch\\hich\\af1 }{\\*\\bkmkstart b1}{\\*\\bkmkend b1}{\\insrsid42\\lang1045 }{\\loch ");
  EXPECT_EQ(Pieces(rlDetail, 2), "}\\par \r\n");
}

TEST_F(FormatLoaderTest, RtfLinesStayWhereOnlyThePrologBreaksInsideGroups) {
  // A font table over several lines, as people write it by hand: the
  // template keeps its lines, and so the report its bytes.
  ASSERT_TRUE(Load("r.rtf", "{\\rtf1\\ansi\r\n{\\fonttbl\r\n{\\f0 Arial;}\r\n}\r\n^^X\\par\r\n@03\\par\r\n"
                            "{\\strike N}?? a\\par b\\par\r\n}\r\n"));
  EXPECT_EQ(Pieces(rlHead, 0), "{\\rtf1\\ansi\r\n|{\\fonttbl\r\n|{\\f0 Arial;}\r\n|}\r\n|\\xyz \\par\r\n");
  EXPECT_EQ(FieldAt(rlDetail, 1).name, "N");
  EXPECT_EQ(Pieces(rlDetail, 1), " a\\par b\\par\r\n|}\r\n");
}

TEST_F(FormatLoaderTest, RtfNamesThatCannotBeReadAreReported) {
  // A name in characters outside the code page, and struck text that
  // holds no name before its field: said, and the fields stay nameless.
  ASSERT_TRUE(Load("r.rtf", "{\\rtf1 ^^X\\par\r\n@03\\par\r\n{\\strike \\u321\\'3fODZ}??? {\\strike }??\\par\r\n}\r\n"));
  EXPECT_EQ(FieldAt(rlDetail, 1).name, "");
  EXPECT_EQ(FieldAt(rlDetail, 2).name, "");
  EXPECT_THAT(MessageTexts(),
              ElementsAre("Field Name description Error " + path_ +
                              "->X (level 3, field 1: a name with characters outside the template's code page: ODZ\\u321)",
                          "Field Name description Error " + path_ +
                              "->X (level 3, field 1: struck-through text without a name before the field)"));
  // A struck run that names nothing and precedes no field is no name: no
  // message (a paragraph mark's \strike1, an empty struck group).
  ASSERT_TRUE(Load("r.rtf", "{\\rtf1 ^^X\\par\r\n@03\\par\r\n{\\strike}a ??\\strike1\\par\r\n}\r\n"));
  EXPECT_EQ(MessageTexts().size(), 2u);
}

// The directory name contains ".rtf", which a search over the full path would mistake for the
// file's kind.
TEST_F(FormatLoaderTest, FileKindFromTheNameNotTheDirectory) {
  std::filesystem::create_directories(Path("x.rtf.d"));
  ASSERT_TRUE(Load("x.rtf.d/plain.htm", "^^X\r\n@03\r\n???\r\n"));
  EXPECT_FALSE(report_.IsRTFFormat());
  EXPECT_FALSE(report_.IsTXTFormat());
  ASSERT_TRUE(Load("report.txt", "^^X\r\n@03\r\n???\r\n"));
  EXPECT_TRUE(report_.IsTXTFormat());
}

// "ABC" finds ^^abcd, so case is ignored as well. Loading stops at the next header, and a second
// load replaces the fields of the first.
TEST_F(FormatLoaderTest, NamedFormatIsASubstringMatchAndLaterFormatsLoad) {
  const std::string file = "<html>\r\n^^abcd\r\n@03\r\n<\xBF" "A>?\r\n^^SECOND\r\n@03\r\n<\xBF" "B>??\r\n";
  ASSERT_TRUE(Load("r.htm", file, "ABC"));
  EXPECT_EQ(FieldAt(rlDetail, 1).name, "A");
  EXPECT_FALSE(report_.FieldByNumber(rlDetail, 2).GetAsName() != "*");  // the second format is ignored
  ASSERT_TRUE(Load("r.htm", file, "SECOND"));
  EXPECT_EQ(FieldAt(rlDetail, 1).name, "B");
  EXPECT_EQ(FieldAt(rlDetail, 1).width, 2);
}

TEST_F(FormatLoaderTest, BlockedQueueLeavesLaterFieldsNameless) {
  // A marker without a run before the next one of the same number.
  ASSERT_TRUE(Load("r.htm", "^^X\r\n@03\r\n<\xBF" "A>\r\n<\xBF" "B>??? ??\r\n"));
  EXPECT_EQ(FieldAt(rlDetail, 1).name, "A");
  EXPECT_EQ(FieldAt(rlDetail, 2).name, "");

}

struct LoadFailure {
  const char* caseName;
  const char* file;      // written to a file of this name unless null
  // When file is null this is the path itself, passed to LoadFormat without writing anything.
  const char* contents;
  const char* formatName;
  // %F stands for the path, which is known only once the fixture has written the file.
  const char* message;   // expected start of the message; the file name follows where the text says
};

class LoadFailureTest : public FormatLoaderTest, public ::testing::WithParamInterface<LoadFailure> {};

TEST_P(LoadFailureTest, GivesItsMessageAndFalse) {
  const LoadFailure& c = GetParam();
  std::string name = c.formatName;
  std::string path = c.file ? Write(c.file, c.contents) : std::string(c.contents);
  EXPECT_FALSE(report_.LoadFormat(path, name, 1));
  auto messages = MessageTexts();
  // Must stop the test on failure, since messages[0] is read below.
  ASSERT_EQ(messages.size(), 1u) << c.caseName;
  std::string expected = c.message;
  size_t at = expected.find("%F");
  if (at != std::string::npos) expected.replace(at, 2, path);
  EXPECT_EQ(messages[0], expected) << c.caseName;
  EXPECT_EQ(HeadlessDialogs()->Messages()[0].DlgType, mtError);
}

// A bad level mark is quoted by up to ten characters after the @: "16 and more text" gives "16 and
// mor", and "b.com" is shown whole. An @ inside ordinary text, as in a mail address, is read as a
// level mark too. Errors in fields name the format that was found, X, not the "*" asked for.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadFailureTest,
    ::testing::Values(
        LoadFailure{"blank file name", nullptr, "  ", "*", "Format File Error"},
        LoadFailure{"blank format name", "a.htm", "^^X\r\n@03\r\n", " ", "Format name property not valid"},
        LoadFailure{"missing file", nullptr, "/nonexistent/x.htm", "*", "Format File Name Error: %F!"},
        LoadFailure{"short file", "a.htm", "ab", "*", "Format File Name Error: %F?"},
        LoadFailure{"header on the last line", "a.htm", "line\r\n^^X", "*", "Format not found: %F->*"},
        LoadFailure{"no such format", "a.htm", "^^R1\r\n@03\r\n", "R2", "Format not found: %F->R2"},
        LoadFailure{"level 16", "a.htm", "^^X\r\n@16 and more text\r\n", "*", "Error 16 and mor"},
        LoadFailure{"mail address", "a.htm", "^^X\r\nwrite to a@b.com\r\n", "*", "Error b.com"},
        LoadFailure{"field run longer than 255", "a.htm",
                    "^^X\r\n@03\r\n????????????????????????????????????????????????????????????????????????????????????"
                    "????????????????????????????????????????????????????????????????????????????????????????????"
                    "??????????????????????????????????????????????????????????????????????????????????????\r\n",
                    "*", "Field Name description Error %F->X"}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so spaces are replaced. The cast
      // is needed because std::isalnum is undefined for negative values.
      std::string n = info.param.caseName;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// 251 separate one-character fields go one past the limit and give the same message as an overlong
// run.
TEST_F(FormatLoaderTest, MoreThan250FieldsInALevelFails) {
  std::string line;
  for (int i = 0; i < 251; ++i) line += "? ";
  EXPECT_FALSE(Load("r.htm", "^^X\r\n@03\r\n" + line + "\r\n"));
  EXPECT_THAT(MessageTexts(), ElementsAre("Field Name description Error " + path_ + "->X"));
}

// Set before loading, because the loader is what removes markers. The name is still read from the
// marker, whose text now also stays in list 0, which would otherwise be empty.
TEST_F(FormatLoaderTest, StripMarkersOffKeepsMarkersInLines) {
  report_.StripMarkers = false;
  ASSERT_TRUE(Load("r.htm", "^^X\r\n@03\r\n<\xBFNAME>???\r\n"));
  EXPECT_EQ(FieldAt(rlDetail, 1).name, "NAME");
  EXPECT_EQ(Pieces(rlDetail, 0), "<\xBFNAME>");
}

// A format number of 4 makes the call return false without a dialog, unlike a bad file or format
// name.
TEST_F(FormatLoaderTest, SlotOutOfRangeIsSilent) {
  std::string name = "*";
  EXPECT_FALSE(report_.LoadFormat(Write("a.htm", "^^X\r\n@03\r\n"), name, 4));
  EXPECT_TRUE(MessageTexts().empty());
}

}  // namespace
}  // namespace varlen
