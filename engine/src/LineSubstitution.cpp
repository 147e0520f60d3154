// Line substitution: one level of the template into finished output lines,
// its fields filled with the application's values, special fields,
// expression results and constants, formatted to their widths.
#include <charconv>
#include <optional>
#include <typeinfo>

#include "FieldExpressions.h"
#include "FieldText.h"
#include "FieldWarnings.h"
#include "FileNames.h"
#include "Numbers.h"
#include "ReportState.h"
#include "varlen/engine/ShortCopy.h"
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


}  // namespace

namespace detail {
namespace {
// The line being made written in place: the text's bytes after `used` are
// room, given back (the text cut to `used`) before anything else appends
// to it, or reads its length.
class LineWriter {
 public:
  explicit LineWriter(std::string& Text) : text_(Text) {}
  ~LineWriter() { Close(); }
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;
  // N bytes of room at the end, to be taken by Took. Closed, the room is
  // none (at_ == end_), so one test covers both.
  char* Room(size_t N) {
    if (static_cast<size_t>(end_ - at_) < N) Grow(N);
    return at_;
  }
  void Took(size_t N) { at_ += N; }
  void Put(std::string_view Bytes) {
    CopyShort(Room(Bytes.size()), Bytes.data(), Bytes.size());
    at_ += Bytes.size();
  }
  // The text is the line as written so far.
  void Close() {
    if (at_) text_.resize(static_cast<size_t>(at_ - text_.data()));
    at_ = end_ = nullptr;
  }

 private:
  static constexpr size_t kSlack = 256;
  void Grow(size_t N) {
    const size_t used = at_ ? static_cast<size_t>(at_ - text_.data()) : text_.size();
    text_.resize(used + N + (at_ ? text_.size() : kSlack));
    at_ = text_.data() + used;
    end_ = text_.data() + text_.size();
  }
  std::string& text_;
  char* at_ = nullptr;   // where the next byte goes; null: closed
  char* end_ = nullptr;  // the room's end
};

// How the report writes every field of the loaded template (widths apart).
FieldFormat OutputFormat(const TPrintOptions& Options, const ReportState& State, const FormatSlot& Slot) {
  FieldFormat format;
  format.alignRight = Options.Contains(prNumbersAlignRight);
  format.dontCut = Options.Contains(prDontCutField);
  format.trim = Options.Contains(prTrimField);
  format.utf8 = Slot.utf8;
  format.kind = State.isRTF ? OutputKind::Rtf : State.isTXT ? OutputKind::Txt : OutputKind::Html;
  if (Slot.codePage > 0) format.codePage = Slot.codePage;
  return format;
}
}  // namespace
}  // namespace detail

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
      const std::string& token = d_->parseToken;
      Value = d_->isRTF ? "{\\" + d_->rtfNameWord + " " + token + detail::LowerCase(name) + "}"
                        : "<\xBF" + token + name + ">";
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
  const detail::FormatSlot& slot = d_->slots[activeFormatNo_ - 1];
  detail::FieldFormat format = detail::OutputFormat(options_, *d_, slot);
  format.decimalComma = decimalComma_;
  format.width = width;
  format.decimals = decimals;
  if (fields.valueIsText())
    detail::FitTextValue(Value, format);
  else
    detail::FitRawValue(Value, format);
}

namespace detail {
namespace {

// The plan of Level from its lists and the field list as loaded.
std::unique_ptr<LevelPlan> MakePlan(const LevelLists& lists, tRNAMEList& fields, int Level) {
  auto plan = std::make_unique<LevelPlan>();
  for (int i = 0; i <= kMaxFieldsPerLevel; ++i) {
    const EilPlist& list = lists[i];
    if (i > 0) {
      if (list.empty()) break;
      PlanField f;
      f.number = i;
      f.width = list.begin()->X;
      f.decimals = list.begin()->Y;
      f.pattern = FieldPattern(f.width, f.decimals);
      if (fields.FindByNumber(Level, i)) {
        const std::string name = fields.GetAsName();
        const std::string_view t = trimBlanks(name);
        f.ampersand = !t.empty() && t[0] == '&';
        f.name = UpperCase(std::string(t));
        f.condition = name.starts_with(kConditionFieldName);
      }
      plan->lineSize += static_cast<size_t>(f.width);
      plan->fields.push_back(std::move(f));
    }
    // Nodes up to one with a carriage return make one piece: the append
    // rule flushes only after such a node.
    bool open = false;
    for (const EilNode& node : list) {
      if (!open) plan->pieces.emplace_back();
      PlanPiece& p = plan->pieces.back();
      p.text += node.Val;
      plan->lineSize += node.Val.size();
      p.endsLine = node.Val.find('\r') != std::string::npos;
      p.skip |= node.Val.find(kSkipChar) != std::string::npos;
      open = !p.endsLine;
    }
    if (i == 0)
      plan->leadEnd = plan->pieces.size();
    else
      plan->fields.back().pieceEnd = plan->pieces.size();
  }
  return plan;
}

}  // namespace
}  // namespace detail

