// The layer's address checks and header encodings, where a fault would let a
// bad address through, break a header or cut a character in two.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Address.h"
#include "MimeMessage.h"

namespace varlen::mapi {
namespace {

// Collects six bits per character in v, while bits counts those not yet written out. For "QQ=="
// the first Q (16) gives 6 bits, the second makes v 1040 with 12 bits, and 1040 >> 4 is 65, the
// letter A. The four bits left over are dropped at the padding. Input has to come from the
// alphabet in k, since the value found is not checked.
std::string DecodeBase64(std::string_view s) {
  static const std::string k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t v = 0;
  int bits = 0;
  for (char c : s) {
    if (c == '=') break;
    // Bits already written stay in the upper part of v and fall off the top as it shifts. That is
    // well defined for an unsigned type, and the mask below hides whatever remains.
    v = (v << 6) | static_cast<uint32_t>(k.find(c));
    if ((bits += 6) >= 8) {
      bits -= 8;
      out += static_cast<char>((v >> bits) & 0xFF);
    }
  }
  return out;
}

// Splits at CR LF only, so a lone CR or LF stays inside its line. The piece after the last break
// is kept even when empty: "Hello\r\n" gives "Hello" and "", and empty text gives one empty line.
std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = s.find("\r\n", start)) != std::string::npos; start = nl + 2) lines.push_back(s.substr(start, nl - start));
  lines.push_back(s.substr(start));
  return lines;
}

