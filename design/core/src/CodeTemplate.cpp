// The code templates' generators.
#include "varlen/design/CodeTemplate.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "varlen/design/CppText.h"
#include "varlen/engine/Varlen.h"

namespace varlen {

// Turns the fields of a report template, or the columns of a data set, into C++ handler code and
// merges it into the text of a form unit. CollectTemplateFields reads the fields of a loaded
// report, TemplateHandlers or DataSetHandlers make handler records of them, and WriteUnit puts
// those into header and source, handled as lists of lines. Nothing is remembered between runs
// except the text itself: the marked blocks tell the next run what the last one made, so WriteUnit
// reads them before it replaces them.
const char* const kGeneratedBegin = "// varlen: generated lines; a new run replaces them up to the end line";
// Both markers are found by comparing whole trimmed lines, so indentation does not matter but
// wording does: units already written would not be recognised after a change to either text.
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
  // The entries must be upper case, because the name is raised before the lookup: "PageNo" is
  // found as "PAGENO".
  static const std::set<std::string> special = {"DATE", "DATETIME", "TIME", "PAGENO", "LINENO", "TAB"};
  return special.count(Upper(name)) != 0;
}

// Lines assigning the fields of one level: "report->FieldByName(...)...".
// False when the level has none to assign.
bool AddAssignments(std::vector<std::string>& out, const TTemplateFields& f, int level, const std::string& indent,
                    const std::set<std::string>& filled) {
  bool any = false;
  for (const auto& [name, at] : f.Fields) {
    // Filled is searched with the raised name, so an entry in lower case would never match.
    if (at != level || IsSpecialField(name) || filled.count(Upper(name))) continue;
    // The name comes from a template and may hold quotes or backslashes, so it goes into the code
    // only as an escaped literal.
    out.push_back(indent + "report->FieldByName(" + CppStringLiteral(name) + ").setAsText(\"\");");
    any = true;
  }
  // Callers use the result to drop the opening line they have already written when nothing follows
  // it.
  return any;
}

// The handler is named after component and suffix, so "Report1" and "GetDetailLine" give
// "Report1GetDetailLine". Its lines start empty for the caller to fill.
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
      // The returned field is not used. The call has to come before GetAsName, which takes no
      // number and so depends on the field chosen here.
      Loaded.FieldByNumber(static_cast<TReportLevel>(level), static_cast<uint8_t>(number));
      const std::string name = Trim(fields.GetAsName());
      if (name.empty() || name == "*") continue;
      // Set before the width is tested, so a level whose fields all have width 0 is marked too.
      // TemplateHandlers therefore still has to cope with a marked level that yields no
      // assignment.
      out.LevelHasFields[static_cast<size_t>(level)] = true;
      int width = 0, decimals = 0;
      Loaded.FormatByNumber(static_cast<uint8_t>(level), number, width, decimals);
      // The width test comes first so that a name without width is not entered in seen. A name
      // with width 0 at level 1 and width 8 at level 3 is thus recorded at level 3. Names
      // differing only in case count as two.
      if (width <= 0 || !seen.insert(name).second) continue;
      out.Fields.emplace_back(name, name[0] == '&' ? kSecondParseLevel : level);
    }
  }
  // Names equal but for case are ordered by their exact spelling, which keeps the generated lines
  // in the same order on every run.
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
  // Assigned only after a successful load, so on False the caller's Out keeps what it held.
  Out = CollectTemplateFields(report);
  return true;
}

THandlerKind HandlerKindOfLevel(int Level) {
  // THandlerKind holds bare pointers. The joined text is static so that the pointer from c_str()
  // stays valid after the return.
  static const std::string sum = std::string(kSender) + ", varlen::TReportLevel Level";
  switch (Level) {
    case rlHead: return {"GetHeadLine", "OnGetHeadLine", kSender, "Sender"};
    case rlNewPage: return {"GetNewPgLine", "OnGetNewPgLine", kSender, "Sender"};
    case rlDetailHead: return {"GetDetailHeadLine", "OnGetDetailHeadLine", kSender, "Sender"};
    case rlDetail: return {"GetDetailLine", "OnGetDetailLine", kSender, "Sender"};
    case kSecondParseLevel: return {"GetSecondParseFields", "OnGetSecondParseFields", kSender, "Sender"};
    // Takes every level not named above, the footer and the end level included, which is why these
    // need LevelCondition to tell them apart.
    default: return {"GetSumLine", "OnGetSumLine", sum.c_str(), "Sender, Level"};
  }
}

