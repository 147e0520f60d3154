// The format-file loader: a template (HTML, RTF or text) into the level store
// and the field list of one format slot.
//
// A level line ("@NN") starts a level; every run of "?" (with "^" for the
// decimal point) is a field; the name of a field stands in a marker
// "<" 0xBF name ">" before its run (RTF: struck-through text). The loader
// cuts each level into 251 lists: list 0 before the first field, list k
// after field k, each node carrying field k's width and decimals.
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>

#include "FieldText.h"
#include "FileNames.h"
#include "ReportState.h"
#include "varlen/engine/StrUtils.h"
#include "varlen/engine/Varlen.h"
#include "Texts.h"

namespace varlen {
namespace {

constexpr int kMaxMarkersPerLine = 500;
constexpr char kMarkerByte = '\xBF';

bool IsRunChar(char c) { return c == '?' || c == '^'; }

// Fields the content parse will find in s[from, to): stretches of "?" and
// "^" that hold a "?" (a lone "^" in running text is no field).
int CountFieldRuns(const std::string& s, size_t from, size_t to) {
  int runs = 0;
  size_t i = from;
  while (i < to) {
    if (!IsRunChar(s[i])) {
      ++i;
      continue;
    }
    bool hasQuestion = false;
    while (i < to && IsRunChar(s[i])) hasQuestion |= s[i++] == '?';
    if (hasQuestion) ++runs;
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
  const std::string word = "\\" + report_.State().rtfNameWord;
  for (int taken = 0;; ++taken) {
    // The control word in any case, delimited by "\", "{", "}" or a space.
    size_t at = std::string::npos;
    for (size_t p = w.find('\\'); p != std::string::npos; p = w.find('\\', p + 1)) {
      if (p + word.size() > w.size() || strncasecmp(w.c_str() + p, word.c_str(), word.size()) != 0) continue;
      const char next = p + word.size() < w.size() ? w[p + word.size()] : '\0';
      if (next == '\\' || next == '{' || next == '}' || next == ' ') {
        at = p;
        break;
      }
    }
    if (at == std::string::npos) break;
    if (taken == kMaxMarkersPerLine) {
      messaged_ = true;
      report_.rptMessageDlg(FieldNameError(), mtError, TMsgDlgButtons{mbOK});
      break;
    }
    const size_t wordEnd = at + word.size();
    const size_t space = w.find(' ', wordEnd);
    if (space == std::string::npos) break;
    const size_t nameStart = space + 1;
    size_t nameEnd = w.find_first_of("\\ }{", nameStart);
    if (nameEnd == std::string::npos) nameEnd = w.size();
    if (nameEnd > nameStart) {
      queue_.push_back({w.substr(nameStart, nameEnd - nameStart), counter_});
      ++counter_;
      w.erase(nameStart, nameEnd - nameStart);
    }
    const bool spaceDelimits = wordEnd < w.size() && w[wordEnd] == ' ';
    w.erase(at, word.size() + (spaceDelimits ? 1 : 0));
  }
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

bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// What a load is read from, as one string: the name, the format asked for,
// the report settings the loader reads, and the file's identity (device,
// inode, size, change and modification times to the nanosecond). Empty
// when the file cannot be examined.
std::string LoadIdentity(const TVarlen& report, const std::string& fileName, const std::string& formatName,
                         int formatNo, bool& settled) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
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
  if (!detail::FileExists(FileName)) return fail(detail::LangStr(FRM_FILEMsg, language_) + FileName + "!");
  detail::FormatSlot& slot = d_->slots[FormatNo - 1];
  detail::FormatSlot::KeptLoad& kept = slot.kept;
  // Before the file is read: a change after this shows at the next load.
  bool settled = false;
  const std::string identity = LoadIdentity(*this, FileName, FormatName, FormatNo, settled);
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
  if (bytes.empty() && !ReadFile(FileName, bytes)) bytes.clear();
  if (bytes.size() < 3) return fail(detail::LangStr(FRM_FILEMsg, language_) + FileName + "?");
  if (!settled && !identity.empty()) kept.bytes = bytes;
  const detail::TemplateText text = detail::DescribeTemplate(bytes, detail::TemplateKindOf(FileName).rtf);
  std::vector<std::string> lines = SplitTemplateLines(bytes);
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
