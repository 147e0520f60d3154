// A streaming RFC 4180 reader: records of comma-separated fields, quoted
// fields with delimiters, doubled quotes and line breaks inside, CRLF, LF or
// a lone CR as record ends, bytes passed through as they are (UTF-8 or any
// single-byte code page; a UTF-8 byte-order mark at the start is dropped).
// Empty lines between records are skipped.
//
// Strict where input is ambiguous, so a broken file is reported and not
// read as shifted columns: a quote inside an unquoted field, anything but a
// delimiter or line end after a closing quote, and a quote left open at the
// end of the input throw ECsvError with the line and column (bytes from 1).
//
// Written here rather than taken from a library: of the CSV readers Debian
// packages, libcsv reports no position with a fault and
// fast-cpp-csv-parser fixes the number of columns at compile time.
//
// Bounded on hostile input: a record holds at most kMaxRecordBytes bytes of
// field data and kMaxFields fields; beyond either the read fails with the
// line, so neither /dev/zero nor a line of a hundred million commas takes
// more memory than that.
//
// Workload: one pass over files of millions of records. Input is read in
// large blocks from a descriptor; the bytes of a field up to the next byte
// that matters (delimiter, quote, line end) are found in the block and
// appended whole to one byte buffer that is reused, so a steady read
// allocates nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "varlen/data/DataSet.h"
#include "varlen/platform/ReadLimits.h"

namespace varlen::detail {

class ECsvError : public EDatabaseError {
 public:
  ECsvError(std::string message, int64_t line, int64_t column)
      : EDatabaseError(std::move(message)), line_(line), column_(column) {}
  int64_t Line() const { return line_; }
  int64_t Column() const { return column_; }

 private:
  int64_t line_;
  int64_t column_;
};

struct CsvRecord {
  std::string bytes;          // the fields one after another
  std::vector<uint32_t> ends; // end offset of each field in bytes
  int64_t line = 0;           // line on which the record starts
  // Every byte of the fields is printable ASCII from 0x1C on and none of
  // & < > " (false: not known).
  bool plainAscii = false;

  size_t size() const { return ends.size(); }
  std::string_view field(size_t i) const {
    const uint32_t from = i == 0 ? 0 : ends[i - 1];
    return std::string_view(bytes).substr(from, ends[i] - from);
  }
  void clear() {
    bytes.clear();
    ends.clear();
    plainAscii = false;
  }
};

class CsvReader {
 public:
  static constexpr size_t kMaxRecordBytes = varlen::kMaxRecordBytes;
  static constexpr size_t kMaxFields = varlen::kMaxRecordFields;

  // Reads from Fd (not closed here). Name is used in messages.
  CsvReader(int Fd, std::string Name, char Delimiter = ',');

  // The next record; false at the end of the input. Throws ECsvError for
  // malformed input and for a read error.
  bool read(CsvRecord& Record);
  // Starts again from the descriptor's current position (after a seek).
  void restart();

 private:
  bool fill();
  int get() {
    while (pos_ == end_)  // a block may hold nothing but the byte-order mark
      if (!fill()) return -1;
    return static_cast<unsigned char>(buf_[pos_++]);
  }
  void newLine() {
    ++line_;
    lineStart_ = consumed_ + static_cast<int64_t>(pos_);
  }
  int64_t column() const { return consumed_ + static_cast<int64_t>(pos_) - lineStart_; }
  [[noreturn]] void fail(const std::string& what, int64_t line, int64_t column) const;
  [[noreturn]] void tooLong(const CsvRecord& Record) const;
  // Bytes that end a run of field bytes: as a table, and as four bytes
  // (repeats allowed) for a 16-byte compare.
  struct StopSet {
    std::array<bool, 256> table{};
    std::array<char, 4> bytes{};
  };
  void take(CsvRecord& Record, const StopSet& Stop);
  // The record from pos_ on, when it is the common kind: no quote, and its
  // line end in the block before its last 16 bytes. False, nothing changed
  // (Record apart), for anything else.
  bool readPlain(CsvRecord& Record);
  void push(CsvRecord& Record, char c) const;

  int fd_;
  std::string name_;
  char delim_;
  StopSet plainStop_, quotedStop_;
  std::vector<char> buf_;
  size_t pos_ = 0;
  size_t end_ = 0;
  int64_t consumed_ = 0;  // bytes of the input before buf_[0]
  int64_t line_ = 1;
  int64_t lineStart_ = 0;  // input offset where the current line starts
  bool eof_ = false;
  bool atStart_ = true;  // nothing read yet: a byte-order mark may follow
};

}  // namespace varlen::detail
