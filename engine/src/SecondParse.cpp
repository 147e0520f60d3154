// The second parse: fills the runs of "&" fields after the whole report
// exists (a page count, a record count), through a copy in blocks.
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "OutputFile.h"
#include "ReportState.h"
#include "RunDriver.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/Stream.h"

namespace varlen::detail {
namespace {

constexpr size_t kBlock = 256u << 10;
// A marker whose end or run is further away than this is left as it is.
constexpr size_t kMaxPending = 64 * 1024;
constexpr int64_t kDecisionGrain = 4096;

bool IsRunChar(char c) { return c == '?' || c == '^'; }

// The first Marker in Text at or after From. Searched by the marker's
// rarest byte: "\xBF" of an HTML marker (HTML holds many "<"), the "&" of
// an RTF one.
size_t FindMarker(std::string_view Text, std::string_view Marker, size_t From) {
  const size_t k = Marker.size() > 1 && Marker[1] == '\xBF' ? 1 : Marker.size() - 1;
  const char key = Marker[k];
  for (size_t p = From + k; p < Text.size();) {
    const void* hit = std::memchr(Text.data() + p, key, Text.size() - p);
    if (!hit) return std::string::npos;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - Text.data()) - k;
    if (Text.size() - at >= Marker.size() && Text.compare(at, Marker.size(), Marker) == 0) return at;
    p = at + k + 1;
  }
  return std::string::npos;
}

}  // namespace

std::string SecondParse::Marker() const {
  const std::string& token = r_.State().parseToken;
  return rtf_ ? "{\\" + r_.State().rtfNameWord + " " + token + "&" : "<\xBF" + token + "&";
}

char SecondParse::KeyByte() const {
  const std::string marker = Marker();
  return marker[marker.size() > 1 && marker[1] == '\xBF' ? 1 : marker.size() - 1];
}

void SecondParse::Process(std::string& carry, int64_t& carryStart, std::string& out, bool atEnd) {
  const std::string marker = Marker();
  // Before the token ("<\xBF", "{\strike "); the "&" after it.
  const size_t prefix = marker.size() - 1 - r_.State().parseToken.size();
  const char terminator = rtf_ ? '}' : '>';
  size_t pos = 0;
  for (;;) {
    const size_t at = FindMarker(carry, marker, pos);
    if (at == std::string::npos) {
      // Keep a tail that could be the start of a marker cut by the block end.
      size_t keep = atEnd ? 0 : std::min(carry.size() - pos, marker.size() - 1);
      out.append(carry, pos, carry.size() - pos - keep);
      carryStart += static_cast<int64_t>(carry.size() - keep);
      carry.erase(0, carry.size() - keep);
      return;
    }
    out.append(carry, pos, at - pos);
    // A marker is decided on the input up to the first multiple of
    // kDecisionGrain more than kMaxPending past it (or the end): what a
    // parse reading kDecisionGrain at a time saw, whatever the blocks are.
    const int64_t atInput = carryStart + static_cast<int64_t>(at);
    const int64_t limit = (atInput + static_cast<int64_t>(kMaxPending)) / kDecisionGrain * kDecisionGrain +
                          kDecisionGrain - carryStart;
    const bool decidable = limit <= static_cast<int64_t>(carry.size());
    const std::string_view data(carry.data(), decidable ? static_cast<size_t>(limit) : carry.size());
    const size_t nameStart = at + marker.size();
    const size_t close = data.find(terminator, nameStart);
    const size_t run = data.find('?', nameStart);
    size_t runEnd = run;
    while (runEnd != std::string::npos && runEnd < data.size() && IsRunChar(data[runEnd])) ++runEnd;
    const bool complete = close != std::string::npos && run != std::string::npos && run > close &&
                          runEnd < data.size();
    if (!complete && !atEnd && !decidable) {
      carry.erase(0, at);
      carryStart += static_cast<int64_t>(at);
      return;
    }
    if (restore_ || (!complete && !(close != std::string::npos && run != std::string::npos && run > close))) {
      // Cannot be resolved: left in the output as the template wrote it,
      // and the parse goes on.
      out.append(carry, at, prefix);
      out += '&';
      pos = nameStart;
      continue;
    }
    const std::string name = carry.substr(nameStart, close - nameStart);
    std::string value = r_.FieldByName("&" + name).GetAsString();
    const size_t width = runEnd - run;
    value.resize(width, ' ');
    if (rtf_) {
      // The marker stays as an unknown control word that readers skip.
      out.append(carry, at, prefix);
      out += '\\';
      out.append(carry, nameStart, close + 1 - nameStart);
    }
    out.append(carry, close + 1, run - close - 1);
    out += value;
    pos = runEnd;
  }
}

void SecondParse::File(const std::string& source, const std::string& target) {
  TFileStream in = [&] {
    try {
      return TFileStream(source, fmOpenRead);
    } catch (const EFileStreamError& e) {
      throw EFileStreamError(FileAndReason(target, e.ErrorCode()), target, e.ErrorCode());
    }
  }();
  AtomicOutputFile out(target);
  std::string carry, produced;
  int64_t carryStart = 0;
  std::vector<char> block(kBlock);
  for (;;) {
    const int64_t n = in.Read(block.data(), kBlock);
    if (n < 0) throw EFileStreamError(FileAndReason(target, in.LastError()), target, in.LastError());
    carry.append(block.data(), static_cast<size_t>(n));
    produced.clear();
    Process(carry, carryStart, produced, n == 0);
    try {
      out.Stream().WriteString(produced);
    } catch (const EWriteError& e) {
      throw EFileStreamError(FileAndReason(target, e.ErrorCode()), target, e.ErrorCode());
    }
    if (n == 0) break;
  }
  out.Commit();
}

void SecondParse::Whole(std::string&& Text, int64_t Start, std::string& Out) {
  std::string carry(std::move(Text));
  int64_t carryStart = Start;
  Process(carry, carryStart, Out, true);
}

bool SecondParse::Stream(TStream& stream, int64_t start) {
  if (!stream.CanRead() || !stream.CanSeek()) return false;
  int64_t readPos = start, writePos = start;
  std::string carry, produced;
  int64_t carryStart = 0;  // from start
  std::vector<char> block(kBlock);
  for (;;) {
    if (stream.Seek(readPos, soBeginning) != readPos) return false;
    const int64_t n = stream.Read(block.data(), kBlock);
    if (n < 0) return false;
    readPos += n;
    carry.append(block.data(), static_cast<size_t>(n));
    produced.clear();
    Process(carry, carryStart, produced, n == 0);
    // What is written never passes what was read: values are as wide as
    // their runs, and the markers only shrink.
    if (!produced.empty()) {
      if (stream.Seek(writePos, soBeginning) != writePos) return false;
      stream.WriteString(produced);
      writePos += static_cast<int64_t>(produced.size());
    }
    if (n == 0) break;
  }
  if (writePos < readPos && !stream.SetSize(writePos)) {
    stream.Seek(writePos, soBeginning);
    stream.WriteString(std::string(static_cast<size_t>(readPos - writePos), ' '));
  }
  stream.Seek(0, soEnd);
  return true;
}

}  // namespace varlen::detail
