// The state of a report that its engine units share: the format slots with
// their level stores and field lists, and the state of a run.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LevelPlan.h"
#include "NumberMask.h"
#include "varlen/engine/FieldList.h"
#include "varlen/engine/LineList.h"
#include "varlen/engine/Types.h"
#include "varlen/platform/Progress.h"

namespace varlen {

class TStream;
class TCustomRepCalculator;

namespace detail {

constexpr int kMaxFieldsPerLevel = 250;
// How the name of the field of no width that "@IF expression" puts before
// each line it governs begins: a line break inside, which no template's
// line can hold.
constexpr const char* kConditionFieldName = "IF\r";
constexpr int kMaxFieldRun = 255;
constexpr int kSlotCount = 3;

// The lists of one template level: list 0 holds the text before the first
// field, list k the text after field k (its nodes carry k's width and decimals).
using LevelLists = std::array<EilPlist, kMaxFieldsPerLevel + 1>;

struct FormatSlot {
  std::array<std::unique_ptr<LevelLists>, kLevelCount> levels;  // null: absent level
  std::unique_ptr<tRNAMEList> fields;
  // The loaded template's text: UTF-8 (widths count characters) or 8-bit,
  // and an RTF template's code page.
  bool utf8 = false;
  int codePage = 0;
  // Which special fields the loaded template has (bits in the order DATE,
  // DATETIME, TIME, PAGENO, LINENO, TAB), found at the first production.
  bool specialsKnown = false;
  unsigned specials = 0;
  std::array<int32_t, 6> specialEntries{};  // their entries in the field list
  uint64_t specialsLayout = 0;  // the field list's layout they were found in
  // The automatic sums' detail fields 1.. (while the list has them): where
  // their values are kept, in the field list's layout sumsLayout.
  std::vector<int> sumSlots;
  uint64_t sumsLayout = 0;
  // Per level, the numbers of the fields that carry an expression, with the
  // expression as the calculator reads it; found at the first production.
  bool expressionsKnown = false;
  std::array<std::vector<std::pair<int, std::string>>, kLevelCount> expressions;
  // The detail fields that a sum() of an expression reads (by number).
  std::vector<bool> summed;
  // Per level, the fields whose expression is too long to be read.
  std::array<std::vector<int>, kLevelCount> unreadExpressions;
  // Per level, beside expressions: the calculator's handle of each
  // (-1: evaluated by text), its field's width and decimals, and the slots
  // it reads; per slot, where its value comes from in this load.
  struct PreparedField {
    int handle = -1;
    int width = 0, decimals = 0;
    const std::vector<uint32_t>* reads = nullptr;
  };
  std::array<std::vector<PreparedField>, kLevelCount> prepared;
  struct SlotSource {
    int level = -1, number = 0;  // a field's value; level -1: the constant
    double constant = 0;
    int external = -1;      // else the report's ExpressionValues of this index
    int defaultValue = -1;  // else this [DEFAULT] value
    bool unknown = false;   // nothing gives the name: the constant 0
  };
  std::vector<SlotSource> slotSources;
  std::vector<double> slotValues;
  uint64_t preparedEpoch = 0;  // the report's epoch these belong to; 0: none
  // Numbers the expressions read from field values, by the values' stamps,
  // for the automatic sums of the same values: read as the sums read them
  // (empty once spaces are cut, or the number, or not one).
  struct ParsedValue {
    uint64_t stamp = 0;
    bool empty = false, ok = false;
    double value = 0;
  };
  std::array<ParsedValue, 64> parsed{};
  // Per level, its plan (null until its first production).
  std::array<std::unique_ptr<LevelPlan>, kLevelCount> plans;
  // The last load of this slot, kept from run to run while what it was
  // read from stays the same (FormatLoader.cpp): its levels between runs,
  // the names it gave the field list, and the field list itself once a
  // run is over (cleared, as a new one is, at the next load).
  struct KeptLoad {
    std::string identity;  // empty: nothing kept
    std::string bytes;     // the file, while its time is too recent to tell a rewrite
    bool settled = false;
    bool stored = false;   // the levels are here, not in the slot
    std::array<std::unique_ptr<LevelLists>, kLevelCount> levels;
    std::vector<std::pair<uint16_t, std::string>> names;  // level * 256 + number, definition
    std::string formatName;
    bool utf8 = false;
    int codePage = 0;
  };
  KeptLoad kept;
  std::unique_ptr<tRNAMEList> spareFields;
  bool HasLevel(int level) const { return level >= 0 && level < kLevelCount && levels[level] != nullptr; }
  // At the end of a run: the levels of a load that can be kept are kept.
  void KeepLevels() {
    if (!kept.identity.empty() && !kept.stored) {
      kept.levels = std::move(levels);
      kept.stored = true;
    }
    ReleaseLevels();
  }
  void ReleaseLevels() {
    for (auto& l : levels) l.reset();
    specialsKnown = false;
    sumSlots.clear();
    sumsLayout = 0;
    expressionsKnown = false;
    for (auto& e : expressions) e.clear();
    for (auto& e : unreadExpressions) e.clear();
    summed.clear();
    for (auto& p : prepared) p.clear();
    preparedEpoch = 0;
    parsed = {};
    for (auto& p : plans) p.reset();
  }
};

struct SumCell {
  double sum = 0;
  bool summable = true;
};

// The other aggregates of one detail field at one level: the lines with a
// value, and of those the numbers, their total, least and greatest.
struct AggregateCell {
  int64_t count = 0;
  int64_t numbers = 0;
  double total = 0;
  double least = 0, greatest = 0;  // while numbers > 0
};

struct OutputLevel {
  int lineCount = 0;
  int headerLineCount = 0;
  bool pageBreakRequest = false;
};

struct ReportState {
  std::array<FormatSlot, kSlotCount> slots;
  // Number formats by upper-case field name; the epoch changes with them,
  // for the level plans that keep which field has which.
  std::vector<std::pair<std::string, NumberMask>> fieldFormats;
  uint64_t fieldFormatsEpoch = 0;
  tRNAMEList emptyFields;  // what field access returns with no list loaded

