// The field grid's rows and codes.
#include "varlen/editor/FieldGrid.h"

#include <algorithm>

#include "varlen/engine/FieldList.h"
#include "varlen/engine/StrUtils.h"
#include "varlen/engine/Varlen.h"

namespace varlen::editor {
namespace {

// Holds the editor's table of report fields, where each row ties a name and an expression to a
// numeric code. Names are matched trimmed and in ASCII upper case, and a code of 0 stands for
// none. CollectFieldNames refills the rows from a loaded report through AddName, which reuses the
// code of a known name or takes a new one from NewFieldCode.
std::string Key(std::string_view Name) { return upperCaseAscii(trimBlanks(Name)); }

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

size_t TFieldGridModel::KeptNameLength() { return tRNAMEList::MaxNameLength; }

const TFieldRow* TFieldGridModel::RowOfCode(int Code) const {
  const int i = RowIndexOfCode(Code);
  return i < 0 ? nullptr : &Rows[static_cast<size_t>(i)];
}

int TFieldGridModel::RowIndexOfCode(int Code) const {
  if (!IsFieldCode(Code)) return -1;
  for (size_t i = 0; i < Rows.size(); ++i)
    if (Rows[i].Code == Code) return static_cast<int>(i);
  return -1;
}

int TFieldGridModel::CodeOfName(std::string_view Name) const {
  const std::string key = Key(Name);
  if (key.empty()) return 0;
  for (const TFieldRow& r : Rows)
    if (Key(r.Name) == key) return r.Code;
  return 0;
}

// Goes one below the smallest code in use and leaves gaps alone: 255 and 253 in use give 252, not
// 254. An empty grid tries 255 first.
int TFieldGridModel::NewFieldCode() const {
  int smallest = 256;
  for (const TFieldRow& r : Rows)
    if (IsFieldCode(r.Code)) smallest = std::min(smallest, r.Code);
  const int code = smallest - 1;
  return IsFieldCode(code) ? code : 0;
}

int TFieldGridModel::AddName(std::string_view Name, std::string_view Expression) {
  // A known name keeps its row, so the new expression is ignored.
  if (const int known = CodeOfName(Name)) return known;
  const int code = NewFieldCode();
  if (code == 0) return 0;
  TFieldRow row{Key(Name), std::string(Expression), code};
  // Inner spaces go too: "A + B" is kept as "A+B".
  row.Expression.erase(std::remove(row.Expression.begin(), row.Expression.end(), ' '), row.Expression.end());
  auto at = Rows.end();
  // A blank row at the end stays last, with the new row placed before it.
  if (!Rows.empty() && Rows.back().Code == EmptyRowCode && Rows.back().Name.empty()) at = Rows.end() - 1;
  Rows.insert(at, std::move(row));
  return code;
}

void TFieldGridModel::Reset() {
  Rows.clear();
  Rows.push_back({"", "", EmptyRowCode});
}

void TFieldGridModel::DeleteRow(size_t Index) {
  if (Index < Rows.size()) Rows.erase(Rows.begin() + static_cast<std::ptrdiff_t>(Index));
}

void TFieldGridModel::CollectFieldNames(TVarlen& Report, std::vector<std::string>* Lost) {
  Reset();
  for (int level = 0; level <= tRNAMEList::MaxLevel; ++level) {
    for (int n = 1; n <= tRNAMEList::MaxFieldNumber; ++n) {
      tRNAMEList& fields = Report.FieldByNumber(static_cast<TReportLevel>(level), static_cast<uint8_t>(n));
      const std::string name(trimBlanks(fields.GetAsName()));
      // A "*" ends the fields of this level only; the next level still runs.
      if (name == "*") break;
      if (name.empty() || CodeOfName(name)) continue;
      const std::string expression = fields.GetAsExpression();
      int width = 0, decimals = 0;
      Report.FormatByNumber(static_cast<uint8_t>(level), n, width, decimals);
      if (width <= 0) continue;
      // The name is neither empty nor known here, so 0 means that the codes have run out.
      if (AddName(name, expression) == 0 && Lost) Lost->push_back(name);
    }
  }
}

std::vector<std::string> TFieldGridModel::TooLongNames(int CodePage) const {
  std::vector<std::string> out;
  for (const TFieldRow& r : Rows) {
    const std::string name = Key(r.Name);
    // With a code page set, UTF-8 continuation bytes are not counted, so a two-byte letter counts
    // once.
    const size_t bytes =
        CodePage == 0 ? name.size()
                      : static_cast<size_t>(std::count_if(name.begin(), name.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    if (bytes > KeptNameLength() && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

bool TFieldGridModel::AcceptsNameChar(char C, size_t Position) {
  if (Position >= KeptNameLength()) return false;
  return IsNameChar(C) || (C == '&' && Position == 0);
}

// The position is the length kept so far, so dropped characters use up no room: "a-b" gives "AB".
std::string TFieldGridModel::CleanName(std::string_view Name) {
  std::string out;
  for (char c : trimBlanks(Name))
    if (AcceptsNameChar(c, out.size())) out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return out;
}

}  // namespace varlen::editor
