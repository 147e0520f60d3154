// The code templates' generators.
#include "varlen/design/CodeTemplate.h"

#include <algorithm>
#include <map>
#include <set>

#include "varlen/design/CppText.h"
#include "varlen/engine/Varlen.h"

namespace varlen {

const char* const kGeneratedBegin = "// varlen: generated lines; a new run replaces them up to the end line";
const char* const kGeneratedEnd = "// varlen: end of generated lines";

namespace {

const char* const kSender = "varlen::TObject* Sender";

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Fields the engine fills itself on every line: a handler must not blank them.
bool IsSpecialField(const std::string& name) {
  static const std::set<std::string> special = {"DATE", "DATETIME", "TIME", "PAGENO", "LINENO", "TAB"};
  return special.count(Upper(name)) != 0;
}

// Lines assigning the fields of one level: "report->FieldByName(...)...".
// False when the level has none to assign.
bool AddAssignments(std::vector<std::string>& out, const TTemplateFields& f, int level, const std::string& indent,
                    const std::set<std::string>& filled) {
  bool any = false;
  for (const auto& [name, at] : f.Fields) {
    if (at != level || IsSpecialField(name) || filled.count(Upper(name))) continue;
    out.push_back(indent + "report->FieldByName(" + CppStringLiteral(name) + ").setAsText(\"\");");
    any = true;
  }
  return any;
}

THandlerCode Handler(const std::string& component, const THandlerKind& k) {
  return THandlerCode{component + k.Suffix, k.Event, k.Params, k.Args, {}};
}

}  // namespace

bool TTemplateFields::HasSecondParse() const {
  return std::any_of(Fields.begin(), Fields.end(), [](const auto& p) { return p.second == kSecondParseLevel; });
}

TTemplateFields CollectTemplateFields(TVarlen& Loaded) {
  TTemplateFields out;
  std::set<std::string> seen;
  tRNAMEList& fields = Loaded.FieldByName("");
  for (int level = 0; level < kLevelCount; ++level) {
    for (int number : fields.numbersOfLevel(level)) {
      Loaded.FieldByNumber(static_cast<TReportLevel>(level), static_cast<uint8_t>(number));
      const std::string name = Trim(fields.GetAsName());
      if (name.empty() || name == "*") continue;
      out.LevelHasFields[static_cast<size_t>(level)] = true;
      int width = 0, decimals = 0;
      Loaded.FormatByNumber(static_cast<uint8_t>(level), number, width, decimals);
      if (width <= 0 || !seen.insert(name).second) continue;
      out.Fields.emplace_back(name, name[0] == '&' ? kSecondParseLevel : level);
    }
  }
  std::sort(out.Fields.begin(), out.Fields.end(),
            [](const auto& a, const auto& b) { return Upper(a.first) < Upper(b.first) ||
                                                     (Upper(a.first) == Upper(b.first) && a.first < b.first); });
  return out;
}

bool LoadTemplateFields(const std::string& File, const std::string& Name, TTemplateFields& Out) {
  TVarlen report(nullptr);
  report.StripMarkers = false;
  report.SetClearFieldsList(false);
  std::string name = Name;
  if (!report.LoadFormat(File, name, 1)) return false;
  Out = CollectTemplateFields(report);
  return true;
}

THandlerKind HandlerKindOfLevel(int Level) {
  static const std::string sum = std::string(kSender) + ", varlen::TReportLevel Level";
  switch (Level) {
    case rlHead: return {"GetHeadLine", "OnGetHeadLine", kSender, "Sender"};
    case rlNewPage: return {"GetNewPgLine", "OnGetNewPgLine", kSender, "Sender"};
    case rlDetailHead: return {"GetDetailHeadLine", "OnGetDetailHeadLine", kSender, "Sender"};
    case rlDetail: return {"GetDetailLine", "OnGetDetailLine", kSender, "Sender"};
    case kSecondParseLevel: return {"GetSecondParseFields", "OnGetSecondParseFields", kSender, "Sender"};
    default: return {"GetSumLine", "OnGetSumLine", sum.c_str(), "Sender, Level"};
  }
}

THandlerKind NextHandlerKind() {
  static const std::string next = std::string(kSender) + ", bool& PNext";
  return {"Next", "OnNext", next.c_str(), "Sender, PNext"};
}

std::string LevelCondition(int Level) {
  if (Level >= rlSum01 && Level <= rlSum10) {
    const int n = Level - 3;
    return std::string("Level == varlen::rlSum") + (n < 10 ? "0" : "") + std::to_string(n);
  }
  // The page footer's lines come through the sum-line handler too; its own
  // level keeps them apart from the sums'.
  if (Level == rlFooter) return "Level == varlen::rlFooter";
  if (Level == rlEnd) return "Level == varlen::rlEnd";
  return {};
}

std::vector<THandlerCode> TemplateHandlers(const std::string& Component, const TTemplateFields& Fields,
                                           const std::set<std::string>& Filled) {
  std::vector<THandlerCode> out;
  const std::string open = "if (auto* report = dynamic_cast<varlen::TVarlen*>(Sender)) {";
  // A handler or section only where there is a field to assign: an empty
  // one would leave "report" unused, which -Wall -Werror refuses.
  auto single = [&](int level) {
    THandlerCode h = Handler(Component, HandlerKindOfLevel(level));
    h.Lines.push_back(open);
    if (!AddAssignments(h.Lines, Fields, level, "  ", Filled)) return;
    h.Lines.push_back("}");
    out.push_back(std::move(h));
  };
  for (int level = rlHead; level <= rlDetail; ++level)
    if (Fields.LevelHasFields[static_cast<size_t>(level)]) single(level);
  // All sum levels share one handler: the higher level's section above.
  THandlerCode sum = Handler(Component, HandlerKindOfLevel(rlSum01));
  for (int level = rlEnd; level >= rlSum01; --level) {
    if (!Fields.LevelHasFields[static_cast<size_t>(level)]) continue;
    std::vector<std::string> section = {"  if (" + LevelCondition(level) + ") {"};
    if (!AddAssignments(section, Fields, level, "    ", Filled)) continue;
    section.push_back("  }");
    sum.Lines.insert(sum.Lines.end(), section.begin(), section.end());
  }
  if (!sum.Lines.empty()) {
    sum.Lines.insert(sum.Lines.begin(), open);
    sum.Lines.push_back("}");
    out.push_back(std::move(sum));
  }
  if (Fields.HasSecondParse()) single(kSecondParseLevel);
  return out;
}

std::vector<THandlerCode> DataSetHandlers(const std::string& Component, const std::string& DataSet,
                                          const std::vector<std::pair<std::string, std::string>>& Fields,
                                          bool Bound) {
  if (Bound) {
    // The binding walks the data and fills the fields named as its columns;
    // only the renamed ones are left to copy.
    THandlerCode detail = Handler(Component, HandlerKindOfLevel(rlDetail));
    detail.Lines.push_back("if (auto* report = dynamic_cast<varlen::TVarlen*>(Sender)) {");
    for (const auto& [column, field] : Fields)
      if (Upper(column) != Upper(field))
        detail.Lines.push_back("  report->FieldByName(" + CppStringLiteral(field) + ").setAsText(" + DataSet +
                               "->FieldByName(" + CppStringLiteral(column) + ").GetAsString());");
    if (detail.Lines.size() == 1) return {};
    detail.Lines.push_back("}");
    return {detail};
  }
  THandlerCode next = Handler(Component, NextHandlerKind());
  // Data sets are not kept open in the form file: the first record opens it.
  next.Lines = {"static_cast<void>(Sender);",
                "if (" + Component + "->BeginOfReport) {",
                "  if (!" + DataSet + "->GetActive()) " + DataSet + "->Open();",
                "  " + DataSet + "->First();",
                "} else {",
                "  " + DataSet + "->Next();",
                "}",
                "PNext = !" + DataSet + "->Eof();"};
  THandlerCode detail = Handler(Component, HandlerKindOfLevel(rlDetail));
  detail.Lines.push_back("if (auto* report = dynamic_cast<varlen::TVarlen*>(Sender)) {");
  for (const auto& [column, field] : Fields)
    detail.Lines.push_back("  report->FieldByName(" + CppStringLiteral(field) + ").setAsText(" + DataSet +
                           "->FieldByName(" + CppStringLiteral(column) + ").GetAsString());");
  detail.Lines.push_back("}");
  return {next, detail};
}

bool PutHandlerCode(std::vector<std::string>& Lines, const THandlerCode& Code) {
  const std::string head = "::" + Code.Name + "(";
  const int n = static_cast<int>(Lines.size());
  for (int i = 0; i < n; ++i) {
    if (Lines[static_cast<size_t>(i)].find(head) == std::string::npos) continue;
    // The body opens on the header line or the line after it.
    int open = -1;
    if (Trim(Lines[static_cast<size_t>(i)]).back() == '{') open = i;
    else if (i + 1 < n && Trim(Lines[static_cast<size_t>(i + 1)]) == "{") open = i + 1;
    if (open < 0) continue;
    int close = open + 1;
    while (close < n && Lines[static_cast<size_t>(close)].rfind("}", 0) != 0) ++close;
    if (close >= n) return false;
    std::vector<std::string> block = {std::string("  ") + kGeneratedBegin};
    for (const auto& l : Code.Lines) block.push_back("  " + l);
    block.push_back(std::string("  ") + kGeneratedEnd);
    int from = open + 1, to = open + 1;  // [from, to) is replaced
    for (int j = open + 1; j < close; ++j)
      if (Trim(Lines[static_cast<size_t>(j)]) == kGeneratedBegin) {
        for (int k = j + 1; k < close; ++k)
          if (Trim(Lines[static_cast<size_t>(k)]) == kGeneratedEnd) {
            from = j;
            to = k + 1;
            break;
          }
        break;
      }
    Lines.erase(Lines.begin() + from, Lines.begin() + to);
    Lines.insert(Lines.begin() + from, block.begin(), block.end());
    return true;
  }
  return false;
}

std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < Text.size()) {
    size_t end = Text.find('\n', at);
    if (end == std::string::npos) end = Text.size();
    std::string line = Text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
    at = end + 1;
  }
  return out;
}

