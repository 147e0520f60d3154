// The read-only ini reader and the lookup of VARLEN.INI.
//
// Our own reader rather than Debian's inih (r55): that build reads ":" as a
// key separator too, joins indented lines to the previous value, and cuts
// lines at 200 bytes, reading the rest of a long line as a line of its own
// (so a long value can smuggle in an entry). The profile format needs none
// of that, and values such as HTML page-break texts must arrive whole.
#include "varlen/platform/IniFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <unordered_map>

namespace varlen {
namespace {

// Loads an ini file into memory once and answers lookups from that copy. The constructor or
// FromText hands the raw bytes to Parse, which fills sections_ with sections and entries in file
// order. ReadString and the per-section listings locate their section through Find, which ignores
// ASCII case. Nothing here reports an error: an unreadable file gives an object without sections,
// and lookups fall back to the caller's defaults. FindVarlenIni stands apart and just chooses a
// path.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds ASCII letters alone, whatever the locale, so "Key" equals "KEY" while bytes above 127 must
// match exactly.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Uses the same folding as SameText, so the index in Parse and the search in Find agree on which
// names are equal.
std::string LowerCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's buffer and lives no longer than it. Text made up of
// blanks gives an empty view.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The file's bytes, at most limit of them; empty for anything that is not a
// readable regular file. O_NONBLOCK so that opening a FIFO cannot wait for
// a writer.
std::string ReadRegularFile(const std::string& name, size_t limit) {
  std::string data;
  if (name.empty()) return data;
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return data;
  struct stat st {};
  // Checks the open descriptor rather than the path, so the type tested belongs to the file that
  // is read. A directory can be opened read-only too and is turned away here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return data;
  }
  char buffer[16 * 1024];
  while (data.size() < limit) {
    // Asking for no more than what is left keeps data within limit: with a limit of 20000 the
    // requests are at most 16384 and then, after a full read, 3616 bytes.
    ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - data.size()));
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the file. An error ends the loop as well, and the bytes read before it
    // are returned.
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

// Takes an optional sign, then decimal digits, or hex digits after "$" or "0x"; "-$1F" gives -31.
// One character that is not a digit rejects the whole text, so "12a" fails. On false, out is left
// untouched.
bool ParseInteger(std::string_view s, int& out) {
  s = Trim(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s.front() == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  // Catches blank text, a lone sign and a prefix with no digits after it.
  if (s.empty()) return false;
  long long value = 0;
  for (char c : s) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    value = value * base + digit;
    // Testing after each digit keeps value from overflowing on a long run of digits. One more than
    // INT_MAX is let through because the sign is not applied yet: 2147483648 is valid as a
    // negative number.
    if (value > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (negative) value = -value;
  // Here an unsigned or plus-signed 2147483648 is refused, while -2147483648 passes.
  if (value < INT_MIN || value > INT_MAX) return false;
  out = static_cast<int>(value);
  return true;
}

}  // namespace

TIniFile::TIniFile(std::string FileName) : fileName_(std::move(FileName)) {
  // Reads through fileName_, since the parameter has been moved from by now.
  Parse(ReadRegularFile(fileName_, kMaxFileSize));
}

TIniFile TIniFile::FromText(std::string_view Text, std::string FileName) {
  TIniFile ini;
  ini.fileName_ = std::move(FileName);
  // The same cap as for a file, so equal bytes give equal sections by either route.
  ini.Parse(Text.substr(0, kMaxFileSize));
  return ini;
}

// Lines end at CR, LF or the pair. Entries before the first header, lines without "=" and lines
// with an empty key are dropped silently.
void TIniFile::Parse(std::string_view text) {
  // A UTF-8 byte order mark would otherwise hide the "[" of a header on the first line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::unordered_map<std::string, size_t> index;  // lower-case name -> section
  // Points into sections_, which may move its elements when it grows. That is sound because
  // current is set again right after each push_back.
  Section* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    // Only the view is cut to kMaxLineLength; pos goes on to the real end of the line, so the
    // excess is dropped and not parsed as another line.
    std::string_view line = text.substr(pos, std::min(end - pos, kMaxLineLength));
    pos = end;
    if (pos < text.size()) pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;

    line = Trim(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      // An unclosed header is ignored, so the entries below it still go to the section before it.
      if (close == std::string_view::npos) continue;
      std::string_view name = Trim(line.substr(1, close - 1));
      // The size before the push is the index the new section will get. A repeated header finds
      // the old index instead: after [A], [B], [a] the entries of the last join section 0, which
      // keeps the name "A".
      auto [it, inserted] = index.try_emplace(LowerCopy(name), sections_.size());
      if (inserted) sections_.push_back({std::string(name), {}});
      current = &sections_[it->second];
      continue;
    }
    if (!current) continue;
    // Splits at the first "=", so "a=b=c" has the key "a" and the value "b=c".
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = Trim(line.substr(0, eq));
    if (key.empty()) continue;
    // Duplicate keys are all stored: ReadString returns the first, and the listings show each of
    // them. Quotes stay in the stored value.
    current->Entries.push_back({std::string(key), std::string(Trim(line.substr(eq + 1)))});
  }
}

// The pointer refers into sections_ and holds only while that vector is unchanged.
const TIniFile::Section* TIniFile::Find(std::string_view name) const {
  for (const Section& s : sections_)
    if (SameText(s.Name, name)) return &s;
  return nullptr;
}

std::string TIniFile::ReadString(std::string_view Section, std::string_view Ident, std::string_view Default) const {
  if (const auto* s = Find(Section))
    for (const Entry& e : s->Entries)
      if (SameText(e.Key, Ident)) {
        std::string_view v = e.Value;
        // Removes one matching pair of quotes, which lets a value keep blanks at its ends. The
        // size test stops a single quote character from counting as both ends.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
          v = v.substr(1, v.size() - 2);
        return std::string(v);
      }
  return std::string(Default);
}

int TIniFile::ReadInteger(std::string_view Section, std::string_view Ident, int Default) const {
  int value;
  // ReadString has already removed surrounding quotes, so a quoted $10 still reads as 16. value is
  // read only after ParseInteger has set it.
  return ParseInteger(ReadString(Section, Ident, ""), value) ? value : Default;
}

// A missing section and one without entries both give an empty list; SectionExists tells them
// apart.
TStringList TIniFile::ReadSection(std::string_view Section) const {
  TStringList keys;
  if (const auto* s = Find(Section))
    for (const Entry& e : s->Entries) keys.push_back(e.Key);
  return keys;
}

// Rebuilds each line from its trimmed parts but leaves quotes in, unlike ReadString.
TStringList TIniFile::ReadSectionValues(std::string_view Section) const {
  TStringList entries;
  if (const auto* s = Find(Section))
    for (const Entry& e : s->Entries) entries.push_back(e.Key + "=" + e.Value);
  return entries;
}

TStringList TIniFile::ReadSections() const {
  TStringList names;
  for (const Section& s : sections_) names.push_back(s.Name);
  return names;
}

bool TIniFile::SectionExists(std::string_view Section) const { return Find(Section) != nullptr; }

// Tries VARLEN_INI, then the user's configuration directory, then /etc. Only the user's file is
// checked for existence, so the path returned may name a file that is not there.
std::string FindVarlenIni() {
  if (const char* env = std::getenv("VARLEN_INI"); env && *env) return env;
  std::string dir;
  // A relative XDG_CONFIG_HOME is ignored and the home directory is used instead.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    dir = xdg;
  } else {
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) {
      home = h;
    } else {
      struct passwd pw {};
      struct passwd* result = nullptr;
      // getpwuid_r stores the strings of pw in this buffer, so the directory must be copied to
      // home before the block ends.
      char buffer[4096];
      if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir)
        home = result->pw_dir;
    }
    if (!home.empty()) dir = home + "/.config";
  }
  if (!dir.empty()) {
    std::string user = dir + "/varlen/VARLEN.INI";
    struct stat st {};
    if (::stat(user.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return user;
  }
  return "/etc/varlen/VARLEN.INI";
}

}  // namespace varlen
