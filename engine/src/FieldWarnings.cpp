// Field warnings of a run: one record per field, level and kind, with the
// first record and the count.
#include "FieldWarnings.h"

#include "FieldExpressions.h"
#include "varlen/engine/Varlen.h"

namespace varlen::detail {
namespace {

uint32_t KeyOf(TFieldWarningKind Kind, int Level, int Number) {
  return static_cast<uint32_t>(Kind) << 16 | static_cast<uint32_t>(Level) << 8 | static_cast<uint32_t>(Number);
}

}  // namespace

bool CountFieldWarning(ReportState& d, TFieldWarningKind Kind, int Level, int Number) {
  const auto it = d.warningIndex.find(KeyOf(Kind, Level, Number));
  if (it == d.warningIndex.end()) return true;
  ++d.warnings[it->second].Count;
  return false;
}

void TellFieldWarning(TVarlen& Report, TFieldWarningKind Kind, int Level, int Number, std::string Message) {
  ReportState& d = Report.State();
  TFieldWarning w;
  w.Kind = Kind;
  w.Level = static_cast<TReportLevel>(Level);
  w.Message = std::move(Message);
  w.FirstRecord = RecordOfLevel(d, Level);
  w.Count = 1;
  int width = 0, decimals = 0;
  Report.FormatByNumber(static_cast<uint8_t>(Level), Number, width, decimals);
  w.Width = width;
  tRNAMEList& fields = Report.FieldByNumber(static_cast<TReportLevel>(Level), static_cast<uint8_t>(Number));
  w.Field = fields.GetAsName();
  if (fields.hasExpression()) w.Expression = EvaluableExpression(fields.GetAsExpression());
  fields.FindByNumber(0, 0);
  d.warningIndex.emplace(KeyOf(Kind, Level, Number), d.warnings.size());
  d.warnings.push_back(w);
  if (Report.OnFieldWarning) Report.OnFieldWarning(&Report, w);
}

}  // namespace varlen::detail
