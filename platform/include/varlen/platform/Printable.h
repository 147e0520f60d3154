// Text from outside (a lock file, the data, an address) as a terminal may
// be given it: control characters, DEL and the C1 controls of UTF-8 are
// shown escaped (\e, \r, \x07, \u009b), so that no value moves the cursor,
// clears the screen or forges a line. Other bytes pass as they are.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace varlen {

// KeepLineBreaks: a line feed (and a tab) stays, for messages of several
// lines; a value is shown with every control escaped.
inline std::string Printable(std::string_view Text, bool KeepLineBreaks = false) {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(Text[i]);
    const bool c1 = c == 0xC2 && i + 1 < Text.size() && static_cast<unsigned char>(Text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(Text[i + 1]) <= 0x9F;
    if (c >= 0x20 && c != 0x7F && !c1) {
      out += static_cast<char>(c);
      continue;
    }
    if (KeepLineBreaks && (c == '\n' || c == '\t')) {
      out += static_cast<char>(c);
      continue;
    }
    char code[8];
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0x1B: out += "\\e"; break;
      default:
        if (c1) {
          std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned char>(Text[++i]));
        } else {
          std::snprintf(code, sizeof code, "\\x%02x", c);
        }
        out += code;
    }
  }
  return out;
}

}  // namespace varlen
