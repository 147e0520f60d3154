// The automatic aggregates beside the sums: count, avg, min and max per
// level, carried outwards and cleared with the sums, and the running total
// of the detail lines written. A run keeps them only when its templates ask
// for them, so that a report of sums pays nothing for them.
#pragma once

#include <span>
#include <string_view>

#include "ReportState.h"
#include "varlen/engine/Types.h"

namespace varlen::detail {

// What a run keeps (bits of ReportState::keepAggregates).
constexpr unsigned kKeepGroupAggregates = 1;  // count, avg, min, max
constexpr unsigned kKeepRunning = 2;
constexpr unsigned kKeepAllAggregates = kKeepGroupAggregates | kKeepRunning;

// The aggregates an expression calls (count, avg, min, max, running as
// functions, in any case). An expression whose syntax is wrong may be
// missed: its field shows "#" whatever it computes.
unsigned AggregatesInExpression(std::string_view Expression);
// The same over every field expression of the loaded templates. Leaves no
// field current in the lists it reads.
unsigned AggregatesInTemplates(ReportState& State);

// One detail record's automatic sums and aggregates into level Inner; its
// numbers wait in runningPending until its lines are written.
// Comma: numbers in the decimal-comma convention. A sum that a text stops
// goes to State.stoppedSums.
void AddRecordAggregates(ReportState& State, tRNAMEList& Fields, int Inner, bool Comma);
// The record's lines are written: its numbers join the running totals.
void CommitRunning(ReportState& State);
// Level's aggregates go to each receiver and are cleared (Inner's list
// gives the fields).
void CarryAggregates(ReportState& State, int Inner, int Level, std::span<const int> Receivers);
// What a cell shows for Kind (not agRunning): 0 for avg, min and max when
// the group holds no number.
double AggregateValue(const AggregateCell& Cell, TAggregate Kind);

}  // namespace varlen::detail
