// Field lookups as the run does them: one level of 250 fields, every field
// found once per record. Time is per record; "lookup" is the time per field.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "varlen/engine/FieldList.h"

namespace varlen {
namespace {

constexpr int Fields = 250;
constexpr int Level = 3;

// Names with a long common prefix, as generated field names tend to have.
std::string fieldName(int n) { return "CUSTOMER_FIELD_" + std::to_string(n); }

void fill(tRNAMEList& list) {
  for (int n = 1; n <= Fields; ++n) list.AddName(Level, n, fieldName(n) + (n % 10 == 0 ? "=qty*price" : ""));
}

void perLookup(benchmark::State& state) {
  state.counters["lookup"] = benchmark::Counter(static_cast<double>(state.iterations()) * Fields,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The application's level event: clear, then FieldByName + SetAsString per field.
void BM_FindByNameSetAsString(benchmark::State& state) {
  tRNAMEList list;
  fill(list);
  std::vector<std::string> names;  // lower case, as the calculator passes them
  std::vector<std::string> values;
  for (int n = 1; n <= Fields; ++n) {
    std::string s = fieldName(n);
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    names.push_back(s);
    values.push_back("value " + std::to_string(n * 37));
  }
  for (auto _ : state) {
    list.ClrVAL();
    for (int i = 0; i < Fields; ++i) {
      list.FindByName(names[static_cast<size_t>(i)]);
      list.SetAsString(values[static_cast<size_t>(i)]);
    }
  }
  perLookup(state);
}
BENCHMARK(BM_FindByNameSetAsString);

// Substitution: FindByNumber + GetAsString per field of the level.
void BM_FindByNumberGetAsString(benchmark::State& state) {
  tRNAMEList list;
  fill(list);
  for (int n = 1; n <= Fields; ++n) {
    list.FindByNumber(Level, n);
    list.SetAsString("value " + std::to_string(n * 37));
  }
  size_t bytes = 0;
  for (auto _ : state) {
    for (int n = 1; n <= Fields; ++n) {
      list.FindByNumber(Level, n);
      bytes += list.GetAsString().size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  perLookup(state);
}
BENCHMARK(BM_FindByNumberGetAsString);

// One whole record: fill by name, then read back by number.
void BM_Record(benchmark::State& state) {
  tRNAMEList list;
  fill(list);
  std::vector<std::string> names;
  for (int n = 1; n <= Fields; ++n) names.push_back(fieldName(n));
  size_t bytes = 0;
  for (auto _ : state) {
    list.ClrVAL();
    for (int i = 0; i < Fields; ++i) {
      list.FindByName(names[static_cast<size_t>(i)]);
      list.SetAsString(names[static_cast<size_t>(i)]);
    }
    for (int n = 1; n <= Fields; ++n) {
      list.FindByNumber(Level, n);
      bytes += list.GetAsString().size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["lookup"] = benchmark::Counter(static_cast<double>(state.iterations()) * Fields * 2,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Record);

}  // namespace
}  // namespace varlen
