// Fuzzes the ini reader: any bytes must parse without crash, hang or
// unbounded memory, and the reads must agree with each other.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "varlen/platform/IniFile.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using varlen::TIniFile;
  const TIniFile ini = TIniFile::FromText(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto sections = ini.ReadSections();
  size_t seen = 0;
  for (const std::string& section : sections) {
    if (++seen > 64) break;  // enough to check; keeps each run short
    Check(ini.SectionExists(section));
    const auto keys = ini.ReadSection(section);
    const auto entries = ini.ReadSectionValues(section);
    Check(keys.size() == entries.size());  // the engine pairs them by position
    for (size_t i = 0; i < keys.size() && i < 64; ++i) {
      const std::string& key = keys[i];
      Check(!key.empty());
      Check(entries[i].size() <= TIniFile::kMaxLineLength);
      Check(entries[i].compare(0, key.size() + 1, key + "=") == 0);
      Check(key.find_first_of("\r\n") == std::string::npos);
      // The first entry of the key answers ReadString, never a later one.
      size_t first = 0;
      while (!SameText(keys[first], key)) ++first;
      const std::string value = ini.ReadString(section, key, "a");
      Check(value == ini.ReadString(section, key, "b"));  // found: the default plays no part
      const std::string raw = entries[first].substr(keys[first].size() + 1);
      Check(value == raw || (raw.size() >= 2 && value == raw.substr(1, raw.size() - 2)));
      (void)ini.ReadInteger(section, key, 0);
    }
  }
  Check(ini.ReadString("\x01 no such section", "k", "d") == "d");
  return 0;
}
