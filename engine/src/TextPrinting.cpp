// PrintTXT: a finished report printed as raw text on a line printer. Each
// line is read, its HTML turned into printer text (or into the control codes
// of the printer's table in VARLEN.INI), and the lines of the asked pages
// (counted by form feeds) go to a raw CUPS job or straight into a device or
// file. Nothing outlives a call: the table, the centre state and the page
// number are local to it.
#include "TextPrinting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Configuration.h"
#include "FileNames.h"
#include "OutputFile.h"
#include "Texts.h"
#include "varlen/engine/OutputFiles.h"
#include "varlen/engine/StrUtils.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/HtmlEntities.h"
#include "varlen/platform/Printers.h"
#include "varlen/platform/ReadLimits.h"
#include "varlen/platform/Stream.h"
#include "varlen/viewerpar/CodePage.h"

namespace varlen {
namespace detail {
namespace {

constexpr const char* kCrLf = "\r\n";
constexpr size_t kSendBuffer = 2047;      // what the spooler takes per write
constexpr size_t kMaxTagValue = 255;
constexpr const char* kJobTitle = "Varlen Document";

// Repeat counts of rules and fills are 8-bit: a count wraps at 256, so no
// rule or fill is longer than 255 characters. A count below 1 is none.
int Count8(double n) {
  if (!(n >= 1) || !std::isfinite(n)) return 0;  // WIDTH=1e308%: no rule rather than a wild count
  return static_cast<int>(std::fmod(std::trunc(n), 256.0));
}

// Whether S holds a printable byte (above the blank) at or after Pos.
bool TextFollows(const std::string& S, size_t Pos) {
  for (size_t i = Pos; i < S.size(); ++i)
    if (static_cast<unsigned char>(S[i]) > 0x20) return true;
  return false;
}

// A decimal number, sign and fraction allowed, nothing else around it.
std::optional<double> ParseNumber(std::string_view Text) {
  if (!Text.empty() && Text.front() == '+') Text.remove_prefix(1);
  if (Text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
  if (ec != std::errc() || end != Text.data() + Text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool StartsWith(const std::string& S, std::string_view Prefix) { return S.compare(0, Prefix.size(), Prefix) == 0; }

// Where Upper (upper case) stands in S at or after From, without regard to
// ASCII case; npos when nowhere.
size_t FindNoCase(const std::string& S, const std::string& Upper, size_t From) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (size_t i = From; i + Upper.size() <= S.size(); ++i) {
    size_t k = 0;
    while (k < Upper.size() && upper(S[i + k]) == Upper[k]) ++k;
    if (k == Upper.size()) return i;
  }
  return std::string::npos;
}

// The element name of an upper-case start tag ("<TD CLASS=N>" gives "TD");
// empty for an end tag.
std::string TagName(const std::string& Tag) {
  size_t end = 1;
  while (end < Tag.size() && ((Tag[end] >= 'A' && Tag[end] <= 'Z') || (Tag[end] >= '0' && Tag[end] <= '9'))) ++end;
  return Tag.substr(1, end - 1);
}

}  // namespace

// --- HTML to text

TextLineConverter::TextLineConverter(const std::vector<std::pair<std::string, std::string>>& Tags, int Width)
    : width_(Width) {
  tags_.reserve(Tags.size());
  for (const auto& [key, value] : Tags) tags_.emplace_back(upperCaseAscii(key), value.substr(0, kMaxTagValue));
}

const std::string* TextLineConverter::FindTag(const std::string& UpperTag) const {
  for (const auto& [key, value] : tags_)
    if (key == UpperTag) return &value;
  return nullptr;
}

std::string TextLineConverter::HorizontalRule(const std::string& Tag, size_t Pos, bool Follows) const {
  std::string body;
  if (StartsWith(Tag, "<HRWIDTH=")) {
    // The width is always a percentage of the line, whatever the markup says.
    std::string number = Tag.substr(9, 10);
    std::erase_if(number, [](char c) { return c == '>' || c == '%' || c == '#'; });
    const std::optional<double> percent = ParseNumber(number);
    if (!percent) return {};
    const double length = std::nearbyint(*percent * width_ * 0.01);  // a half goes to the even side
    if (!(length > 0)) return {};
    body = Atkarpa(' ', Count8((width_ - length) / 2)) + Atkarpa('_', Count8(length));
  } else {
    body = Atkarpa('_', Count8(width_));
  }
  std::string rule = Pos > 0 ? kCrLf : "";
  rule += body;
  if (Follows) rule += kCrLf;
  return rule;
}

// OpenPos and ClosePos count from 1; 0 means the line holds no such tag.
void TextLineConverter::Centre(std::string& Line, size_t OpenPos, size_t ClosePos) const {
  if (OpenPos == 0) OpenPos = 1;
  if (ClosePos == 0)
    ClosePos = Line.size();
  else if (TextFollows(Line, ClosePos - 1))
    Line.insert(std::min(ClosePos - 1, Line.size()), kCrLf);  // what follows the block starts a new line
  // The centred text runs from OpenPos to ClosePos, both included.
  long long length = 0;
  if (OpenPos <= Line.size() && ClosePos >= OpenPos)
    length = static_cast<long long>(std::min(ClosePos - OpenPos + 1, Line.size() - OpenPos + 1));
  const long long fill = (width_ - length) / 2;
  if (fill <= 0) return;
  std::string pad = Atkarpa(' ', Count8(static_cast<double>(fill)));
  if (OpenPos > 1) pad.insert(0, kCrLf);
  Line.insert(std::min(OpenPos - 1, Line.size()), pad);
}

void TextLineConverter::ReadAsHtml(int CodePage) {
  html_ = true;
  codePage_ = CodePage;
}

std::string TextLineConverter::Encode(char32_t Code) const {
  // Blanks of every width are blanks to a line printer.
  if (Code == 0xA0 || (Code >= 0x2000 && Code <= 0x200A) || Code == 0x202F) return " ";
  if (Code < 0x80) return std::string(1, static_cast<char>(Code));
  std::string utf8;
  AppendUtf8(utf8, Code);
  if (codePage_ == 0) return utf8;
  const std::string bytes = EncodeToCodePage(utf8, codePage_);
  return bytes == "?" ? AsciiStandIn(Code) : bytes;
}

size_t TextLineConverter::DecodeReferences(std::string& Line, size_t From, size_t To) const {
  for (size_t amp = Line.find('&', From); amp != std::string::npos && amp < To; amp = Line.find('&', amp)) {
    const std::optional<HtmlReference> ref = ReadHtmlReference(std::string_view(Line).substr(0, To), amp);
    if (!ref) {
      ++amp;
      continue;
    }
    const std::string text = Encode(ref->Code);
    Line.replace(amp, ref->End - amp, text);
    To = To - (ref->End - amp) + text.size();
    amp += text.size();
  }
  return To;
}

std::string TextLineConverter::Convert(std::string Line) {
  size_t pos = 0;
  size_t openPos = 0, closePos = 0;
  if (!rawEnd_.empty()) {
    // Inside a STYLE or SCRIPT element: nothing of it is printed.
    const size_t end = FindNoCase(Line, rawEnd_, 0);
    if (end == std::string::npos) return {};
    const size_t gt = Line.find('>', end);
    Line.erase(0, gt == std::string::npos ? Line.size() : gt + 1);
    rawEnd_.clear();
  }
  for (;;) {
    size_t lt = Line.find('<', pos);
    size_t gt = Line.find('>', pos);
    // A ">" before the next "<" ends the scan: the rest of the line stays.
    if (lt == std::string::npos || gt == std::string::npos || gt < lt) break;
    if (html_) {
      const size_t moved = DecodeReferences(Line, pos, lt);
      gt = gt - lt + moved;
      lt = moved;
    }
    std::string tag = upperCaseAscii(std::string_view(Line).substr(lt, gt - lt + 1));
    Line.erase(lt, gt - lt + 1);
    pos = lt;
    if (const std::string* value = FindTag(tag)) {
      Line.insert(pos, *value);
      pos += value->size();
      continue;
    }
    if (html_) {
      const std::string name = TagName(tag);
      if (name == "STYLE" || name == "SCRIPT") {
        const std::string endTag = "</" + name;
        const size_t end = FindNoCase(Line, endTag, pos);
        if (end == std::string::npos) {
          rawEnd_ = endTag;
          Line.erase(pos);
          break;
        }
        const size_t endGt = Line.find('>', end);
        Line.erase(pos, (endGt == std::string::npos ? Line.size() : endGt + 1) - pos);
        continue;
      }
      // Cells of a row stand apart, as a browser shows them.
      if ((name == "TD" || name == "TH") && pos > 0 && static_cast<unsigned char>(Line[pos - 1]) > 0x20) {
        Line.insert(pos, " ");
        ++pos;
        continue;
      }
    }
    DelChar(tag, ' ');
    const bool follows = TextFollows(Line, pos);
    std::string result;
    if (tag == "<BR>") {
      if (follows) result = kCrLf;
    } else if (StartsWith(tag, "<HR")) {
      result = HorizontalRule(tag, pos, follows);
    } else if (tag == "<CENTER>") {
      openPos = pos + 1;
      centre_ = true;
    } else if (tag == "</CENTER>") {
      closePos = pos + 1;
      centre_ = false;
    }
    Line.insert(pos, result);
    pos += result.size();
  }
  if (html_) DecodeReferences(Line, pos, Line.size());
  if (openPos > 0 || closePos > 0 || centre_) Centre(Line, openPos, closePos);
  return Line;
}

// --- Lithuanian letters

namespace {

struct LithuanianLetter {
  unsigned char cp1257;
  char16_t unicode;
  unsigned char printer;
};

constexpr LithuanianLetter kLithuanian[] = {
    {0xC0, u'Ą', 0xDC}, {0xE0, u'ą', 0xDD}, {0xC8, u'Č', 0xDE}, {0xE8, u'č', 0xDF}, {0xC6, u'Ę', 0xF0},
    {0xE6, u'ę', 0xF1}, {0xCB, u'Ė', 0xF2}, {0xEB, u'ė', 0xF3}, {0xC1, u'Į', 0xF4}, {0xE1, u'į', 0xF5},
    {0xD0, u'Š', 0xF6}, {0xF0, u'š', 0xF7}, {0xD8, u'Ų', 0xF8}, {0xF8, u'ų', 0xF9}, {0xDB, u'Ū', 0xFA},
    {0xFB, u'ū', 0xFB}, {0xDE, u'Ž', 0xFC}, {0xFE, u'ž', 0xFD},
};

// Length of the UTF-8 sequence at S[i], or 0 when it is not one.
size_t Utf8Length(std::string_view S, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(S[k]); };
  const unsigned char c = b(i);
  size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (n == 0 || i + n > S.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  if (n == 3 && ((c == 0xE0 && b(i + 1) < 0xA0) || (c == 0xED && b(i + 1) >= 0xA0))) return 0;
  if (n == 4 && ((c == 0xF0 && b(i + 1) < 0x90) || (c == 0xF4 && b(i + 1) >= 0x90))) return 0;
  return n;
}

// A line is taken as UTF-8 when it is valid UTF-8 and holds a character
// beyond ASCII; the code page's letters never form such a line in practice.
bool IsUtf8Text(std::string_view S) {
  bool wide = false;
  for (size_t i = 0; i < S.size();) {
    const size_t n = Utf8Length(S, i);
    if (n == 0) return false;
    wide = wide || n > 1;
    i += n;
  }
  return wide;
}

}  // namespace

std::string ConvertLithuanian(std::string_view Line) {
  std::string out;
  out.reserve(Line.size());
  if (IsUtf8Text(Line)) {
    for (size_t i = 0; i < Line.size();) {
      const size_t n = Utf8Length(Line, i);
      if (n == 2) {
        const char16_t cp = static_cast<char16_t>(((Line[i] & 0x1F) << 6) | (Line[i + 1] & 0x3F));
        const auto* it = std::find_if(std::begin(kLithuanian), std::end(kLithuanian),
                                      [cp](const LithuanianLetter& l) { return l.unicode == cp; });
        if (it != std::end(kLithuanian)) {
          out += static_cast<char>(it->printer);
          i += n;
          continue;
        }
      }
      out.append(Line.substr(i, n));
      i += n;
    }
    return out;
  }
  for (char c : Line) {
    const auto* it = std::find_if(std::begin(kLithuanian), std::end(kLithuanian), [c](const LithuanianLetter& l) {
      return l.cp1257 == static_cast<unsigned char>(c);
    });
    out += it != std::end(kLithuanian) ? static_cast<char>(it->printer) : c;
  }
  return out;
}

// --- the printer's code page

int ReportCodePage(std::string_view Head, bool Lithuanian) {
  const std::string upper = upperCaseAscii(Head);
  for (size_t at = upper.find("CHARSET"); at != std::string::npos; at = upper.find("CHARSET", at + 7)) {
    size_t i = at + 7;
    while (i < upper.size() && (upper[i] == ' ' || upper[i] == '=' || upper[i] == '"' || upper[i] == '\'')) ++i;
    size_t end = i;
    while (end < upper.size() && (std::isalnum(static_cast<unsigned char>(upper[end])) || upper[end] == '-' ||
                                  upper[end] == '_'))
      ++end;
    const std::string name = upper.substr(i, end - i);
    if (name == "UTF-8" || name == "UTF8") return 0;
    for (const char* prefix : {"WINDOWS-", "CP"})
      if (name.starts_with(prefix) && name.size() == std::strlen(prefix) + 4) {
        int cp = 0;
        const char* digits = name.c_str() + std::strlen(prefix);
        if (std::from_chars(digits, digits + 4, cp).ptr == digits + 4 && cp >= 1250 && cp <= 1258) return cp;
      }
    if (name == "ISO-8859-1" || name == "LATIN1") return 1252;  // its superset
  }
  if (IsUtf8Text(Head)) return 0;
  // Cut inside a character at the end of Head: still UTF-8.
  for (size_t cut = 1; cut < 4 && cut < Head.size(); ++cut)
    if (IsUtf8Text(Head.substr(0, Head.size() - cut))) return 0;
  return Lithuanian ? 1257 : 1252;
}

std::string AsciiStandIn(char32_t Code) {
  // Latin-1 letters and signs, from U+00C0; then Latin Extended-A from U+0100.
  static constexpr const char* kLatin1[64] = {
      "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
      "D", "N", "O", "O", "O", "O", "O",  "x", "O", "U", "U", "U", "U", "Y", "TH", "ss",
      "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
      "d", "n", "o", "o", "o", "o", "o",  "/", "o", "u", "u", "u", "u", "y", "th", "y"};
  static constexpr char kExtendedA[] =
      "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi??JjKkkLlLlLlLlLlNnNnNnnNnOoOoOo??RrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
  if (Code >= 0xC0 && Code <= 0xFF) return kLatin1[Code - 0xC0];
  if (Code >= 0x100 && Code < 0x100 + sizeof kExtendedA - 1) {
    if (Code == 0x132) return "IJ";
    if (Code == 0x133) return "ij";
    if (Code == 0x152) return "OE";
    if (Code == 0x153) return "oe";
    return std::string(1, kExtendedA[Code - 0x100]);
  }
  struct Sign {
    char32_t code;
    const char* text;
  };
  static constexpr Sign kSigns[] = {
      {0xA1, "!"},     {0xA2, "c"},    {0xA3, "GBP"},   {0xA5, "JPY"},   {0xA6, "|"},      {0xA7, "S"},
      {0xA9, "(C)"},   {0xAB, "<<"},   {0xAC, "-"},     {0xAD, "-"},     {0xAE, "(R)"},    {0xB0, "o"},
      {0xB1, "+/-"},   {0xB2, "2"},    {0xB3, "3"},     {0xB4, "'"},     {0xB5, "u"},      {0xB7, "."},
      {0xB9, "1"},     {0xBB, ">>"},   {0xBC, "1/4"},   {0xBD, "1/2"},   {0xBE, "3/4"},    {0xBF, "?"},
      {0x192, "f"},    {0x2C6, "^"},   {0x2DC, "~"},    {0x2010, "-"},   {0x2011, "-"},    {0x2012, "-"},
      {0x2013, "-"},   {0x2014, "-"},  {0x2015, "-"},   {0x2018, "'"},   {0x2019, "'"},    {0x201A, ","},
      {0x201C, "\""},  {0x201D, "\""}, {0x201E, "\""},  {0x2020, "+"},   {0x2021, "+"},    {0x2022, "*"},
      {0x2026, "..."}, {0x2030, "%o"}, {0x2032, "'"},   {0x2033, "\""},  {0x2039, "<"},    {0x203A, ">"},
      {0x20AC, "EUR"}, {0x2122, "TM"}, {0x2190, "<-"},  {0x2192, "->"},  {0x2212, "-"},    {0x2264, "<="},
      {0x2265, ">="},  {0x2260, "!="}, {0x200B, ""},    {0x200C, ""},    {0x200D, ""},     {0xFEFF, ""},
  };
  for (const Sign& sign : kSigns)
    if (sign.code == Code) return sign.text;
  return "?";
}

// --- where the text goes

bool GoesToSpooler(std::string_view Port) {
  if (Port.find(':') != std::string_view::npos) return true;
  if (Port.size() < 5 && upperCaseAscii(Port.substr(0, 3)) == "LPT") return true;
  // CUPS allows no "/" and no blanks in queue names: a path is never asked for.
  if (Port.empty() || Port.find_first_of("/ \t") != std::string_view::npos) return false;
  return Printers().FindPrinterNow(Port).has_value();  // a queue added since start is a queue
}

namespace {

// Where the lines go: a raw spooler job or an open device or file.
class TextOutput {
 public:
  virtual ~TextOutput() = default;
  // Sends Bytes; returns how many were taken (all of them, or fewer when
  // sending failed).
  virtual size_t Send(std::string_view Bytes) = 0;
  // The way out after a failure: nothing more is sent.
  virtual void Abandon() = 0;
  // "NAME: reason" of the last failed Send, where the output knows it.
  virtual std::string Why() const { return {}; }
};

class SpoolerOutput : public TextOutput {
 public:
  explicit SpoolerOutput(std::unique_ptr<RawPrintJob> Job) : job_(std::move(Job)) {}

  // A line longer than the send buffer goes in several writes, whole.
  size_t Send(std::string_view Bytes) override {
    size_t done = 0;
    while (done < Bytes.size()) {
      const std::string_view piece = Bytes.substr(done, kSendBuffer);
      if (!job_->Write(piece)) return done;
      done += piece.size();
    }
    return done;
  }
  // An abandoned job prints nothing of what it had received.
  void Abandon() override { job_->Cancel(); }
  bool Finish() { return job_->Finish(); }
  PrintError LastError() const { return job_->LastError(); }

 private:
  std::unique_ptr<RawPrintJob> job_;
};

class FileOutput : public TextOutput {
 public:
  // A device or a pipe (also named by a link, as devices are) is written in
  // place, created anew or appended to; a FIFO without a reader is refused
  // rather than waited for. Anything else is a file, written as every
  // output is (TOutputFile); appending starts it with what the file held.
  // nullptr with the reason (the port and why) in Why.
  static std::unique_ptr<FileOutput> Open(const std::string& Path, bool Append, std::string& Why) {
    struct stat st {};
    if (::stat(Path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
      const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (Append ? O_APPEND : O_TRUNC);
      const int fd = ::open(Path.c_str(), flags);
      if (fd < 0) {
        Why = FileAndReason(Path, errno);
        return nullptr;
      }
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return std::unique_ptr<FileOutput>(new FileOutput(Path, fd, nullptr));
    }
    try {
      auto file = std::make_unique<TOutputFile>(Path);
      if (Append) CopyPrevious(Path, file->Stream());
      return std::unique_ptr<FileOutput>(new FileOutput(Path, -1, std::move(file)));
    } catch (const Exception& e) {
      Why = e.Message();
      return nullptr;
    }
  }
  ~FileOutput() override {
    if (fd_ >= 0) ::close(fd_);
  }

  size_t Send(std::string_view Bytes) override {
    if (file_) {
      const int64_t n = file_->Stream().Write(Bytes.data(), static_cast<int64_t>(Bytes.size()));
      if (n < static_cast<int64_t>(Bytes.size())) error_ = file_->Stream().LastError();
      return n > 0 ? static_cast<size_t>(n) : 0;
    }
    size_t done = 0;
    while (done < Bytes.size()) {
      const ssize_t n = ::write(fd_, Bytes.data() + done, Bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : ENOSPC;
        return done;
      }
      done += static_cast<size_t>(n);
    }
    return done;
  }
  std::string Why() const override { return FileAndReason(path_, error_); }
  void Abandon() override {
    if (file_) file_->Discard();
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }
  // Throws EFileStreamError when the system reports an error on close (or,
  // for a file, on writing it to disk): a file then keeps what it held.
  void Close() {
    if (file_) file_->Commit();
    if (fd_ < 0) return;
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR)
      throw EFileStreamError("Cannot close " + path_ + ": " + std::strerror(errno), path_, errno);
  }

 private:
  FileOutput(std::string Path, int Fd, std::unique_ptr<TOutputFile> File)
      : path_(std::move(Path)), fd_(Fd), file_(std::move(File)) {}

  // What a regular file at Path holds (not through a link), to append to.
  static void CopyPrevious(const std::string& Path, TStream& To) {
    const int fd = ::open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT || errno == ELOOP) return;  // nothing to append to; a link is replaced
      throw EFOpenError(FileAndReason(Path, errno), Path, errno);
    }
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw EFOpenError(FileAndReason(Path, errno), Path, errno);
      if (n == 0) return;
      To.WriteBuffer(buffer, n);
    }
  }