// The whole text has to be the address: angle brackets, a stray blank or a trailing CR LF make it
// invalid. A blank or an escaped quote passes only inside a quoted local part.
TEST(Addresses, AddrSpecForms) {
  const std::pair<const char*, bool> cases[] = {
      {"bob@example.org", true},
      {"first.last+tag@sub.example.org", true},
      {"!#$%&'*+-/=?^_`{|}~@example.org", true},
      {"\"john doe\"@example.org", true},
      {"\"a\\\"b\"@example.org", true},
      {"user@[192.0.2.1]", true},
      {"localpart@localhost", true},
      {"", false},
      {"bob", false},
      {"@example.org", false},
      {"bob@", false},
      {".bob@example.org", false},
      {"bob.@example.org", false},
      {"bo..b@example.org", false},
      {"bob@example..org", false},
      {"bob@@example.org", false},
      {"bob smith@example.org", false},
      {"bob@exa mple.org", false},
      {"bob@example.org\r\n", false},
      {"bob@example.org>", false},
      {"<bob@example.org>", false},
      {"j\xc3\xbcrgen@example.org", false},  // no SMTPUTF8
      {"\"unterminated@example.org", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(IsAddrSpec(text), valid) << text;
  // The local part may have 64 characters and no more, so these two lines test both sides of the
  // limit.
  EXPECT_TRUE(IsAddrSpec(std::string(64, 'a') + "@example.org"));
  EXPECT_FALSE(IsAddrSpec(std::string(65, 'a') + "@example.org"));
  // One label of 253 letters, far over the 63 that DNS allows for a label.
  EXPECT_FALSE(IsAddrSpec("a@" + std::string(253, 'b')));
}

// The name comes back without its quotes and backslashes, and blanks around the text are dropped.
// A control character or an unpaired quote refuses the whole text. Rows that expect failure leave
// name and address empty because they are not compared.
TEST(Addresses, MailboxForms) {
  struct Case {
    const char* text;
    bool ok;
    const char* name;
    const char* address;
  };
  const Case cases[] = {
      {"bob@example.org", true, "", "bob@example.org"},
      {" <bob@example.org> ", true, "", "bob@example.org"},
      {"Bob Smith <bob@example.org>", true, "Bob Smith", "bob@example.org"},
      {"\"Smith, Bob \\\"B\\\"\" <bob@example.org>", true, "Smith, Bob \"B\"", "bob@example.org"},
      {"J\xc3\xbcrgen <j@example.org>", true, "J\xc3\xbcrgen", "j@example.org"},
      {"Bob <bob@example.org", false, "", ""},
      {"Bob <not an address>", false, "", ""},
      {"Bob\r\n <bob@example.org>", false, "", ""},
      {"Bob\t<bob@example.org>\x7f", false, "", ""},
      {"B\"ob <bob@example.org>", false, "", ""},
  };
  for (const Case& c : cases) {
    auto box = ParseMailbox(c.text);
    // ASSERT ends the test on a mismatch, so the skip below is reached only by rows that are meant
    // to fail, and box is not read while empty.
    ASSERT_EQ(box.has_value(), c.ok) << c.text;
    if (!box) continue;
    EXPECT_EQ(box->Name, c.name);
    EXPECT_EQ(box->Address, c.address);
  }
}

// Every word at most 75 characters, every line at most 76, each word's
// bytes a whole number of characters, and together the original text.
void ExpectGoodWords(const std::string& encoded, const std::string& original, const std::string& charset,
                     size_t used) {
  std::string decoded;
  const auto lines = Lines(encoded);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // The first line shares its space with the header name, whose length is in used; later lines
    // have the full 76.
    EXPECT_LE(line.size() + (i == 0 ? used : 0), 76u) << line;
    if (i == 0 && line.empty()) continue;  // no room after the header name: the words start below
    // Continuation lines begin with the folding blank, which is not part of the encoded word.
    const std::string word = i == 0 ? line : line.substr(1);
    if (i > 0) {
      EXPECT_EQ(line[0], ' ');
    }
    EXPECT_LE(word.size(), 75u);
    const std::string prefix = "=?" + charset + "?B?";
    // rfind with position 0 matches only at the start of the word. The length sum below relies on
    // both the prefix and the closing mark being there.
    ASSERT_EQ(word.rfind(prefix, 0), 0u) << word;
    ASSERT_EQ(word.substr(word.size() - 2), "?=");
    // Takes what lies between prefix and closing mark. "=?UTF-8?B?QQ==?=" has 16 characters, less
    // 10 and 2, which leaves the four of "QQ==".
    const std::string bytes = DecodeBase64(word.substr(prefix.size(), word.size() - prefix.size() - 2));
    if (charset == "UTF-8") {
      // Checked word by word, because joining the pieces would put a split character together
      // again and hide the fault.
      EXPECT_TRUE(IsUtf8(bytes)) << "a character split at line " << i;
    }
    decoded += bytes;
  }
  EXPECT_EQ(decoded, original);
}

// The mixed text is valid UTF-8, so its words carry that name although windows-1252 is passed in.
// The Baltic text is not valid UTF-8 and takes the charset given.
TEST(HeaderEncoding, EncodedWordsKeepCharactersWholeAndLinesShort) {
  std::string mixed;
  // Each round adds 11 bytes, 132 in all. A UTF-8 word of 75 characters has room for 45 bytes, so
  // the text needs several words and the cuts fall at varying places in the pattern.
  for (int i = 0; i < 12; ++i) mixed += "a\xc3\xbc\xe2\x82\xac\xf0\x9f\x93\x88 ";  // 1, 2, 3 and 4 bytes
  ExpectGoodWords(EncodedWords(mixed, "windows-1252", 9), mixed, "UTF-8", 9);
  // With 70 used, 6 characters remain, fewer than the 12 that the marks of an empty UTF-8 word
  // take. The first line therefore has to stay empty.
  ExpectGoodWords(EncodedWords(mixed, "windows-1252", 70), mixed, "UTF-8", 70);
  const std::string baltic = "Ataskaita u\xfe kovo m\xebnes\xe1 ir dar ilgesnis tekstas, kad netilpt\xf8 vienoje eilut\xebje";
  ExpectGoodWords(EncodedWords(baltic, "windows-1257", 9), baltic, "windows-1257", 9);
}

// The 9 passed throughout is the length of "Subject: ".
TEST(HeaderEncoding, SubjectStaysPlainWhenItCan) {
  EXPECT_EQ(HeaderText("Monthly report", "windows-1252", 9), "Monthly report");
  // Long ASCII is folded at blanks: unfolding gives the text back.
  std::string words;
  for (int i = 0; i < 30; ++i) words += "word" + std::to_string(i) + " ";
  const std::string folded = HeaderText(words, "windows-1252", 9);
  EXPECT_THAT(folded, ::testing::HasSubstr("\r\n "));
  const auto lines = Lines(folded);
  // Plain folded text is held to 78 characters, not the 76 that apply to lines with encoded words.
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_LE(lines[i].size() + (i == 0 ? 9 : 0), 78u) << lines[i];
  std::string unfolded = folded;
  // Removes only the CR LF and keeps the blank after it, so a fold that added a blank of its own
  // would make the comparison fail.
  for (size_t p; (p = unfolded.find("\r\n")) != std::string::npos;) unfolded.erase(p, 2);
  EXPECT_EQ(unfolded, words);
  // Text a reader would take for an encoded word is encoded itself.
  EXPECT_EQ(HeaderText("=?UTF-8?B?QQ==?=", "windows-1252", 9).rfind("=?UTF-8?B?", 0), 0u);
  // A start that merely resembles an encoded word is enough to have the text encoded. Plain ASCII
  // is valid UTF-8 and is labelled so.
  ExpectGoodWords(HeaderText("=?x?= tail", "windows-1252", 9), "=?x?= tail", "UTF-8", 9);
}

// An empty name, or one equal to the address, leaves the bare address. A comma, quote or backslash
// calls for quotes, and bytes beyond ASCII for an encoded word.
TEST(HeaderEncoding, NamesAreQuotedOrEncoded) {
  EXPECT_EQ(FormatMailbox({"", "bob@example.org"}, "windows-1252", 4), "bob@example.org");
  EXPECT_EQ(FormatMailbox({"bob@example.org", "bob@example.org"}, "windows-1252", 4), "bob@example.org");
  EXPECT_EQ(FormatMailbox({"Bob Smith", "bob@example.org"}, "windows-1252", 4), "Bob Smith <bob@example.org>");
  EXPECT_EQ(FormatMailbox({"Smith, Bob \"B\" \\", "bob@example.org"}, "windows-1252", 4),
            "\"Smith, Bob \\\"B\\\" \\\\\" <bob@example.org>");
  EXPECT_EQ(FormatMailbox({"J\xc3\xbcrgen", "j@example.org"}, "windows-1252", 4),
            "=?UTF-8?B?SsO8cmdlbg==?= <j@example.org>");
  // A lone \xfc is not valid UTF-8, so the word names the charset passed in and keeps the byte as
  // it is.
  EXPECT_EQ(FormatMailbox({"J\xfcrgen", "j@example.org"}, "windows-1252", 4),
            "=?windows-1252?B?SvxyZ2Vu?= <j@example.org>");
}

// Undoes both uses of the equals sign: before CR LF it is a soft break and vanishes, otherwise two
// hex digits follow, so "=3D" gives 61, the equals sign. Without a hex digit there stoi throws and
// the test fails.
std::string DecodeQuotedPrintable(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '=') {
      out += s[i];
      continue;
    }
    // Has to come before the hex case, as CR LF is no number. Adding 2 here and 1 in the loop
    // steps over all three characters.
    if (s.compare(i + 1, 2, "\r\n") == 0) {
      i += 2;
      continue;
    }
    out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

TEST(BodyEncoding, QuotedPrintableRoundTripsWithShortLines) {
  std::string bytes;
  // CR and LF are left out because the encoder treats them as line ends and would not give them
  // back singly.
  for (int i = 1; i < 256; ++i)
    if (i != '\r' && i != '\n') bytes += static_cast<char>(i);
  // The rows aim at blanks before a line end, dots at a line start, literal equals signs and lines
  // that must be broken. A hundred equals signs become 300 characters, and no break may fall
  // inside an escape.
  const std::string cases[] = {
      "Hello\r\n  \r\n",
      ".starts with a dot\r\n.\r\n",
      "trailing blanks   \r\ntrailing tab\t\r\n",
      "a=b and =3D\r\n",
      std::string(300, 'x') + "\r\n" + std::string(100, '=') + "\r\n",
      bytes + "\r\n",
  };
  for (const std::string& text : cases) {
    const std::string qp = QuotedPrintable(text);
    EXPECT_EQ(DecodeQuotedPrintable(qp), text);
    for (const std::string& line : Lines(qp)) {
      EXPECT_LE(line.size(), 76u);
      // In SMTP a line holding a single dot ends the message, so a leading dot has to be escaped.
      EXPECT_NE(line.rfind('.', 0), 0u) << "a line may not start with a dot";
      // A line ending in an equals sign is a soft break, which protects a blank before it. On
      // other lines a blank at the end could be stripped on the way.
      if (!line.empty() && line.back() != '=') {
        EXPECT_NE(line.back(), ' ');
      }
    }
  }
  // Lone LF and CR become CR LF.
  EXPECT_EQ(QuotedPrintable("a\nb\rc"), "a\r\nb\r\nc");
}

// The extension is compared without regard to case, and an unknown or absent one gives the general
// binary type.
TEST(BodyEncoding, ContentTypesOfReportFiles) {
  EXPECT_EQ(ContentTypeFor("report.HTM"), "text/html");
  EXPECT_EQ(ContentTypeFor("report.rtf"), "application/rtf");
  EXPECT_EQ(ContentTypeFor("report.txt"), "text/plain");
  EXPECT_EQ(ContentTypeFor("report"), "application/octet-stream");
  // The dot belongs to the directory, so the file itself has no extension.
  EXPECT_EQ(ContentTypeFor("dir.htm/report"), "application/octet-stream");
}

TEST(BodyEncoding, MessageLinesStayWithinLimits) {
  OutgoingMail m;
  m.From = {"Report Robot", "robot@example.org"};
  for (int i = 0; i < 20; ++i) m.To.push_back({"Recipient Number " + std::to_string(i), "r" + std::to_string(i) + "@example.org"});
  m.Subject = std::string(120, 'S');
  m.Text = std::string(500, 't') + "\r\n";
  // The name holds a quote, a backslash and a line break, and the content is 1000 bytes without a
  // line end, which would be too long if written as they are.
  m.Files.push_back({"r\"e\\p\r\nort.htm", "text/html", std::string(1000, '\xff')});
  const std::string message = BuildMessage(m, 0);
  // SMTP allows 998 characters in a line, not counting CR LF.
  for (const std::string& line : Lines(message)) EXPECT_LE(line.size(), 998u);
  EXPECT_THAT(message, ::testing::HasSubstr("filename*=UTF-8''r%22e%5Cp%0D%0Aort.htm"));
  // An unescaped CR LF in the file name would start a new header line with the rest of the name.
  EXPECT_THAT(message, ::testing::Not(::testing::HasSubstr("\r\nort.htm")));
}

}  // namespace
}  // namespace varlen::mapi