THandlerKind NextHandlerKind() {
  static const std::string next = std::string(kSender) + ", bool& PNext";
  return {"Next", "OnNext", next.c_str(), "Sender, PNext"};
}

std::string LevelCondition(int Level) {
  if (Level >= rlSum01 && Level <= rlSum10) {
    // The names count from 1 and the levels from 4: level 4 gives "rlSum01", and level 13 gives
    // "rlSum10" without the extra zero.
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
  // The generated code takes the report from Sender and does nothing when Sender is no TVarlen.
  const std::string open = "if (auto* report = dynamic_cast<varlen::TVarlen*>(Sender)) {";
  // A handler or section only where there is a field to assign: an empty
  // one would leave "report" unused, which -Wall -Werror refuses.
  auto single = [&](int level) {
    THandlerCode h = Handler(Component, HandlerKindOfLevel(level));
    h.Lines.push_back(open);
    // Returning here discards the whole handler, including the opening line already pushed.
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
    // Built apart from sum.Lines, so a section whose fields are all special or filled leaves no
    // empty condition behind.
    std::vector<std::string> section = {"  if (" + LevelCondition(level) + ") {"};
    if (!AddAssignments(section, Fields, level, "    ", Filled)) continue;
    section.push_back("  }");
    sum.Lines.insert(sum.Lines.end(), section.begin(), section.end());
  }
  if (!sum.Lines.empty()) {
    // The surrounding test is added last, because until then an empty list means that no level
    // produced a section.
    sum.Lines.insert(sum.Lines.begin(), open);
    sum.Lines.push_back("}");
    out.push_back(std::move(sum));
  }
  // The second parse is level 16, one past the end of LevelHasFields, so it is looked up through
  // the field list instead.
  if (Fields.HasSecondParse()) single(kSecondParseLevel);
  return out;
}

std::vector<THandlerCode> DataSetHandlers(const std::string& Component, const std::string& DataSet,
                                          const std::vector<std::pair<std::string, std::string>>& Fields) {
  // The generated body moves first and then sets PNext from Eof, so an empty data set ends the
  // walk at the first call. First is called even when the data set was already open, so the report
  // starts at the top.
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
  // The pair holds the column first and the report field second; the two may differ, since report
  // field names are restricted.
  for (const auto& [column, field] : Fields)
    detail.Lines.push_back("  report->FieldByName(" + CppStringLiteral(field) + ").setAsText(" + DataSet +
                           "->FieldByName(" + CppStringLiteral(column) + ").GetAsString());");
  detail.Lines.push_back("}");
  return {next, detail};
}

bool PutHandlerCode(std::vector<std::string>& Lines, const THandlerCode& Code) {
  // The "::" and "(" fix both ends of the name: "Report1Next" matches neither "::MyReport1Next("
  // nor "::Report1NextPage(".
  const std::string head = "::" + Code.Name + "(";
  const int n = static_cast<int>(Lines.size());
  for (int i = 0; i < n; ++i) {
    if (Lines[static_cast<size_t>(i)].find(head) == std::string::npos) continue;
    // The body opens on the header line or the line after it.
    int open = -1;
    // back() needs a non-empty string, which is certain here because the line contains head.
    if (Trim(Lines[static_cast<size_t>(i)]).back() == '{') open = i;
    else if (i + 1 < n && Trim(Lines[static_cast<size_t>(i + 1)]) == "{") open = i + 1;
    // A mention of the name without a body, such as a call, is passed over and the search goes on.
    if (open < 0) continue;
    // The body ends at the first "}" in column one, so inner closing braces must be indented.
    // Generated lines always are, by two spaces.
    int close = open + 1;
    while (close < n && Lines[static_cast<size_t>(close)].rfind("}", 0) != 0) ++close;
    if (close >= n) return false;
    std::vector<std::string> block = {std::string("  ") + kGeneratedBegin};
    for (const auto& l : Code.Lines) block.push_back("  " + l);
    block.push_back(std::string("  ") + kGeneratedEnd);
    // An empty range means a plain insertion below the brace. With the brace at 10 and markers at
    // 12 and 15, the range becomes 12 to 16 and four lines go, markers included, since block
    // brings its own.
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

// A final line break adds no empty line, and a CR before the break is dropped: "a\r\nb\n" gives
// "a" and "b". JoinLines ends every line with LF alone.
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
    // The first complete block in the text is taken. In a source file that must be the
    // constructor's, so the constructor has to stay above the handlers, whose bodies carry the
    // same markers.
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

// The lines between the markers; empty when they are not there.
std::vector<std::string> BlockOf(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (Trim(lines[i]) != kGeneratedBegin) continue;
    for (size_t k = i + 1; k < lines.size(); ++k)
      if (Trim(lines[k]) == kGeneratedEnd) return {lines.begin() + static_cast<long>(i) + 1, lines.begin() + static_cast<long>(k)};
  }
  return {};
}

// The body of a handler: its header line and its closing "}" line.
bool FindBody(const std::vector<std::string>& lines, const std::string& name, size_t& head, size_t& close) {
  const std::string mark = "::" + name + "(";
  for (size_t i = 0; i < lines.size(); ++i) {
    // Asking for "void " in column one keeps indented lines and the constructor from being taken
    // for a handler's header.
    if (lines[i].find(mark) == std::string::npos || lines[i].rfind("void ", 0) != 0) continue;
    for (size_t k = i + 1; k < lines.size(); ++k)
      if (lines[k].rfind("}", 0) == 0) {
        head = i;
        close = k;
        return true;
      }
    return false;
  }
  return false;
}

// Whether the body holds lines of the developer's: any besides the braces,
// the generated block and blank lines.
bool HoldsOwnCode(const std::vector<std::string>& lines, size_t head, size_t close) {
  bool generated = false;
  for (size_t i = head + 1; i < close; ++i) {
    // Comments count as the developer's code too, so a handler holding only a remark is kept.
    const std::string t = Trim(lines[i]);
    if (t == kGeneratedBegin) generated = true;
    else if (t == kGeneratedEnd) generated = false;
    else if (!generated && !t.empty() && t != "{") return true;
  }
  return false;
}

// The names of a parameter list ("varlen::TObject* Sender, int N" -> Sender, N).
std::vector<std::string> SplitParams(const std::string& params) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < params.size()) {
    size_t end = params.find(',', at);
    if (end == std::string::npos) end = params.size();
    const std::string p = Trim(params.substr(at, end - at));
    // Walks back over the identifier at the end of the parameter: "bool& PNext" gives "PNext".
    // Splitting at commas works as long as no type contains one.
    size_t b = p.size();
    while (b > 0 && (std::isalnum(static_cast<unsigned char>(p[b - 1])) || p[b - 1] == '_')) --b;
    if (b < p.size()) out.push_back(p.substr(b));
    at = end + 1;
  }
  return out;
}