  std::string path_;
  int fd_;
  int error_ = 0;
  std::unique_ptr<TOutputFile> file_;
};

// The report file, line by line. A line ends at LF, with a CR before it
// dropped; the last line needs no line end. A CR elsewhere stays in the
// line (a line printer overprints with it).
class LineReader {
 public:
  ~LineReader() {
    if (fd_ >= 0) ::close(fd_);
  }

  // False when the file cannot be opened for reading (a directory neither).
  bool Open(const std::string& Path) {
    path_ = Path;
    fd_ = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
      ::close(std::exchange(fd_, -1));
      return false;
    }
    return true;
  }

  // The next line; False when reading failed, or the line is longer than
  // a reader keeps (Error says so).
  bool ReadLine(std::string& Line) {
    for (size_t from = start_;;) {
      const size_t lf = buffer_.find('\n', from);
      if (lf != std::string::npos) {
        Line.assign(buffer_, start_, lf - start_);
        start_ = lf + 1;
        ++line_;
        if (!Line.empty() && Line.back() == '\r') Line.pop_back();
        return true;
      }
      if (buffer_.size() - start_ > kMaxRecordBytes) {
        error_ = TooLongMessage(path_, line_ + 1, 1, "line");
        return false;
      }
      if (eof_) {
        Line.assign(buffer_, start_);
        start_ = buffer_.size();
        if (!Line.empty() && Line.back() == '\r') Line.pop_back();
        return true;
      }
      from = buffer_.size() - start_;  // Fill moves the line to the front
      if (!Fill()) return false;
    }
  }
  const std::string& Error() const { return error_; }

