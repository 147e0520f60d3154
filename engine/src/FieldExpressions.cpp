// Field expressions evaluated by the report's calculator. A calculator that
// can prepare compiles each expression once; the fields it reads are then
// handed to it as numbers in slots, read as GetVarValue would read them.
#include "FieldExpressions.h"

#include <algorithm>

#include "FileNames.h"

#include <charconv>
#include <cmath>

#include "FieldWarnings.h"
#include "FileNames.h"
#include "Numbers.h"
#include "ReportState.h"
#include "varlen/engine/StrUtils.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/Exception.h"

namespace varlen::detail {
namespace {

// NumToStr into a buffer on the stack; false when the number is too long.
// Summed tells whether Sum got what the sums read from the text (when
// ParseDecimal would read it by its plain form).
bool FormatNumber(double x, int width, int decimals, char (&buffer)[128], std::string_view& out, double& sum,
                  bool& summed) {
  decimals = std::max(decimals, 0);
  width = std::max(width, 0);
  summed = false;
  // Mostly the digits go straight to the end of the buffer, the padding
  // before them.
  char* const end = buffer + sizeof buffer;
  uint64_t scaled = 0;
  if (const char* begin = FormatFixedBefore(x, decimals, end, scaled, true)) {
    const size_t length = static_cast<size_t>(end - begin);
    const size_t pad = length < static_cast<size_t>(width) ? static_cast<size_t>(width) - length : 0;
    if (pad + length > sizeof buffer) return false;
    std::fill_n(end - length - pad, pad, ' ');
    out = std::string_view(end - length - pad, pad + length);
    summed = ScaledValue(scaled, decimals, *begin == '-', sum);
    return true;
  }
  char digits[96];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, x, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return false;
  std::string_view text(digits, static_cast<size_t>(r.ptr - digits));
  if (!text.empty() && text.front() == '-' && std::isfinite(x) && text.find_first_not_of("-0.") == std::string::npos)
    text.remove_prefix(1);
  const size_t pad = text.size() < static_cast<size_t>(width) ? static_cast<size_t>(width) - text.size() : 0;
  if (pad + text.size() > sizeof buffer) return false;
  std::fill_n(buffer, pad, ' ');
  text.copy(buffer + pad, text.size());
  out = std::string_view(buffer, pad + text.size());
  return true;
}

// What GetVarValue gives for a field's value. The sums read the same
// text cut of spaces only: when no tab stands around it, their reading is
// kept by the value's stamp.
double FieldNumber(std::string_view text, uint64_t stamp, FormatSlot& slot, bool comma, bool& number) {
  const auto cut = [](std::string_view t, bool tabs) {
    const auto blank = [&](char c) { return c == ' ' || (tabs && c == '\t'); };
    while (!t.empty() && blank(t.front())) t.remove_prefix(1);
    while (!t.empty() && blank(t.back())) t.remove_suffix(1);
    return t;
  };
  // Most values have no blank at either end: nothing to cut either way.
  std::string_view t = text;
  bool sameCut = true;  // cut of spaces only, as the sums cut, gives t too
  if (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.back() == ' ' || t.back() == '\t')) {
    t = cut(text, true);
    sameCut = cut(text, false).size() == t.size();
  }
  double value = 0;
  const bool ok = !t.empty() && ParseNumber(t, comma, value);
  number = ok || t.empty();
  if (stamp != 0 && sameCut)
    slot.parsed[stamp % slot.parsed.size()] = {stamp, t.empty(), ok, ok ? value : 0};
  return ok ? value : 0;
}

// A text read as a number: 0 for an empty one, else what it spells; Number
// false when it spells none.
double TextNumber(std::string_view text, bool comma, bool& number) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  double value = 0;
  number = text.empty() || ParseNumber(text, comma, value);
  return number ? value : 0;
}

// "NAME (level L, expression)": where a fault of an expression lies.
std::string FieldContext(tRNAMEList& fields, int level, int number, const std::string& expression) {
  fields.FindByNumber(level, number);
  return fields.GetAsName() + " (level " + std::to_string(level) + ", " + expression + ")";
}

