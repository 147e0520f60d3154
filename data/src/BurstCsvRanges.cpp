// The planner, the range readers and the hand-out in order (see BurstCsvRanges.h).
#include "BurstCsvRanges.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "CsvReader.h"
#include "varlen/data/CsvDataSet.h"
#include "varlen/platform/Threads.h"

namespace varlen::detail {

namespace {

constexpr size_t kPlanBlock = 1 << 20;

// The reader's message with the line counted from the start of the file.
std::string Relined(const std::string& message, const std::string& name, int64_t line, int64_t fileLine) {
  const std::string prefix = name + ":" + std::to_string(line) + ":";
  if (message.compare(0, prefix.size(), prefix) != 0) return message;
  return name + ":" + std::to_string(fileLine) + ":" + message.substr(prefix.size());
}

}  // namespace

std::unique_ptr<CsvRangeRuns> CsvRangeRuns::Start(const TDataSet& Data, int KeyColumn, int Readers,
                                                  int64_t RangeBytes, TakeBatch Take) {
  const auto* csv = dynamic_cast<const TCsvDataSet*>(&Data);
  if (!csv || csv->GetFileName() == "-" || csv->GetFileName().empty()) return nullptr;
  const int fd = ::open(csv->GetFileName().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  if (RangeBytes <= 0)  // a few ranges a reader, none too small to be worth a thread
    RangeBytes = std::clamp<int64_t>(st.st_size / (8 * std::max(Readers, 1)), 1 << 20, 4 << 20);
  if (st.st_size < 2 * RangeBytes) {
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<CsvRangeRuns> runs(new CsvRangeRuns(csv->GetFileName(), csv->Describe(), csv->GetDelimiter(),
                                                       static_cast<size_t>(Data.GetFieldCount()), KeyColumn,
                                                       RangeBytes, std::move(Take)));
  runs->window_ = static_cast<size_t>(std::max(Readers, 1) + 2);
  try {
    runs->threads_.push_back(StartThread("the thread that cuts " + csv->Describe() + " into ranges",
                                         [r = runs.get(), fd] {
                                           r->Plan(fd);
                                           ::close(fd);
                                         }));
    const int readers = std::max(Readers, 1);
    for (int i = 0; i < readers; ++i)
      runs->threads_.push_back(StartThread("reader " + std::to_string(i + 1) + " of " + std::to_string(readers) +
                                               " of " + csv->Describe(),
                                           [r = runs.get()] { r->Read(); }));
  } catch (...) {
    runs.reset();  // joins what started
    throw;
  }
  return runs;
}

CsvRangeRuns::CsvRangeRuns(std::string Path, std::string Name, char Delimiter, size_t Fields, int KeyColumn,
                           int64_t RangeBytes, TakeBatch Take)
    : path_(std::move(Path)),
      name_(std::move(Name)),
      delimiter_(Delimiter),
      fields_(Fields),
      keyColumn_(KeyColumn),
      rangeBytes_(RangeBytes),
      take_(std::move(Take)) {}

CsvRangeRuns::~CsvRangeRuns() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  for (auto& t : threads_) t.join();
}

size_t CsvRangeRuns::RangeCount() const {
  std::lock_guard lock(mutex_);
  return ranges_.size();
}

void CsvRangeRuns::Emit(int64_t end, int64_t endLine) {
  {
    std::lock_guard lock(mutex_);
    ranges_.push_back({planBegin_, planLine_, endLine});
    results_.emplace_back();
  }
  changed_.notify_all();
  planBegin_ = end;
  planLine_ = endLine;
}

// Counts lines as CsvReader does (a line feed anywhere, a carriage return
// not followed by a line feed outside quotes) and ends a range at the first
// line feed outside quotes past its size, once the header is behind. Quotes
// are followed by their count: in a well-formed file an odd count before a
// byte means it is inside a quoted field; in a broken one, the reader of
// the range with the first fault reports it as one reader would, since
// every cut before that fault is right.
void CsvRangeRuns::Plan(int fd) {
  std::vector<char> block(kPlanBlock);
  int64_t offset = 0, lines = 0, target = rangeBytes_;
  bool quoted = false, header = false, content = false, pendingCR = false;
  // A line feed at p (file offset) ends a line; p + 1 may begin a range.
  auto lineFeed = [&](int64_t p, const char* next, const char* end) {
    ++lines;
    if (quoted) return;
    if (!header) {
      header = content;
      return;
    }
    if (p + 1 < target) return;
    // Not where three bytes would read as a byte-order mark to a fresh reader.
    if (end - next < 3 || std::memcmp(next, "\xEF\xBB\xBF", 3) == 0) return;
    Emit(p + 1, lines + 1);
    target = p + 1 + rangeBytes_;
  };
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) break;
    }
    ssize_t n = ::pread(fd, block.data(), block.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a read error is the last range's reader's to report
    const char* b = block.data();
    const char* e = b + n;
    const char* p = b;
    if (offset == 0 && n >= 3 && std::memcmp(b, "\xEF\xBB\xBF", 3) == 0) p += 3;
    if (pendingCR) {
      if (*p != '\n') ++lines;
      pendingCR = false;
    }
    auto one = [&](const char* q) {
      const char c = *q;
      if (c == '"') {
        quoted = !quoted;
        content = true;
      } else if (c == '\n') {
        lineFeed(offset + (q - b), q + 1, e);
      } else if (c == '\r') {
        if (quoted) return;
        if (q + 1 == e) pendingCR = true;
        else if (q[1] != '\n') {
          ++lines;
          if (!header) header = content;
        }
      } else {
        content = true;
      }
    };
    // The header byte by byte; then sixteen bytes a step, the bytes that
    // matter found by compare.
    while (p < e && !header) one(p++);
#if defined(__SSE2__)
    const __m128i dq = _mm_set1_epi8('"'), lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    for (; e - p >= 16; p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const unsigned mq = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, dq)));
      const unsigned mn = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
      const unsigned mr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
      if ((mq | mr) == 0 && (quoted || offset + (p - b) + 16 < target)) {
        lines += __builtin_popcount(mn);
        continue;
      }
      for (unsigned m = mq | mn | mr; m != 0; m &= m - 1) {
        one(p + __builtin_ctz(m));
      }
    }
