// Field warnings: values that a run could not make right, counted per
// field, level and kind; the first of each is told through OnFieldWarning.
#pragma once

#include <string>

#include "FieldText.h"
#include "ReportState.h"

namespace varlen {
class TVarlen;
}

namespace varlen::detail {

// The record a level is made for: the current one up to the detail, the
// one it closes for the sum levels, the footer and the end.
inline int64_t RecordOfLevel(const ReportState& d, int Level) {
  return Level <= rlDetail ? d.recordNumber : d.previousRecord;
}

// Counts one more of Kind for field (Level, Number). True the first time in
// the run: the caller then tells it with TellFieldWarning (the message is
// made only then).
// Kinds that stand for more than one fault keep them apart by Variant.
bool CountFieldWarning(ReportState& d, TFieldWarningKind Kind, int Level, int Number, int Variant = 0);
// Records the first warning of its kind for the field and calls
// OnFieldWarning (which may throw). Leaves no field of the list current.
void TellFieldWarning(TVarlen& Report, TFieldWarningKind Kind, int Level, int Number, std::string Message,
                      std::string_view Value = {}, int Variant = 0);

// Counts and tells what fitting Value to field (Level, Number) did wrong:
// a cut, or text that is no number in a field with decimals.
void NoteFitProblems(TVarlen& Report, std::string_view Value, bool Text, const FieldFormat& Format, int Level,
                     int Number);

}  // namespace varlen::detail
