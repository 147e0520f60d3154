// A CSV file read for a burst on several threads. One planner walks the
// file once, fast, and cuts it into ranges of about RangeBytes at record
// ends (it follows the quotes, so a line break inside a quoted field is no
// end); readers parse the ranges in any order with CsvReader, each into
// runs of one key; Next hands them out in the file's order.
//
// The runs, the faults and their positions are those of one reader walking
// the whole file: a range's first line number is known from the plan, a
// reader stops at the line where the next range begins, and a fault in a
// record of the next range is left to that range. Reading ahead is bounded
// to a few ranges past the one Next is at.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BurstBatch.h"

namespace varlen {
class TDataSet;
}

namespace varlen::detail {

class CsvRangeRuns {
 public:
  using TakeBatch = std::function<std::unique_ptr<BurstBatch>()>;

  // Null when Data is not a CSV file that can be read from several places
  // (standard input, a pipe) or holds less than two ranges. Data is open on
  // its first record; KeyColumn is the index of the key's column.
  static std::unique_ptr<CsvRangeRuns> Start(const TDataSet& Data, int KeyColumn, int Readers, int64_t RangeBytes,
                                             TakeBatch Take);
  ~CsvRangeRuns();
  CsvRangeRuns(const CsvRangeRuns&) = delete;
  CsvRangeRuns& operator=(const CsvRangeRuns&) = delete;

  // The runs of the next range, in order; its first run may go on with the
  // key of the range before. Error: the fault that ended the reading, after
  // these runs (no range follows). False after the last range.
  bool Next(std::vector<std::unique_ptr<BurstBatch>>& Runs, std::exception_ptr& Error);

  // How the file was cut (for tests and the benchmark's note).
  size_t RangeCount() const;

 private:
  struct Range {
    int64_t begin = 0;      // byte offset of its first record (0: the header's)
    int64_t firstLine = 1;  // the line number at begin
    int64_t endLine = 0;    // the first line of the next range; INT64_MAX for the last
  };
  struct Result {
    bool ready = false;
    std::vector<std::unique_ptr<BurstBatch>> runs;
    std::exception_ptr error;
  };

  CsvRangeRuns(std::string Path, std::string Name, char Delimiter, size_t Fields, int KeyColumn, int64_t RangeBytes,
               TakeBatch Take);
  void Plan(int fd);
  void Emit(int64_t end, int64_t endLine);
  void Read();
  void Parse(size_t index, const Range& range, Result& out) const;

  const std::string path_, name_;
  const char delimiter_;
  const size_t fields_;
  const int keyColumn_;
  const int64_t rangeBytes_;
  const TakeBatch take_;
  size_t window_ = 4;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Range> ranges_;
  std::deque<Result> results_;
  int64_t planBegin_ = 0, planLine_ = 1;  // the range the planner is in
  bool planned_ = false, stop_ = false, failed_ = false;
  size_t nextToRead_ = 0, consumed_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace varlen::detail