// The slots' sources in this load, for the names the report's slots stand for.
void DescribeSlots(ReportState& d, FormatSlot& slot, tRNAMEList& fields, TVarlen& report) {
  slot.slotSources.assign(d.slotNames.size(), FormatSlot::SlotSource{});
  slot.slotValues.assign(d.slotNames.size(), 0);
  for (size_t k = 0; k < d.slotNames.size(); ++k) {
    const std::string_view name = d.slotNames[k];
    FormatSlot::SlotSource& source = slot.slotSources[k];
    int level = 0, number = 0;
    if (!name.empty() && name[0] == '#') {
      source.unknown = !fields.lookUp(name.substr(1), level, number);
      source.constant = source.unknown ? 0 : number;
    } else if (fields.lookUp(name, level, number)) {
      source.level = level;
      source.number = number;
    } else {
      // No field of the name: a [DEFAULT] value, a value the report's
      // ExpressionValues give (a column of the data), or nothing at all.
      const std::string upper = UpperCase(std::string(name));
      for (size_t i = 0; i < d.defaultKeys.size() && i < d.defaultValues.size(); ++i)
        if (UpperCase(std::string(trimBlanks(d.defaultKeys[i]))) == upper) {
          source.defaultValue = static_cast<int>(i);
          break;
        }
      if (source.defaultValue < 0 && report.ExpressionValues.Find) source.external = report.ExpressionValues.Find(name);
      source.unknown = source.defaultValue < 0 && source.external < 0;
    }
  }
}

void Prepare(TCustomRepCalculator& calc, ReportState& d, FormatSlot& slot, tRNAMEList& fields, TVarlen& report) {
  if (d.preparedFor != &calc) {
    d.ForgetPrepared();
    d.preparedFor = &calc;
  }
  for (int l = 0; l < kLevelCount; ++l) {
    auto& prepared = slot.prepared[l];
    prepared.clear();
    for (const auto& [n, expression] : slot.expressions[l]) {
      FormatSlot::PreparedField p;
      report.FormatByNumber(static_cast<uint8_t>(l), n, p.width, p.decimals);
      // A field with a number format keeps the decimals its mask writes.
      if (!d.fieldFormats.empty() && fields.FindByNumber(static_cast<uint8_t>(l), n)) {
        const std::string name = UpperCase(std::string(trimBlanks(fields.GetAsName())));
        for (const auto& [masked, mask] : d.fieldFormats)
          if (masked == name)
            p.decimals = std::max({p.decimals, mask.positive.decimals, mask.negative.decimals, mask.zero.decimals});
      }
      auto it = d.preparedTexts.find(expression);
      if (it == d.preparedTexts.end()) {
        ReportState::PreparedText text;
        const auto slotOf = [&](std::string_view name) {
          size_t k = 0;
          while (k < d.slotNames.size() && d.slotNames[k] != name) ++k;
          if (k == d.slotNames.size()) d.slotNames.emplace_back(name);
          text.reads.push_back(static_cast<uint32_t>(k));
          return static_cast<int>(k);
        };
        text.handle = calc.PrepareExpression(expression, slotOf);
        if (text.handle < 0) text.reads.clear();
        it = d.preparedTexts.emplace(expression, std::move(text)).first;
      }
      p.handle = it->second.handle;
      p.reads = &it->second.reads;
      prepared.push_back(p);
    }
  }
  DescribeSlots(d, slot, fields, report);
  slot.preparedEpoch = d.preparedEpoch;
}

}  // namespace

std::string EvaluableExpression(const std::string& Stored) {
  std::string out;
  out.reserve(Stored.size());
  for (size_t i = 0; i < Stored.size(); ++i) {
    if (Stored[i] == ' ' && i + 1 < Stored.size() && Stored[i + 1] == '*') continue;
    out += Stored[i];
  }
  return out;
}