std::string JoinLines(const std::vector<std::string>& Lines) {
  std::string out;
  for (const auto& l : Lines) out += l + "\n";
  return out;
}

namespace {

// Replaces the lines between the markers (kept) with Block; False when
// the markers are not there.
bool ReplaceBlock(std::vector<std::string>& lines, const std::vector<std::string>& block) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (Trim(lines[i]) != kGeneratedBegin) continue;
    for (size_t k = i + 1; k < lines.size(); ++k)
      if (Trim(lines[k]) == kGeneratedEnd) {
        lines.erase(lines.begin() + static_cast<long>(i) + 1, lines.begin() + static_cast<long>(k));
        lines.insert(lines.begin() + static_cast<long>(i) + 1, block.begin(), block.end());
        return true;
      }
  }
  return false;
}

}  // namespace

TUnitFiles WriteUnit(const TUnitOutline& Outline, const TUnitFiles& Existing) {
  const bool withData = !Outline.DataSet.empty();
  std::vector<std::string> decls, wiring = Outline.Setup;
  for (const auto& h : Outline.Handlers) {
    decls.push_back("  void " + h.Name + "(" + h.Params + ");");
    wiring.push_back("  " + Outline.Component + "->" + h.Event + " = [this](" + h.Params + ") { " + h.Name + "(" +
                     h.Args + "); };");
  }
  std::vector<std::string> header = SplitLines(Existing.Header);
  if (header.empty() || !ReplaceBlock(header, decls)) {
    header = {"// " + Outline.ClassName + ": the handlers of the report " + Outline.Component + ".",
              "// Written by varlen code; complete the handlers' bodies outside the generated lines.",
              "#pragma once",
              "",
              "#include <varlen/engine/Varlen.h>"};
    if (withData) header.push_back("#include <varlen/data/" + Outline.DataSetClass.substr(1) + ".h>");
    header.insert(header.end(),
                  {"", "class " + Outline.ClassName + " {", " public:",
                   "  " + std::string(withData ? "" : "explicit ") + Outline.ClassName + "(varlen::TVarlen& Report" +
                       (withData ? ", varlen::" + Outline.DataSetClass + "& DataSet" : "") + ");",
                   "", "  varlen::TVarlen* " + Outline.Component + " = nullptr;"});
    if (withData) header.push_back("  varlen::" + Outline.DataSetClass + "* " + Outline.DataSet + " = nullptr;");
    header.push_back("");
    header.push_back(std::string("  ") + kGeneratedBegin);
    header.insert(header.end(), decls.begin(), decls.end());
    header.push_back(std::string("  ") + kGeneratedEnd);
    header.push_back("};");
  }
  std::vector<std::string> source = SplitLines(Existing.Source);
  if (source.empty() || !ReplaceBlock(source, wiring)) {
    source = {"// The handlers of " + Outline.ClassName + ". The generated lines are replaced by the next run of",
              "// varlen code; write your own lines around them.",
              "#include \"" + Outline.BaseName + ".h\"",
              "",
              Outline.ClassName + "::" + Outline.ClassName + "(varlen::TVarlen& Report" +
                  (withData ? ", varlen::" + Outline.DataSetClass + "& DataSet" : "") + ")",
              "    : " + Outline.Component + "(&Report)" + (withData ? ", " + Outline.DataSet + "(&DataSet)" : "") + " {",
              std::string("  ") + kGeneratedBegin};
    source.insert(source.end(), wiring.begin(), wiring.end());
    source.push_back(std::string("  ") + kGeneratedEnd);
    source.push_back("}");
  }
  for (const auto& h : Outline.Handlers) {
    if (PutHandlerCode(source, h)) continue;
    source.push_back("");
    source.push_back("void " + Outline.ClassName + "::" + h.Name + "(" + h.Params + ") {");
    source.push_back("}");
    PutHandlerCode(source, h);
  }
  return {JoinLines(header), JoinLines(source)};
}

}  // namespace varlen
