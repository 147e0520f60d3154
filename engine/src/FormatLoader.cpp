// The format-file loader: a template (HTML, RTF or text) into the level store
// and the field list of one format slot.
//
// A level line ("@NN") starts a level; every run of "?" (with "^" for the
// decimal point) is a field; the name of a field stands in a marker
// "<" 0xBF name ">" before its run (RTF: struck-through text). The loader
// cuts each level into 251 lists: list 0 before the first field, list k
// after field k, each node carrying field k's width and decimals.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>

#include "FieldText.h"
#include "FileNames.h"
#include "ReportState.h"
#include "varlen/engine/StrUtils.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/ReadLimits.h"
#include "Texts.h"

namespace varlen {
namespace {

constexpr int kMaxMarkersPerLine = 500;
constexpr char kMarkerByte = '\xBF';

bool IsRunChar(char c) { return c == '?' || c == '^'; }

// The runs a marker counts in s[from, to): every stretch of "?" and "^",
// a lone "^" in running text too (which is no field), as stored templates
// are numbered: in "2^3 <¿A>???" the marker names the field after "???".
// Text that needs a "^" before a marker writes it &#94; (HTML) or after
// the line's last field.
int CountFieldRuns(const std::string& s, size_t from, size_t to) {
  int runs = 0;
  size_t i = from;
  while (i < to) {
    if (!IsRunChar(s[i])) {
      ++i;
      continue;
    }
    while (i < to && IsRunChar(s[i])) ++i;
    ++runs;
  }
  return runs;
}

std::string TrimRight(const std::string& s) {
  size_t e = s.find_last_not_of(' ');
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

bool ParseLevelNumber(const std::string& text, int& level) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (t[0] == '+' || t[0] == '-') {
    negative = t[0] == '-';
    i = 1;
  }
  if (i >= t.size()) return false;
  int v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
  }
  level = negative ? -v : v;
  return true;
}

// --- RTF templates: struck-through names ------------------------------------
//
// A name is the struck-through text that a bare name word (\strike) starts:
// word processors split it with control words (\loch, \hich, \langN,
// \insrsidN, ...), close and reopen its group, put destinations ({\*...},
// bookmarks) inside it and break its line anywhere. The name ends at the
// first text that is not struck through, at a struck space, or at a
// paragraph, line, tab or cell mark.

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the group whose content starts at line[at] is one of the
// document's tables or information (no running text).
bool IsPrologGroup(const std::string& line, size_t at) {
  if (at >= line.size() || line[at] != '\\') return false;
  size_t end = at + 1;
  while (end < line.size() && IsAsciiLetter(line[end])) ++end;
  static const char* const words[] = {"fonttbl", "colortbl", "stylesheet", "info", "listtable", "listoverridetable",
                                      "revtbl", "rsidtbl", "filetbl", "pgdsctbl", "latentstyles", "themedata",
                                      "xmlnstbl", "datastore", "colorschememapping", "generator", "pict", "object"};
  const std::string word = line.substr(at + 1, end - at - 1);
  return std::any_of(std::begin(words), std::end(words), [&](const char* w) { return word == w; });
}

// Reads RTF template lines for names, carrying the group state from one
// line to the next.
class RtfNameScanner {
 public:
  struct Name {
    std::string text;                                  // the name's bytes, escapes decoded
    std::vector<std::pair<size_t, size_t>> words;      // the name words' spans in the line
    std::vector<std::pair<size_t, size_t>> textSpans;  // the spans of the name's text
    std::string unreadable;                            // what could not be read, for the message
    bool beforeField = false;                          // a field run ends it
  };

  explicit RtfNameScanner(std::string word) : word_(std::move(word)) {}

