// Fuzzes the HTML-to-text conversion of text printing: any line, any width
// (rule widths such as 1e308% included), with a printer table's tags.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "TextPrinting.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the width (-8 .. 1015): zero and negative
  // widths are what a broken printer table gives.
  const int width = ((data[0] << 8 | data[1]) & 0x3FF) - 8;
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  static const std::vector<std::pair<std::string, std::string>> tags = {
      {"<B>", "\x1b" "E"}, {"</B>", "\x1b" "F"}, {"<PAGE>", "\f"}, {"<hr width=50%>", "--"}};
  varlen::detail::TextLineConverter converter(tags, width);
  // Lines one after another, as a report's are, so that an open centre
  // block carries over.
  size_t from = 0;
  while (from <= text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string out = converter.Convert(text.substr(from, end - from));
    // Fills are counted in bytes below 256 each: output stays near the input.
    Check(out.size() <= 16 * (end - from) + 4096);
    from = end + 1;
  }
  return 0;
}
