// Line substitution: one level of the template into finished output lines,
// its fields filled with the application's values, special fields,
// expression results and constants, formatted to their widths.
#include <charconv>

#include "FieldExpressions.h"
#include "FileNames.h"
#include "Numbers.h"
#include "ReportState.h"
#include "varlen/engine/StrUtils.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/DateTime.h"

namespace varlen {
namespace {

constexpr int kMaxPasses = 199;
constexpr char kSkipChar = '\x1b';

std::string FieldPattern(int width, int decimals) {
  if (width <= 0) return {};
  if (decimals > 0 && decimals < width) return std::string(width - decimals - 1, '?') + '^' + std::string(decimals, '?');
  return std::string(width, '?');
}


void FitTo(std::string& v, size_t width) {
  if (v.size() < width)
    v.append(width - v.size(), ' ');
  else
    v.resize(width);
}

void Trim(std::string& v) {
  size_t b = v.find_first_not_of(' ');
  if (b == std::string::npos) {
    v.clear();
    return;
  }
  v = v.substr(b, v.find_last_not_of(' ') - b + 1);
}

// The visible text of a link fills the field; its markup stays whole.
void FitHyperlink(std::string& v, int width) {
  const size_t open = v.find("<A");
  const size_t gt = v.find('>');
  const long m = static_cast<long>(gt) - static_cast<long>(open) + 5;
  const long target = std::max(0L, width + m);
  if (static_cast<long>(v.size()) <= target) {
    FitTo(v, static_cast<size_t>(target));
    return;
  }
  const size_t tagEnd = v.find('>', open);
  size_t close = std::string::npos;
  for (size_t p = v.find("</", tagEnd); p != std::string::npos; p = v.find("</", p + 2))
    if (p + 2 < v.size() && (v[p + 2] == 'A' || v[p + 2] == 'a')) {
      close = p;
      break;
    }
  if (tagEnd == std::string::npos || close == std::string::npos) {
    FitTo(v, static_cast<size_t>(target));
    return;
  }
  const size_t excess = v.size() - static_cast<size_t>(target);
  const size_t textLength = close - tagEnd - 1;
  v.erase(close - std::min(excess, textLength), std::min(excess, textLength));
}

}  // namespace

void TVarlen::GetValue(uint8_t Level, int Number, std::string& Value) {
  int width = 0, decimals = 0;
  FormatByNumber(Level, Number, width, decimals);
  tRNAMEList& fields = ActiveFields();
  fields.FindByNumber(Level, Number);
  if (options_.Contains(prDoubleParse)) {
    const std::string name = detail::UpperCase(std::string(trimBlanks(fields.GetAsName())));
    if (!name.empty() && name[0] == '&') {
      // In RTF the second parse turns "&" into "\\": a lower-case name then
      // makes a control word that readers skip (names match in any case).
      Value = d_->isRTF ? "{\\" + d_->rtfNameWord + " " + detail::LowerCase(name) + "}" : "<\xBF" + name + ">";
      Value += FieldPattern(width, decimals);
      return;
    }
  }
  if (!FillFields) {
    Value = FieldPattern(width, decimals);
    return;
  }
  Value.assign(fields.valueView());
  if (width < 0) return;
  if (Value.find("<A") != std::string::npos && Value.find('>') != std::string::npos) {
    FitHyperlink(Value, width);
    return;
  }
  const size_t w = static_cast<size_t>(width);
  if (Value.size() == w) {
    // Already as wide as its field: nothing to align, cut or pad.
  } else if (options_.Contains(prNumbersAlignRight) && Value.size() < w && detail::IsDecimalNumber(trimBlanks(Value))) {
    Value.insert(0, w - Value.size(), ' ');
  } else if (!options_.Contains(prDontCutField)) {
    FitTo(Value, w);
  } else if (Value.size() < w) {
    Value.append(w - Value.size(), ' ');
  }
  if (options_.Contains(prTrimField)) Trim(Value);
}

void TVarlen::MakeLine(TReportLevel Level, EilPlist& Lines) {
  detail::FormatSlot& slot = d_->slots[activeFormatNo_ - 1];
  if (!slot.HasLevel(Level)) return;
  detail::LevelLists& lists = *slot.levels[Level];
  tRNAMEList& fields = ActiveFields();
  std::string buffer, value;
  bool lineEnded = false;  // the buffer holds a carriage return
  auto flush = [&] {
    if (!buffer.empty() && buffer.find(kSkipChar) == std::string::npos) Lines.Take(Level, 0, std::move(buffer));
    buffer.clear();
    lineEnded = false;
  };
  auto append = [&](const std::string& text) {
    if (lineEnded) flush();
    buffer += text;
    lineEnded = text.find('\r') != std::string::npos;
  };
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    buffer.clear();
    fields.ClrVAL();
    if (Level == rlDetail) ++d_->detailLineCounter;
    SetSpecialFields();
    FireLevelEvent(Level);
    detail::EvaluateFieldExpressions(*this, Level);
    if (!SkipOnceSwitch[Level]) {
      SkipOnceSwitch[Level] = true;
      return;
    }
    for (int i = 0; i <= detail::kMaxFieldsPerLevel; ++i) {
      EilPlist& list = lists[i];
      if (i > 0) {
        if (list.empty()) break;
        GetValue(Level, i, value);
        append(value);
      }
      for (const EilNode& node : list) append(node.Val);
    }
    // RepeatLevel set in the last allowed pass stays set.
    if (!RepeatLevel || pass == kMaxPasses - 1) break;
    RepeatLevel = false;
    flush();
  }
  flush();
}

