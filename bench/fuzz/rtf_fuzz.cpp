// libFuzzer target for the RTF reader: any input reads without a crash, a
// hang or runaway memory (the sanitizers and libFuzzer's limits watch), and
// what the writer makes of the result reads back as the same document.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "varlen/platform/rtf/RtfReader.h"
#include "varlen/platform/rtf/RtfWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const varlen::RtfDocument doc = varlen::ReadRtf(input);
  const std::string written = varlen::WriteRtf(doc);
  if (!(varlen::ReadRtf(written) == doc)) {
    std::fprintf(stderr, "round trip changed the document; written:\n%s\n", written.c_str());
    std::abort();
  }
  return 0;
}
