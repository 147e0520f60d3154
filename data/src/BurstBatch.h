// The records of one key as a burst hands them to a job: column after
// column, record after record, in one buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varlen::detail {

struct BurstBatch {
  std::string key, file;
  std::string bytes;
  std::vector<size_t> ends;  // end of each value in bytes
  int64_t records = 0;
  int64_t firstRecord = 0;  // its number in the data, from 1
  std::vector<std::string> first;

  std::string_view Value(size_t index) const {
    const size_t start = index == 0 ? 0 : ends[index - 1];
    return std::string_view(bytes).substr(start, ends[index] - start);
  }
  void Clear() {
    key.clear();
    file.clear();
    bytes.clear();
    ends.clear();
    records = 0;
    firstRecord = 0;
    first.clear();
  }
};

}  // namespace varlen::detail
