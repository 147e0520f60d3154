// Tokens of the expression language and the reader that cuts a text into them.
//
// The reader works on bytes and allocates nothing: an identifier is kept in a
// fixed buffer of 32 characters, the longest identifier the language has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varlen {

enum TToken : uint8_t {
  tkEOF = 0,      // end of the text
  tkERROR,        // a character or number that is not valid
  tkASSIGN,       // =
  tkLBRACE,       // (
  tkRBRACE,       // )
  tkNUMBER,       // a number
  tkIDENT,        // an identifier
  tkSEMICOLON,    // ;
  tkPOW,          // **
  tkINV,          // ~
  tkNOT,          // !
  tkMUL,          // *
  tkDIV,          // /
  tkMOD,          // %
  tkPER,          // %%
  tkADD,          // +
  tkSUB,          // -
  tkLT,           // <
  tkLE,           // <=
  tkEQ,           // ==
  tkNE,           // <>, >< and !=
  tkGE,           // >=
  tkGT,           // >
  tkOR,           // |
  tkXOR,          // ^
  tkAND           // &
};

// The longest identifier; a further identifier character starts a new token.
inline constexpr std::size_t kMaxIdentLength = 32;

class CalcLexer {
 public:
  // The text ends at its end or at its first zero byte, whichever comes first.
  explicit CalcLexer(std::string_view Text) noexcept
      : begin_(Text.data()), pos_(Text.data()), end_(Text.data() + Text.size()) {}

  // Reads the next token and returns it. tkEOF repeats at the end. After
  // tkERROR for a bad character the read position stays on that character, so
  // the same tkERROR comes again; after a bad number it is past the number.
  // A number too large for a double raises ECalcFault (overflow); one too
  // small reads as 0.
  TToken Next();

  TToken Token() const noexcept { return token_; }
  // The value of the last tkNUMBER (degrees already turned into radians).
  double Number() const noexcept { return number_; }
  // The last tkIDENT in lower case (a leading "#" stays), at most 32 bytes.
  std::string_view Ident() const noexcept { return {ident_, identLength_}; }
  // Offset of the read position from the start of the text.
  std::size_t Position() const noexcept { return static_cast<std::size_t>(pos_ - begin_); }

 private:
  TToken ReadNumber();

  const char* begin_;
  const char* pos_;
  const char* end_;
  TToken token_ = tkEOF;
  uint8_t identLength_ = 0;
  double number_ = 0;
  char ident_[kMaxIdentLength];
};

}  // namespace varlen
