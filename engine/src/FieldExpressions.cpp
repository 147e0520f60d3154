// Field expressions evaluated by the report's calculator.
#include "FieldExpressions.h"

#include "ReportState.h"
#include "varlen/engine/StrUtils.h"
#include "varlen/engine/Varlen.h"

namespace varlen::detail {

std::string EvaluableExpression(const std::string& Stored) {
  std::string out;
  out.reserve(Stored.size());
  for (size_t i = 0; i < Stored.size(); ++i) {
    if (Stored[i] == ' ' && i + 1 < Stored.size() && Stored[i + 1] == '*') continue;
    out += Stored[i];
  }
  return out;
}

void EvaluateFieldExpressions(TVarlen& Report, TReportLevel Level) {
  TCustomRepCalculator* calc = Report.GetXCalcExt();
  if (!calc) return;
  ReportState& d = Report.State();
  FormatSlot& slot = d.slots[Report.GetActiveFormatNo() - 1];
  if (!slot.fields) return;
  tRNAMEList& fields = *slot.fields;
  if (!slot.expressionsKnown) {
    for (int l = 0; l < kLevelCount; ++l)
      for (int n = 1; n <= kMaxFieldsPerLevel && fields.contains(l, n); ++n) {
        fields.FindByNumber(l, n);
        std::string expression = fields.GetAsExpression();
        if (!expression.empty()) slot.expressions[l].emplace_back(n, EvaluableExpression(expression));
      }
    slot.expressionsKnown = true;
  }
  calc->SetReport(&Report);
  calc->Level = Level;
  for (const auto& [n, expression] : slot.expressions[Level]) {
    int width = 0, decimals = 0;
    Report.FormatByNumber(Level, n, width, decimals);
    calc->Expression = expression;
    const double result = calc->GetResult();
    const std::string value = calc->GetErrorCode() == 0 ? NumToStr(result, width, decimals) : Atkarpa('#', width);
    // The calculator may have moved the list; the value goes to field n.
    fields.FindByNumber(Level, n);
    fields.SetAsString(value);
  }
}

}  // namespace varlen::detail
