// Page sizes that fit a sheet. The engine counts lines: it breaks a page
// once it has written the page size, but only before the next write, and a
// write can be several levels' lines (the sum levels that close at once);
// the footer comes on top, and the last sums come without a break check.
// A text report prints at 10 points in a fixed-pitch font with 2 cm above
// and below (the rich edit's printing); a line is taken as 16 pixels at
// 96 dpi (12 points), the pitch of the tallest fixed-pitch fonts found in
// its place, so that the page fits wherever it is printed.
#include "PageFit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "varlen/engine/StrUtils.h"
#include "varlen/platform/Printers.h"

namespace varlen::cli {
namespace {

constexpr double kTxtLinePt = 12.0;
constexpr double kTxtMarginMm = 20.0;  // above and below

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// "@NN" as the loader reads it: two digits, else one.
int LevelOf(const std::string& line) {
  const size_t at = line.find('@');
  for (size_t n : {size_t(2), size_t(1)}) {
    std::string t = line.substr(at + 1, n);
    while (!t.empty() && t.front() == ' ') t.erase(0, 1);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const int v = std::atoi(t.c_str());
    return v < 16 ? v : -1;
  }
  return -1;
}

// Where the locale's paper is Letter.
bool LetterLocale() {
  for (const char* var : {"LC_ALL", "LC_PAPER", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    const std::string s = v;
    for (const char* t : {"_US", "_CA", "_MX", "_PH", "_CL", "_CO", "_VE", "_PR"})
      if (s.find(t) != std::string::npos) return true;
    return false;
  }
  return false;
}

// Calls Visit(level, line) for each content line of the chosen format, as
// the loader reads them ("@IF" and "@ENDIF" lines govern lines and are
// none); returns the lines before the format's header (an RTF header).
std::string VisitFormat(const std::string& file, const std::string& name,
                        const std::function<void(int, const std::string&)>& visit) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<std::string> lines = SplitTemplateLines(bytes);
  const std::string wanted = "^^" + Upper(name);
  size_t i = 0;
  while (i + 1 < lines.size() &&
         (name == "*" ? lines[i].find("^^") == std::string::npos : Upper(lines[i]).find(wanted) == std::string::npos))
    ++i;
  std::string header;
  for (size_t k = 0; k < i; ++k) header += lines[k];
  int level = 0;
  for (++i; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.find("^^") != std::string::npos) break;
    const size_t at = line.find('@');
    if (at == std::string::npos) {
      visit(level, line);
      continue;
    }
    const std::string word = Upper(line.substr(at + 1, 5));
    if (word.rfind("IF ", 0) == 0 || word == "ENDIF") continue;
    level = LevelOf(line);
    if (level < 0) break;  // the run refuses the template
  }
  return header;
}

}  // namespace

std::array<int, 16> LevelLineCounts(const std::string& file, const std::string& name) {
  std::array<int, 16> counts{};
  VisitFormat(file, name, [&](int level, const std::string&) { ++counts[static_cast<size_t>(level)]; });
  return counts;
}

Sheet CurrentSheet() {
  PrinterService& printers = Printers();
  if (printers.HasPrinters())
    if (const std::optional<int> mm = printers.PageHeightMm(); mm && *mm > 0)
      return {static_cast<double>(*mm), printers.CurrentPrinter()};
  if (LetterLocale()) return {279.4, "Letter"};
  return {};
}

int TxtLinesPerSheet(const Sheet& sheet) {
  const double points = (sheet.heightMm - 2 * kTxtMarginMm) / 25.4 * 72.0;
  return std::max(0, static_cast<int>(std::floor(points / kTxtLinePt)));
}

namespace {

// The number after the control word Word in Line (N in "\\fsN"), the last
// one written; Fallback when there is none.
int ControlValue(const std::string& line, const std::string& word, int fallback) {
  int value = fallback;
  for (size_t at = line.find("\\" + word); at != std::string::npos; at = line.find("\\" + word, at + 1)) {
    size_t i = at + 1 + word.size();
    if (i >= line.size() || !(std::isdigit(static_cast<unsigned char>(line[i])) || line[i] == '-')) continue;
    value = std::atoi(line.c_str() + i);
  }
  return value;
}

// "\\par" as a word (not "\\pard").
int Paragraphs(const std::string& line) {
  int n = 0;
  for (size_t at = line.find("\\par"); at != std::string::npos; at = line.find("\\par", at + 1))
    if (at + 4 == line.size() || !std::isalpha(static_cast<unsigned char>(line[at + 4]))) ++n;
  return n;
}

}  // namespace

RtfSheetLines RtfLinesPerSheet(const std::string& file, const std::string& name, const Sheet& fallback) {
  std::vector<std::pair<int, std::string>> levelLines;
  const std::string header =
      VisitFormat(file, name, [&](int level, const std::string& line) { levelLines.emplace_back(level, line); });
  RtfSheetLines out;
  const int paper = ControlValue(header, "paperh", 0);
  // Without \paperh readers take the format's own default (Letter) or the
  // sheet: the shorter of the two.
  const double heightTwips = paper > 0 ? paper : std::min(15840.0, fallback.heightMm / 25.4 * 1440.0);
  out.sheet = paper > 0 ? std::to_string(paper) + "-twip" : heightTwips < 15840.0 ? fallback.name : "Letter";
  const double usable = heightTwips - ControlValue(header, "margt", 1440) - ControlValue(header, "margb", 1440);
  // Heights in points of each level line: the font size and spacing it sets.
  const int defaultSize = ControlValue(header, "fs", 24);
  double tallest = 0, head = 0;
  int headLines = 0;
  for (const auto& [level, line] : levelLines) {
    const double h = std::max(1, Paragraphs(line)) * (ControlValue(line, "fs", defaultSize) / 2.0 * 1.2) +
                     (ControlValue(line, "sb", 0) + ControlValue(line, "sa", 0)) / 20.0;
    if (level == 0) {
      head += h;
      ++headLines;
    } else {
      tallest = std::max(tallest, h);
    }
  }
  if (tallest <= 0) tallest = defaultSize / 2.0 * 1.2;
  out.lines = std::max(0, static_cast<int>(std::floor(usable / 20.0 / tallest)));
  out.extraHeadLines = std::max(0, static_cast<int>(std::ceil(head / tallest)) - headLines);
  return out;
}

int FittingPageSize(const std::array<int, 16>& l, int sheetLines) {
  const int detail = l[2] + l[3];  // the detail header comes with its line
  int sums = 0;
  for (int k = 4; k <= 13; ++k) sums += l[static_cast<size_t>(k)];
  const int footer = l[14];
  const int write = std::max({detail, sums, l[15]});
  // A page holds what was counted before its last write, that write and the
  // footer; the last page the last detail line and every sum.
  const int size = sheetLines + 1 - std::max(write + footer, detail + sums);
  // Below 10 the engine makes no pages; and a page after the first starts
  // with the previous footer, the break and its header counted.
  if (size < 10 || size <= std::max(footer + 1, l[0]) + l[1]) return 0;
  return size;
}

}  // namespace varlen::cli