  // Scans one line; returns the names that end in it. With lineEndsName a
  // name still open at the line's end ends there.
  std::vector<Name> Line(const std::string& line, bool lineEndsName) {
    names_.clear();
    endsInWord_ = endsInBackslash_ = false;
    size_t i = 0;
    while (i < line.size()) {
      const char c = line[i];
      if (skip_ > 0) {
        // Inside an ignorable destination: only its groups count.
        if (c == '{') ++skip_;
        else if (c == '}') --skip_;
        else if (c == '\\') ++i;
        ++i;
        continue;
      }
      if (c == '{') {
        size_t j = i + 1;
        while (j < line.size() && (line[j] == ' ' || line[j] == '\r' || line[j] == '\n')) ++j;
        if (line.compare(j, 2, "\\*") == 0) {
          skip_ = 1;
          i = j + 2;
          continue;
        }
        struck_.push_back(struck_.back());
        prolog_.push_back(prolog_.back() || IsPrologGroup(line, j));
        ++i;
        continue;
      }
      if (c == '}') {
        if (struck_.size() > 1) struck_.pop_back(), prolog_.pop_back();
        ++i;
        continue;
      }
      if (c != '\\') {
        text(static_cast<uint8_t>(c), false, i, i + 1);
        ++i;
        continue;
      }
      if (i + 1 >= line.size()) {  // a backslash before the line break: a paragraph mark
        endName(false);
        endsInBackslash_ = true;
        ++i;
        continue;
      }
      const char s = line[i + 1];
      if (IsAsciiLetter(s)) {
        size_t j = i + 1;
        while (j < line.size() && IsAsciiLetter(line[j])) ++j;
        const std::string name = line.substr(i + 1, j - i - 1);
        bool hasParam = false;
        long value = 0;
        size_t k = j;
        if (k + 1 < line.size() && line[k] == '-' && IsAsciiDigit(line[k + 1])) ++k;
        while (k < line.size() && IsAsciiDigit(line[k])) {
          hasParam = true;
          if (value < 100000000) value = value * 10 + (line[k] - '0');
          ++k;
        }
        if (k > j && line[j] == '-') value = -value;
        const bool spaced = k < line.size() && line[k] == ' ';
        endsInWord_ = k == line.size();
        const size_t end = spaced ? k + 1 : k;
        word(name, hasParam, value, i, end);
        i = end;
        if (name == "bin" && hasParam && value > 0) i = std::min(line.size(), i + static_cast<size_t>(value));
        continue;
      }
      if (s == '\'') {
        const auto hex = [](char h) {
          if (IsAsciiDigit(h)) return h - '0';
          if (h >= 'a' && h <= 'f') return h - 'a' + 10;
          return h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
        };
        const int hi = i + 2 < line.size() ? hex(line[i + 2]) : -1;
        const int lo = i + 3 < line.size() ? hex(line[i + 3]) : -1;
        if (hi >= 0 && lo >= 0) {
          text(static_cast<uint8_t>(hi * 16 + lo), true, i, i + 4);
          i += 4;
        } else {
          i += 2;
        }
        continue;
      }
      if (s == '\\' || s == '{' || s == '}') text(static_cast<uint8_t>(s), true, i, i + 2);
      else if (s == '~' || s == '_') text(' ', true, i, i + 2);
      else if (s == '\r' || s == '\n') endName(false);
      i += 2;  // \- (optional hyphen), \* and \: mean nothing to a name
    }
    if (lineEndsName) endName(false);
    return std::move(names_);
  }

  // The group depth (ignorable destinations count) and whether a name is
  // still open, after the last line.
  size_t Depth() const { return struck_.size() - 1 + static_cast<size_t>(skip_); }
  // The same without ignorable destinations and the tables of the prolog
  // (fonts, colours, styles, ...), whose lines break anywhere alike.
  size_t TextDepth() const {
    return static_cast<size_t>(std::count(prolog_.begin() + 1, prolog_.end(), false));
  }
  bool NameOpen() const { return open_; }
  // The last line ended right after a control word, or in a backslash.
  bool EndsInWord() const { return endsInWord_; }
  bool EndsInBackslash() const { return endsInBackslash_; }
  // Where the paragraphs and rows outside any group ended in the lines
  // scanned (after the \par or \row and its delimiter).
  const std::vector<size_t>& Cuts() const { return cuts_; }

 private:
  void word(const std::string& name, bool hasParam, long value, size_t from, size_t to) {
    if (strcasecmp(name.c_str(), word_.c_str()) == 0) {
      struck_.back() = !hasParam || value != 0;
      if (hasParam) return;  // "\strike1" and "\strike0" only switch: a mark, not a name
      if (!open_) {
        open_ = true;
        name_ = Name{};
      }
      name_.words.emplace_back(from, to);
      return;
    }
    if (name == "plain") {
      struck_.back() = false;
    } else if (name == "par" || name == "line" || name == "tab" || name == "cell" || name == "row" ||
               name == "sect" || name == "page" || name == "nestcell" || name == "nestrow") {
      endName(false);
      if ((name == "par" || name == "row") && Depth() <= 1) cuts_.push_back(to);
    } else if (name == "u" && hasParam) {
      if (open_ && struck_.back()) name_.unreadable += "\\u" + std::to_string(value);
      fallback_ = uc_;
    } else if (name == "uc") {
      uc_ = hasParam ? static_cast<int>(std::clamp<long>(value, 0, 16)) : 1;
    }
  }

