// The token reader: every spelling of the token table, identifiers, the
// position after a bad character.
#include <gtest/gtest.h>

#include <vector>

#include "varlen/calc/CalcLexer.h"

namespace varlen {
namespace {

// Drives CalcLexer over short texts and compares the tokens, identifiers and positions it reports.
// Tokens collects everything up to the end or the first error and then adds the token that stopped
// it, so a complete list closes with tkEOF or tkERROR. Its limit of 50 keeps a lexer that never
// reaches the end from looping forever. Tests that need Ident or Position step the lexer by hand,
// because both describe the latest call of Next.
std::vector<TToken> Tokens(std::string_view text) {
  CalcLexer lex(text);
  std::vector<TToken> out;
  for (TToken t = lex.Next(); t != tkEOF && t != tkERROR && out.size() < 50; t = lex.Next()) out.push_back(t);
  out.push_back(lex.Token());
  return out;
}

// These values are anchors spread over the enumeration: a token inserted or removed before one of
// them shifts it and fails the test.
TEST(CalcLexer, OrdinalsFollowTheTokenTable) {
  EXPECT_EQ(0, tkEOF);
  EXPECT_EQ(5, tkNUMBER);
  EXPECT_EQ(8, tkPOW);
  EXPECT_EQ(14, tkPER);
  EXPECT_EQ(20, tkNE);
  EXPECT_EQ(25, tkAND);
}

TEST(CalcLexer, EverySpelling) {
  struct Case {
    const char* text;
    // The longest spelling wins, from the left: "<=>" reads as "<=" and then ">". An error ends
    // the list, so in "1 . 2" the 2 is not reached.
    std::vector<TToken> tokens;
  } cases[] = {
      {"=", {tkASSIGN, tkEOF}},       {"==", {tkEQ, tkEOF}},       {"===", {tkEQ, tkASSIGN, tkEOF}},
      {"(", {tkLBRACE, tkEOF}},       {")", {tkRBRACE, tkEOF}},    {";", {tkSEMICOLON, tkEOF}},
      {"*", {tkMUL, tkEOF}},          {"**", {tkPOW, tkEOF}},      {"***", {tkPOW, tkMUL, tkEOF}},
      {"~", {tkINV, tkEOF}},          {"!", {tkNOT, tkEOF}},       {"!=", {tkNE, tkEOF}},
      {"/", {tkDIV, tkEOF}},          {"%", {tkMOD, tkEOF}},       {"%%", {tkPER, tkEOF}},
      {"%%%", {tkPER, tkMOD, tkEOF}}, {"+", {tkADD, tkEOF}},       {"-", {tkSUB, tkEOF}},
      {"<", {tkLT, tkEOF}},           {"<=", {tkLE, tkEOF}},       {"<>", {tkNE, tkEOF}},
      {"><", {tkNE, tkEOF}},          {">=", {tkGE, tkEOF}},       {">", {tkGT, tkEOF}},
      {"|", {tkOR, tkEOF}},           {"^", {tkXOR, tkEOF}},       {"&", {tkAND, tkEOF}},
      {"<=>", {tkLE, tkGT, tkEOF}},   {"* *", {tkMUL, tkMUL, tkEOF}},
      // Control characters 1..32 are blanks; a zero byte ends the text.
      {"\t1\r\n\x01+\x1f 2 ", {tkNUMBER, tkADD, tkNUMBER, tkEOF}},
      {"", {tkEOF}},
      {"?", {tkERROR}},               {"1 . 2", {tkNUMBER, tkERROR}},
      {"\"", {tkERROR}},              {"\xc3\xa4", {tkERROR}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.tokens, Tokens(c.text)) << c.text;
}

TEST(CalcLexer, ZeroByteEndsTheText) {
  // The explicit length 4 carries the text past its zero byte, and the split literal keeps the 2
  // from joining the octal escape.
  const std::string text("1+\0" "2", 4);
  EXPECT_EQ((std::vector<TToken>{tkNUMBER, tkADD, tkEOF}), Tokens(text));
}

TEST(CalcLexer, BadCharacterKeepsThePosition) {
  CalcLexer lex("  ?x");
  EXPECT_EQ(tkERROR, lex.Next());
  EXPECT_EQ(2u, lex.Position());
  // A second call meets the same "?" at offset 2, after the two blanks, and does not move on to
  // the x.
  EXPECT_EQ(tkERROR, lex.Next());
  EXPECT_EQ(2u, lex.Position());
}

TEST(CalcLexer, Identifiers) {
  struct Case {
    const char* text;
    // Letters come back in lower case, and a name holds at most 32 characters, a leading "#"
    // included: 26 letters and ABCDEF fill it, so the G starts another name.
    std::vector<std::string> idents;  // in order, each a tkIDENT
  } cases[] = {
      {"Total", {"total"}},
      {"#Qty", {"#qty"}},
      {"_total", {"_total"}},
      {"a1b2", {"a1b2"}},
      {"my_total", {"my", "_total"}},  // "_" only first
      {"a#b", {"a", "#b"}},
      {"##", {"#", "#"}},
      {"FFh", {"ffh"}},  // a number in this form starts with a digit
      {"abcdefghijklmnopqrstuvwxyzABCDEF", {"abcdefghijklmnopqrstuvwxyzabcdef"}},
      {"abcdefghijklmnopqrstuvwxyzABCDEFG", {"abcdefghijklmnopqrstuvwxyzabcdef", "g"}},
      {"#bcdefghijklmnopqrstuvwxyzABCDEFG", {"#bcdefghijklmnopqrstuvwxyzabcdef", "g"}},
  };
  for (const auto& c : cases) {
    CalcLexer lex(c.text);
    std::vector<std::string> got;
    while (lex.Next() == tkIDENT) got.emplace_back(lex.Ident());
    // The loop stops at whatever is not an identifier; only tkEOF proves that the whole text was
    // used.
    EXPECT_EQ(tkEOF, lex.Token()) << c.text;
    EXPECT_EQ(c.idents, got) << c.text;
  }
}

TEST(CalcLexer, NonAsciiLetterIsNoIdentifierCharacter) {
  CalcLexer lex("ab\xc3\xa4");
  ASSERT_EQ(tkIDENT, lex.Next());
  EXPECT_EQ("ab", lex.Ident());
  EXPECT_EQ(tkERROR, lex.Next());
}

}  // namespace
}  // namespace varlen
