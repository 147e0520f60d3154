// The message the layer sends: RFC 5322 headers with RFC 2047 encoded words
// for texts that are not plain ASCII, and a MIME body (the note text in
// quoted-printable, each attachment in base64 with its type and file name).
// Every line ends with CR LF and stays within 78 characters, except a
// header holding a single long address.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "Address.h"

namespace varlen::mapi {

struct Attachment {
  std::string FileName;  // as the recipient sees it (bytes of a file name)
  std::string ContentType;
  std::string Data;
};

struct OutgoingMail {
  Mailbox From;
  std::vector<Mailbox> To;
  std::vector<Mailbox> Cc;
  std::string Subject;
  std::string Text;  // lines end with CR LF, LF or CR
  std::vector<Attachment> Files;
  // Texts that are valid UTF-8 are labelled UTF-8; others with this name.
  std::string Charset = "windows-1252";
};

// The whole message, headers and body. The caller has checked that no name,
// address or subject holds a control character.
std::string BuildMessage(const OutgoingMail& Mail, std::time_t Now);

bool IsUtf8(std::string_view Text);
// An unstructured header value (the subject): as it is when it is short
// printable ASCII, folded at blanks when long, else RFC 2047 words. Used is
// how many characters of the first line the header name takes.
std::string HeaderText(std::string_view Text, std::string_view Charset, size_t Used);
// RFC 2047 "B" words of at most 75 characters that never split a UTF-8
// character, one a line ("\r\n " between them).
std::string EncodedWords(std::string_view Text, std::string_view Charset, size_t Used);
// One mailbox as a header shows it: phrase <address>, or the address alone.
std::string FormatMailbox(const Mailbox& Box, std::string_view Charset, size_t Used);
std::string QuotedPrintable(std::string_view Text);
std::string Base64Lines(std::string_view Data);
// A content type after the file name's extension; application/octet-stream
// when it is not known.
std::string ContentTypeFor(std::string_view FileName);

}  // namespace varlen::mapi