  void text(uint8_t b, bool escaped, size_t from, size_t to) {
    if (fallback_ > 0) {
      --fallback_;
      if (open_ && struck_.back()) name_.textSpans.emplace_back(from, to);
      return;
    }
    if (!open_) return;
    if (!struck_.back()) {
      endName(b == '?' && !escaped);
      return;
    }
    if (b == ' ') {
      endName(false);
      return;
    }
    if (b < 0x20) {
      name_.unreadable += "\\'" + std::to_string(b);
      return;
    }
    name_.text += static_cast<char>(b);
    name_.textSpans.emplace_back(from, to);
  }

  void endName(bool beforeField) {
    if (!open_) return;
    open_ = false;
    name_.beforeField = beforeField;
    names_.push_back(std::move(name_));
    name_ = Name{};
  }

  std::string word_;
  std::vector<bool> struck_{false};  // per open group; the back is the current one
  std::vector<bool> prolog_{false};  // per open group: in a table of the prolog
  int skip_ = 0;                     // depth inside an ignorable destination
  int uc_ = 1;
  int fallback_ = 0;
  bool open_ = false;
  Name name_;
  std::vector<Name> names_;
  bool endsInWord_ = false;
  bool endsInBackslash_ = false;
  std::vector<size_t> cuts_;
};

// Word processors break RTF lines anywhere, also inside a group or a name
// (after "{\loch", say), and end a paragraph at the start of the next
// line; the loader reads lines, and drops a level line whole. A template
// with a line that ends inside a group of running text (not of the font
// table, the style sheet or another table of the prolog), or inside a name,
// is laid out again as the RTF writer lays it out: one line per paragraph or table
// row, cut after each \par and \row outside groups, so that a level line
// takes its braces and its paragraph mark with it and a name stands on one
// line. The line breaks go (RTF ignores them); after a control word a space
// takes a break's place as the word's delimiter, and a backslash before a
// break (a paragraph mark) becomes "\par ". Other templates keep their
// lines as they are.
std::vector<std::string> LayOutRtfLines(std::vector<std::string> lines, const std::string& nameWord) {
  RtfNameScanner byLine(nameWord);
  std::string joined;
  bool needed = false, endsInWord = false, endsInBackslash = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      if (endsInBackslash) joined += "par ";
      else if (endsInWord) joined += ' ';
    }
    byLine.Line(lines[i], false);
    joined += lines[i];
    endsInWord = byLine.EndsInWord();
    endsInBackslash = byLine.EndsInBackslash();
    // Depth 1: inside the document's group.
    if (i + 1 < lines.size() && (byLine.TextDepth() > 1 || byLine.NameOpen())) needed = true;
  }
  if (!needed) return lines;
  RtfNameScanner whole(nameWord);
  whole.Line(joined, true);
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t cut : whole.Cuts()) {
    out.push_back(joined.substr(from, cut - from));
    from = cut;
  }
  if (from < joined.size()) out.push_back(joined.substr(from));
  return out;
}

struct PendingName {
  std::string definition;
  int number;
};

// One load: the parse state and its messages.
class Loader {
 public:
  Loader(TVarlen& report, detail::FormatSlot& slot, const std::string& fileName, const std::string& formatName,
         std::vector<std::pair<uint16_t, std::string>>& names)
      : report_(report), slot_(slot), fileName_(fileName), formatName_(formatName), names_(names) {}
  // A message was shown and the load went on: such a load is not kept.
  bool Messaged() const { return messaged_; }

  // Parses the file's lines; those of other formats before the chosen
  // format (which starts at line formatStart) are skipped.
  bool Parse(const std::vector<std::string>& lines, size_t formatStart);