  // The first bytes of the file (up to 64 KiB), read ahead; empty when
  // reading fails (the next ReadLine reports it).
  std::string_view Head() {
    if (buffer_.empty() && !eof_ && !Fill()) return {};
    return std::string_view(buffer_).substr(start_);
  }

  // True when nothing is left to read. A failing read is not the end: the
  // next ReadLine reports it.
  bool AtEnd() {
    while (start_ >= buffer_.size() && !eof_)
      if (!Fill()) return false;
    return start_ >= buffer_.size() && eof_;
  }

  // Throws EFileStreamError when the system reports an error on close.
  void Close() {
    if (fd_ < 0) return;
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR)
      throw EFileStreamError("Cannot close " + path_ + ": " + std::strerror(errno), path_, errno);
  }

 private:
  bool Fill() {
    if (start_ > 0) {
      buffer_.erase(0, start_);
      start_ = 0;
    }
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) eof_ = true;
      buffer_.append(chunk, static_cast<size_t>(n));
      return true;
    }
  }

  std::string path_;
  int fd_ = -1;
  std::string buffer_;
  size_t start_ = 0;
  bool eof_ = false;
  int64_t line_ = 0;  // lines read
  std::string error_;
};

// The current system printer: its queue name and where it sends (its device
// URI, or the queue's name when the server does not tell the URI, so that
// it still reaches the spooler). Asked at most once per call.
class SystemPrinter {
 public:
  const std::string& Name() { return Get().first; }
  const std::string& Port() { return Get().second; }