#endif
    for (; p < e; ++p)
      if (*p == '"' || *p == '\n' || *p == '\r') one(p);
    offset += n;
  }
  if (pendingCR) ++lines;  // a carriage return at the very end
  {
    std::lock_guard lock(mutex_);
    ranges_.push_back({planBegin_, planLine_, INT64_MAX});
    results_.emplace_back();
    planned_ = true;
  }
  changed_.notify_all();
}

void CsvRangeRuns::Read() {
  for (;;) {
    size_t index = 0;
    Range range;
    Result* slot = nullptr;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] {
        return stop_ || failed_ || (nextToRead_ < ranges_.size() && nextToRead_ < consumed_ + window_) ||
               (planned_ && nextToRead_ >= ranges_.size());
      });
      if (stop_ || failed_ || nextToRead_ >= ranges_.size()) return;
      index = nextToRead_++;
      range = ranges_[index];
      slot = &results_[index];  // a deque's elements stay where they are
    }
    Result out;
    Parse(index, range, out);
    {
      std::lock_guard lock(mutex_);
      slot->runs = std::move(out.runs);
      slot->error = out.error;
      slot->ready = true;
    }
    changed_.notify_all();
  }
}

void CsvRangeRuns::Parse(size_t index, const Range& range, Result& out) const {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  try {
    if (fd < 0 || ::lseek(fd, range.begin, SEEK_SET) < 0)
      throw EDatabaseError(name_ + ": cannot open: " + std::strerror(errno));
    CsvReader reader(fd, name_, delimiter_);
    CsvRecord record;
    const int64_t base = range.firstLine - 1;  // the reader counts lines from 1 at begin
    if (index == 0) reader.read(record);      // the header, read and checked by the data set
    BurstBatch* run = nullptr;
    for (;;) {
      bool got = false;
      try {
        got = reader.read(record);
      } catch (const ECsvError& e) {
        if (e.Line() + base >= range.endLine) break;  // in the next range's first record: its fault
        throw ECsvError(Relined(e.what(), name_, e.Line(), e.Line() + base), e.Line() + base, e.Column());
      }
      if (!got) break;
      const int64_t line = record.line + base;
      if (line >= range.endLine) break;
      if (record.size() != fields_)
        throw ECsvError(name_ + ":" + std::to_string(line) + ":1: record has " + std::to_string(record.size()) +
                            " fields, the header has " + std::to_string(fields_),
                        line, 1);
      const std::string_view key = record.field(static_cast<size_t>(keyColumn_));
      if (!run || key != run->key) {
        out.runs.push_back(take_());
        run = out.runs.back().get();
        run->key.assign(key);
        run->first.resize(fields_);
        for (size_t i = 0; i < fields_; ++i) run->first[i].assign(record.field(i));
      }
      const size_t start = run->bytes.size();
      run->bytes += record.bytes;
      for (const uint32_t end : record.ends) run->ends.push_back(start + end);
      ++run->records;
    }
  } catch (...) {
    out.error = std::current_exception();
  }
  if (fd >= 0) ::close(fd);
}

bool CsvRangeRuns::Next(std::vector<std::unique_ptr<BurstBatch>>& Runs, std::exception_ptr& Error) {
  Runs.clear();
  Error = nullptr;
  std::unique_lock lock(mutex_);
  if (failed_) return false;
  changed_.wait(lock, [&] {
    return (consumed_ < results_.size() && results_[consumed_].ready) || (planned_ && consumed_ >= ranges_.size());
  });
  if (consumed_ >= results_.size()) return false;
  Result& r = results_[consumed_];
  Runs = std::move(r.runs);
  r.runs.clear();
  Error = r.error;
  ++consumed_;
  if (Error) failed_ = true;  // nothing after a fault is handed out
  lock.unlock();
  changed_.notify_all();
  return true;
}

}  // namespace varlen::detail