// A handler the last run made, read back from its declaration and wiring.
struct TOldHandler {
  // Wiring is the complete line from the constructor's block, or empty when none was found.
  std::string Name, Params, Wiring;
};

std::vector<TOldHandler> OldHandlers(const std::vector<std::string>& header, const std::vector<std::string>& source) {
  std::vector<TOldHandler> out;
  const std::vector<std::string> wiring = BlockOf(source);
  for (const std::string& d : BlockOf(header)) {
    const std::string t = Trim(d);
    const size_t open = t.find('(');
    if (t.rfind("void ", 0) != 0 || open == std::string::npos || t.size() < 3 || t.substr(t.size() - 2) != ");")
      continue;
    // For "void F(int N);" the bracket is at 6 and the length is 14, so the name is one character
    // from 5 and the parameters are 14 - 6 - 3 = 5 characters from 7: "int N".
    TOldHandler h{t.substr(5, open - 5), t.substr(open + 1, t.size() - open - 3), {}};
    // The wiring calls the handler right after "{ ", so searching with it avoids a longer name
    // that merely ends in this one.
    for (const std::string& w : wiring)
      if (w.find("{ " + h.Name + "(") != std::string::npos) h.Wiring = w;
    out.push_back(std::move(h));
  }
  return out;
}

}  // namespace