namespace {

// The detail fields that "sum(#name)" in Expression reads.
void MarkSummed(FormatSlot& slot, tRNAMEList& fields, std::string_view e) {
  const auto ident = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; };
  for (size_t at = e.find("sum"); at != std::string_view::npos; at = e.find("sum", at + 3)) {
    if (at > 0 && ident(e[at - 1])) continue;
    size_t i = at + 3;
    while (i < e.size() && e[i] == ' ') ++i;
    if (i >= e.size() || e[i++] != '(') continue;
    while (i < e.size() && e[i] == ' ') ++i;
    if (i >= e.size() || e[i++] != '#') continue;
    const size_t start = i;
    while (i < e.size() && ident(e[i])) ++i;
    int level = 0, number = 0;
    if (i == start || !fields.lookUp(e.substr(start, i - start), level, number)) continue;
    if (slot.summed.size() <= static_cast<size_t>(number)) slot.summed.resize(static_cast<size_t>(number) + 1);
    slot.summed[static_cast<size_t>(number)] = true;
  }
}

void FindExpressions(FormatSlot& slot, tRNAMEList& fields) {
  if (slot.expressionsKnown) return;
  for (int l = 0; l < kLevelCount; ++l)
    for (int n = 1; n <= kMaxFieldsPerLevel && fields.contains(l, n); ++n) {
      fields.FindByNumber(l, n);
      std::string expression = fields.GetAsExpression();
      if (!expression.empty()) slot.expressions[l].emplace_back(n, EvaluableExpression(expression));
      else if (fields.hasExpression()) slot.unreadExpressions[l].push_back(n);
    }
  for (const auto& level : slot.expressions)
    for (const auto& [n, expression] : level) MarkSummed(slot, fields, expression);
  slot.expressionsKnown = true;
  slot.preparedEpoch = 0;
}

}  // namespace

void PrepareFieldExpressions(TVarlen& Report) {
  TCustomRepCalculator* calc = Report.GetXCalcExt();
  ReportState& d = Report.State();
  FormatSlot& slot = d.slots[Report.GetActiveFormatNo() - 1];
  if (!calc || !slot.fields) return;
  tRNAMEList& fields = *slot.fields;
  FindExpressions(slot, fields);
  bool any = false;
  for (const auto& e : slot.expressions) any |= !e.empty();
  if (any && (slot.preparedEpoch != d.preparedEpoch || d.preparedFor != calc)) Prepare(*calc, d, slot, fields, Report);
  fields.FindByNumber(0, 0);  // no field current, as after the load
}

