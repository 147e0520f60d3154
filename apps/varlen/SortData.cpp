// --sort: databases sort in their query; CSV data is sorted here, in runs
// of a bounded size merged from temporary files, so that any size sorts
// in the same memory.
#include "SortData.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <queue>
#include <string_view>

#include "varlen/platform/Exception.h"

namespace varlen::cli {
namespace {

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Records of a CSV stream, one at a time: the bytes up to an unquoted line
// feed (quoted fields may hold line breaks).
class RecordReader {
 public:
  // Takes over fd, which the destructor closes; block is the number of bytes asked for in each
  // read.
  RecordReader(int fd, std::string name, size_t block) : fd_(fd), name_(std::move(name)), block_(block) {}
  ~RecordReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  // False at the end. Record gets the bytes, its line end included.
  bool Next(std::string& record) {
    record.clear();
    // Kept across refills, so a quoted field may span blocks. A doubled quote flips it twice and
    // leaves it as it was.
    bool quoted = false;
    for (;;) {
      // When the input ends without a line feed, the bytes gathered so far are still a record; the
      // call after that finds nothing and returns false.
      if (at_ == buffer_.size() && !Fill()) return !record.empty();
      const size_t from = at_;
      while (at_ < buffer_.size()) {
        const char c = buffer_[at_++];
        if (c == '"') quoted = !quoted;
        else if (c == '\n' && !quoted) {
          record.append(buffer_, from, at_ - from);
          return true;
        }
      }
      // The block ended inside the record: its part is kept before Fill() overwrites the buffer.
      record.append(buffer_, from, at_ - from);
    }
  }

 private:
  bool Fill() {
    buffer_.resize(block_);
    ssize_t n;
    do n = ::read(fd_, buffer_.data(), block_);
    while (n < 0 && errno == EINTR);
    if (n < 0) throw Exception("cannot read " + name_ + ": " + std::strerror(errno));
    // The size of the buffer marks the end of the valid bytes, so a short read is cut to what
    // arrived.
    buffer_.resize(static_cast<size_t>(n));
    at_ = 0;
    return n > 0;
  }
  int fd_;
  std::string name_;
  size_t block_;
  std::string buffer_;
  size_t at_ = 0;
};

// The unquoted values of the fields at Columns (ascending order kept in
// Order) of one record.
void KeysOf(std::string_view record, char delim, const std::vector<int>& columns, std::vector<std::string>& keys) {
  // A record with too few fields leaves an empty key for each column it lacks.
  keys.assign(columns.size(), std::string());
  int field = 0;
  size_t i = 0;
  // The bound includes the end so that a trailing delimiter yields a last empty field: "a," gives
  // "a" at i = 0, then an empty value at i = 2.
  while (i <= record.size()) {
    std::string value;
    bool quoted = false;
    while (i < record.size()) {
      const char c = record[i];
      if (quoted) {
        // Inside quotes a doubled quote stands for one, and the extra step skips its second half:
        // "a""b" in quotes becomes a"b.
        if (c == '"' && i + 1 < record.size() && record[i + 1] == '"') value += '"', ++i;
        else if (c == '"') quoted = false;
        else value += c;
      } else if (c == '"') {
        quoted = true;
      } else if (c == delim || c == '\n' || c == '\r') {
        break;
      } else {
        value += c;
      }
      ++i;
    }
    // Goes through all columns because they are in key order, not field order, and one column may
    // be named by several keys.
    for (size_t k = 0; k < columns.size(); ++k)
      if (columns[k] == field) keys[k] = value;
    // Anything but a delimiter here is the record's end or its line end.
    if (i >= record.size() || record[i] != delim) break;
    ++i;
    ++field;
  }
}

// write() may take only part of the bytes, so the rest is offered again until none is left; an
// interrupted call is repeated.
void WriteAll(int fd, std::string_view bytes, const std::string& name) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Exception("cannot write " + name + ": " + std::strerror(errno));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Gathers records in memory and writes them in blocks of about 64 KiB. Close() has to be called on
// success: the destructor only closes the descriptor, without writing what is still buffered.
class Writer {
 public:
  explicit Writer(const std::string& name) : name_(name) {
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) throw Exception("cannot create " + name + ": " + std::strerror(errno));
  }
  ~Writer() {
    if (fd_ >= 0) ::close(fd_);
  }
  void Put(std::string_view record) {
    buffer_ += record;
    // A last record without a line end gets one, or the record sorted after it would run into it.
    if (record.empty() || record.back() != '\n') buffer_ += "\r\n";
    if (buffer_.size() >= (1 << 16)) Flush();
  }
  void Close() {
    Flush();
    if (::close(fd_) != 0) throw Exception("cannot write " + name_ + ": " + std::strerror(errno));
    // Tells the destructor that nothing is left to close.
    fd_ = -1;
  }

