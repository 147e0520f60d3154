// Field warnings of a run: one record per field, level and kind, with the
// first record and the count.
#include "FieldWarnings.h"

#include <cstdint>

#include "FieldExpressions.h"
#include "varlen/engine/Varlen.h"

namespace varlen::detail {
namespace {

// Packs the four values into one map key, eight bits each with Variant on top, so Kind, Level and
// Number must each stay within 0 to 255 or two fields would share a key. Variant 0, a kind of
// value 1, level 2 and field 5 give 0x00010205.
uint32_t KeyOf(TFieldWarningKind Kind, int Level, int Number, int Variant) {
  return static_cast<uint32_t>(Variant) << 24 | static_cast<uint32_t>(Kind) << 16 | static_cast<uint32_t>(Level) << 8 |
         static_cast<uint32_t>(Number);
}

}  // namespace

bool CountFieldWarning(ReportState& d, TFieldWarningKind Kind, int Level, int Number, int Variant) {
  const auto it = d.warningIndex.find(KeyOf(Kind, Level, Number, Variant));
  // The key is not added here. TellFieldWarning adds it, so a caller that gets true and does not
  // call it will get true again next time.
  if (it == d.warningIndex.end()) return true;
  // An index past the end marks a warning that is kept silent: nothing is counted, yet false still
  // spares the caller the message.
  if (it->second < d.warnings.size()) ++d.warnings[it->second].Count;
  return false;
}

void TellFieldWarning(TVarlen& Report, TFieldWarningKind Kind, int Level, int Number, std::string Message,
                      std::string_view Value, int Variant) {
  ReportState& d = Report.State();
  TFieldWarning w;
  w.Kind = Kind;
  w.Level = static_cast<TReportLevel>(Level);
  w.Message = std::move(Message);
  w.Value = Value;
  w.FirstRecord = RecordOfLevel(d, Level);
  w.Count = 1;
  int width = 0, decimals = 0;
  Report.FormatByNumber(static_cast<uint8_t>(Level), Number, width, decimals);
  w.Width = width;
  tRNAMEList& fields = Report.FieldByNumber(static_cast<TReportLevel>(Level), static_cast<uint8_t>(Number));
  w.Field = fields.GetAsName();
  if (fields.hasExpression()) w.Expression = EvaluableExpression(fields.GetAsExpression());
  fields.FindByNumber(0, 0);
  // The date and the time are cut on purpose (TIME in ????? is HH:MM).
  if (Kind == TFieldWarningKind::Cut && (w.Field == "DATE" || w.Field == "TIME" || w.Field == "DATETIME")) {
    // SIZE_MAX is never a valid index, so later cuts of this field find the key and are dropped
    // uncounted.
    d.warningIndex.emplace(KeyOf(Kind, Level, Number, Variant), SIZE_MAX);
    return;
  }
  // Taken before the push_back, when the size is still the index the new record will get.
  d.warningIndex.emplace(KeyOf(Kind, Level, Number, Variant), d.warnings.size());
  d.warnings.push_back(w);
  // Called last: if the handler throws, record and key are already stored, and the next occurrence
  // is only counted.
  if (Report.OnFieldWarning) Report.OnFieldWarning(&Report, w);
}

void NoteFitProblems(TVarlen& Report, std::string_view Value, bool Text, const FieldFormat& Format, int Level,
                     int Number) {
  const FitProblems p = ProblemsOf(Value, Text, Format);
  ReportState& d = Report.State();
  // The count stands after the && so that it runs only for a value that was really cut.
  if (p.cut && CountFieldWarning(d, TFieldWarningKind::Cut, Level, Number))
    TellFieldWarning(Report, TFieldWarningKind::Cut, Level, Number,
                     "values cut to " + std::to_string(Format.width) + " characters", Value);
  if (p.notNumber && CountFieldWarning(d, TFieldWarningKind::NotNumber, Level, Number))
    TellFieldWarning(Report, TFieldWarningKind::NotNumber, Level, Number,
                     "\"" + std::string(Value) + "\" is not a number" +
                         (Format.decimalComma ? " with a decimal comma" : "") + " (the field has " +
                         std::to_string(Format.decimals) + " decimals): written as it is",
                     Value);
}

}  // namespace varlen::detail
