// Handler code for a report: the fields of a template, the bodies of the
// line handlers that fill them, the walk of a data set, and a form unit
// (header and source) that holds them. Generated lines stand between two
// marker lines, so that a second run replaces them instead of adding more.
#pragma once

#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace varlen {

class TVarlen;

// The fields of a template: every level that names a field, and the names
// of width above 0 (sorted, each once) with the level it was met first in,
// or 16 for second-parse names ("&...").
struct TTemplateFields {
  std::array<bool, 16> LevelHasFields{};
  std::vector<std::pair<std::string, int>> Fields;
  bool HasSecondParse() const;
};
constexpr int kSecondParseLevel = 16;

// Of a report whose format is loaded.
TTemplateFields CollectTemplateFields(TVarlen& Loaded);
// Loads the format Name of File into a report of its own; False after the
// loader's message.
bool LoadTemplateFields(const std::string& File, const std::string& Name, TTemplateFields& Out);

// A handler of the report: its name (component + suffix), the event, the
// parameter list, the argument list and the generated lines of its body.
struct THandlerCode {
  std::string Name, Event, Params, Args;
  std::vector<std::string> Lines;  // indented by two, without the markers
};

// The handler suffixes and events of the line levels.
struct THandlerKind {
  const char* Suffix;
  const char* Event;
  const char* Params;
  const char* Args;
};
THandlerKind HandlerKindOfLevel(int Level);  // 0..15, or 16 for the second parse
THandlerKind NextHandlerKind();

// The level condition of the sum-line handler ("Level == varlen::rlSum01",
// ... "varlen::rlFooter", "varlen::rlEnd"); empty below rlSum01.
std::string LevelCondition(int Level);

// The line handlers of a template: one per handler kind, in the order of
// their levels, then the second parse, each blanking the fields first met
// at its level. Left out: the fields the engine fills (DATE, TIME, PAGENO
// ...), the upper-case names in Filled (a data binding fills them), and
// levels and handlers left without a field. Component must be a plain C++
// identifier (checked by the caller).
std::vector<THandlerCode> TemplateHandlers(const std::string& Component, const TTemplateFields& Fields,
                                           const std::set<std::string>& Filled = {});

// The expert's handlers: OnNext walks DataSet, OnGetDetailLine copies each
// column into its report field (Fields: column, report field name). Not
// for a report a data binding feeds: it walks the data and fills the
// fields itself, renamed columns through its FieldColumns.
std::vector<THandlerCode> DataSetHandlers(const std::string& Component, const std::string& DataSet,
                                          const std::vector<std::pair<std::string, std::string>>& Fields);

extern const char* const kGeneratedBegin;
extern const char* const kGeneratedEnd;

// Puts Code's lines into the handler's body in Lines (a unit's text, one
// line each): after the header line (the one holding "::" + Name + "(")
// and its "{", replacing a generated block that stands there. False (and
// nothing changed) when the header or its "{" is not found.
bool PutHandlerCode(std::vector<std::string>& Lines, const THandlerCode& Code);

// A unit of its own for `varlen code`: class ClassName with a pointer to
// the report Component (and DataSet when not empty), a constructor that
// assigns the handlers explicitly, and the handlers. Existing texts (empty
// when new) keep everything outside the generated blocks.
struct TUnitFiles {
  std::string Header, Source;
};
struct TUnitOutline {
  std::string ClassName = "TForm1";
  std::string BaseName = "Form1";  // Form1.h, Form1.cpp
  std::string Component = "Report1";
  std::string DataSet, DataSetClass;  // e.g. Table1, TSQLiteDataSet
  std::vector<THandlerCode> Handlers;
  std::vector<std::string> Setup;  // lines of the constructor's generated block, before the wiring
};
TUnitFiles WriteUnit(const TUnitOutline& Outline, const TUnitFiles& Existing);

std::vector<std::string> SplitLines(const std::string& Text);
std::string JoinLines(const std::vector<std::string>& Lines);

}  // namespace varlen
