// The streaming RFC 4180 reader (see CsvReader.h for the accepted syntax).
#include "CsvReader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varlen::detail {

namespace {
constexpr size_t kBlock = 256 * 1024;
}

CsvReader::CsvReader(int Fd, std::string Name, char Delimiter)
    : fd_(Fd), name_(std::move(Name)), delim_(Delimiter), buf_(kBlock) {
  plainStop_.bytes = {Delimiter, '\r', '\n', '"'};
  quotedStop_.bytes = {'"', '\n', '"', '\n'};
  for (StopSet* s : {&plainStop_, &quotedStop_})
    for (const char c : s->bytes) s->table[static_cast<unsigned char>(c)] = true;
}

void CsvReader::restart() {
  pos_ = end_ = 0;
  consumed_ = 0;
  line_ = 1;
  lineStart_ = 0;
  eof_ = false;
  atStart_ = true;
}

bool CsvReader::fill() {
  if (eof_) return false;
  consumed_ += static_cast<int64_t>(end_);
  pos_ = end_ = 0;
  for (;;) {
    const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
    if (n > 0) {
      end_ = static_cast<size_t>(n);
      break;
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    if (errno == EINTR) continue;
    fail(std::string("read error: ") + std::strerror(errno), line_, column() + 1);
  }
  if (atStart_) {
    atStart_ = false;
    // The byte-order mark counts as no column; a mark split by the first
    // read (a pipe delivering one byte) is taken as data.
    if (end_ >= 3 && std::memcmp(buf_.data(), "\xEF\xBB\xBF", 3) == 0) {
      pos_ = 3;
      lineStart_ = 3;
    }
  }
  return true;
}

void CsvReader::fail(const std::string& what, int64_t line, int64_t column) const {
  throw ECsvError(name_ + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + what, line, column);
}

void CsvReader::tooLong(const CsvRecord& Record) const {
  throw ECsvError(TooLongMessage(name_, Record.line, 1, "record") + " (a field that never ends?)", Record.line, 1);
}

// Appends the bytes from pos_ up to the first one Stop marks (or the end of
// the block) to the field, whole.
void CsvReader::take(CsvRecord& Record, const StopSet& Stop) {
  const char* p = buf_.data() + pos_;
  const size_t n = end_ - pos_;
  size_t k = 0;
  bool found = false;
#if defined(__SSE2__)
  // Sixteen bytes per step: most fields end within the first.
  const __m128i s0 = _mm_set1_epi8(Stop.bytes[0]), s1 = _mm_set1_epi8(Stop.bytes[1]);
  const __m128i s2 = _mm_set1_epi8(Stop.bytes[2]), s3 = _mm_set1_epi8(Stop.bytes[3]);
  for (; k + 16 <= n; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, s0), _mm_cmpeq_epi8(v, s1)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, s2), _mm_cmpeq_epi8(v, s3)));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) {
      k += static_cast<size_t>(__builtin_ctz(mask));
      found = true;
      break;
    }
  }
#endif
  if (!found)
    while (k < n && !Stop.table[static_cast<unsigned char>(p[k])]) ++k;
  if (k == 0) return;
  if (Record.bytes.size() + k > kMaxRecordBytes) tooLong(Record);
  Record.bytes.append(p, k);
  pos_ += k;
}