void EvaluateFieldExpressions(TVarlen& Report, TReportLevel Level) {
  TCustomRepCalculator* calc = Report.GetXCalcExt();
  if (!calc) return;
  ReportState& d = Report.State();
  FormatSlot& slot = d.slots[Report.GetActiveFormatNo() - 1];
  if (!slot.fields) return;
  tRNAMEList& fields = *slot.fields;
  if (!slot.expressionsKnown) FindExpressions(slot, fields);
  for (const int n : slot.unreadExpressions[Level])
    if (CountFieldWarning(d, TFieldWarningKind::Expression, Level, n))
      TellFieldWarning(Report, TFieldWarningKind::Expression, Level, n,
                       "the expression is too long to be read (name and expression: at most " +
                           std::to_string(tRNAMEList::ExpressionWindow - 4) + " characters): it is not computed");
  const auto& expressions = slot.expressions[Level];
  if (expressions.empty()) return;
  if (slot.preparedEpoch != d.preparedEpoch || d.preparedFor != calc) Prepare(*calc, d, slot, fields, Report);
  if (calc->Report != &Report) calc->SetReport(&Report);
  calc->Level = Level;
  const auto& prepared = slot.prepared[Level];
  const bool comma = Report.GetDecimalComma();
  for (size_t i = 0; i < expressions.size(); ++i) {
    const auto& [n, expression] = expressions[i];
    const FormatSlot::PreparedField& p = prepared[i];
    if (calc->Expression != expression) calc->Expression = expression;
    double result;
    // The first name of this expression read as 0 for want of a value, or
    // for a text that is no number.
    const std::string* unknown = nullptr;
    const std::string* notNumber = nullptr;
    std::string_view notNumberText;
    try {
      if (p.handle >= 0) {
        // Read when the expression runs: an earlier one may have set a field
        // this one reads.
        for (const uint32_t k : *p.reads) {
          const FormatSlot::SlotSource& s = slot.slotSources[k];
          bool number = true;
          std::string_view text;
          if (s.level >= 0) {
            uint64_t stamp = 0;
            text = fields.valueViewAt(s.level, s.number, &stamp);
            slot.slotValues[k] = FieldNumber(text, stamp, slot, comma, number);
          } else if (s.external >= 0) {
            text = Report.ExpressionValues.Value(s.external, Level);
            slot.slotValues[k] = TextNumber(text, comma, number);
          } else if (s.defaultValue >= 0) {
            text = d.defaultValues[static_cast<size_t>(s.defaultValue)];
            slot.slotValues[k] = TextNumber(text, comma, number);
          } else {
            slot.slotValues[k] = s.constant;
            if (s.unknown && !unknown) unknown = &d.slotNames[k];
          }
          if (!number && !notNumber) {
            notNumber = &d.slotNames[k];
            notNumberText = text;
          }
        }
        result = calc->GetPreparedResult(p.handle, slot.slotValues);
      } else {
        result = calc->GetResult();
      }
    } catch (const Exception& e) {
      // An arithmetic fault ends the run: said with the field, the
      // expression and the record.
      throw Exception(FieldContext(fields, Level, n, expression) + ": " + e.Message() + ", at record " +
                      std::to_string(RecordOfLevel(d, Level)));
    }
    // The calculator may have moved the list; the value goes to field n.
    fields.FindByNumber(Level, n);
    char buffer[128];
    std::string_view text;
    double sum = 0;
    bool summed = false;
    if (calc->GetErrorCode() != 0) {
      fields.SetAsString(Atkarpa('#', p.width));
      if (CountFieldWarning(d, TFieldWarningKind::Expression, Level, n))
        TellFieldWarning(Report, TFieldWarningKind::Expression, Level, n,
                         calc->GetErrorMessage() + " (the field shows #)");
    } else if (FormatNumber(result, p.width, p.decimals, buffer, text, sum, summed)) {
      if (comma)
        if (const size_t point = text.find('.'); point != std::string_view::npos)
          buffer[text.data() - buffer + static_cast<std::ptrdiff_t>(point)] = ',';
      fields.setAsPlainAscii(text);  // digits, sign, point or comma, spaces
      // The sums read this number as they would read its text.
      if (const uint64_t stamp = summed ? fields.valueStamp() : 0; stamp != 0)
        slot.parsed[stamp % slot.parsed.size()] = {stamp, false, true, sum};
    } else {
      std::string spelled = NumToStr(result, p.width, p.decimals);
      if (comma)
        if (const size_t point = spelled.find('.'); point != std::string::npos) spelled[point] = ',';
      fields.SetAsString(spelled);
    }
    if (unknown && CountFieldWarning(d, TFieldWarningKind::Expression, Level, n))
      TellFieldWarning(Report, TFieldWarningKind::Expression, Level, n,
                       "\"" + *unknown + "\" has no value (no field, data column or [DEFAULT] value of that name): read as 0");
    if (notNumber && CountFieldWarning(d, TFieldWarningKind::NotNumber, Level, n))
      TellFieldWarning(Report, TFieldWarningKind::NotNumber, Level, n,
                       *notNumber + " is \"" + std::string(notNumberText) + "\", not a number" +
                           (comma ? " with a decimal comma" : "") + ": read as 0",
                       notNumberText);
    if (unknown || notNumber) fields.FindByNumber(Level, n);
  }
}

}  // namespace varlen::detail
