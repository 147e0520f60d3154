// The automatic aggregates beside the sums.
#include "Aggregates.h"

#include <algorithm>

#include "Numbers.h"

namespace varlen::detail {
namespace {

bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool DigitChar(char c) { return c >= '0' && c <= '9'; }

// The parameter lower must already be lower case. OR with 0x20 folds A..Z onto a..z, and no byte
// other than a letter can become a letter by it, so the match is exact for words made of letters.
bool SameLower(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (static_cast<char>(name[i] | 0x20) != lower[i]) return false;
  return true;
}

// Strips spaces only, so a value holding just a tab is not empty here and still counts as a value.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

void Merge(AggregateCell& to, const AggregateCell& from) {
  to.count += from.count;
  // A cell may have counted values without holding a number; its least and greatest then mean
  // nothing and must not reach the receiver.
  if (from.numbers == 0) return;
  if (to.numbers == 0) {
    to.least = from.least;
    to.greatest = from.greatest;
  } else {
    to.least = std::min(to.least, from.least);
    to.greatest = std::max(to.greatest, from.greatest);
  }
  to.numbers += from.numbers;
  to.total += from.total;
}

}  // namespace

// Collects keep flags by finding aggregate names used as calls, without parsing the expression:
// "A+Max (B)" gives kKeepGroupAggregates, while a plain "count" with no parenthesis gives nothing.
unsigned AggregatesInExpression(std::string_view e) {
  unsigned kinds = 0;
  size_t i = 0;
  while (i < e.size()) {
    const char c = e[i];
    if (DigitChar(c) || c == '$') {
      // A number with the letters it may hold (0FFh, $1A, 1.5e3): no name
      // starts inside it.
      while (i < e.size() && (DigitChar(e[i]) || Letter(e[i]) || e[i] == '$' || e[i] == '.' || e[i] == '`')) ++i;
      continue;
    }
    if (!(Letter(c) || c == '_' || c == '#')) {
      ++i;
      continue;
    }
    const size_t start = i++;
    while (i < e.size() && (Letter(e[i]) || DigitChar(e[i]))) ++i;
    const std::string_view name = e.substr(start, i - start);
    size_t j = i;
    while (j < e.size() && static_cast<unsigned char>(e[j]) >= 1 && static_cast<unsigned char>(e[j]) <= 32) ++j;
    if (j == e.size() || e[j] != '(') continue;
    if (SameLower(name, "count") || SameLower(name, "avg") || SameLower(name, "min") || SameLower(name, "max"))
      kinds |= kKeepGroupAggregates;
    else if (SameLower(name, "running"))
      kinds |= kKeepRunning;
  }
  return kinds;
}

// Looks through every loaded slot, not just the active format. FindByNumber moves each list's
// current field, which is why the position is reset afterwards.
unsigned AggregatesInTemplates(ReportState& d) {
  unsigned kinds = 0;
  for (FormatSlot& slot : d.slots) {
    if (!slot.fields) continue;
    tRNAMEList& fields = *slot.fields;
    for (int l = 0; l < kLevelCount; ++l)
      for (const int n : fields.numbersOfLevel(l)) {
        fields.FindByNumber(l, n);
        kinds |= AggregatesInExpression(fields.GetAsExpression());
      }
    fields.FindByNumber(0, 0);  // no field current, as after the load
  }
  return kinds;
}

// Takes one record into the sums and aggregates of level inner. For the values "10", "", "abc",
// "4" the sum stops at 10, but the aggregates go on: count 3, numbers 2, total 14, average 7.
void AddRecordAggregates(ReportState& d, tRNAMEList& fields, int inner, bool comma) {
  auto& cells = d.sums[inner];
  auto& aggregates = d.aggregates[inner];
  const bool running = (d.keepAggregates & kKeepRunning) != 0;
  int last = 0;  // as the sums alone leave the list
  // Field numbers are expected without gaps from 1; the first missing one ends the loop.
  for (int n = 1; n <= kMaxFieldsPerLevel && fields.contains(rlDetail, n); ++n) {
    const size_t k = static_cast<size_t>(n - 1);
    if (cells.size() <= k) cells.resize(k + 1);
    if (aggregates.size() <= k) aggregates.resize(k + 1);
    // Both vectors grow together, because CommitRunning indexes the totals by the size of the
    // pending amounts.
    if (running && d.runningPending.size() <= k) {
      d.runningPending.resize(k + 1);
      d.runningTotals.resize(k + 1);
    }
    SumCell& cell = cells[k];
    std::string_view value;
    bool text = false;
    fields.valueOf(rlDetail, n, value, text);
    // Tested before the value is parsed, so a field whose sum ends on this very record still
    // counts as the last one.
    if (cell.summable) last = n;
    const std::string_view t = TrimBlanks(value);
    if (t.empty()) continue;
    double v = 0;
    const bool number = ParseNumber(t, comma, v);
    // The sum keeps its own rule: a value that is no number ends it.
    if (cell.summable) {
      if (number) {
        cell.sum += v;
      } else {
        cell.summable = false;
        d.stoppedSums.emplace_back(n, std::string(value));
      }
    }
    AggregateCell& a = aggregates[k];
    ++a.count;
    if (!number) continue;
    if (a.numbers == 0) {
      a.least = v;
      a.greatest = v;
    } else {
      a.least = std::min(a.least, v);
      a.greatest = std::max(a.greatest, v);
    }
    ++a.numbers;
    a.total += v;
    // Held back until CommitRunning, so the running total does not yet include this record.
    if (running) d.runningPending[k] += v;
  }
  if (last > 0) fields.FindByNumber(rlDetail, last);
}

void CommitRunning(ReportState& d) {
  for (size_t k = 0; k < d.runningPending.size(); ++k) {
    d.runningTotals[k] += d.runningPending[k];
    // Zeroed so that a second commit adds nothing twice.
    d.runningPending[k] = 0;
  }
}

// Merges the cells of level into each receiver, then empties them for the next group. Receivers
// must not include level itself, or its merged values would be wiped by the final reset.
void CarryAggregates(ReportState& d, int inner, int level, std::span<const int> receivers) {
  const size_t fields = d.aggregates[inner].size();
  auto& own = d.aggregates[level];
  for (const int to : receivers) {
    auto& cells = d.aggregates[to];
    if (cells.size() < fields) cells.resize(fields);
    for (size_t k = 0; k < fields && k < own.size(); ++k) Merge(cells[k], own[k]);
  }
  for (size_t k = 0; k < fields && k < own.size(); ++k) own[k] = AggregateCell{};
}

// The average is derived only here, from carried totals: groups of 2 numbers totalling 10 and 1
// number of 40 give 50 / 3, not the mean of 5 and 40. Text values raise the count but not the
// divisor.
double AggregateValue(const AggregateCell& c, TAggregate kind) {
  switch (kind) {
    case agCount: return static_cast<double>(c.count);
    case agAvg: return c.numbers > 0 ? c.total / static_cast<double>(c.numbers) : 0;
    case agMin: return c.numbers > 0 ? c.least : 0;
    case agMax: return c.numbers > 0 ? c.greatest : 0;
    // Running totals are kept in runningTotals, not in a cell, so this kind yields 0.
    case agRunning: break;
  }
  return 0;
}

}  // namespace varlen::detail