#if defined(__SSE2__)
bool CsvReader::readPlain(CsvRecord& Record) {
  const char* const base = buf_.data();
  const size_t start = pos_;
  const char delim = delim_;
  // A delimiter that is also a line end or a quote: the byte-by-byte way.
  if (delim == '\r' || delim == '\n' || delim == '"') return false;
  // The fields' ends, found sixteen bytes at a time: every delimiter in a
  // step at once.
  const __m128i d = _mm_set1_epi8(delim), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'),
                quote = _mm_set1_epi8('"');
  // Bytes that are not plain ASCII: below 0x1C or from 0x80 on (one signed
  // compare), and & < >; a quote ends the fast way anyway.
  const __m128i low = _mm_set1_epi8(0x1C), amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'),
                gt = _mm_set1_epi8('>');
  unsigned notPlain = 0;
  Record.ends.clear();
  size_t removed = 0;  // delimiters before the byte looked at
  size_t lineEnd = 0;
  bool ended = false;
  for (size_t k = start; k + 16 <= end_ && !ended; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + k));
    const unsigned ends = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                       _mm_cmpeq_epi8(v, quote))));
    unsigned delims = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, d)));
    unsigned other = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, low), _mm_cmpeq_epi8(v, amp)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, gt)))));
    if (ends != 0) {
      const unsigned at = static_cast<unsigned>(__builtin_ctz(ends));
      if (base[k + at] == '"') return false;
      delims &= (1u << at) - 1;
      other &= (1u << at) - 1;
      lineEnd = k + at;
      ended = true;
    }
    notPlain |= other & ~delims;  // a delimiter is no field's byte
    for (; delims != 0; delims &= delims - 1) {
      const size_t at = k + static_cast<size_t>(__builtin_ctz(delims));
      Record.ends.push_back(static_cast<uint32_t>(at - start - removed));
      ++removed;
    }
    if (Record.ends.size() >= kMaxFields) return false;
  }
  if (!ended) return false;
  // A CR as the block's last byte: whether LF follows is in the next block.
  size_t next = lineEnd + 1;
  if (base[lineEnd] == '\r') {
    if (next >= end_) return false;
    if (base[next] == '\n') ++next;
  }
  const size_t total = lineEnd - start - removed;
  if (total > kMaxRecordBytes) return false;
  Record.ends.push_back(static_cast<uint32_t>(total));
  // The fields one after another, each moved in steps of 16 bytes: a step
  // may write past its field's end (the next field, or the room cut off
  // below), and reads stay inside the block's buffer.
  std::string& bytes = Record.bytes;
  bytes.resize(total + 16);
  char* out = bytes.data();
  const char* in = base + start;
  const char* const limit = base + buf_.size();
  uint32_t from = 0;
  for (const uint32_t to : Record.ends) {
    const size_t n = to - from;
    if (in + n + 16 <= limit) {
      for (size_t i = 0; i < n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + from + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
    } else {
      std::memcpy(out + from, in, n);
    }
    in += n + 1;  // and its delimiter
    from = to;
  }
  bytes.resize(total);
  Record.plainAscii = notPlain == 0;
  Record.line = line_;
  pos_ = next;
  newLine();
  return true;
}
#else
bool CsvReader::readPlain(CsvRecord&) { return false; }
#endif

void CsvReader::push(CsvRecord& Record, char c) const {
  if (Record.bytes.size() >= kMaxRecordBytes) tooLong(Record);
  Record.bytes.push_back(c);
}

bool CsvReader::read(CsvRecord& Record) {
  Record.clear();
  int c;
  // Skip empty lines before the record.
  for (;;) {
    c = get();
    if (c < 0) return false;
    if (c == '\n') {
      newLine();
      continue;
    }
    if (c == '\r') {
      c = get();
      if (c != '\n' && c >= 0) --pos_;
      newLine();
      continue;
    }
    break;
  }
  --pos_;  // c is in the block
  if (readPlain(Record)) return true;
  Record.clear();
  c = get();
  Record.line = line_;
  const int delim = static_cast<unsigned char>(delim_);
  for (;;) {
    // c is the first byte of a field (or the byte ending an empty one).
    if (c == '"') {
      const int64_t openLine = line_, openColumn = column();
      for (;;) {
        take(Record, quotedStop_);
        c = get();
        if (c < 0) fail("quoted field is not closed (it opens here)", openLine, openColumn);
        if (c == '"') {
          c = get();
          if (c != '"') break;
        } else if (c == '\n') {
          push(Record, '\n');
          newLine();
          continue;
        }
        push(Record, static_cast<char>(c));
      }
      if (c >= 0 && c != delim && c != '\r' && c != '\n')
        fail("unexpected character after the closing quote of a field", line_, column());
    } else if (c >= 0 && c != delim && c != '\r' && c != '\n') {
      // The field's first byte is still in the block: the scan starts there.
      // take stops at a stop byte or at the end of the block; a block that
      // begins inside the field is scanned from its first byte the same way.
      for (;;) {
        --pos_;
        take(Record, plainStop_);
        c = get();
        if (c < 0 || c == delim || c == '\r' || c == '\n') break;
        if (c == '"') fail("quote inside an unquoted field (quote the whole field and double the quote)", line_,
                           column());
      }
    }
    if (Record.ends.size() >= kMaxFields)
      fail("record has more than " + std::to_string(kMaxFields) + " fields", Record.line, column());
    Record.ends.push_back(static_cast<uint32_t>(Record.bytes.size()));
    if (c == delim) {
      c = get();
      continue;
    }
    if (c == '\r') {
      c = get();
      if (c != '\n' && c >= 0) --pos_;
      newLine();
    } else if (c == '\n') {
      newLine();
    }
    return true;
  }
}

}  // namespace varlen::detail