 private:
  bool Fail(const std::string& message) {
    report_.rptMessageDlg(message, mtError, TMsgDlgButtons{mbOK});
    return false;
  }
  std::string FieldNameError() const {
    return detail::LangStr(FIELD_NAMEMsg, report_.GetLanguage()) + fileName_ + "->" + formatName_;
  }
  void ExtractMarkers(std::string& line);
  void ExtractRtfNames(std::string& line);
  bool LevelLine(const std::string& line);
  // "@IF expression" and "@ENDIF": a line with "@" and no level number is
  // refused elsewhere, so no working template has them. True when Line is one.
  bool ConditionLine(const std::string& line, bool& ok);
  void ConditionField();
  bool ContentLine(std::string line);
  void Present(int level) {
    if (!slot_.levels[level]) slot_.levels[level] = std::make_unique<detail::LevelLists>();
  }

  TVarlen& report_;
  detail::FormatSlot& slot_;
  const std::string& fileName_;
  const std::string& formatName_;
  std::vector<std::pair<uint16_t, std::string>>& names_;  // what AddName was given, in order
  bool messaged_ = false;
  const bool rtf_ = report_.IsRTFFormat();
  int level_ = 0;
  int k_ = 0;
  uint8_t x_ = 0, y_ = 0;
  int counter_ = 1;
  std::deque<PendingName> queue_;
  std::string condition_;  // the expression the level's next lines are written under
};

bool Loader::ConditionLine(const std::string& line, bool& ok) {
  const size_t at = line.find('@');
  std::string word;
  size_t i = at + 1;
  while (i < line.size() && std::isalpha(static_cast<unsigned char>(line[i])))
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(line[i++])));
  ok = true;
  if (word == "ENDIF" && Trim(line.substr(i)).empty()) {
    condition_.clear();
    return true;
  }
  if (word != "IF" || i == line.size() || line[i] != ' ') return false;
  condition_ = Trim(line.substr(i + 1));
  if (condition_.empty()) ok = Fail(detail::LangStr(ABSTRACT_Msg, report_.GetLanguage()) + line.substr(at + 1, 10));
  return true;
}

// A field of no width before each line written under a condition: its
// expression decides whether the line is written. The markers of the line,
// numbered already, move one on.
void Loader::ConditionField() {
  Present(level_);
  detail::LevelLists& lists = *slot_.levels[level_];
  lists[k_].Add(x_, y_, "");
  ++k_;
  for (PendingName& p : queue_)
    if (p.number >= k_) ++p.number;
  ++counter_;
  // A name of its own: fields of one name share their expression.
  std::string definition = std::string(detail::kConditionFieldName) + std::to_string(level_) + "_" +
                           std::to_string(k_) + "=" + condition_;
  slot_.fields->AddName(level_, k_, definition);
  names_.emplace_back(static_cast<uint16_t>(level_ * 256 + k_), std::move(definition));
  x_ = 0;
  y_ = 0;
}

void Loader::ExtractMarkers(std::string& line) {
  std::string copy;
  std::string& w = report_.StripMarkers ? line : (copy = line);
  size_t previous = 0;
  int taken = 0;
  for (;;) {
    // "<" 0xBF, or "<" C2 BF in a template written in UTF-8.
    size_t at = std::string::npos, markerLength = 2;
    for (size_t p = w.find('<'); p != std::string::npos; p = w.find('<', p + 1)) {
      if (p + 1 < w.size() && w[p + 1] == kMarkerByte) {
        at = p;
        break;
      }
      if (p + 2 < w.size() && w[p + 1] == '\xC2' && w[p + 2] == kMarkerByte) {
        at = p, markerLength = 3;
        break;
      }
    }
    if (at == std::string::npos) break;
    if (taken == kMaxMarkersPerLine) {
      messaged_ = true;
      report_.rptMessageDlg(FieldNameError(), mtError, TMsgDlgButtons{mbOK});
      break;
    }
    const size_t defStart = at + markerLength;
    size_t close = w.find(">?", defStart);
    if (close == std::string::npos) close = w.find('>', defStart);
    if (close == std::string::npos) break;
    counter_ += CountFieldRuns(w, previous, at);
    std::string definition = w.substr(defStart, close - defStart);
    if (!definition.empty()) queue_.push_back({std::move(definition), counter_});
    w.replace(at, close + 1 - at, 1, '\0');
    previous = at + 1;
    ++taken;
  }
  counter_ += CountFieldRuns(w, previous, w.size());
}

