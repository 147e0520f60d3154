// Line lists (cursor walks, the end-of-list text, node access) and the
// engine's string helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "varlen/engine/LineList.h"
#include "varlen/engine/StrUtils.h"

namespace varlen {
namespace {

std::vector<std::string> walk(EilPlist& list) {
  std::vector<std::string> r;
  for (list.First(); !list.EoList(); list.Next()) r.push_back(list.GetVal());
  return r;
}

TEST(LineList, EmptyListHasNoCursorNode) {
  EilPlist list;
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(list.EoList());
    EXPECT_EQ(list.GetVal(), "\x1b");
    EXPECT_EQ(list.GetX(), 0);
    EXPECT_EQ(list.GetY(), 0);
    EXPECT_EQ(list.EilData(), nullptr);
    list.PutX(5);
    list.Next();
    list.First();
  }
  EXPECT_TRUE(walk(list).empty());
}

TEST(LineList, AddPutsCursorOnNewNodeAndWalkKeepsOrder) {
  EilPlist list;
  list.Add(8, 2, "a");
  EXPECT_EQ(list.GetVal(), "a");
  list.Add(3, 0, "");
  EXPECT_EQ(list.GetVal(), "");
  EXPECT_FALSE(list.EoList());
  list.Add(5, 1, "c\r\n");
  EXPECT_EQ(list.GetX(), 5);
  EXPECT_EQ(list.GetY(), 1);
  EXPECT_EQ(walk(list), (std::vector<std::string>{"a", "", "c\r\n"}));

  // Past the end the cursor stays on no node and reads as the skip character.
  list.Next();
  EXPECT_TRUE(list.EoList());
  EXPECT_EQ(list.GetVal(), std::string(1, EilPlist::EndOfListChar));
  EXPECT_EQ(list.GetX(), 0);

  list.Add(1, 1, "d");  // from the end, Add moves the cursor to the new node
  EXPECT_EQ(list.GetVal(), "d");
  EXPECT_EQ(list.count(), 4u);
}

TEST(LineList, PutAndDataChangeTheCursorNode) {
  EilPlist list;
  list.Add(1, 1, "a");
  list.Add(2, 2, "b");
  list.First();
  list.Next();
  list.PutX(7);
  list.PutY(3);
  ASSERT_NE(list.EilData(), nullptr);
  EXPECT_EQ(list.EilData()->Z, 0);
  list.EilData()->Val = "B";
  list.First();
  EXPECT_EQ(list.GetX(), 1);
  list.Next();
  EXPECT_EQ(list.GetX(), 7);
  EXPECT_EQ(list.GetY(), 3);
  EXPECT_EQ(list.GetVal(), "B");
}

TEST(LineList, NodePointersSurviveLaterAdds) {
  EilPlist list;
  list.Add(1, 0, "first");
  EilNode* first = list.EilData();
  for (int i = 0; i < 10000; ++i) list.Add(0, 0, "x");
  EXPECT_EQ(first->Val, "first");
  list.First();
  EXPECT_EQ(list.EilData(), first);
}

TEST(LineList, LongListFreesAndClears) {
  {
    EilPlist list;
    for (int i = 0; i < 1000000; ++i) list.Add(3, 0, "line\r\n");
    EXPECT_EQ(list.count(), 1000000u);
    list.clear();
    EXPECT_TRUE(list.EoList());
    EXPECT_TRUE(list.empty());
    for (int i = 0; i < 1000000; ++i) list.Add(3, 0, "again");
  }  // destroyed here: must not recurse node by node
  SUCCEED();
}

TEST(LineList, PackedLinesReadAsNodesInTheirOrder) {
  EilPlist list;
  EilPlist::Packed* p = list.Packing();
  ASSERT_NE(p, nullptr);
  p->text += "one\r\n";
  p->lines.push_back({p->text.size(), 3, 0});
  p->text += "two";
  p->lines.push_back({p->text.size(), 4, 1});
  p->text += "half a line";  // begun, never ended: not a line
  list.Add(5, 2, "three");     // extends the packed lines, after the cut
  EXPECT_EQ(list.count(), 3u);
  ASSERT_NE(list.PackedLines(), nullptr);
  EXPECT_EQ(list.PackedLines()->Line(2), "three");
  // Looking at nodes makes them; the cursor is where Add would have left it.
  EXPECT_EQ(list.GetVal(), "three");
  EXPECT_EQ(list.PackedLines(), nullptr);
  EXPECT_EQ(list.Packing(), nullptr);
  EXPECT_EQ(walk(list), (std::vector<std::string>{"one\r\n", "two", "three"}));
  list.First();
  list.Next();
  EXPECT_EQ(list.GetX(), 4);
  EXPECT_EQ(list.GetY(), 1);
  list.Add(6, 0, "four");  // a list of nodes stays one
  EXPECT_EQ(list.PackedLines(), nullptr);
  EXPECT_EQ(list.count(), 4u);
  // Cleared, it packs again, and its text keeps nothing of before.
  list.clear();
  p = list.Packing();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->text.empty());
  p->text += "x";
  p->lines.push_back({p->text.size(), 1, 0});
  EilPlist moved(std::move(list));
  EXPECT_EQ(walk(moved), (std::vector<std::string>{"x"}));
}

TEST(StrUtils, NumToStr) {
  struct Case {
    double x;
    int width;
    int decimals;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {6, 5, 2, " 6.00"},
      {3.14159, 0, 2, "3.14"},
      {-1.5, 6, 1, "  -1.5"},
      {12345.678, 3, 1, "12345.7"},  // never cut to the width
      {42, 0, 0, "42"},
      {0.5, 4, -3, "   0"},           // negative decimals count as 0 (0.5 rounds to even)
      {7, -4, 1, "7.0"},
      {-0.001, 5, 2, " 0.00"},        // no "-0.00"
      {-0.0, 0, 1, "0.0"},
      {1e20, 0, 0, "100000000000000000000"},
      {-2.25, 0, 3, "-2.250"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.width << " " << c.decimals);
    EXPECT_EQ(NumToStr(c.x, c.width, c.decimals), c.expected);
  }
  EXPECT_EQ(NumToStr(1.0 / 3, 0, 400).size(), 402u);
}

TEST(StrUtils, AtkarpaAndDelChar) {
  EXPECT_EQ(Atkarpa('x', 0), "");
  EXPECT_EQ(Atkarpa('x', -2), "");
  EXPECT_EQ(Atkarpa('-', 3), "---");
  EXPECT_EQ(Atkarpa('\xa0', 255).size(), 255u);

  struct Case {
    std::string in;
    char ch;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"a,b,,c,", ',', "abc"},
      {"abc", 'x', "abc"},
      {"", 'x', ""},
      {std::string("a\0b\0", 4), '\0', "ab"},
      {"\x1b\x1b", '\x1b', ""},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    DelChar(s, c.ch);
    EXPECT_EQ(s, c.out);
  }
}

TEST(StrUtils, TrimAndCase) {
  EXPECT_EQ(trimBlanks(" \t a b \r\n"), "a b");
  EXPECT_EQ(trimBlanks("   "), "");
  EXPECT_EQ(trimBlanks("\xa0x\xa0"), "\xa0x\xa0");  // high bytes are not blanks
  EXPECT_EQ(upperCaseAscii("aZ1\xe9"), "AZ1\xe9");
  EXPECT_EQ(lowerCaseAscii("aZ1\xc9"), "az1\xc9");
}

}  // namespace
}  // namespace varlen
