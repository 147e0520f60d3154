// TCsvDataSet: a header record, then records streamed through CsvReader.
// The first records are read ahead at Open so that DisplayWidth can be
// measured on them (and so that faults near the top show before a run).
#include "varlen/data/CsvDataSet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "CsvReader.h"
#include "RecordPump.h"

namespace varlen {

using detail::CsvReader;
using detail::CsvRecord;
using detail::ECsvError;
using detail::RecordPump;

namespace {

// The name comes in as an argument, so the read-ahead thread, which holds no data set, raises the
// same fault as a read in step. The column is given as 1, since the fault is the whole record's.
[[noreturn]] void WrongFieldCount(const std::string& source, const CsvRecord& r, size_t expected) {
  throw ECsvError(source + ":" + std::to_string(r.line) + ":1: record has " + std::to_string(r.size()) +
                      " fields, the header has " + std::to_string(expected),
                  r.line, 1);
}

// Used on header names alone; values keep their blanks. " id\t" becomes "id", and a name of blanks
// alone becomes empty.
std::string Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

TCsvDataSet::TCsvDataSet(TComponent* AOwner) : TDataSet(AOwner), current_(std::make_unique<CsvRecord>()) {}

TCsvDataSet::~TCsvDataSet() { Close(); }

std::string TCsvDataSet::Describe() const { return fileName_ == "-" ? "<stdin>" : fileName_; }

std::vector<std::string> TCsvDataSet::DoOpen() {
  if (fileName_.empty()) Fail("no CSV file named");
  if (fileName_ == "-") {
    fd_ = 0;
    ownsFd_ = false;
  } else {
    fd_ = ::open(fileName_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) Fail(std::string("cannot open: ") + std::strerror(errno));
    ownsFd_ = true;
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
      DoClose();
      Fail("is a directory");
    }
    // Only a wish at this point: the thread starts in Take, once the sample is used up. Standard
    // input never gets here and is read in step.
    readAhead_ = S_ISREG(st.st_mode) && st.st_size >= kReadAheadBytes;
  }
  // Moving by 0 changes nothing but fails on a pipe, so standard input redirected from a file
  // still counts as seekable.
  seekable_ = ::lseek(fd_, 0, SEEK_CUR) >= 0;
  reader_ = std::make_unique<CsvReader>(fd_, Describe(), delimiter_);
  std::vector<std::string> names;
  try {
    CsvRecord header;
    if (!reader_->read(header)) Fail("no header row (the data is empty)");
    for (size_t i = 0; i < header.size(); ++i) names.push_back(Trimmed(header.field(i)));
    fieldCount_ = names.size();
    ReadHeaderAndSample();
  } catch (...) {
    DoClose();
    throw;
  }
  // Widths are in bytes and cover the sample only: "ab" and "abcd" in a column give 4, and a
  // longer value further down does not raise it. They must be measured here, before Take empties
  // the sample.
  widths_.assign(fieldCount_, 0);
  for (const CsvRecord& r : ahead_)
    for (size_t i = 0; i < fieldCount_; ++i) widths_[i] = std::max(widths_[i], static_cast<int>(r.field(i).size()));
  return names;
}

// Reads the sample that follows the header, checking each record's shape.
void TCsvDataSet::ReadHeaderAndSample() {
  ahead_.clear();
  aheadNext_ = 0;
  taken_ = false;
  if (fieldCount_ == 0) return;
  size_t bytes = 0;  // the sample's memory is bounded as one record's is
  // The size is tested before each read, so the last record may carry the sample past the bound.
  // Data that ends early just leaves a shorter sample.
  while (ahead_.size() < kWidthSample && bytes < CsvReader::kMaxRecordBytes) {
    CsvRecord r;
    if (!reader_->read(r)) break;
    bytes += r.bytes.size() + r.ends.size() * sizeof(uint32_t);
    if (r.size() != fieldCount_) WrongFieldCount(Describe(), r, fieldCount_);
    ahead_.push_back(std::move(r));
  }
}

// The thread gets the reader and what it needs for messages; nothing of the
// data set itself.
void TCsvDataSet::StartReadAhead() {
  try {
    pump_ = std::make_unique<RecordPump>(
        [reader = reader_.get(), source = Describe(), fields = fieldCount_](RecordPump::Block& block) {
          while (!block.full()) {
            CsvRecord& next = block.add();
            if (!reader->read(next)) return false;
            if (next.size() != fields) WrongFieldCount(source, next, fields);
            block.commit();
          }
          return true;
        });
  } catch (const std::system_error&) {
    // Clearing the flag also keeps Take from trying to start a thread again at every record.
    readAhead_ = false;  // no thread to be had: read in step
  }
}

// The pump must go before anyone else touches the reader or the descriptor, which its thread uses.
// The current record is unset because it may point into the pump's memory.
void TCsvDataSet::StopReadAhead() {
  pump_.reset();
  SetCurrentRecord(nullptr, nullptr);
}

// Taken down in order of use: pump, reader, descriptor. DoOpen also calls this when half open, so
// each step copes with what was never set up. Standard input is not owned and stays open.
void TCsvDataSet::DoClose() {
  StopReadAhead();
  readAhead_ = false;
  reader_.reset();
  if (ownsFd_ && fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ownsFd_ = false;
  ahead_.clear();
  aheadNext_ = 0;
  current_->clear();
  widths_.clear();
  fieldCount_ = 0;
}

// Records come from the sample first, then from the pump if there is one, else straight from the
// reader. The sample has to run out first, since the reader already stands behind it.
bool TCsvDataSet::Take() {
  taken_ = true;
  SetCurrentRecord(nullptr, nullptr);  // a failed read leaves no record named
  const CsvRecord* r = current_.get();
  if (aheadNext_ < ahead_.size()) {
    std::swap(*current_, ahead_[aheadNext_++]);
    if (aheadNext_ == ahead_.size()) {
      ahead_.clear();  // the sample is used up; its memory goes
      ahead_.shrink_to_fit();
      aheadNext_ = 0;
    }
  } else {
    if (fieldCount_ == 0) return false;
    if (readAhead_ && !pump_) StartReadAhead();
    if (pump_) {
      // This record stays in the pump's memory and is not copied to current_, hence the separate
      // pointer r.
      r = pump_->next();
      if (!r) return false;
    } else {
      if (!reader_->read(*current_)) return false;
      if (current_->size() != fieldCount_) WrongFieldCount(Describe(), *current_, fieldCount_);
    }
  }
  SetCurrentRecord(r->bytes.data(), r->ends.data(), r->plainAscii);
  return true;
}

// The first call after opening needs no seek, as the sample already starts at the first record.
// Later calls rewind and rebuild the sample; the widths stay as measured at opening.
bool TCsvDataSet::DoFirst() {
  if (!taken_) return Take();
  if (!seekable_) Fail("cannot go back to the first record of a stream");
  StopReadAhead();
  if (::lseek(fd_, 0, SEEK_SET) < 0) Fail(std::string("cannot go back to the first record: ") + std::strerror(errno));
  reader_->restart();
  CsvRecord header;
  // Read only to step over it; the names and the field count from opening stay in force.
  reader_->read(header);
  ReadHeaderAndSample();
  return Take();
}

bool TCsvDataSet::DoNext() { return Take(); }

std::string_view TCsvDataSet::DoValue(int Index) const { return current_->field(static_cast<size_t>(Index)); }

int TCsvDataSet::DoDisplayWidth(int Index) { return widths_[static_cast<size_t>(Index)]; }

}  // namespace varlen