 private:
  void Flush() {
    WriteAll(fd_, buffer_, name_);
    buffer_.clear();
  }
  std::string name_;
  int fd_ = -1;
  std::string buffer_;
};

struct Held {
  std::string record;
  std::vector<std::string> keys;
};

// Estimates the memory of one record by capacity, not length. Keys of up to 15 characters fit
// inside the libstdc++ string object, which the sizeof term already counts.
size_t Cost(const Held& h) {
  size_t n = h.record.capacity() + h.keys.capacity() * sizeof(std::string);
  for (const auto& k : h.keys) n += k.capacity() > 15 ? k.capacity() : 0;
  return n;
}

}  // namespace

std::string QuoteSqlName(const std::string& Name) {
  std::string q = "\"";
  for (char c : Name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// Trailing blanks and semicolons are removed because Base becomes a subquery. Base "SELECT * FROM
// t;" with the key city ends in ORDER BY "city", varlen_row. The outer SELECT * also returns
// varlen_row, as an additional column.
std::string SortedQuery(std::string Base, const std::vector<std::string>& Keys) {
  while (!Base.empty() && (std::isspace(static_cast<unsigned char>(Base.back())) || Base.back() == ';')) Base.pop_back();
  std::string order;
  for (const auto& k : Keys) order += QuoteSqlName(k) + ", ";
  return "SELECT * FROM (SELECT *, ROW_NUMBER() OVER () AS varlen_row FROM (" + Base +
         ") AS varlen_data) AS varlen_sorted ORDER BY " + order + "varlen_row";
}

CsvSortStats SortCsv(const std::string& In, const std::string& Out, char Delimiter, const std::vector<std::string>& Keys,
                     size_t MemoryBytes, const std::string& TempDir) {
  // Standard input is duplicated so that the reader's close leaves descriptor 0 open.
  const int fd = In == "-" ? ::dup(0) : ::open(In.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Exception("cannot read " + In + ": " + std::strerror(errno));
  const std::string inName = In == "-" ? "standard input" : In;
  RecordReader reader(fd, inName, 1 << 20);
  std::string header;
  Writer out(Out);
  CsvSortStats stats;
  // An input without even a header gives an empty Out and zero in both counts.
  if (!reader.Next(header)) {
    out.Close();
    return stats;
  }
  out.Put(header);
  // The key columns, by the header's names.
  std::vector<std::string> names;
  {
    // KeysOf wants column numbers, so the fields are counted first: delimiters after an even
    // number of quotes, plus one. The header a,"b,c",d counts 3, since the comma in the quotes
    // follows one quote; asking for columns 0 to 2 then returns every name.
    std::vector<int> all;
    int count = 1;
    for (size_t i = 0, q = 0; i < header.size(); ++i) {
      if (header[i] == '"') ++q;
      else if (header[i] == Delimiter && q % 2 == 0) ++count;
    }
    for (int c = 0; c < count; ++c) all.push_back(c);
    KeysOf(header, Delimiter, all, names);
    // A byte-order mark is not part of the first name (the CSV reader skips it).
    if (!names.empty() && names[0].rfind("\xEF\xBB\xBF", 0) == 0) names[0].erase(0, 3);
  }
  std::vector<int> columns;
  for (const auto& k : Keys) {
    // Of several columns with the same name the first is taken.
    auto it = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return SameNoCase(n, k); });
    if (it == names.end()) throw Exception("--sort: " + inName + " has no column " + k);
    columns.push_back(static_cast<int>(it - names.begin()));
  }
  // Compares key by key in the order of Keys, outermost first, and each as bytes: "10" comes
  // before "9", and upper case before lower.
  auto less = [](const Held& a, const Held& b) { return a.keys < b.keys; };
  std::vector<std::string> runs;
  std::vector<Held> held;
  size_t used = 0;
  // Sorts what is held into the next run file and starts over. Runs are numbered in the order of
  // the data, which the merge relies on for ties.
  auto spill = [&] {
    std::stable_sort(held.begin(), held.end(), less);
    runs.push_back(TempDir + "/run-" + std::to_string(runs.size()));
    Writer w(runs.back());
    for (const Held& h : held) w.Put(h.record);
    w.Close();
    held.clear();
    held.shrink_to_fit();
    used = 0;
  };
  for (Held h; reader.Next(h.record);) {
    if (h.record.find_first_not_of("\r\n") == std::string::npos) continue;  // blank lines end nothing
    KeysOf(h.record, Delimiter, columns, h.keys);
    // The record, its slot in the vector (which grows by doubling) and in
    // the stable sort's buffer.
    used += Cost(h) + 3 * sizeof(Held);
    held.push_back(std::move(h));
    h = Held();
    ++stats.records;
    // Checked after the record is added, so a run has at least one record even when that record
    // alone exceeds the limit.
    if (used >= MemoryBytes) spill();
  }
  // Nothing was spilled: the records go straight to Out, without temporary files.
  if (runs.empty()) {
    std::stable_sort(held.begin(), held.end(), less);
    for (const Held& h : held) out.Put(h.record);
    out.Close();
    stats.runs = 1;
    return stats;
  }
  // The rest becomes the last run; nothing is held when the last record itself caused a spill.
  if (!held.empty()) spill();
  stats.runs = runs.size();
  // Merge: the least keys first; of equal keys the earlier run's, so that
  // ties keep the data's order.
  struct Head {
    Held h;
    size_t run;
  };
  // About half of the memory is shared among the readers' buffers, within 4 KiB and 1 MiB each: 64
  // MiB and 63 runs give 64 MiB / 128 = 512 KiB.
  const size_t block = std::clamp<size_t>(MemoryBytes / (2 * (runs.size() + 1)), 4096, 1 << 20);
  std::vector<std::unique_ptr<RecordReader>> readers;
  // A priority queue puts its greatest element on top, so the comparison is reversed. With equal
  // keys from runs 0 and 2, run 2 counts as later and run 0 comes out first.
  auto later = [](const Head& a, const Head& b) { return b.h.keys < a.h.keys || (b.h.keys == a.h.keys && b.run < a.run); };
  std::priority_queue<Head, std::vector<Head>, decltype(later)> heap(later);
  for (size_t r = 0; r < runs.size(); ++r) {
    const int rfd = ::open(runs[r].c_str(), O_RDONLY | O_CLOEXEC);
    if (rfd < 0) throw Exception("cannot read " + runs[r] + ": " + std::strerror(errno));
    readers.push_back(std::make_unique<RecordReader>(rfd, runs[r], block));
    Head head{{}, r};
    if (readers[r]->Next(head.h.record)) {
      // The runs hold only the records' bytes, so the keys are taken from them again.
      KeysOf(head.h.record, Delimiter, columns, head.h.keys);
      heap.push(std::move(head));
    }
  }
  while (!heap.empty()) {
    // top() gives only const access; the cast allows moving instead of copying. pop() must follow
    // before the next push, which would compare the emptied keys.
    Head head = std::move(const_cast<Head&>(heap.top()));
    heap.pop();
    out.Put(head.h.record);
    // The run that gave the record supplies the next one, so the heap holds at most one head per
    // run; a finished run drops out.
    if (readers[head.run]->Next(head.h.record)) {
      KeysOf(head.h.record, Delimiter, columns, head.h.keys);
      heap.push(std::move(head));
    }
  }
  out.Close();
  // Only after Close() has written the last bytes. The readers still have the runs open, which
  // does not hinder unlinking.
  for (const auto& r : runs) ::unlink(r.c_str());
  return stats;
}

}  // namespace varlen::cli