  // File kind of the last decided template.
  bool isRTF = false;
  bool isTXT = false;
  std::string rtfNameWord = "strike";
  // Written into the markers of "&" fields while a run's second parse will
  // read them, so that a value that looks like a marker (data, --set) is
  // never taken for one; random for each run, empty otherwise.
  std::string parseToken;

  // Run state.
  std::array<OutputLevel, kLevelCount> output;
  std::array<std::vector<SumCell>, kLevelCount> sums;
  // Beside the sums, only in a run that uses them (bits of Aggregates.h):
  // the other aggregates per level, and per detail field the total of the
  // lines written and of the record being written.
  unsigned keepAggregates = 0;
  std::array<std::vector<AggregateCell>, kLevelCount> aggregates;
  std::vector<double> runningTotals;
  std::vector<double> runningPending;
  std::array<std::string, kLevelCount> priorKeys;  // levels 4..13
  int detailLineCounter = 0;
  // Records OnNext has moved to in this run, and the count before the last
  // move: levels up to the detail are made for the first, the others close
  // the second.
  int64_t recordNumber = 0, previousRecord = 0;
  // The field warnings of this run, and where each (kind, level, number) is.
  std::vector<TFieldWarning> warnings;
  std::map<uint32_t, size_t> warningIndex;
  std::string runDateFormat;
  // Detail fields whose sums a text that is no number has just stopped,
  // with that text, for the run to tell.
  std::vector<std::pair<int, std::string>> stoppedSums;  // DATE's pattern in this run; empty: the locale's
  int pageNumber = 1;
  // PAGENO's digits, spelled again only when the page number moves.
  int pageDigitsOf = 0;
  uint8_t pageDigitsLength = 0;
  char pageDigits[15] = {};
  int column = 1;
  bool endOfData = false;
  bool stopFlag = false;
  bool stopClicked = false;  // the stop came from the Stop button: what was written is kept
  bool running = false;
  bool borderSet = false;  // SetBorder was called: its windows cut every line

  // Outputs of the running run, for the HTML message page.
  TStream* runStream = nullptr;
  int64_t runStreamStart = 0;
  TStream* mainOutput = nullptr;  // the main output's temporary file while it is open
  std::string* mainPending = nullptr;  // its pages not yet written (they go before a message)
  // The HTML message pages of this run: they replace the report when the
  // run fails.
  std::string messagePages;

  // Expressions the calculator preparedFor has prepared for this report,
  // by text, with the slots each reads; a slot stands for one variable name.
  struct PreparedText {
    int handle = -1;
    std::vector<uint32_t> reads;
  };
  TCustomRepCalculator* preparedFor = nullptr;
  std::map<std::string, PreparedText, std::less<>> preparedTexts;
  std::vector<std::string> slotNames;
  uint64_t preparedEpoch = 1;  // advanced whenever the handles are forgotten
  void ForgetPrepared() {
    ++preparedEpoch;
    preparedFor = nullptr;
    preparedTexts.clear();
    slotNames.clear();
  }

  TStringList defaultKeys;
  TStringList defaultValues;

  std::unique_ptr<ProgressWindow> progress;
  std::string progressCaption;

  ReportState();
  ~ReportState();
};

}  // namespace detail
}  // namespace varlen
