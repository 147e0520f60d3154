// Fuzzes the CSV reader: any bytes, through a pipe as from standard input,
// must read to the end or fail with ECsvError, within its bounds; every
// record's fields lie inside its bytes.
#include <unistd.h>

#include <cstdint>
#include <thread>

#include "CsvReader.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using varlen::detail::CsvReader;
  using varlen::detail::CsvRecord;
  if (size < 1) return 0;
  // The first byte chooses the delimiter.
  static const char kDelimiters[] = {',', ';', '\t', '|'};
  const char delimiter = kDelimiters[data[0] % 4];
  int fds[2];
  if (::pipe(fds) != 0) return 0;
  std::thread writer([&] {
    size_t done = 1;
    while (done < size) {
      const ssize_t n = ::write(fds[1], data + done, size - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fds[1]);
  });
  try {
    CsvReader reader(fds[0], "fuzz", delimiter);
    CsvRecord record;
    int64_t lastLine = 0;
    while (reader.read(record)) {
      Check(record.size() >= 1 && record.size() <= CsvReader::kMaxFields);
      Check(record.bytes.size() <= CsvReader::kMaxRecordBytes);
      Check(record.line > lastLine);  // records start on later lines
      lastLine = record.line;
      size_t total = 0;
      for (size_t i = 0; i < record.size(); ++i) total += record.field(i).size();
      Check(total == record.bytes.size());
    }
  } catch (const varlen::detail::ECsvError& e) {
    Check(e.Line() >= 1 && e.Column() >= 0);
  }
  // Read what is left, so that the writer ends.
  char sink[4096];
  while (::read(fds[0], sink, sizeof sink) > 0) {
  }
  writer.join();
  ::close(fds[0]);
  return 0;
}
