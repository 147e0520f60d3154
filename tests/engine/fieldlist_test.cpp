// The field directory: definitions, case-free lookup, links sharing one value,
// nameless fields, the name and expression windows, and the value store.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "varlen/engine/FieldList.h"

namespace varlen {
namespace {

// Exercises the field directory through its public calls, with a fresh list in each test. AddName
// defines a field at a level and number, a search by name or number makes one field current, and
// the getters and setters then work on that current field. The order matters: adding a field,
// clearing or a failed search leaves no field current, so the tests search again before they read
// or write. Places that repeat a name share one entry and one value, which is why many tests write
// through one place and read through another. The last test compares long random use with a plain
// map.
struct DefinitionCase {
  const char* label;
  std::string definition;
  std::string name;
  std::string expression;
};

TEST(FieldListDefinition, NameAndExpressionAsStored) {
  // Traced for "  Total = Qty*Price  ": the text is split at the first equals sign, both halves
  // are trimmed, the name becomes TOTAL, and the expression is lower-cased with a blank put before
  // the star, giving "qty *price". A name of 20 characters reads back empty while its expression
  // "1" is still returned.
  const std::vector<DefinitionCase> cases = {
      {"plain name", "price", "PRICE", ""},
      {"blanks and case", "  Total = Qty*Price  ", "TOTAL", "qty *price"},
      {"first = splits", "a=b=c", "A", "b=c"},
      {"empty expression", "x=", "X", ""},
      {"every star spaced", "n=  A**B ", "N", "a * *b"},
      {"control blanks trimmed", "\tTab\r", "TAB", ""},
      {"only ASCII upper-cased", "\xe4gr\xfc\xdf", "\xe4GR\xfc\xdf", ""},
      {"19 characters", std::string(19, 'q'), std::string(19, 'Q'), ""},
      {"20 characters read back empty", std::string(20, 'q') + "=1", "", "1"},
      {"star in name cuts it", "a*b", "A", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    tRNAMEList list;
    ASSERT_TRUE(list.AddName(3, 1, c.definition));
    // The search goes by number because a name may read back cut or empty, while the place stays
    // known.
    ASSERT_TRUE(list.FindByNumber(3, 1));
    EXPECT_EQ(list.GetAsName(), c.name);
    EXPECT_EQ(list.GetAsExpression(), c.expression);
  }
}

TEST(FieldListDefinition, LongNamesAreStillFound) {
  tRNAMEList list;
  const std::string name(40, 'z');
  list.AddName(4, 7, name);
  int level = -1, number = -1;
  ASSERT_TRUE(list.FindByName(name, level, number));
  EXPECT_EQ(level, 4);
  EXPECT_EQ(number, 7);
  // An empty name therefore doesn't mean that no field is current; that state reads as "*".
  EXPECT_EQ(list.GetAsName(), "");
}

// The expression is returned only when name "*=" expression "||" fits in 271
// characters.
TEST(FieldListDefinition, ExpressionWindow) {
  struct Case {
    size_t nameLength;
    size_t expressionLength;
    bool returned;
  };
  // Each pair sits on either side of the limit: 10 + 2 + 257 + 2 is 271 and is returned, one
  // character more is 272 and is not. The last case fails through its name alone.
  const std::vector<Case> cases = {
      {10, 257, true}, {10, 258, false}, {19, 248, true}, {19, 249, false}, {1, 266, true}, {1, 267, false}, {300, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nameLength << "+" << c.expressionLength);
    tRNAMEList list;
    // Digits only, since a star would gain a blank in storage and upset the length being measured.
    const std::string expression(c.expressionLength, '7');
    list.AddName(3, 1, std::string(c.nameLength, 'N') + "=" + expression);
    ASSERT_TRUE(list.FindByNumber(3, 1));
    // An expression that doesn't fit comes back empty, not shortened.
    EXPECT_EQ(list.GetAsExpression(), c.returned ? expression : "");
  }
}

TEST(FieldListLookup, NamesMatchWithoutCase) {
  tRNAMEList list;
  list.AddName(3, 1, "Qty");
  list.AddName(3, 2, "price");
  for (const char* probe : {"qty", "QTY", "  qTy  "}) {
    SCOPED_TRACE(probe);
    int level = -1, number = -1;
    ASSERT_TRUE(list.FindByName(probe, level, number));
    EXPECT_EQ(level, 3);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(list.GetAsName(), "QTY");
    EXPECT_EQ(list.currentLevel(), 3);
  }
}

TEST(FieldListLookup, MissesLeaveNoCurrentField) {
  tRNAMEList empty;
  EXPECT_FALSE(empty.FindByName("A"));
  EXPECT_FALSE(empty.FindByNumber(3, 1));

  tRNAMEList list;
  list.AddName(3, 1, "A");
  // Gives the list a nameless field, so that the searches for a blank name below have something
  // they could wrongly match.
  list.AddName(3, 2, "");
  ASSERT_TRUE(list.FindByName("A"));
  // 9 is neither the level nor the number of a field here, so it shows that a miss leaves the
  // caller's variables untouched.
  int level = 9, number = 9;
  EXPECT_FALSE(list.FindByName("B", level, number));
  EXPECT_EQ(level, 9);
  EXPECT_EQ(number, 9);
  // The miss also dropped A, which was current before it.
  EXPECT_EQ(list.GetAsName(), "*");
  EXPECT_FALSE(list.FindByName(""));  // a blank name is never found
  EXPECT_FALSE(list.FindByName("  "));
  // A is made current again so that the miss by number can be seen to drop it too.
  ASSERT_TRUE(list.FindByName("A"));
  EXPECT_FALSE(list.FindByNumber(3, 3));
  EXPECT_EQ(list.GetAsName(), "*");
  // Levels run from 0 to 15 and numbers start at 1, so these three lie just outside.
  EXPECT_FALSE(list.FindByNumber(3, 0));
  EXPECT_FALSE(list.FindByNumber(16, 1));
  EXPECT_FALSE(list.FindByNumber(-1, 1));
}

TEST(FieldListLookup, NoCurrentField) {
  tRNAMEList list;
  list.AddName(3, 1, "A=1");
  list.FindByName("A");
  list.SetAsString("kept");
  list.AddName(3, 2, "B");  // AddName leaves no field current
  EXPECT_EQ(list.GetAsName(), "*");
  EXPECT_EQ(list.GetAsExpression(), "*");
  // Zero can't be mistaken for a field, as numbers start at 1.
  EXPECT_EQ(list.GetAsNumber(), 0);
  EXPECT_EQ(list.GetAsString(), "");
  EXPECT_EQ(list.currentLevel(), -1);
  // With no field current the write goes nowhere; A must still hold "kept" below.
  list.SetAsString("lost");
  ASSERT_TRUE(list.FindByName("A"));
  EXPECT_EQ(list.GetAsString(), "kept");
}

TEST(FieldListAddName, OutOfRangeFieldsChangeNothing) {
  const std::vector<std::pair<int, int>> bad = {{-1, 1}, {16, 1}, {0, 0}, {0, 251}, {3, -5}, {300, 1}};
  tRNAMEList list;
  list.AddName(3, 1, "A");
  for (auto [level, number] : bad) {
    SCOPED_TRACE(testing::Message() << level << "," << number);
    // "A" already exists and would become a link, "FRESH" would become a new entry. Both ways in
    // must refuse a bad place before they change anything.
    EXPECT_FALSE(list.AddName(level, number, "A"));
    EXPECT_FALSE(list.AddName(level, number, "FRESH"));
    EXPECT_FALSE(list.contains(level, number));
  }
  EXPECT_EQ(list.count(), 1u);
  EXPECT_FALSE(list.FindByName("FRESH"));
  // The lowest and highest places allowed, level 0 number 1 and level 15 number 250.
  EXPECT_TRUE(list.AddName(0, 1, "LOW"));
  EXPECT_TRUE(list.AddName(15, 250, "HIGH"));
  int level = 0, number = 0;
  ASSERT_TRUE(list.FindByName("high", level, number));
  EXPECT_EQ(level, 15);
  EXPECT_EQ(number, 250);
}

// Fields that repeat a name share the first one's value, whichever way they
// are reached; the repeat's own expression is dropped.
TEST(FieldListLinks, RepeatedNameSharesOneValue) {
  tRNAMEList list;
  list.AddName(3, 1, "Amount=qty*2");
  list.AddName(3, 4, "amount=99");
  list.AddName(13, 2, " AMOUNT ");
  // Three places but one entry: count leaves out links.
  EXPECT_EQ(list.count(), 1u);

  ASSERT_TRUE(list.FindByNumber(3, 4));
  // Asked for number 4, the list reports number 1, because the current field is the entry the link
  // leads to.
  EXPECT_EQ(list.GetAsNumber(), 1);
  EXPECT_EQ(list.currentLevel(), 3);
  EXPECT_EQ(list.GetAsExpression(), "qty *2");
  list.SetAsString("12.50");

  for (auto [level, number] : std::vector<std::pair<int, int>>{{3, 1}, {3, 4}, {13, 2}}) {
    ASSERT_TRUE(list.FindByNumber(level, number));
    EXPECT_EQ(list.GetAsString(), "12.50");
  }
  ASSERT_TRUE(list.FindByNumber(13, 2));
  list.SetAsString("a much longer value than before");  // appended, not in place
  ASSERT_TRUE(list.FindByName("amount"));
  EXPECT_EQ(list.GetAsString(), "a much longer value than before");
  ASSERT_TRUE(list.FindByNumber(3, 4));
  EXPECT_EQ(list.GetAsString(), "a much longer value than before");
}

TEST(FieldListLinks, SameFieldTwiceAddsAnEntryThatIsNeverFound) {
  tRNAMEList list;
  list.AddName(3, 1, "A=1");
  list.AddName(3, 1, "a=2");
  // The second definition does add an entry, yet neither search reaches it: both return the first
  // one with expression "1".
  EXPECT_EQ(list.count(), 2u);
  ASSERT_TRUE(list.FindByName("A"));
  EXPECT_EQ(list.GetAsExpression(), "1");
  ASSERT_TRUE(list.FindByNumber(3, 1));
  EXPECT_EQ(list.GetAsExpression(), "1");
}

// A field with a name of its own that later repeats another name keeps the
// first link: by number it reaches the linked field, by its own name itself.
TEST(FieldListLinks, FirstLinkWinsOverOwnEntry) {
  tRNAMEList list;
  list.AddName(3, 1, "A");
  list.AddName(3, 2, "B");
  list.AddName(3, 2, "A");
  list.AddName(4, 1, "C");
  // Field (3, 2) is linked to A by the line before last, so this further repeat of a known name
  // doesn't move it to C.
  list.AddName(3, 2, "C");
  ASSERT_TRUE(list.FindByNumber(3, 2));
  EXPECT_EQ(list.GetAsName(), "A");
  list.SetAsString("via A");
  // B still has its own value, and it is empty: the write made through (3, 2) went to A.
  ASSERT_TRUE(list.FindByName("B"));
  EXPECT_EQ(list.GetAsString(), "");
  ASSERT_TRUE(list.FindByNumber(3, 1));
  EXPECT_EQ(list.GetAsString(), "via A");
}

TEST(FieldListLinks, NamelessFieldsKeepTheirOwnEntries) {
  tRNAMEList list;
  list.AddName(3, 1, "");
  list.AddName(3, 2, "=2*3");
  list.AddName(3, 3, " = 4 ");
  EXPECT_EQ(list.count(), 3u);
  const std::vector<std::string> expressions = {"", "2 *3", "4"};
  for (int n = 1; n <= 3; ++n) {
    ASSERT_TRUE(list.FindByNumber(3, n));
    EXPECT_EQ(list.GetAsName(), "");
    EXPECT_EQ(list.GetAsExpression(), expressions[static_cast<size_t>(n - 1)]);
    // Each field gets a different value. If nameless fields shared one value as repeated names do,
    // the second loop would read "3" from all of them.
    list.SetAsString(std::to_string(n));
  }
  for (int n = 1; n <= 3; ++n) {
    ASSERT_TRUE(list.FindByNumber(3, n));
    EXPECT_EQ(list.GetAsString(), std::to_string(n));
  }
}

TEST(FieldListLinks, NumbersOfLevelListsEntriesAndLinks) {
  tRNAMEList list;
  list.AddName(3, 1, "A");
  list.AddName(3, 2, "");
  list.AddName(3, 5, "a");
  list.AddName(4, 1, "D");
  // 1 is a named entry, 2 a nameless one and 5 a link to the first; all count as numbers of the
  // level.
  EXPECT_EQ(list.numbersOfLevel(3), (std::vector<int>{1, 2, 5}));
  EXPECT_EQ(list.numbersOfLevel(4), (std::vector<int>{1}));
  EXPECT_TRUE(list.numbersOfLevel(0).empty());
  EXPECT_TRUE(list.numbersOfLevel(16).empty());
  EXPECT_TRUE(list.contains(3, 5));
  EXPECT_FALSE(list.contains(3, 3));
}

// Each step sets a value on one field and reads it back at once and after a
// new search; the other field must never change.
TEST(FieldListValues, InPlaceAndAppendedWrites) {
  tRNAMEList list;
  list.AddName(3, 1, "A");
  list.AddName(3, 2, "B");
  list.FindByName("B");
  list.SetAsString("other");
  // The lengths are 6, 2, 4, 0, 14, 1, 0 and 3, so values shrink, grow again within an earlier
  // length, outgrow it and pass through empty twice.
  const std::vector<std::string> steps = {"abcdef", "ab", "abcd", "", "a longer value", "x", "", "abc"};
  for (const auto& value : steps) {
    SCOPED_TRACE(value);
    ASSERT_TRUE(list.FindByName("A"));
    list.SetAsString(value);
    EXPECT_EQ(list.GetAsString(), value);
    ASSERT_TRUE(list.FindByNumber(3, 1));
    EXPECT_EQ(list.GetAsString(), value);
    // B is read after each write to A, so a write that spilled into another field's value would
    // show at the step that caused it.
    ASSERT_TRUE(list.FindByName("B"));
    EXPECT_EQ(list.GetAsString(), "other");
  }
}

TEST(FieldListValues, BytesOfAnyValueSurvive) {
  tRNAMEList list;
  list.AddName(3, 1, "A");
  list.AddName(3, 2, "B");
  // The length is given because the fourth byte is zero; without it the string would end after
  // three bytes.
  const std::string tricky("\x01\x05\x02\x00\xff\x01\x01\x01", 8);
  list.FindByName("A");
  list.SetAsString(tricky);
  list.FindByName("B");
  list.SetAsString("b");
  list.FindByName("A");
  EXPECT_EQ(list.GetAsString(), tricky);
}

// A value read from the list itself and stored again, of every length up to
// well past the arena's room, so that some of the writes move the arena.
TEST(FieldListValues, AValueOfTheListItselfStoredAsTheArenaGrows) {
  tRNAMEList list;
  list.AddName(3, 1, "A");
  list.AddName(3, 2, "B");
  for (size_t n = 0; n < 600; ++n) {
    const std::string value(n, static_cast<char>('a' + n % 26));
    list.FindByName("A");
    list.SetAsString(value);
    list.FindByName("B");
    list.SetAsString("b");
    list.storeAt(list.valueSlotOf(3, 2), list.valueViewAt(3, 1), false);  // B gets A's value
    list.FindByName("A");
    list.SetAsString(list.valueView());  // A again, appended: it no longer fits in place
    ASSERT_EQ(list.valueViewAt(3, 1), value);
    ASSERT_EQ(list.valueViewAt(3, 2), value);
  }
}

TEST(FieldListValues, ClrVALEmptiesValuesAndKeepsFields) {
  tRNAMEList list;
  list.AddName(3, 1, "A");
  list.FindByName("A");
  list.SetAsString("value");
  list.ClrVAL();
  // Clearing the values also leaves no field current, hence the new search before the next write.
  EXPECT_EQ(list.GetAsName(), "*");
  ASSERT_TRUE(list.FindByName("A"));
  EXPECT_EQ(list.GetAsString(), "");
  list.SetAsString("v2");
  EXPECT_EQ(list.GetAsString(), "v2");
}

TEST(FieldListValues, ClrREKDropsFieldsButValuesStayWithTheirPlace) {
  tRNAMEList list;
  list.AddName(3, 1, "A");
  list.FindByName("A");
  list.SetAsString("value");
  list.ClrREK();
  EXPECT_FALSE(list.FindByName("A"));
  EXPECT_FALSE(list.FindByNumber(3, 1));
  EXPECT_EQ(list.count(), 0u);
  list.AddName(3, 1, "OTHER");
  ASSERT_TRUE(list.FindByName("other"));
  // Values are kept by place, not by name: the new field at (3, 1) finds what A left there. Only
  // clear, further down, empties the place as well.
  EXPECT_EQ(list.GetAsString(), "value");
  list.clear();
  EXPECT_FALSE(list.FindByName("other"));
  list.AddName(3, 1, "OTHER");
  ASSERT_TRUE(list.FindByName("other"));
  EXPECT_EQ(list.GetAsString(), "");
}

TEST(FieldListValues, HyperlinkValues) {
  tRNAMEList list;
  list.AddName(3, 1, "LINK");
  list.FindByName("LINK");
  list.SetAsURL("report.htm");
  ASSERT_TRUE(list.FindByName("link"));
  EXPECT_EQ(list.GetAsString(), "<A href=report.htm>report.htm</A>");
  EXPECT_EQ(list.GetAsURL(), "report.htm");
  // A value without a link is returned whole as the address.
  list.SetAsString("plain");
  EXPECT_EQ(list.GetAsURL(), "plain");
  // The tag has no closing bracket, so the address runs to the end of the value.
  list.SetAsString("see <A href=x.htm");
  EXPECT_EQ(list.GetAsURL(), "x.htm");
}

// The text mark belongs to the value: it follows links, every write sets
// it anew (in place or appended), and ClrVAL drops it with the value.
TEST(FieldListValues, TextMarkTravelsWithTheValue) {
  tRNAMEList list;
  list.AddName(3, 1, "A");
  list.AddName(4, 1, "A");  // a link to (3, 1)
  list.FindByNumber(4, 1);
  // Set through the link at (4, 1) and read at (3, 1), so text and mark must both reach the shared
  // value.
  list.setAsText("a & b");
  ASSERT_TRUE(list.FindByNumber(3, 1));
  EXPECT_TRUE(list.valueIsText());
  EXPECT_EQ(list.GetAsString(), "a & b");
  list.SetAsString("raw");  // in place
  EXPECT_FALSE(list.valueIsText());
  list.setAsText("a longer text");  // appended
  EXPECT_TRUE(list.valueIsText());
  // This stores a link tag, which is markup, so the mark left by the write before must go.
  list.SetAsURL("x.htm");
  EXPECT_FALSE(list.valueIsText());
  list.setAsText("t");
  list.ClrVAL();
  list.FindByName("A");
  EXPECT_FALSE(list.valueIsText());
  list.FindByName("missing");
  EXPECT_FALSE(list.valueIsText());
}

TEST(FieldListLookup, LookUpLeavesTheCurrentField) {
  tRNAMEList list;
  list.AddName(3, 1, "A");
  list.AddName(3, 2, "B");
  list.FindByName("A");
  int level = 0, number = 0;
  EXPECT_TRUE(list.lookUp(" b ", level, number));
  EXPECT_EQ(level, 3);
  EXPECT_EQ(number, 2);
  EXPECT_FALSE(list.lookUp("C", level, number));
  // Neither the hit nor the miss of lookUp moved the current field, whereas a failed FindByName
  // would have dropped it.
  EXPECT_EQ(list.GetAsName(), "A");
}

// An entry kept from FindByName selects the same field later, and one the
// list no longer holds under that name falls back to the name.
TEST(FieldListLookup, SelectEntryKeptFromFindByName) {
  tRNAMEList list;
  list.AddName(3, 1, "A");
  list.AddName(3, 2, "PAGENO");
  ASSERT_TRUE(list.FindByName("pageno"));
  const int32_t kept = list.currentEntry();
  list.FindByName("A");
  ASSERT_TRUE(list.selectEntry(kept, "PAGENO"));
  EXPECT_EQ(list.GetAsName(), "PAGENO");
  list.SetAsString("7");
  ASSERT_TRUE(list.FindByNumber(3, 2));
  EXPECT_EQ(list.GetAsString(), "7");

  // The fields defined anew, in another order: the kept entry is now "A".
  list.ClrREK();
  list.AddName(4, 1, "PAGENO");
  list.AddName(4, 2, "A");
  // The kept entry now belongs to another name, so selectEntry has to compare names and search
  // again. Trusting the position alone would write "8" into A.
  ASSERT_TRUE(list.selectEntry(kept, "PAGENO"));
  int level = 0, number = 0;
  // lookUp leaves the current field alone, so the name read next is still the one selectEntry
  // chose.
  ASSERT_TRUE(list.lookUp("PAGENO", level, number));
  EXPECT_EQ(list.GetAsName(), "PAGENO");
  list.SetAsString("8");
  ASSERT_TRUE(list.FindByNumber(4, 1));
  EXPECT_EQ(list.GetAsString(), "8");

  // Gone altogether, or an entry past the end: no field current.
  list.ClrREK();
  list.AddName(4, 1, "B");
  EXPECT_FALSE(list.selectEntry(kept, "PAGENO"));
  EXPECT_FALSE(list.selectEntry(40, "PAGENO"));
  EXPECT_EQ(list.currentEntry(), -1);
}

// Value slots read what valueOf reads while the layout stays; the layout
// moves with every change of the directory and differs between lists.
TEST(FieldListLookup, ValueSlotsAndLayout) {
  tRNAMEList list, other;
  // Even two empty lists differ, so slots remembered together with a layout can't be taken for
  // those of another list.
  EXPECT_NE(list.layout(), other.layout());
  list.AddName(3, 1, "A");
  list.AddName(3, 2, "B");
  list.AddName(4, 1, "a");  // a second place of A
  const uint64_t layout = list.layout();
  ASSERT_TRUE(list.FindByName("B"));
  list.setAsText("two");
  ASSERT_TRUE(list.FindByNumber(4, 1));
  list.SetAsString("one");
  // Three defined places, then one without a field, a level out of range and a number out of
  // range; both ways of reading must agree on the failures too.
  for (const auto& [level, number] : {std::pair{3, 1}, {3, 2}, {4, 1}, {4, 2}, {16, 1}, {3, 0}}) {
    // Both sides start from the same values, so the comparisons also show that a miss treats the
    // outputs alike.
    std::string_view a = "unset", b = "unset";
    bool textA = true, textB = true;
    uint64_t stampA = 9, stampB = 9;
    const bool foundA = list.valueOf(level, number, a, textA, &stampA);
    const bool foundB = list.valueAt(list.valueSlotOf(level, number), b, textB, &stampB);
    EXPECT_EQ(foundA, foundB) << level << "/" << number;
    EXPECT_EQ(a, b);
    EXPECT_EQ(textA, textB);
    EXPECT_EQ(stampA, stampB);
  }
  EXPECT_EQ(list.valueSlotOf(4, 1), list.valueSlotOf(3, 1));
  EXPECT_EQ(list.valueSlotOf(4, 2), -1);
  EXPECT_EQ(list.layout(), layout);  // values do not move it
  list.ClrVAL();
  EXPECT_EQ(list.layout(), layout);
  list.AddName(5, 1, "C");
  EXPECT_NE(list.layout(), layout);
  const uint64_t added = list.layout();
  list.ClrREK();
  EXPECT_NE(list.layout(), added);
  EXPECT_EQ(list.valueSlotOf(3, 1), -1);
  // An entry kept is selected as it is; one out of range selects nothing.
  list.AddName(3, 1, "A");
  // No name is passed, so unlike selectEntry this can't notice that the entry has changed its
  // field; a caller has to compare the layout first.
  EXPECT_TRUE(list.selectKnownEntry(0));
  EXPECT_EQ(list.GetAsName(), "A");
  EXPECT_FALSE(list.selectKnownEntry(1));
  EXPECT_FALSE(list.selectKnownEntry(-1));
  EXPECT_EQ(list.currentEntry(), -1);
}

// Random writes over many fields, against a plain map: covers in-place writes,
// appends, reclaiming retired space and ClrVAL together.
TEST(FieldListValues, RandomWritesMatchAPlainMap) {
  tRNAMEList list;
  for (int level = 0; level < 4; ++level)
    for (int n = 1; n <= 250; ++n) list.AddName(level, n, "F" + std::to_string(level) + "_" + std::to_string(n));
  std::map<std::pair<int, int>, std::string> model;
  // The fixed seed repeats the same sequence of writes on each run, so a failure can be
  // reproduced.
  std::mt19937 rng(42);
  for (int step = 0; step < 200000; ++step) {
    // At step 49999 and each 50000 steps after it, both sides are emptied before that step's own
    // write.
    if (step % 50000 == 49999) {
      list.ClrVAL();
      model.clear();
    }
    const int level = static_cast<int>(rng() % 4);
    const int n = 1 + static_cast<int>(rng() % 250);
    // Lengths run from 0 to 299 and the letter changes with each step, so bytes left over from the
    // step before would be visible.
    const std::string value(rng() % 300, static_cast<char>('a' + step % 26));
    ASSERT_TRUE(list.FindByNumber(level, n));
    list.SetAsString(value);
    model[{level, n}] = value;
  }
  for (int level = 0; level < 4; ++level)
    for (int n = 1; n <= 250; ++n) {
      // The writes went by number; reading by lower-case name checks that both searches lead to
      // the same value.
      ASSERT_TRUE(list.FindByName("f" + std::to_string(level) + "_" + std::to_string(n)));
      // A field not written since the last clearing is missing from the map and must read as
      // empty.
      auto it = model.find({level, n});
      ASSERT_EQ(list.GetAsString(), it == model.end() ? "" : it->second) << level << "," << n;
    }
}

}  // namespace
}  // namespace varlen