 private:
  const std::pair<std::string, std::string>& Get() {
    if (!known_) {
      known_ = true;
      PrinterService& service = Printers();
      if (auto info = service.FindPrinter(service.CurrentPrinter()))
        printer_ = {info->Name, info->Port.empty() ? info->Name : info->Port};
    }
    return printer_;
  }
  bool known_ = false;
  std::pair<std::string, std::string> printer_;
};

// The queue that takes a job for Port: the queue of that name, else the
// printer's own queue when it sends to Port, else the first queue that
// does. Unknown: Port itself, so that the server names the fault.
std::string SpoolerQueue(const std::string& Port, const std::string& Printer) {
  PrinterService& service = Printers();
  if (auto p = service.FindPrinter(Port)) return p->Name;
  if (auto p = Printer.empty() ? std::nullopt : service.FindPrinter(Printer); p && p->Port == Port) return p->Name;
  if (auto p = service.FindPrinterByPort(Port)) return p->Name;
  return Port;
}

bool IsBlank(std::string_view S) { return trimBlanks(S).empty(); }

}  // namespace
}  // namespace detail

bool TVarlen::PrintTXT(const std::string& PrinterName, const std::string& PortName, const std::string& FileName,
                       int FromPage, int ToPage, int Width) {
  using namespace detail;
  const TMsgDlgButtons ok{mbOK};
  SystemPrinter system;

  std::string printer(trimBlanks(PrinterName));
  if (printer.empty()) printer = std::string(trimBlanks(system.Name()));
  int width = Width;
  std::string port;
  std::vector<std::pair<std::string, std::string>> tags;
  if (!printer.empty()) {
    const std::string givenPort(trimBlanks(PortName));
    PrinterSection section = ReadPrinterSection(printer, Width <= 0, givenPort.empty());
    if (width <= 0) width = section.Width;
    port = givenPort.empty() ? section.Port : givenPort;
    tags = std::move(section.Tags);
  } else {
    if (width <= 0) width = 128;
    if (!IsBlank(PortName)) port = PortName;
  }
  if (IsBlank(port)) port = system.Port();
  if (IsBlank(port)) port = "LPT1:";
  const std::string input = IsBlank(FileName) ? prnFile_ : FileName;

  std::unique_ptr<TextOutput> out;
  SpoolerOutput* spooler = nullptr;
  FileOutput* file = nullptr;
  if (GoesToSpooler(port)) {
    PrintError error;
    std::unique_ptr<RawPrintJob> job = Printers().OpenRawJob(SpoolerQueue(port, printer), kJobTitle, error);
    if (!job) {
      rptMessageDlg(LangStr(PRINTER_OPENMsg, language_) + port + " (" + std::to_string(error.Code) + ": " +
                        error.Text + ")",
                    mtError, ok);
      return false;
    }
    auto s = std::make_unique<SpoolerOutput>(std::move(job));
    spooler = s.get();
    out = std::move(s);
  } else {
    std::string why;
    auto f = FileOutput::Open(port, PrintTXTAppend, why);
    if (!f) {
      rptMessageDlg(LangStr(PRINTER_OPENMsg, language_) + why, mtError, ok);
      return false;
    }
    file = f.get();
    out = std::move(f);
  }

  LineReader reader;
  if (!reader.Open(input)) {
    rptMessageDlg(LangStr(FILE_OPENMsg, language_) + input, mtError, ok);
    out->Abandon();
    return false;
  }

  TextLineConverter converter(tags, width);
  if (const TemplateKind kind = TemplateKindOf(input); !kind.rtf && !kind.txt)
    converter.ReadAsHtml(ReportCodePage(reader.Head(), PrintTXTLithuanian));
  int page = 1;
  std::string line;
  do {
    if (!reader.ReadLine(line)) {
      rptMessageDlg(LangStr(FILE_READMsg, language_) + reader.Error(), mtError, ok);
      out->Abandon();
      reader.Close();
      return false;
    }
    const std::string text = converter.Convert(std::move(line));
    if (page >= FromPage && page <= ToPage) {
      std::string bytes = PrintTXTLithuanian ? ConvertLithuanian(text) : text;
      if (bytes != "\f") bytes += "\r\n";
      // A retry sends what was not taken, never converting twice.
      std::string_view rest = bytes;
      for (;;) {
        rest.remove_prefix(out->Send(rest));
        if (rest.empty()) break;
        // Yes abandons. So does no answer at all (the question went into an
        // HTML report): otherwise a lasting fault would retry for ever.
        const int answer =
            rptMessageDlg(LangStr(PRINTER_OUTPMsg, language_) + out->Why(), mtConfirmation, TMsgDlgButtons{mbYes, mbNo});
        if (answer == mrYes || answer == mrNone) {
          out->Abandon();
          reader.Close();
          return false;
        }
      }
    }
    if (text.find('\f') != std::string::npos) ++page;  // the line belongs to the page it closes
  } while (!reader.AtEnd());

  bool result = true;
  if (spooler && !spooler->Finish()) {
    // The job did not reach the spool: nothing will print.
    const PrintError error = spooler->LastError();
    rptMessageDlg(LangStr(PRINTER_OUTPMsg, language_) + "(" + std::to_string(error.Code) + ": " + error.Text + ")",
                  mtError, ok);
    result = false;
  }
  if (file) {
    try {
      file->Close();
    } catch (const EFileStreamError& e) {
      rptMessageDlg(LangStr(PRINTER_OUTPMsg, language_) + e.Message(), mtError, ok);
      result = false;
    }
  }
  reader.Close();
  return result;
}

}  // namespace varlen
