// The levels manager's tree and plan, and the box characters, without widgets.
#include <gtest/gtest.h>

#include "varlen/editor/BoxDrawing.h"
#include "varlen/editor/LevelChanges.h"

namespace varlen::editor {
namespace {

// Feeds level renumberings, a level tree and box characters small fixed inputs and compares the
// results exactly. A tree test starts with Reset, which takes the levels present; Add, Delete and
// Change then edit the tree and report success, CollapseChanges joins chained moves, and Plan
// gives the moves, inserts and deletes. The box tests map codes to Unicode and back, and convert
// whole lines of editor text, where field positions have to follow the changing byte lengths.
TEST(LevelChanges, ChainsCollapseInOrder) {
  struct Case {
    std::vector<TLevelChange> In, Out;
  } cases[] = {
      {{{5, 7}, {7, 9}}, {{5, 9}}},
      {{{1, 2}, {2, 3}}, {{1, 3}}},
      {{{1, 2}, {4, 6}, {2, 3}, {3, 8}}, {{1, 8}, {4, 6}}},
      {{{2, 3}, {1, 2}}, {{2, 3}, {1, 2}}},  // a later record does not feed an earlier one
      {{{1, 2}, {2, 1}}, {{1, 1}}},
  };
  for (Case& c : cases) {
    // Works in place, so In holds the result afterwards. In the third case 1>2 takes up 2>3 and
    // then 3>8, ending as 1>8 in its own slot, while 4>6 stays behind it. A chain that returns to
    // its start is kept as 1>1, not dropped.
    CollapseChains(c.In);
    EXPECT_EQ(c.In, c.Out);
  }
}

TEST(LevelChanges, TreeRowsAreSortedWithTheSumGroupBetweenDetailAndFooter) {
  TLevelTree t;
  t.Reset({0, 3, 15});
  EXPECT_TRUE(t.Add(14));
  EXPECT_TRUE(t.Add(6));
  EXPECT_TRUE(t.Add(4));
  // Level 3 came in with Reset, so a duplicate is refused.
  EXPECT_FALSE(t.Add(3));
  std::vector<std::string> rows;
  // Two spaces per depth put the nesting into the string, so one comparison covers order, text and
  // depth.
  for (const TLevelRow& r : t.Rows()) rows.push_back(std::string(static_cast<size_t>(r.Depth) * 2, ' ') + r.Text);
  EXPECT_EQ(rows, (std::vector<std::string>{"(00) Report Heading", "(03) Detail Line", "SUM Levels",
                                            "  (04) Sum Lines Level 01", "  (06) Sum Lines Level 03",
                                            "(14) Page Footer", "(15) Report End Level"}));
  // The group goes with its last sum level.
  t.Delete(4);
  t.Delete(6);
  for (const TLevelRow& r : t.Rows()) EXPECT_NE(r.Text, "SUM Levels");
  // The number of a sum line is its level minus 3: level 5 gives 02 and level 13 gives 10.
  EXPECT_EQ(LevelChoiceText(5), "    Sum Lines Level 02");
  EXPECT_EQ(LevelChoiceText(14), "Page  Footer");
  EXPECT_EQ(LevelNodeText(13), "(13) Sum Lines Level 10");
}

TEST(LevelChanges, PlansMovesInsertsAndDeletes) {
  struct Case {
    const char* What;
    std::vector<int> Present;
    // Only 'c' uses both numbers, as from and to; for 'a' and 'd' the second is a filler.
    std::vector<std::pair<char, std::pair<int, int>>> Steps;  // 'a'dd, 'd'elete, 'c'hange
    std::vector<TLevelChange> Moves;
    std::vector<int> Inserts, Deletes;
  } cases[] = {
      {"renumber twice", {0, 5}, {{'c', {5, 7}}, {'c', {7, 9}}}, {{5, 9}}, {}, {}},
      {"chain 1>2, 2>3", {1}, {{'c', {1, 2}}, {'c', {2, 3}}}, {{1, 3}}, {}, {}},
      // Renumbered onto a level that is there: that node stays and carries
      // its own lines on; the one moved onto it goes (asked when not empty).
      {"chain onto a present level", {1, 2}, {{'c', {1, 2}}, {'c', {2, 3}}}, {{2, 3}}, {}, {1}},
      // Shifting down: 2 to 3 first, then 1 into the freed 2.
      {"shift", {1, 2}, {{'c', {2, 3}}, {'c', {1, 2}}}, {{1, 2}, {2, 3}}, {}, {}},
      {"add and delete", {0, 3}, {{'a', {2, 0}}, {'d', {0, 0}}}, {}, {2}, {0}},
      {"delete then move into it", {3, 4}, {{'d', {3, 0}}, {'c', {4, 3}}}, {{4, 3}}, {}, {3}},
      {"nothing", {0, 3, 15}, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TLevelTree t;
    t.Reset(c.Present);
    for (const auto& [kind, args] : c.Steps) {
      const bool done = kind == 'a' ? t.Add(args.first) : kind == 'd' ? t.Delete(args.first) : t.Change(args.first, args.second);
      EXPECT_TRUE(done) << kind << args.first;
    }
    // Has to come before Plan: 5>7 and 7>9 become the single move 5>9 that the first case expects.
    t.CollapseChanges();
    const TLevelPlan p = t.Plan();
    // The order counts here. The shift case records 2>3 first, yet expects 1>2 in front.
    EXPECT_EQ(p.Moves, c.Moves);
    EXPECT_EQ(p.Inserts, c.Inserts);
    // Deletes hold the numbers from Reset. After deleting 3 and moving 4 to 3, level 3 is both a
    // delete and the target of a move.
    EXPECT_EQ(p.Deletes, c.Deletes);
  }
}

TEST(LevelChanges, ResetForgetsAnEarlierUse) {
  TLevelTree t;
  t.Reset({0, 3});
  t.Add(7);
  t.Change(3, 5);
  // The same levels as before, so anything left over from the Add or the Change would show up in
  // the plan.
  t.Reset({0, 3});
  EXPECT_FALSE(t.Has(7));
  EXPECT_TRUE(t.Changes().empty());
  const TLevelPlan p = t.Plan();
  EXPECT_TRUE(p.Moves.empty() && p.Inserts.empty() && p.Deletes.empty());
}

TEST(BoxDrawing, TableAndCodes) {
  // The flags stand for arms to the right, up, left and down: the first alone gives the horizontal
  // line, the last two the upper right corner.
  EXPECT_EQ(BoxTableCode(BoxIndex(true, false, false, false)), 196);
  EXPECT_EQ(BoxTableCode(BoxIndex(true, true, false, true)), 195);
  EXPECT_EQ(BoxTableCode(BoxIndex(true, true, true, true)), 197);
  EXPECT_EQ(BoxTableCode(BoxIndex(false, false, true, true)), 191);
  EXPECT_EQ(BoxCharOfCode(191), U'\u2510');
  EXPECT_EQ(BoxCharOfCode(218), U'\u250C');
  // One below the first box code; 0 means that there is no box character.
  EXPECT_EQ(BoxCharOfCode(178), 0U);
  for (int code = 179; code <= 218; ++code) EXPECT_EQ(CodeOfBoxChar(BoxCharOfCode(code)), code);
}

TEST(BoxDrawing, EightBitLinesMapBothWaysAndKeepMarkersApart) {
  // As loaded from code page 1252: "┌─┐" is "ÚÄ¿".
  TEditorText t;
  // The field starts at byte 7: three characters of two bytes each, then a space.
  t.Lines.push_back({"\xC3\x9A\xC3\x84\xC2\xBF ??? x", -1, {{7, 3, 200}}});
  t.Lines.push_back({"a<\xC2\xBFNAME> b", -1, {}});  // a marker left as text
  t.Lines.push_back({"<\xC2\xBF", -1, {}});          // a corner after "<", no ">"
  BoxesFromCodePage(t);
  EXPECT_EQ(t.Lines[0].Text, "\u250C\u2500\u2510 ??? x");
  ASSERT_EQ(t.Lines[0].Fields.size(), 1U);
  // Box characters take three bytes in UTF-8, so the start has to move from 7 to 10.
  EXPECT_EQ(t.Lines[0].Text.substr(t.Lines[0].Fields[0].Start, t.Lines[0].Fields[0].Length), "???");
  EXPECT_EQ(t.Lines[1].Text, "a<\xC2\xBFNAME> b");
  EXPECT_EQ(t.Lines[2].Text, "<\u2510");

  TEditorText back = t;
  // Turning this corner back into its code page character would make "<", the marker sign and ">"
  // out of plain text, so a "+" is expected instead.
  back.Lines.push_back({"<\u2510\u2500>", -1, {}});
  std::vector<int> replaced;
  BoxesToCodePage(back, &replaced);
  EXPECT_EQ(back.Lines[0].Text, "\xC3\x9A\xC3\x84\xC2\xBF ??? x");
  EXPECT_EQ(back.Lines[0].Text.substr(back.Lines[0].Fields[0].Start, 3), "???");
  EXPECT_EQ(back.Lines[2].Text, "<\xC2\xBF");
  EXPECT_EQ(back.Lines[3].Text, "<+\xC3\x84>");
  // Line numbers count from one: the replaced corner is in Lines[3].
  EXPECT_EQ(replaced, std::vector<int>{4});
}

}  // namespace
}  // namespace varlen::editor
