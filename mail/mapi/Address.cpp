// Address checks after RFC 5322 section 3.4.1, without the obsolete forms,
// comments and folding white space that a mail system never needs to accept
// from a report's recipient list.
#include "Address.h"

#include <algorithm>
#include <cstring>

namespace varlen::mapi {
namespace {

// Checks and splits mail addresses with hand-written ASCII scanners that need no locale.
// ParseMailbox rejects control characters, trims, tries the text as a bare address and otherwise
// takes it apart at the last angle bracket; IsAddrSpec judges the address in both cases, using the
// dot-atom, quoted-string and domain-literal checks. The functions share no state, and bad input
// yields false, 0 or nullopt.
bool IsAtext(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c != 0 && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr;
}

bool IsDotAtom(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '.') {
      // Two dots in a row would leave an empty atom between them.
      if (s[i + 1] == '.') return false;  // i + 1 exists: the last one is no dot
      continue;
    }
    if (!IsAtext(c)) return false;
  }
  return true;
}

// A quoted-string from s[0] == '"'; its length with both quotes, or 0.
size_t QuotedStringLength(std::string_view s) {
  for (size_t i = 1; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"') return i + 1;
    // The backslash is tested before the general range below, which would accept it as an ordinary
    // character. Skipping the escaped character keeps an escaped quote from ending the string: for
    // "a\"b" the scan passes the inner quote at index 3 and returns 6.
    if (c == '\\') {
      if (++i >= s.size()) return 0;
      const auto q = static_cast<unsigned char>(s[i]);
      if (!(q == '\t' || (q >= 0x20 && q <= 0x7E))) return 0;
      continue;
    }
    if (!(c == ' ' || c == '\t' || (c >= 0x21 && c <= 0x7E))) return 0;
  }
  return 0;
}

bool IsDomainLiteral(std::string_view s) {
  if (s.size() < 3 || s.front() != '[' || s.back() != ']') return false;
  for (char ch : s.substr(1, s.size() - 2)) {
    const auto c = static_cast<unsigned char>(ch);
    // The gap from 91 to 93 leaves out the brackets and the backslash, so literals cannot nest.
    // What stands between the brackets is not checked to be an IP address.
    if (!((c >= 33 && c <= 90) || (c >= 94 && c <= 126))) return false;
  }
  return true;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool HasControlChars(std::string_view Text) {
  return std::any_of(Text.begin(), Text.end(), [](char ch) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and would
    // count as controls.
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7F;
  });
}

bool IsAddrSpec(std::string_view Text) {
  if (Text.empty() || Text.size() > 254) return false;
  size_t at;
  if (Text.front() == '"') {
    // A quoted local part may itself contain "@", so the separator is looked for right after the
    // closing quote, not by the first "@".
    const size_t q = QuotedStringLength(Text);
    if (q == 0 || q >= Text.size() || Text[q] != '@') return false;
    at = q;
  } else {
    at = Text.find('@');
    if (at == std::string_view::npos || !IsDotAtom(Text.substr(0, at))) return false;
  }
  // at is the length of the local part, with both quotes counted when it is quoted.
  if (at > 64) return false;
  const std::string_view domain = Text.substr(at + 1);
  return IsDotAtom(domain) || IsDomainLiteral(domain);
}

// The result is a view into the caller's text and lives no longer than that; a text of blanks only
// becomes empty.
std::string_view Trim(std::string_view Text) {
  while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t')) Text.remove_prefix(1);
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t')) Text.remove_suffix(1);
  return Text;
}

std::optional<Mailbox> ParseMailbox(std::string_view Text) {
  if (HasControlChars(Text)) return std::nullopt;
  Text = Trim(Text);
  if (IsAddrSpec(Text)) return Mailbox{{}, std::string(Text)};
  if (Text.empty() || Text.back() != '>') return std::nullopt;
  const size_t open = Text.rfind('<');
  if (open == std::string_view::npos) return std::nullopt;
  // The 2 takes off both brackets: with 10 characters and "<" at 4, the address is the 4
  // characters from index 5.
  const std::string_view address = Text.substr(open + 1, Text.size() - open - 2);
  if (!IsAddrSpec(address)) return std::nullopt;
  std::string_view name = Trim(Text.substr(0, open));
  std::string display;
  if (!name.empty() && name.front() == '"') {
    // The quoted string must fill the whole name. This also keeps the loop below in range, since a
    // backslash is then followed by a character before the closing quote.
    if (QuotedStringLength(name) != name.size()) return std::nullopt;
    for (size_t i = 1; i + 1 < name.size(); ++i) {
      if (name[i] == '\\') ++i;
      display += name[i];
    }
  } else {
    if (name.find_first_of("<>\"") != std::string_view::npos) return std::nullopt;
    display = name;
  }
  return Mailbox{std::move(display), std::string(address)};
}

bool SameText(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (Lower(A[i]) != Lower(B[i])) return false;
  return true;
}

bool ContainsText(std::string_view Haystack, std::string_view Needle) {
  if (Needle.empty()) return true;
  if (Needle.size() > Haystack.size()) return false;
  // The bound keeps the window inside Haystack: for 4 and 2 characters, i runs from 0 to 2.
  for (size_t i = 0; i + Needle.size() <= Haystack.size(); ++i)
    if (SameText(Haystack.substr(i, Needle.size()), Needle)) return true;
  return false;
}

}  // namespace varlen::mapi
