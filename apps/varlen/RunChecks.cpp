#include "RunChecks.h"

#include <algorithm>
#include <fstream>
#include <set>

#include "varlen/data/DataSet.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/IniFile.h"
#include "varlen/platform/MessageDialog.h"

namespace varlen::cli {
namespace {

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
      report.FieldByNumber(static_cast<TReportLevel>(level), static_cast<uint8_t>(number));
      out.push_back({level, fields.GetAsName(), fields.GetAsExpression()});
    }
  return out;
}

std::string HeaderLine(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string DelimiterHint(const std::string& header) {
  if (header.find(',') != std::string::npos) return {};
  if (header.find(';') != std::string::npos) return "the header has no ','; semicolon-separated? use --delimiter ';'";
  if (header.find('\t') != std::string::npos) return "the header has no ','; tab-separated? use --delimiter '\\t'";
  return {};
}

std::vector<std::string> CheckBeforeRun(const std::vector<TemplateField>& fields, const TDataSet* data,
                                        bool csvHeader, bool delimiterGiven, const std::vector<std::string>& setNames,
                                        bool doubleParse) {
  std::vector<std::string> found;
  if (data && csvHeader && !delimiterGiven && data->GetFieldCount() == 1)
    if (std::string hint = DelimiterHint(data->Fields(0).GetFieldName()); !hint.empty()) found.push_back(hint);

  std::set<std::string> filled{"DATE", "TIME", "DATETIME", "PAGENO", "LINENO", "TAB"};
  for (const auto& n : setNames) filled.insert(Upper(n));
  for (const auto& n : TIniFile(FindVarlenIni()).ReadSection("DEFAULT")) filled.insert(Upper(n));
  if (data)
    for (int i = 0; i < data->GetFieldCount(); ++i) filled.insert(Upper(data->Fields(i).GetFieldName()));

  std::set<std::string> missing, secondParse;
  for (const TemplateField& f : fields) {
    const std::string name = Upper(f.name);
    if (name.empty() || name == "*") continue;
    if (name[0] == '&') {
      if (!doubleParse) secondParse.insert(f.name);
      continue;
    }
    if (!f.expression.empty() || filled.count(name)) continue;
    missing.insert(f.name);
  }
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
  return found;
}

GroupOrderCheck::GroupOrderCheck(const TDataSet& data, const std::vector<std::pair<int, std::string>>& groups) {
  for (const auto& [level, column] : groups)
    if (const TField* f = data.FindField(column)) groups_.push_back({level, column, f, {}, false, false, {}});
  std::sort(groups_.begin(), groups_.end(), [](const Group& a, const Group& b) { return a.level > b.level; });
}

std::string GroupOrderCheck::Record(int64_t number) {
  // Called for every record: the key is built in a kept buffer from the
  // values where the data set holds them.
  std::string& key = key_;
  key.clear();
  std::string finding;
  for (Group& g : groups_) {
    const std::string_view value = g.field->asView();
    // A group is the same key under the same outer groups.
    key += value;
    key += '\x1f';
    if (g.started && key == g.current) continue;
    if (g.started && !g.reported) g.closed.insert(std::hash<std::string>{}(g.current));
    g.current = key;
    g.started = true;
    if (!g.reported && g.closed.count(std::hash<std::string>{}(key))) {
      g.reported = true;
      g.closed.clear();
      if (finding.empty())
        finding = "the data is not sorted by --group " + std::to_string(g.level) + "=" + g.column + ": \"" + std::string(value) +
                  "\" comes back at record " + std::to_string(number) + " after its group was closed";
    }
  }
  return finding;
}

}  // namespace varlen::cli
