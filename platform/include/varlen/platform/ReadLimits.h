// The bounds every reader of records or lines keeps, whatever its input
// is (/dev/zero, a line of a hundred million commas): past them a read
// fails at once, naming the line, instead of taking memory without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace varlen {

inline constexpr size_t kMaxRecordBytes = 16u << 20;
inline constexpr size_t kMaxRecordFields = 4096;

// "NAME:LINE:COLUMN: WHAT is longer than 16 MiB"
inline std::string TooLongMessage(const std::string& name, int64_t line, int64_t column, const std::string& what) {
  return name + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + what + " is longer than " +
         std::to_string(kMaxRecordBytes >> 20) + " MiB";
}

}  // namespace varlen
