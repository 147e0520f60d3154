// Building the message text. Encoded words are "B" (base64) words: they
// carry any byte safely and are read by every mail reader; the note text is
// quoted-printable so that it stays legible in the raw message.
#include "MimeMessage.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace varlen::mapi {
namespace {

// Turns an OutgoingMail into one string ready for SMTP: headers first, then either the note text
// alone or a multipart body with attachments. Each text is tested with IsUtf8 by itself and
// labelled UTF-8 or with the mail's charset, so one message can mix both. The header helpers pass
// along how many columns of the current line are taken, and fold with CR LF and a blank.
// BuildMessage calls them in order and relies on its input holding no control characters in names,
// addresses or subject.
constexpr size_t kLineLimit = 78;
// The length RFC 5322 allows a line at most, without CR LF; kLineLimit is the length it recommends
// and the one folding aims for.
constexpr size_t kHardLimit = 998;
constexpr const char* kHex = "0123456789ABCDEF";

// Bytes from 0x80 up fail whether char is signed or not: they are either negative or above 0x7E.
// An empty text passes.
bool IsPrintableAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

bool IsAtextOrBlank(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') return true;
  // strchr also finds the terminating zero, hence the extra test for c. The dot is not in the set,
  // so a name with an initial, such as "A. B", gets quoted.
  return std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr && c != 0;
}

size_t LastLineLength(std::string_view s) {
  const size_t nl = s.rfind('\n');
  return nl == std::string_view::npos ? s.size() : s.size() - nl - 1;
}

// Tells whether folded text may go out as it is. used counts towards the first line only, as that
// one shares its space with the header name.
bool LinesFit(std::string_view s, size_t used) {
  size_t start = 0;
  for (;;) {
    const size_t nl = s.find("\r\n", start);
    const std::string_view line = s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (line.size() + (start == 0 ? used : 0) > kHardLimit) return false;
    // A continuation of nothing but blanks could be taken for the empty line that ends the
    // headers.
    if (start != 0 && line.find_first_not_of(" \t") == std::string_view::npos) return false;  // blank fold line
    if (nl == std::string_view::npos) return true;
    start = nl + 2;
  }
}

// Length of the UTF-8 sequence that starts with c (1 for a stray byte).
size_t Utf8Length(unsigned char c) {
  if (c >= 0xF0 && c <= 0xF4) return 4;
  if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
  if (c >= 0xC2) return 2;
  return 1;
}

std::string Base64(std::string_view data) {
  static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    // The cast to uint8_t comes before widening; a negative char would otherwise spread its sign
    // bits over the other two bytes.
    const uint32_t v = (uint32_t(uint8_t(data[i])) << 16) | (uint32_t(uint8_t(data[i + 1])) << 8) | uint8_t(data[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < data.size()) {
    // One or two bytes are left, filled up with zero bits and "=": the single byte 0x4D gives
    // indexes 19 and 16, so "TQ==".
    uint32_t v = uint32_t(uint8_t(data[i])) << 16;
    if (i + 1 < data.size()) v |= uint32_t(uint8_t(data[i + 1])) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string Charset(std::string_view text, std::string_view fallback) {
  return IsUtf8(text) ? "UTF-8" : std::string(fallback);
}

// An RFC 2231 parameter value: charset''percent-encoded.
std::string ExtendedValue(std::string_view text, std::string_view charset) {
  std::string out = Charset(text, charset) + "''";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes outside this set are written as % and two hex digits: "a b" becomes UTF-8''a%20b.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("!#$&+-.^_`|~", c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// name="value" when the value is short tame ASCII, else name*=charset''...
std::string Parameter(std::string_view name, std::string_view value, std::string_view charset) {
  // With at most 60 characters the longest use, a blank and filename="...", takes 72 columns.
  // Quotes and backslashes go to the extended form, so no escaping is needed here; so do control
  // characters in a file name, which end up percent-encoded.
  const bool tame = IsPrintableAscii(value) && value.size() <= 60 && value.find_first_of("\"\\") == std::string::npos;
  if (tame) return std::string(name) + "=\"" + std::string(value) + "\"";
  return std::string(name) + "*=" + ExtendedValue(value, charset);
}

// Four 32-bit draws written high digit first, leading zeros kept, so the result has 32 digits each
// time.
std::string Hex128() {
  std::random_device rd;
  std::string out;
  for (int i = 0; i < 4; ++i) {
    const uint32_t v = rd();
    for (int shift = 28; shift >= 0; shift -= 4) out += "0123456789abcdef"[(v >> shift) & 15];
  }
  return out;
}

std::string DateHeader(std::time_t now) {
  // Fixed English names, as the mail date format demands; strftime would follow the program's
  // locale.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  ::localtime_r(&now, &tm);
  // Minutes east of UTC. The sign is printed apart from the absolute value so that it appears
  // once: -12600 seconds is -210 minutes and prints as -0330.
  const long offset = tm.tm_gmtoff / 60;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, offset < 0 ? '-' : '+',
                std::labs(offset) / 60, std::labs(offset) % 60);
  return buf;
}

std::string AddressHeader(std::string_view name, const std::vector<Mailbox>& boxes, std::string_view charset) {
  std::string out = std::string(name) + ": ";
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (i > 0) out += ",\r\n ";
    // The first mailbox starts after the name, colon and blank (4 columns for "To: "), later ones
    // after the single blank of their fold.
    out += FormatMailbox(boxes[i], charset, i == 0 ? name.size() + 2 : 1);
  }
  return out + "\r\n";
}

}  // namespace

bool IsUtf8(std::string_view Text) {
  for (size_t i = 0; i < Text.size();) {
    const auto c = static_cast<unsigned char>(Text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    const size_t n = Utf8Length(c);
    // A stray byte or a sequence cut off by the end of the text makes the whole text count as not
    // UTF-8.
    if (n == 1 || i + n > Text.size()) return false;
    // Keeps the payload bits of the lead byte: five, four or three for sequences of two, three or
    // four bytes.
    uint32_t cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(Text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Rejects overlong forms, values above U+10FFFF and surrogates. Overlong two-byte forms need
    // no test, as Utf8Length already refuses their lead bytes.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n;
  }
  return true;
}

std::string EncodedWords(std::string_view Text, std::string_view CharsetName, size_t Used) {
  const std::string cs = Charset(Text, CharsetName);
  const bool utf8 = cs == "UTF-8";
  const size_t overhead = 7 + cs.size();  // =?cs?B? and ?=
  std::string out;
  size_t col = Used;
  while (!Text.empty()) {
    // Bytes that fit on this line, in whole groups of three that become four characters. For UTF-8
    // at column 1, 76 - 1 - 12 leaves 63 columns, so 15 groups or 45 bytes and a word of 72
    // characters. The 8 asks for two groups, enough for a four-byte character.
    size_t room = col + overhead + 8 <= 76 ? (76 - col - overhead) / 4 * 3 : 0;
    // The test for col > 1 ends the retries: with a very long charset name room stays 0 even on a
    // fresh line, and the loop would fold forever.
    if (room == 0 && col > 1) {  // not even one character fits after the header name
      out += "\r\n ";
      col = 1;
      continue;
    }
    // Guarantees progress on a fresh line that is still too narrow.
    room = std::max<size_t>(room, 3);
    size_t take = std::min(room, Text.size());
    if (utf8) {
      // Back off to a character boundary; keep at least one whole character.
      size_t end = 0;
      while (end < Text.size()) {
        const size_t n = Utf8Length(static_cast<unsigned char>(Text[end]));
        // Stops before the character that would pass take: with 45 bytes allowed and two-byte
        // characters, end stays at 44. The first character is taken whole even when it is longer
        // than take.
        if (end + n > take && end > 0) break;
        end += n;
      }
      take = std::min(end, Text.size());
    }
    // Puts each later word on its own line; col is 1 when the branch above has just added the
    // fold.
    if (!out.empty() && col > 1) out += "\r\n ";
    const std::string word = "=?" + cs + "?B?" + Base64(Text.substr(0, take)) + "?=";
    out += word;
    // The 1 is the blank that leads a continuation line.
    col = 1 + word.size();
    Text.remove_prefix(take);
  }
  return out;
}

std::string HeaderText(std::string_view Text, std::string_view CharsetName, size_t Used) {
  // Plain text that contains "=?" is encoded as well, since a mail reader could take it for an
  // encoded word and decode it.
  if (IsPrintableAscii(Text) && Text.find("=?") == std::string_view::npos) {
    if (Used + Text.size() <= kLineLimit) return std::string(Text);
    std::string out;
    size_t col = Used, i = 0;
    while (Text.size() - i + col > kLineLimit) {
      // The furthest index at which a blank may end the line: with 9 columns used it is i + 69,
      // which fills the line to exactly 78.
      const size_t limit = i + (kLineLimit > col ? kLineLimit - col : 0);
      size_t p = Text.rfind(' ', limit);
      // On a continuation line i is itself a blank; accepting it again would add an empty line and
      // make no progress.
      if (p == std::string_view::npos || p <= i) {
        p = Text.find(' ', i + 1);  // a word longer than a line: break after it
        if (p == std::string_view::npos) break;
      }
      out += Text.substr(i, p - i);
      out += "\r\n";
      col = 0;
      i = p;  // the continuation line starts with the blank
    }
    out += Text.substr(i);
    // Folding at blanks can fail on a word beyond the hard limit or on a long run of blanks;
    // encoded words can be cut anywhere and handle both.
    if (LinesFit(out, Used)) return out;
  }
  return EncodedWords(Text, CharsetName, Used);
}

std::string FormatMailbox(const Mailbox& Box, std::string_view CharsetName, size_t Used) {
  const std::string_view name = Trim(Box.Name);
  // A name that merely repeats the address is left out.
  if (name.empty() || name == Box.Address) return Box.Address;
  std::string phrase;
  // Three forms: bare words, a quoted string for other printable ASCII, and encoded words for the
  // rest. Encoded words must not stand inside quotes, where readers do not decode them.
  if (IsPrintableAscii(name) && name.find("=?") == std::string_view::npos) {
    if (std::all_of(name.begin(), name.end(), IsAtextOrBlank)) {
      phrase = name;
    } else {
      phrase = "\"";
      for (char c : name) {
        if (c == '"' || c == '\\') phrase += '\\';
        phrase += c;
      }
      phrase += '"';
    }
  } else {
    phrase = EncodedWords(name, CharsetName, Used);
  }
  // An encoded phrase may have been folded already; then only its last line shares space with the
  // address.
  const size_t col = phrase.find('\n') == std::string::npos ? Used + phrase.size() : LastLineLength(phrase);
  const std::string angle = "<" + Box.Address + ">";
  // The address moves to its own line when it would pass column 78: 4 used, a phrase of 40, a
  // blank and 30 for the address make 75 and stay; with 34 they make 79 and fold.
  return phrase + (col + 1 + angle.size() > kLineLimit ? "\r\n " : " ") + angle;
}

std::string QuotedPrintable(std::string_view Text) {
  std::string out;
  size_t start = 0;
  while (start <= Text.size()) {
    size_t end = Text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = Text.size();
    const std::string_view line = Text.substr(start, end - start);
    size_t col = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      // Tested before every character, literal or not, so content ends at column 75 at the latest
      // and the "=" makes 76, the limit for quoted-printable.
      if (col + 3 > 75) {  // room for one more escape and the soft break's "="
        out += "=\r\n";
        col = 0;
      }
      const auto c = static_cast<unsigned char>(line[i]);
      const bool last = i + 1 == line.size();
      // A blank at the end of a line is escaped as =20 or =09 because transports may strip it. A
      // dot at the start of an output line becomes =2E, since a line holding just a dot ends the
      // message in SMTP.
      const bool literal = ((c == ' ' || c == '\t') && !last) ||
                           (c >= 33 && c <= 126 && c != '=' && !(c == '.' && col == 0));
      if (literal) {
        out += static_cast<char>(c);
        ++col;
      } else {
        out += '=';
        out += kHex[c >> 4];
        out += kHex[c & 15];
        col += 3;
      }
    }
    if (end == Text.size()) break;
    out += "\r\n";
    // CR LF counts as one line end, a lone CR or LF as one too; each comes out as CR LF.
    start = end + ((Text[end] == '\r' && end + 1 < Text.size() && Text[end + 1] == '\n') ? 2 : 1);
  }
  return out;
}

// A full line of 76 characters holds 57 bytes. The last line ends with CR LF too, which puts the
// following boundary at the start of a line; empty data gives an empty string.
std::string Base64Lines(std::string_view Data) {
  const std::string all = Base64(Data);
  std::string out;
  out.reserve(all.size() + all.size() / 76 * 2 + 2);
  for (size_t i = 0; i < all.size(); i += 76) {
    out.append(all, i, 76);
    out += "\r\n";
  }
  return out;
}

std::string ContentTypeFor(std::string_view FileName) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {"htm", "text/html"},        {"html", "text/html"},          {"txt", "text/plain"},
      {"prn", "text/plain"},       {"rtf", "application/rtf"},     {"csv", "text/csv"},
      {"xml", "application/xml"},  {"json", "application/json"},   {"pdf", "application/pdf"},
      {"png", "image/png"},        {"jpg", "image/jpeg"},          {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},        {"bmp", "image/bmp"},           {"svg", "image/svg+xml"},
      {"zip", "application/zip"},  {"gz", "application/gzip"},     {"odt", "application/vnd.oasis.opendocument.text"},
      {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
  };
  const size_t dot = FileName.rfind('.');
  const size_t slash = FileName.rfind('/');
  // The dot must come after the last slash, so a dot in a directory name is no extension. Only the
  // last extension counts: a.tar.gz is application/gzip.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string_view ext = FileName.substr(dot + 1);
    for (const auto& [e, type] : kTypes)
      if (SameText(ext, e)) return type;
  }
  return "application/octet-stream";
}

std::string BuildMessage(const OutgoingMail& Mail, std::time_t Now) {
  const std::string& cs = Mail.Charset;
  std::string m = AddressHeader("From", {Mail.From}, cs);
  // An empty list leaves its header out, as To and Cc may not be empty in a message.
  if (!Mail.To.empty()) m += AddressHeader("To", Mail.To, cs);
  if (!Mail.Cc.empty()) m += AddressHeader("Cc", Mail.Cc, cs);
  // 9 is the width of "Subject: ".
  if (!Mail.Subject.empty()) m += "Subject: " + HeaderText(Mail.Subject, cs, 9) + "\r\n";
  m += "Date: " + DateHeader(Now) + "\r\n";
  const std::string& from = Mail.From.Address;
  // The sender's address must contain an "@": without one, rfind returns npos and substr throws.
  // The last one is used, as a quoted local part may hold another.
  m += "Message-ID: <" + Hex128() + from.substr(from.rfind('@')) + ">\r\n";
  m += "MIME-Version: 1.0\r\n";

  const std::string textType = "text/plain; charset=" + Charset(Mail.Text, cs);
  const std::string textBody = QuotedPrintable(Mail.Text);
  if (Mail.Files.empty()) {
    m += "Content-Type: " + textType + "\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
    // The message must end with a line break; a soft one adds nothing to the text.
    const bool ended = textBody.size() >= 2 && textBody.compare(textBody.size() - 2, 2, "\r\n") == 0;
    // A text "Hi" is sent as "Hi=" and a line break, and an empty one as just "=" and a line
    // break, both decoding to the original.
    return m + textBody + (ended ? "" : "=\r\n");
  }
  // Neither base64 nor quoted-printable can produce "=_", so the boundary
  // never occurs in a part.
  const std::string boundary = "=_" + Hex128();
  // The quotes are required, as "=" may not stand in a bare parameter value.
  m += "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + "\"\r\n\r\n";
  // Text before the first boundary is ignored by MIME readers and shows up only in programs that
  // display the raw message.
  m += "This is a message in MIME format.\r\n";
  m += "--" + boundary + "\r\nContent-Type: " + textType + "\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
  // This line break belongs to the boundary that follows, so the decoded text gains nothing and no
  // soft break is needed here.
  m += textBody + "\r\n";
  for (const Attachment& f : Mail.Files) {
    m += "--" + boundary + "\r\n";
    m += "Content-Type: " + f.ContentType + ";\r\n " + Parameter("name", f.FileName, cs) + "\r\n";
    m += "Content-Disposition: attachment;\r\n " + Parameter("filename", f.FileName, cs) + "\r\n";
    m += "Content-Transfer-Encoding: base64\r\n\r\n";
    m += Base64Lines(f.Data);
  }
  // The two trailing hyphens mark the end of the last part.
  m += "--" + boundary + "--\r\n";
  return m;
}

}  // namespace varlen::mapi
