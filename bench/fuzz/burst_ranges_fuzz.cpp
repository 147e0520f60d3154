// Fuzzes the burst's CSV range planner: any bytes as a CSV file cut into
// small ranges read on several threads must give the runs of keys, their
// records and the fault (message and place) that one reader walking the
// whole file gives.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "BurstCsvRanges.h"
#include "CsvReader.h"
#include "varlen/data/CsvDataSet.h"

using namespace varlen;
using varlen::detail::BurstBatch;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Run {
  std::string key, bytes;
  std::vector<size_t> ends;
  int64_t records = 0;
  bool operator==(const Run&) const = default;
};

// Runs of one key as one reader over the whole file makes them.
std::string OneReader(const std::string& path, const std::string& name, char delimiter, size_t fields,
                      std::vector<Run>& runs) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  Check(fd >= 0);
  std::string fault;
  try {
    detail::CsvReader reader(fd, name, delimiter);
    detail::CsvRecord record;
    reader.read(record);  // the header
    while (reader.read(record)) {
      if (record.size() != fields)
        throw detail::ECsvError(name + ":" + std::to_string(record.line) + ":1: record has " +
                                    std::to_string(record.size()) + " fields, the header has " + std::to_string(fields),
                                record.line, 1);
      const std::string_view key = record.field(0);
      if (runs.empty() || runs.back().key != key) runs.push_back({std::string(key), {}, {}, 0});
      Run& run = runs.back();
      const size_t start = run.bytes.size();
      run.bytes += record.bytes;
      for (const uint32_t end : record.ends) run.ends.push_back(start + end);
      ++run.records;
    }
  } catch (const std::exception& e) {
    fault = e.what();
  }
  ::close(fd);
  return fault;
}

}  // namespace

// Input: the delimiter, the range size and the readers; then the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/varlen-burst-ranges-fuzz-" + std::to_string(::getpid()) + ".csv";
  if (size < 3) return 0;
  static const char kDelimiters[] = {',', ';', '\t', '|'};
  const char delimiter = kDelimiters[data[0] % 4];
  const int64_t rangeBytes = 1 + data[1] % 64;
  const int readers = 1 + data[2] % 4;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data + 3, 1, size - 3, f);
    std::fclose(f);
  }
  TCsvDataSet csv;
  csv.SetFileName(path);
  csv.SetDelimiter(delimiter);
  try {
    csv.Open();
  } catch (const std::exception&) {
    return 0;  // no header: no burst
  }
  if (csv.Eof()) return 0;
  const size_t fields = static_cast<size_t>(csv.GetFieldCount());
  std::unique_ptr<detail::CsvRangeRuns> ranges;
  try {
    ranges = detail::CsvRangeRuns::Start(csv, 0, readers, rangeBytes, [] { return std::make_unique<BurstBatch>(); });
  } catch (const std::exception&) {
    return 0;
  }
  if (!ranges) return 0;
  std::vector<Run> cut;
  std::string fault;
  std::vector<std::unique_ptr<BurstBatch>> batches;
  std::exception_ptr error;
  while (ranges->Next(batches, error)) {
    for (const auto& b : batches) {
      Check(b->records > 0);
      if (cut.empty() || cut.back().key != b->key) cut.push_back({b->key, {}, {}, 0});
      Run& run = cut.back();
      const size_t start = run.bytes.size();
      run.bytes += b->bytes;
      for (const size_t end : b->ends) run.ends.push_back(start + end);
      run.records += b->records;
    }
    if (error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        fault = e.what();
      }
      break;
    }
  }
  ranges.reset();
  std::vector<Run> whole;
  const std::string wholeFault = OneReader(path, csv.Describe(), delimiter, fields, whole);
  Check(fault == wholeFault);
  Check(cut == whole);
  return 0;
}