TUnitFiles WriteUnit(const TUnitOutline& Outline, const TUnitFiles& Existing) {
  const bool withData = !Outline.DataSet.empty();
  std::vector<std::string> decls, wiring = Outline.Setup;
  std::vector<std::string> source = SplitLines(Existing.Source), keptDecls, keptWiring;
  // Handlers of the last run that this one does not make: one that holds
  // the developer's code stays declared and wired (its generated lines
  // emptied), so the unit still compiles; one without is taken out.
  for (const TOldHandler& old : OldHandlers(SplitLines(Existing.Header), source)) {
    if (std::any_of(Outline.Handlers.begin(), Outline.Handlers.end(),
                    [&](const THandlerCode& h) { return h.Name == old.Name; }))
      continue;
    size_t head = 0, close = 0;
    // A declaration whose body is gone is not carried over, so its wiring goes as well.
    if (!FindBody(source, old.Name, head, close)) continue;
    if (HoldsOwnCode(source, head, close)) {
      keptDecls.push_back("  void " + old.Name + "(" + old.Params + ");");
      if (!old.Wiring.empty()) keptWiring.push_back(old.Wiring);
      // Event and arguments stay blank because PutHandlerCode reads only the name and the lines.
      THandlerCode emptied{old.Name, "", old.Params, "", {"// the template has no fields for this handler now"}};
      // Its parameters used, for -Wextra (the developer's lines may not).
      for (const std::string& param : SplitParams(old.Params)) emptied.Lines.push_back("static_cast<void>(" + param + ");");
      PutHandlerCode(source, emptied);
      continue;
    }
    // Takes along the blank line written above each appended handler, so that repeated runs do not
    // pile up blank lines.
    if (head > 0 && Trim(source[head - 1]).empty()) --head;
    source.erase(source.begin() + static_cast<long>(head), source.begin() + static_cast<long>(close) + 1);
  }
  for (const auto& h : Outline.Handlers) {
    decls.push_back("  void " + h.Name + "(" + h.Params + ");");
    // Gives, for example, "Report1->OnGetDetailLine = [this](varlen::TObject* Sender) {
    // Report1GetDetailLine(Sender); };". OldHandlers searches for this shape, so the two must
    // change together.
    wiring.push_back("  " + Outline.Component + "->" + h.Event + " = [this](" + h.Params + ") { " + h.Name + "(" +
                     h.Args + "); };");
  }
  decls.insert(decls.end(), keptDecls.begin(), keptDecls.end());
  wiring.insert(wiring.end(), keptWiring.begin(), keptWiring.end());
  std::vector<std::string> header = SplitLines(Existing.Header);
  // ReplaceBlock does the work inside the condition; the header is composed from the start only
  // when it is empty or has no complete block.
  if (header.empty() || !ReplaceBlock(header, decls)) {
    header = {"// " + Outline.ClassName + ": the handlers of the report " + Outline.Component + ".",
              "// Written by varlen code; complete the handlers' bodies outside the generated lines.",
              "#pragma once",
              "",
              "#include <varlen/engine/Varlen.h>"};
    // Drops the leading "T" for the file name: "TSQLiteDataSet" includes "SQLiteDataSet.h". The
    // class name must not be empty when a data set is given, or substr throws.
    if (withData) header.push_back("#include <varlen/data/" + Outline.DataSetClass.substr(1) + ".h>");
    header.insert(header.end(),
                  {"", "class " + Outline.ClassName + " {", " public:",
                   "  " + std::string(withData ? "" : "explicit ") + Outline.ClassName + "(varlen::TVarlen& Report" +
                       (withData ? ", varlen::" + Outline.DataSetClass + "& DataSet" : "") + ");",
                   "", "  varlen::TVarlen* " + Outline.Component + " = nullptr;"});
    // Declared after the report pointer, in the order in which the constructor's initialiser list
    // sets them.
    if (withData) header.push_back("  varlen::" + Outline.DataSetClass + "* " + Outline.DataSet + " = nullptr;");
    header.push_back("");
    header.push_back(std::string("  ") + kGeneratedBegin);
    header.insert(header.end(), decls.begin(), decls.end());
    header.push_back(std::string("  ") + kGeneratedEnd);
    header.push_back("};");
  }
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
    // A body that exists only has its generated block renewed. Otherwise an empty one is appended,
    // with "{" ending its header line and "}" in column one as PutHandlerCode expects, and the
    // second call fills it.
    if (PutHandlerCode(source, h)) continue;
    source.push_back("");
    source.push_back("void " + Outline.ClassName + "::" + h.Name + "(" + h.Params + ") {");
    source.push_back("}");
    PutHandlerCode(source, h);
  }
  return {JoinLines(header), JoinLines(source)};
}

}  // namespace varlen