void TVarlen::FireLevelEvent(TReportLevel Level) {
  switch (Level) {
    case rlHead:
      if (OnGetHeadLine) OnGetHeadLine(this);
      break;
    case rlNewPage:
      if (OnGetNewPgLine) OnGetNewPgLine(this);
      break;
    case rlDetailHead:
      if (OnGetDetailHeadLine) OnGetDetailHeadLine(this);
      break;
    case rlDetail:
      if (OnGetDetailLine) OnGetDetailLine(this);
      break;
    default:
      if (OnGetSumLine) OnGetSumLine(this, Level);
  }
}

void TVarlen::SetSpecialFields() {
  detail::FormatSlot& slot = d_->slots[activeFormatNo_ - 1];
  if (!slot.fields) return;
  tRNAMEList& f = *slot.fields;
  // Looked up once per load: most templates have none of them.
  if (!slot.specialsKnown) {
    static const char* const names[] = {"DATE", "DATETIME", "TIME", "PAGENO", "LINENO", "TAB"};
    slot.specials = 0;
    for (int i = 0; i < 6; ++i)
      if (f.FindByName(names[i])) slot.specials |= 1u << i;
    slot.specialsKnown = true;
  }
  if (slot.specials & 1u && f.FindByName("DATE")) f.SetAsString(DateText());
  if (slot.specials & 2u && f.FindByName("DATETIME")) f.SetAsString(DateTimeText());
  if (slot.specials & 4u && f.FindByName("TIME")) f.SetAsString(TimeText());
  if (slot.specials & 8u && f.FindByName("PAGENO")) f.SetAsString(std::to_string(d_->pageNumber));
  if (slot.specials & 16u && f.FindByName("LINENO")) f.SetAsString(std::to_string(d_->detailLineCounter));
  if (slot.specials & 32u) {
    int width = 0, decimals = 0;
    FormatByName("TAB", width, decimals);
    if (width > 0 && f.FindByName("TAB")) f.SetAsString(std::string(static_cast<size_t>(width), '\xA0'));
  }
  const size_t n = std::min(d_->defaultKeys.size(), d_->defaultValues.size());
  for (size_t i = 0; i < n; ++i)
    if (f.FindByName(d_->defaultKeys[i])) f.SetAsString(d_->defaultValues[i]);
}

}  // namespace varlen