void TVarlen::MakeLine(TReportLevel Level, EilPlist& Lines) {
  detail::FormatSlot& slot = d_->slots[activeFormatNo_ - 1];
  if (!slot.HasLevel(Level)) return;
  detail::LevelLists& lists = *slot.levels[Level];
  tRNAMEList& fields = ActiveFields();
  // A class of its own may make values its own way.
  const bool planned = typeid(*this) == typeid(TVarlen);
  if (planned && !slot.plans[Level]) slot.plans[Level] = detail::MakePlan(lists, fields, Level);
  // Lines go packed into the list; one that already holds nodes gets them
  // one by one.
  EilPlist::Packed* packed = Lines.Packing();
  std::string local, value;
  std::string& buffer = packed ? packed->text : local;
  size_t lineStart = buffer.size();  // the line being made is the buffer from here on
  bool lineEnded = false;  // the line holds a carriage return
  bool skip = false;       // the line holds kSkipChar
  detail::LineWriter writer(buffer);
  auto flush = [&] {
    writer.Close();
    const bool keep = buffer.size() > lineStart && !skip;
    if (keep && packed)
      packed->lines.push_back(EilPlist::PackedLine{buffer.size(), static_cast<uint8_t>(Level), 0});
    else if (keep)
      Lines.Add(static_cast<uint8_t>(Level), 0, std::string_view(buffer).substr(lineStart));
    if (!keep || !packed) buffer.resize(lineStart);
    lineStart = buffer.size();
    lineEnded = false;
    skip = false;
  };
  auto append = [&](std::string_view text) {
    if (lineEnded) flush();
    writer.Close();
    buffer += text;
    lineEnded = text.find('\r') != std::string::npos;
    skip |= text.find(kSkipChar) != std::string::npos;
  };
  auto appendPiece = [&](const detail::PlanPiece& p) __attribute__((always_inline)) {
    if (lineEnded) flush();
    writer.Put(p.text);
    lineEnded = p.endsLine;
    skip |= p.skip;
  };
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    buffer.resize(lineStart);
    skip = false;
    fields.ClrVAL();
    if (Level == rlDetail) ++d_->detailLineCounter;
    SetSpecialFields();
    FireLevelEvent(Level);
    detail::EvaluateFieldExpressions(*this, Level);
    if (!SkipOnceSwitch[Level]) {
      SkipOnceSwitch[Level] = true;
      buffer.resize(lineStart);
      return;
    }
    if (planned) {
      detail::LevelPlan& plan = *slot.plans[Level];
      // Checked after the events: a handler may have defined fields anew.
      if (plan.layout != fields.layout()) {
        for (detail::PlanField& f : plan.fields) f.valueSlot = fields.valueSlotOf(Level, f.number);
        plan.layout = fields.layout();
      }
      if (plan.masksEpoch != d_->fieldFormatsEpoch) {
        for (detail::PlanField& f : plan.fields) {
          f.mask = -1;
          for (size_t m = 0; m < d_->fieldFormats.size(); ++m)
            if (d_->fieldFormats[m].first == f.name) f.mask = static_cast<int>(m);
        }
        plan.masksEpoch = d_->fieldFormatsEpoch;
      }
      detail::FieldFormat format = detail::OutputFormat(options_, *d_, slot);
      format.decimalComma = decimalComma_;
      const bool secondParse = options_.Contains(prDoubleParse);
      int last = 0;  // the field last read: current afterwards, as GetValue leaves it
      size_t piece = 0;
      for (; piece < plan.leadEnd; ++piece) appendPiece(plan.pieces[piece]);
      for (const detail::PlanField& f : plan.fields) {
        last = f.number;
        if (f.condition) {
          std::string_view view;
          bool text = false;
          fields.valueAt(f.valueSlot, view, text);
          double v = 0;
          const std::string_view t = trimBlanks(view);
          if (t.empty() || !detail::ParseDecimal(t, v) || v == 0) {
            if (lineEnded) flush();
            skip = true;
          }
        } else if (f.ampersand && secondParse) {
          GetValue(static_cast<uint8_t>(Level), f.number, value);
          append(value);
        } else if (!FillFields) {
          append(f.pattern);
        } else {
          if (lineEnded) flush();
          std::string_view view;
          bool text = false, plain = false;
          fields.valueAt(f.valueSlot, view, text, nullptr, &plain);
          format.width = f.width;
          format.decimals = f.decimals;
          // Most values only take their spaces: written in place.
          if (f.mask < 0 && f.width >= 0 &&
              detail::WritePlainAscii(writer.Room(static_cast<size_t>(f.width)), view, text, format, plain)) {
            writer.Took(static_cast<size_t>(f.width));
            for (; piece < f.pieceEnd; ++piece) appendPiece(plan.pieces[piece]);
            continue;
          }
          writer.Close();
          const size_t start = buffer.size();
          std::optional<std::string> formatted;
          if (f.mask >= 0) formatted = detail::ApplyNumberMask(d_->fieldFormats[static_cast<size_t>(f.mask)].second, view);
          if (formatted) {
            detail::AppendFormattedNumber(buffer, std::move(*formatted), format);
            for (const char c : std::string_view(buffer).substr(start)) {
              lineEnded |= c == '\r';
              skip |= c == kSkipChar;
            }
            for (; piece < f.pieceEnd; ++piece) appendPiece(plan.pieces[piece]);
            continue;
          }
          // Padding holds no control character: a value appended as it is
          // needs only its own bytes looked at, a plain one none.
          const detail::Appended how = detail::AppendFitted(buffer, view, text, format, value);
          // Only a value that needed more than padding can have been cut.
          if (how == detail::Appended::Fitted) detail::NoteFitProblems(*this, view, text, format, Level, f.number);
          if (how != detail::Appended::AsIsPlainAscii) {
            const std::string_view added =
                how == detail::Appended::AsIs ? view : std::string_view(buffer).substr(start);
            for (const char c : added) {
              lineEnded |= c == '\r';
              skip |= c == kSkipChar;
            }
          }
        }
        for (; piece < f.pieceEnd; ++piece) appendPiece(plan.pieces[piece]);
      }
      writer.Close();
      if (last > 0) fields.FindByNumber(Level, last);
    } else {
      for (int i = 0; i <= detail::kMaxFieldsPerLevel; ++i) {
        EilPlist& list = lists[i];
        if (i > 0) {
          if (list.empty()) break;
          GetValue(Level, i, value);
          append(value);
        }
        for (const EilNode& node : list) append(node.Val);
      }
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
      if (f.FindByName(names[i])) {
        slot.specials |= 1u << i;
        slot.specialEntries[static_cast<size_t>(i)] = f.currentEntry();
      }
    slot.specialsKnown = true;
    slot.specialsLayout = f.layout();
  }
  // Per line: the entries found at the first production, not the names;
  // their names are looked at again only once the fields were defined anew.
  const bool same = slot.specialsLayout == f.layout();
  const auto find = [&](int i, std::string_view name) {
    const int32_t entry = slot.specialEntries[static_cast<size_t>(i)];
    return same ? f.selectKnownEntry(entry) : f.selectEntry(entry, name);
  };
  // A date pattern of the report's own (DateFormat, [DEFAULT] DATEFORMAT).
  const std::string& datePattern = d_->runDateFormat;
  if (slot.specials & 1u && find(0, "DATE"))
    f.SetAsString(datePattern.empty() ? DateText() : FormatDateTime(datePattern, CurrentLocalTime()));
  if (slot.specials & 2u && find(1, "DATETIME")) {
    if (datePattern.empty()) {
      f.SetAsString(DateTimeText());
    } else {
      const std::tm now = CurrentLocalTime();  // one reading, so date and time agree
      f.SetAsString(FormatDateTime(datePattern, now) + " " + FormatDateTime(GetDateTimeFormats().Time, now));
    }
  }
  if (slot.specials & 4u && find(2, "TIME")) f.SetAsString(TimeText());
  if (slot.specials & 8u && find(3, "PAGENO")) {
    if (d_->pageDigitsLength == 0 || d_->pageDigitsOf != d_->pageNumber) {
      char* const digits = d_->pageDigits;
      d_->pageDigitsLength = static_cast<uint8_t>(std::to_chars(digits, digits + sizeof d_->pageDigits, d_->pageNumber).ptr - digits);
      d_->pageDigitsOf = d_->pageNumber;
    }
    f.setAsPlainAscii(std::string_view(d_->pageDigits, d_->pageDigitsLength));
  }
  if (slot.specials & 16u && find(4, "LINENO")) f.SetAsString(std::to_string(d_->detailLineCounter));
  if (slot.specials & 32u) {
    int width = 0, decimals = 0;
    FormatByName("TAB", width, decimals);
    if (width > 0 && find(5, "TAB")) {
      std::string tab;
      for (int i = 0; i < width; ++i) tab += slot.utf8 ? "\xC2\xA0" : "\xA0";
      f.SetAsString(tab);
    }
  }
  const size_t n = std::min(d_->defaultKeys.size(), d_->defaultValues.size());
  for (size_t i = 0; i < n; ++i)
    if (f.FindByName(d_->defaultKeys[i])) f.SetAsString(d_->defaultValues[i]);
}

}  // namespace varlen
