/*
 * Finds what would make a report come out wrong without an error and words it as text; the caller
 * decides whether to warn or to fail. The template's fields are gathered first, by loading the
 * format with message dialogs silenced, and are then compared with the opened data set's columns
 * and the command line's choices. During the run a group order check takes the records one by one
 * in reading order, keeping each level's open key and the hashes of its closed keys between calls.
 * Warnings raised by the engine are worded here too, next to the rule that tells which of them end
 * a strict run.
 */
#include "RunChecks.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "varlen/data/DataSet.h"
#include "varlen/engine/StrUtils.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/IniFile.h"
#include "varlen/platform/MessageDialog.h"
#include "varlen/platform/ReadLimits.h"

namespace varlen::cli {
namespace {

// Changes ASCII letters and leaves other bytes alone, so UTF-8 names stay intact whatever the
// locale. Both sides of a name comparison go through it.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

std::vector<TemplateField> TemplateFields(const std::string& file, const std::string& name) {
  std::vector<TemplateField> out;
  // Quietly: the run says what is wrong with the template.
  auto quiet = std::make_unique<HeadlessMessageDialogs>();
  quiet->SetEcho(false);
  // Puts the previous dialog service back on every way out, the early returns included. It is
  // declared before the report, so the report is destroyed while the quiet service is still in
  // place.
  struct Restore {
    std::unique_ptr<MessageDialogService> service;
    ~Restore() { SetMessageDialogService(std::move(service)); }
  } restore{SetMessageDialogService(std::move(quiet))};
  TVarlen report(nullptr);
  report.SetClearFieldsList(false);
  std::string format = name;
  try {
    if (!report.LoadFormat(file, format, 1)) return out;
  } catch (const Exception&) {
    return out;
  }
  tRNAMEList& fields = report.FieldByName("");
  for (int level = 0; level < kLevelCount; ++level)
    for (int number : fields.numbersOfLevel(level)) {
      // FieldByNumber makes this field the current one of the list; GetAsName and GetAsExpression
      // on the next line read the current field, so the call has to come first.
      report.FieldByNumber(static_cast<TReportLevel>(level), static_cast<uint8_t>(number));
      out.push_back({level, fields.GetAsName(), fields.GetAsExpression()});
    }
  return out;
}

std::string HeaderLine(const std::string& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return {};
  std::ifstream in(file, std::ios::binary);
  std::string line;
  char chunk[4096];
  // Tests gcount and not the stream state: the last chunk of a file is usually shorter than the
  // buffer, which sets the fail bit although its bytes are good.
  while (line.size() < kMaxRecordBytes && in.read(chunk, sizeof chunk).gcount() > 0) {
    const std::string_view got(chunk, static_cast<size_t>(in.gcount()));
    const size_t end = got.find_first_of("\r\n");
    // Without a line end in the chunk, end is npos and substr takes the whole chunk; the loop then
    // reads on.
    line.append(got.substr(0, end));
    if (end != std::string_view::npos) break;
  }
  // The size is tested before a whole chunk is added, so the line can overshoot the limit by up to
  // 4095 bytes; the excess is cut off here.
  if (line.size() > kMaxRecordBytes) line.resize(kMaxRecordBytes);
  return line;
}

// A comma anywhere in the header means the default delimiter may well be right, so there is no
// hint. A semicolon is tried before a tab.
std::string DelimiterHint(const std::string& header) {
  if (header.find(',') != std::string::npos) return {};
  if (header.find(';') != std::string::npos) return "the header has no ','; semicolon-separated? use --delimiter ';'";
  if (header.find('\t') != std::string::npos) return "the header has no ','; tab-separated? use --delimiter '\\t'";
  return {};
}

std::vector<std::string> CheckBeforeRun(const std::vector<TemplateField>& fields, const TDataSet* data,
                                        bool csvHeader, bool delimiterGiven, const std::vector<std::string>& setNames,
                                        bool doubleParse, bool autoSum) {
  std::vector<std::string> found;
  // One single column is the sign of a header that was not split: "id;name;city" read with a comma
  // gives one field of that whole name, and the hint is drawn from that name.
  if (data && csvHeader && !delimiterGiven && data->GetFieldCount() == 1)
    if (std::string hint = DelimiterHint(data->Fields(0).GetFieldName()); !hint.empty()) found.push_back(hint);

  // Names with a value from somewhere, in upper case: what the engine fills itself, then --set,
  // then VARLEN.INI, then the data's columns.
  std::set<std::string> filled{"DATE", "TIME", "DATETIME", "PAGENO", "LINENO", "TAB"};
  for (const auto& n : setNames) filled.insert(Upper(n));
  for (const auto& n : TIniFile(FindVarlenIni()).ReadSection("DEFAULT")) filled.insert(Upper(n));
  if (data)
    for (int i = 0; i < data->GetFieldCount(); ++i) filled.insert(Upper(data->Fields(i).GetFieldName()));

  // Only prAutoSum feeds what sum(#FIELD) and its kin show: the command
  // line adds no sums of its own.
  static const std::regex aggregate("\\b(sum|count|avg|min|max|running)\\s*\\(\\s*#", std::regex::icase);
  std::vector<std::string> unsummed;
  std::set<std::string> missing, secondParse;
  for (const TemplateField& f : fields) {
    // Tested before the name is looked at, because the checks below skip fields by name or because
    // they have an expression, and a sum is an expression.
    if (!autoSum && std::regex_search(f.expression, aggregate) &&
        std::find(unsummed.begin(), unsummed.end(), f.name) == unsummed.end())
      unsummed.push_back(f.name);
    const std::string name = Upper(f.name);
    if (name.empty() || name == "*") continue;
    if (name[0] == '&') {
      if (!doubleParse) secondParse.insert(f.name);
      continue;
    }
    // A field with an expression gets its value from that, so it needs no column of its own name.
    if (!f.expression.empty() || filled.count(name)) continue;
    missing.insert(f.name);
  }
  // Without data there are no columns to compare with, so unfilled fields are not reported then.
  if (data) {
    std::string columns;
    for (int i = 0; i < data->GetFieldCount() && i < 12; ++i)
      columns += (i ? ", " : "") + data->Fields(i).GetFieldName();
    if (data->GetFieldCount() > 12) columns += ", ...";
    for (const auto& n : missing)
      found.push_back("the template's field " + n + " has no column in the data (columns: " + columns +
                      "), no --set and no [DEFAULT] value: it stays empty");
  }
  for (const auto& n : secondParse)
    found.push_back("the template uses " + n + ", which only the second parse fills: add --option prDoubleParse");
  if (!unsummed.empty()) {
    std::string names;
    for (size_t i = 0; i < unsummed.size() && i < 6; ++i) names += (i ? ", " : "") + unsummed[i];
    if (unsummed.size() > 6) names += ", ...";
    found.push_back("the template's sums (" + names + ") stay 0 without prAutoSum: add --option prAutoSum");
  }
  return found;
}

// A cut NAME at level 3 with two values reads "NAME (level 3): 2 values cut to 10 characters, the
// first at record 7" when counted. Uncounted it ends "a value cut to 10 characters, at record 7".
// A FirstRecord of 0 or below leaves the record out.
std::string FieldWarningText(const TFieldWarning& w, bool counted) {
  std::string text = w.Field.empty() ? std::string("a field") : w.Field;
  text += " (level " + std::to_string(w.Level);
  if (!w.Expression.empty()) text += ", " + w.Expression;
  text += "): ";
  if (w.Kind == TFieldWarningKind::Cut) {
    const std::string cut = " cut to " + std::to_string(w.Width) + " characters";
    if (counted) text += std::to_string(w.Count) + (w.Count == 1 ? " value" : " values") + cut;
    else text += "a value" + cut;
    if (w.FirstRecord > 0) text += (counted ? ", the first at record " : ", at record ") + std::to_string(w.FirstRecord);
    return text;
  }
  text += w.Message;
  // 23,75 or 1.234,56 where a number was wanted: the data's convention.
  static const std::regex commaNumber(" *[-+]?([0-9]+|[0-9]{1,3}(\\.[0-9]{3})+),[0-9]+ *");
  if (w.Kind == TFieldWarningKind::NotNumber && std::regex_match(w.Value, commaNumber))
    text += " (numbers with a decimal comma? --decimal-comma reads them)";
  if (counted) {
    text += "; " + std::to_string(w.Count) + (w.Count == 1 ? " value" : " values");
    if (w.FirstRecord > 0) text += ", the first at record " + std::to_string(w.FirstRecord);
  } else if (w.FirstRecord > 0) {
    text += ", at record " + std::to_string(w.FirstRecord);
  }
  return text;
}

bool StrictFailsOn(const TFieldWarning& w, bool strict, bool strictCuts) {
  return w.Kind == TFieldWarningKind::Cut ? strictCuts : strict;
}

bool HashSet64::Contains(uint64_t hash) const {
  if (slots_.empty()) return false;
  const uint64_t want = Slot(hash);
  const size_t mask = slots_.size() - 1;
  // The mask works as a modulo because the table size is a power of two. The search ends at a free
  // slot, and there is one because Insert keeps at least half the table free.
  for (size_t i = static_cast<size_t>(want) & mask;; i = (i + 1) & mask) {
    if (slots_[i] == want) return true;
    if (slots_[i] == 0) return false;
  }
}

void HashSet64::Insert(uint64_t hash) {
  // Grows before the new key would fill more than half. An empty set goes to 16 slots at its first
  // key; the ninth key makes (8 + 1) * 2 = 18 > 16 and doubles it to 32.
  if ((count_ + 1) * 2 > slots_.size()) Grow();
  const uint64_t want = Slot(hash);
  const size_t mask = slots_.size() - 1;
  for (size_t i = static_cast<size_t>(want) & mask;; i = (i + 1) & mask) {
    if (slots_[i] == want) return;
    if (slots_[i] == 0) {
      slots_[i] = want;
      ++count_;
      return;
    }
  }
}

void HashSet64::Grow() {
  std::vector<uint64_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 16 : old.size() * 2, 0);
  const size_t mask = slots_.size() - 1;
  for (uint64_t h : old) {
    if (h == 0) continue;
    // Each hash is placed anew, as its slot depends on the mask. The old keys are distinct, so
    // looking for a free slot is enough.
    size_t i = static_cast<size_t>(h) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = h;
  }
}

void HashSet64::Clear() {
  if (count_ == 0) return;
  // Wiping costs the table's size: kept in proportion to what it held, so
  // that one large outer group does not make every later clear dear.
  if (slots_.size() > 64 && slots_.size() > count_ * 8) std::vector<uint64_t>(64, 0).swap(slots_);
  else std::fill(slots_.begin(), slots_.end(), 0);
  count_ = 0;
}

GroupOrderCheck::GroupOrderCheck(const TDataSet& data, const std::vector<std::pair<int, std::string>>& groups) {
  // A column the data lacks is left out here without a word; binding the group column is where
  // such a name is reported.
  for (const auto& [level, column] : groups)
    if (const TField* f = data.FindField(column)) groups_.push_back({level, column, f, {}, 0, false, {}});
  std::sort(groups_.begin(), groups_.end(), [](const Group& a, const Group& b) { return a.level > b.level; });
}

std::string GroupOrderCheck::Record(int64_t number) {
  // Called for every record: a compare per level; hashing only where a
  // group changes.
  std::string finding;
  // On the first record every level starts its first group, so nothing is compared with the empty
  // keys.
  bool outerChanged = !started_;
  for (Group& g : groups_) {
    const std::string_view value = g.field->asView();
    if (!outerChanged && sameShortText(value, g.current)) continue;
    const uint64_t hash = std::hash<std::string_view>{}(value);
    if (outerChanged) {
      // A new outer group: every key of this level is new in it.
      g.closed.Clear();
    } else if (!g.reported) {
      // The group that just ended is closed first, then the new key is looked up. With customers
      // A, B, A inside one region, the third record closes B and finds A, which was closed at the
      // second.
      g.closed.Insert(g.currentHash);
      if (g.closed.Contains(hash)) {
        g.reported = true;
        // The level is reported once, so its remembered keys are no longer needed and their memory
        // is released.
        g.closed = HashSet64();
        if (finding.empty())
          finding = "the data is not sorted by --group " + std::to_string(g.level) + "=" + g.column + ": \"" +
                    std::string(value) + "\" comes back at record " + std::to_string(number) +
                    " after its group was closed; sort it, or add --sort";
      }
    }
    g.current.assign(value);
    g.currentHash = hash;
    // A change here begins a new group at every level further in, even where the inner key's text
    // stays the same.
    outerChanged = true;
  }
  started_ = true;
  return finding;
}

}  // namespace varlen::cli
