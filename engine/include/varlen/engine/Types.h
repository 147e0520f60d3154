// The report's enumerations, option set and event types.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "varlen/platform/Component.h"
#include "varlen/platform/SmallSet.h"

namespace varlen {

// The sixteen sections of a template and kinds of output line.
enum TReportLevel : uint8_t {
  rlHead = 0,
  rlNewPage = 1,
  rlDetailHead = 2,
  rlDetail = 3,
  rlSum01 = 4, rlSum02, rlSum03, rlSum04, rlSum05, rlSum06, rlSum07, rlSum08, rlSum09,
  rlSum10 = 13,
  rlFooter = 14,
  rlEnd = 15,
};
constexpr int kLevelCount = 16;
// Output levels: 3 is the main output, 4..13 the files of a multi-level report.
constexpr int kFirstOutputLevel = rlDetail;
constexpr int kLastOutputLevel = rlSum10;

enum TPrintOption : uint8_t {
  prNumbersAlignRight = 0,
  prDontCutField,
  prTrimField,
  prScaled,
  prSetupBeforeExec,
  prSetupBeforePrint,
  prOnePageReport,
  prShowProgress,
  prMsgToHtml,
  prAutoSum,
  prDoubleParse,
};
using TPrintOptions = SmallSet<TPrintOption>;

// The automatic aggregates kept beside the sums (prAutoSum): per detail
// field, the lines with a value, and the average, least and greatest of its
// numbers, per level; and the running total of every detail line written.
enum TAggregate : uint8_t { agCount = 0, agAvg, agMin, agMax, agRunning };

enum TPageOrientation : uint8_t { orLandscape = 0, orPortrait = 1, orDefault = 2 };
enum TNewPageAction : uint8_t { paNewPage = 0, paNewColumn = 1, paNewDetailColumn = 2 };

using TNextEvent = std::function<void(TObject* Sender, bool& PNext)>;
using TGetGroupIndexEvent = std::function<void(TObject* Sender, TReportLevel Level, std::string& PIDX)>;
using TNotifyEvent = std::function<void(TObject* Sender)>;
using TGetHeadLineEvent = TNotifyEvent;
using TGetNewPgLineEvent = TNotifyEvent;
using TGetDetailHeadLineEvent = TNotifyEvent;
using TGetDetailLineEvent = TNotifyEvent;
using TGetDblParseEvent = TNotifyEvent;
using TDetailHeadSumEvent = TNotifyEvent;
using TDetailSumEvent = TNotifyEvent;
using TAfterExecuteEvent = TNotifyEvent;
using TGetSumLineEvent = std::function<void(TObject* Sender, TReportLevel Level)>;
using TChangeIndexEvent = std::function<void(TObject* Sender, TReportLevel Level)>;
using TProcessingEvent = std::function<void(TObject* Sender, int PPageNo, bool& PContinue)>;
using TBeforeExecuteEvent = std::function<void(TObject* Sender, bool& PContinue)>;
using TBeforeNewPageEvent =
    std::function<void(TObject* Sender, int PPageNo, int PColumn, TNewPageAction& PAction)>;
using TPrinterSetupEvent = std::function<void(TObject* Sender, int& FromPage, int& ToPage)>;

// A value the run could not make right. Kinds: an expression that failed
// (the calculator's error, or a name nothing gives: read as 0), a value that
// is no number where a number is wanted (a field with decimals, a sum, an
// expression), a text cut to its field's width.
enum class TFieldWarningKind : uint8_t { Expression, NotNumber, Cut };
struct TFieldWarning {
  TFieldWarningKind Kind = TFieldWarningKind::Expression;
  TReportLevel Level = rlHead;
  std::string Field;       // the field's name as the template writes it
  std::string Expression;  // the field's expression, when it has one
  std::string Message;     // what is wrong, first time met
  std::string Value;       // NotNumber, Cut: the value it was first met with
  int Width = 0;           // the field's width
  int64_t FirstRecord = 0; // the record the level was made for (1 the first; 0 before any)
  int64_t Count = 0;       // times met in this run
};
// Called the first time a field meets a kind of warning in a run; a handler
// that throws ends the run with its message.
using TFieldWarningEvent = std::function<void(TObject* Sender, const TFieldWarning& Warning)>;
// Values that expressions read by name where no field has the name (a
// data set's columns): Find gives an index for a name (lower case, as the
// calculator passes it), -1 for none, once per name and run; Value gives
// the text of that index for the level being made.
struct TExpressionValues {
  std::function<int(std::string_view Name)> Find;
  std::function<std::string_view(int Index, TReportLevel Level)> Value;
};

// Names by ordinal, as property tables and the command line spell them.
extern const char* const kReportLevelNames[kLevelCount];
extern const char* const kPrintOptionNames[11];
extern const char* const kPageOrientationNames[3];

}  // namespace varlen