void Loader::ExtractRtfNames(std::string& line) {
  std::string copy;
  std::string& w = report_.StripMarkers ? line : (copy = line);
  RtfNameScanner scanner(report_.State().rtfNameWord);
  std::vector<RtfNameScanner::Name> found = scanner.Line(w, true);
  std::vector<std::pair<size_t, size_t>> erase;
  int taken = 0;
  for (RtfNameScanner::Name& name : found) {
    if (taken == kMaxMarkersPerLine) {
      messaged_ = true;
      report_.rptMessageDlg(FieldNameError(), mtError, TMsgDlgButtons{mbOK});
      break;
    }
    ++taken;
    erase.insert(erase.end(), name.words.begin(), name.words.end());
    if (!name.text.empty() && name.unreadable.empty()) {
      queue_.push_back({std::move(name.text), counter_});
      ++counter_;
      erase.insert(erase.end(), name.textSpans.begin(), name.textSpans.end());
      continue;
    }
    // Struck text the field cannot be named by: said, never an empty name.
    if (name.unreadable.empty() && !name.beforeField) continue;
    messaged_ = true;
    const std::string what = !name.unreadable.empty()
                                 ? "a name with characters outside the template's code page: " + name.text +
                                       name.unreadable
                                 : "struck-through text without a name before the field";
    report_.rptMessageDlg(FieldNameError() + " (level " + std::to_string(level_) + ", field " +
                              std::to_string(counter_) + ": " + what + ")",
                          mtError, TMsgDlgButtons{mbOK});
  }
  // From the back, so that the spans before stay where they are.
  std::sort(erase.begin(), erase.end());
  for (auto it = erase.rbegin(); it != erase.rend(); ++it) w.erase(it->first, it->second - it->first);
}

bool Loader::LevelLine(const std::string& line) {
  const size_t at = line.find('@');
  int level = -1;
  if (!ParseLevelNumber(line.substr(at + 1, 2), level) && !ParseLevelNumber(line.substr(at + 1, 1), level))
    level = -1;
  if (level < 0 || level >= kLevelCount)
    return Fail(detail::LangStr(ABSTRACT_Msg, report_.GetLanguage()) + line.substr(at + 1, 10));
  level_ = level;
  Present(level);
  k_ = 0;
  x_ = y_ = 0;
  counter_ = 1;
  return true;
}

bool Loader::ContentLine(std::string line) {
  Present(level_);
  detail::LevelLists& lists = *slot_.levels[level_];
  line += "\r\n";
  size_t pos = 0;
  auto piece = [&](size_t from, size_t to) {
    std::string text = line.substr(from, to - from);
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    lists[k_].Add(x_, y_, text);
  };
  for (;;) {
    const size_t q = line.find('?', pos);
    if (q == std::string::npos) {
      piece(pos, line.size());
      return true;
    }
    piece(pos, q);
    if (k_ == detail::kMaxFieldsPerLevel) return Fail(FieldNameError());
    ++k_;
    std::string definition;
    if (!queue_.empty() && queue_.front().number == k_) {
      definition = std::move(queue_.front().definition);
      queue_.pop_front();
    }
    slot_.fields->AddName(level_, k_, definition);
    names_.emplace_back(static_cast<uint16_t>(level_ * 256 + k_), std::move(definition));
    size_t end = q;
    int decimals = -1;
    while (end < line.size() && IsRunChar(line[end])) {
      if (decimals >= 0) ++decimals;
      if (line[end] == '^' && decimals < 0) decimals = 0;
      ++end;
    }
    const size_t width = end - q;
    if (width > static_cast<size_t>(detail::kMaxFieldRun)) return Fail(FieldNameError());
    x_ = static_cast<uint8_t>(width);
    y_ = static_cast<uint8_t>(decimals < 0 ? 0 : decimals);
    pos = end;
  }
}

bool Loader::Parse(const std::vector<std::string>& lines, size_t formatStart) {
  bool skipping = false;
  bool first = true;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i < formatStart && !skipping && lines[i].find("^^") != std::string::npos) skipping = true;
    if (skipping && i < formatStart) continue;
    std::string line = lines[i];
    if (rtf_)
      ExtractRtfNames(line);
    else
      ExtractMarkers(line);
    if (line.find("^^") != std::string::npos) break;  // the next format's header
    if (line.find('@') != std::string::npos) {
      bool ok = true;
      if (ConditionLine(line, ok)) {
        if (!ok) return false;
      } else {
        condition_.clear();
        if (!LevelLine(line)) return false;
      }
    } else {
      if (first) Present(0);
      if (!condition_.empty()) {
        if (k_ == detail::kMaxFieldsPerLevel) return Fail(FieldNameError());
        ConditionField();
      }
      if (!ContentLine(std::move(line))) return false;
    }
    first = false;
  }
  return true;
}

