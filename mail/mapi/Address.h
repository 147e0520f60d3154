// Mail addresses as the layer accepts them: RFC 5322's bare address in ASCII,
// alone, in angle brackets, or after a display name; and the check that
// keeps line breaks out of headers and SMTP commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varlen::mapi {

struct Mailbox {
  std::string Name;     // display name; empty when none was given
  std::string Address;  // the bare address, local@domain
};

// True when Text holds a C0 control other than TAB, or DEL: a CR or LF in a
// header would start a new header, in an SMTP command a new command.
bool HasControlChars(std::string_view Text);

// An RFC 5322 bare address: a dot-atom or quoted-string local part of at most 64
// characters, "@", a dot-atom or domain-literal domain; 254 characters in
// all (RFC 5321's limits). No comments, no folding white space, ASCII only.
bool IsAddrSpec(std::string_view Text);

// "addr", "<addr>", "Name <addr>" or "\"Name\" <addr>" (quoted-pairs
// unescaped). nullopt for anything else, and for any control character.
std::optional<Mailbox> ParseMailbox(std::string_view Text);

// ASCII letters compared without regard to case.
bool SameText(std::string_view A, std::string_view B);
// Whether Needle occurs in Haystack, ASCII letters without regard to case.
bool ContainsText(std::string_view Haystack, std::string_view Needle);

std::string_view Trim(std::string_view Text);

}  // namespace varlen::mapi