// The template's bytes; false when it cannot be read, or (tooLong says so)
// a line of it is longer than a reader keeps: /dev/zero fails at once.
bool ReadFile(const std::string& path, std::string& bytes, std::string* tooLong = nullptr) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  char chunk[65536];
  size_t lineLength = 0;
  int64_t line = 1;
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return n == 0;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] == '\n' || chunk[i] == '\r') {
        line += chunk[i] == '\n';
        lineLength = 0;
      } else if (++lineLength > kMaxRecordBytes) {
        if (tooLong) *tooLong = TooLongMessage(path, line, 1, "line");
        ::close(fd);
        bytes.clear();
        return false;
      }
    }
    bytes.append(chunk, static_cast<size_t>(n));
  }
}

// What a load is read from, as one string: the name, the format asked for,
// the report settings the loader reads, and the file's identity from st
// (device, inode, size, change and modification times to the nanosecond).
// Empty when it is not a regular file.
std::string LoadIdentity(const TVarlen& report, const struct stat& st, const std::string& fileName,
                         const std::string& formatName, int formatNo, bool& settled) {
  if (!S_ISREG(st.st_mode)) return {};
  // A file changed within the file system's time step of the load can look
  // the same afterwards: until its time is well past, the bytes are compared.
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  settled = now.tv_sec - st.st_mtim.tv_sec > 2 && now.tv_sec - st.st_ctim.tv_sec > 2;
  std::string id = fileName;
  id += '\0';
  id += formatName;
  id += '\0';
  for (const long long v :
       {static_cast<long long>(formatNo), static_cast<long long>(report.StripMarkers),
        static_cast<long long>(st.st_dev), static_cast<long long>(st.st_ino), static_cast<long long>(st.st_size),
        static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec),
        static_cast<long long>(st.st_ctim.tv_sec), static_cast<long long>(st.st_ctim.tv_nsec)}) {
    id += std::to_string(v);
    id += ',';
  }
  id += report.State().rtfNameWord;
  return id;
}

}  // namespace

bool TVarlen::LoadFormat(const std::string& FileName, std::string& FormatName, int FormatNo) {
  if (FormatNo < 1 || FormatNo > detail::kSlotCount) return false;
  auto fail = [this](const std::string& message) {
    rptMessageDlg(message, mtError, TMsgDlgButtons{mbOK});
    return false;
  };
  if (Trim(FileName).empty()) return fail(detail::LangStr(FRM_OPENMsg, language_));
  if (Trim(FormatName).empty()) return fail(detail::LangStr(FRM_NAMEMsg, language_));
  // One look tells both whether there is a file and what it is.
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
    return fail(detail::LangStr(FRM_FILEMsg, language_) + FileName + "!");
  detail::FormatSlot& slot = d_->slots[FormatNo - 1];
  detail::FormatSlot::KeptLoad& kept = slot.kept;
  // Before the file is read: a change after this shows at the next load.
  bool settled = false;
  const std::string identity = LoadIdentity(*this, st, FileName, FormatName, FormatNo, settled);
  std::string bytes;
  auto newFields = [&slot] {
    if (!slot.fields) slot.fields = slot.spareFields ? std::move(slot.spareFields) : std::make_unique<tRNAMEList>();
    slot.fields->ClrVAL();
    slot.fields->ClrREK();
  };
  if (kept.stored && !identity.empty() && identity == kept.identity &&
      (kept.settled || (ReadFile(FileName, bytes) && bytes == kept.bytes))) {
    // The load of a run before: the same levels, the same names given to a
    // cleared list; the plans and prepared expressions are made afresh.
    slot.ReleaseLevels();
    slot.levels = std::move(kept.levels);
    kept.stored = false;
    kept.settled = settled;
    if (settled) std::string().swap(kept.bytes);
    slot.utf8 = kept.utf8;
    slot.codePage = kept.codePage;
    newFields();
    for (const auto& [at, definition] : kept.names) slot.fields->AddName(at / 256, at % 256, definition);
    if (FormatName == "*") FormatName = kept.formatName;
    const detail::TemplateKind kind = detail::TemplateKindOf(FileName);
    d_->isRTF = kind.rtf;
    d_->isTXT = kind.txt;
    activeFormatNo_ = FormatNo;
    return true;
  }
  kept = {};
  if (std::string tooLong; bytes.empty() && !ReadFile(FileName, bytes, &tooLong)) {
    if (!tooLong.empty()) return fail(tooLong);
    bytes.clear();
  }
  if (bytes.size() < 3) return fail(detail::LangStr(FRM_FILEMsg, language_) + FileName + "?");
  if (!settled && !identity.empty()) kept.bytes = bytes;
  const detail::TemplateText text = detail::DescribeTemplate(bytes, detail::TemplateKindOf(FileName).rtf);
  std::vector<std::string> lines = SplitTemplateLines(bytes);
  if (detail::TemplateKindOf(FileName).rtf) lines = LayOutRtfLines(std::move(lines), State().rtfNameWord);
  bytes.clear();
  bytes.shrink_to_fit();
  if (lines.empty()) return fail(detail::LangStr(FRM_FILEMsg, language_) + FileName + ".");

  // The header: the last line is never examined.
  const bool anyFormat = FormatName == "*";
  const std::string wanted = "^^" + detail::UpperCase(TrimRight(FormatName));
  size_t header = std::string::npos;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (anyFormat ? line.find("^^") != std::string::npos : detail::UpperCase(line).find(wanted) != std::string::npos) {
      header = i;
      break;
    }
  }
  if (header == std::string::npos)
    return fail(detail::LangStr(FORMATMsg, language_) + FileName + "->" + FormatName);

  std::string& headerLine = lines[header];
  const size_t mark = headerLine.find("^^");
  // The kind comes from the file's own name, not its directories.
  const detail::TemplateKind kind = detail::TemplateKindOf(FileName);
  if (anyFormat) {
    // In RTF the name also ends at a control word or group, as the header's
    // replacement below does; else "^^R1\par" would be named "R1\par".
    size_t end = mark + 2;
    while (end < headerLine.size()) {
      const unsigned char c = static_cast<unsigned char>(headerLine[end]);
      if (!(c > '?' || c == ' ' || (c >= '0' && c <= '9'))) break;
      if (kind.rtf && (c == '\\' || c == '{' || c == '}')) break;
      ++end;
    }
    FormatName = Trim(headerLine.substr(mark + 2, end - mark - 2));
  }

  d_->isRTF = kind.rtf;
  d_->isTXT = kind.txt;

  if (d_->isRTF) {
    size_t end = headerLine.find_first_of("\r \\{}", mark);
    if (end == std::string::npos) end = headerLine.size();
    headerLine.replace(mark, end - mark, "\\xyz ");
  } else {
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(header));
  }

  slot.ReleaseLevels();
  slot.utf8 = text.utf8;
  slot.codePage = text.codePage;
  newFields();

  std::vector<std::pair<uint16_t, std::string>> names;
  Loader loader(*this, slot, FileName, FormatName, names);
  // The chosen format's lines start at index header (HTML and TXT lost it).
  if (!loader.Parse(lines, header)) {
    kept = {};
    return false;
  }
  if (!identity.empty() && !loader.Messaged()) {
    kept.identity = identity;
    kept.settled = settled;
    kept.names = std::move(names);
    kept.formatName = FormatName;
    kept.utf8 = slot.utf8;
    kept.codePage = slot.codePage;
  } else {
    kept = {};
  }
  activeFormatNo_ = FormatNo;
  return true;
}

void TVarlen::GetAliasDir(bool Check, std::string& Dir) {
  Dir.clear();
  if (IsDesigning()) return;
  const std::string& f = formatFile_[0];
  if (Check && (f.find(':') != std::string::npos || (!f.empty() && (f[0] == '\\' || f[0] == '/')))) return;
  // A relative name that exists from the current directory means that file.
  if (Check && !f.empty() && detail::FileExists(f)) return;
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) {
    rptMessageDlg("GetModuleFileName Error", mtError, TMsgDlgButtons{mbOK});
    return;
  }
  std::string exe(buffer, static_cast<size_t>(n));
  Dir = exe.substr(0, exe.find_last_of('/') + 1);
}

}  // namespace varlen
