// VARLEN.INI as the report reads it.
#include "Configuration.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>

#include "ReportState.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/Exception.h"
#include "varlen/platform/IniFile.h"

namespace varlen::detail {
namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string AfterMarker(const std::string& entry, size_t at, size_t markerLength) {
  return entry.substr(at + markerLength, kMaxIniText);
}

}  // namespace

// VARLEN.INI as read last, shared by every report of the process (a burst
// runs many at once), while the file's name and identity (device, inode,
// size, change and modification times to the nanosecond) stay the same. A file changed less than two seconds ago is
// read afresh every time: a rewrite within one time step of the file
// system could look the same.
std::shared_ptr<const TIniFile> VarlenIni() {
  const std::string name = FindVarlenIni();
  struct stat st {};
  std::string identity = name;
  bool settled = true;
  if (::stat(name.c_str(), &st) == 0) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    settled = now.tv_sec - st.st_mtim.tv_sec > 2 && now.tv_sec - st.st_ctim.tv_sec > 2;
    for (const long long v :
         {static_cast<long long>(st.st_dev), static_cast<long long>(st.st_ino), static_cast<long long>(st.st_mode),
          static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
          static_cast<long long>(st.st_mtim.tv_nsec), static_cast<long long>(st.st_ctim.tv_sec),
          static_cast<long long>(st.st_ctim.tv_nsec)})
      identity += "," + std::to_string(v);
  } else {
    identity += ",absent";  // reads as empty
  }
  static std::mutex mutex;
  static std::string keptIdentity;
  static std::shared_ptr<const TIniFile> kept;
  if (settled) {
    std::lock_guard lock(mutex);
    if (kept && keptIdentity == identity) return kept;
  }
  auto ini = std::make_shared<const TIniFile>(name);  // after the look: a change since shows next time
  if (settled) {
    std::lock_guard lock(mutex);
    keptIdentity = identity;
    kept = ini;
  }
  return ini;
}


void ReadPageBreakTexts(TVarlen& Report) {
  const std::shared_ptr<const TIniFile> file = VarlenIni();
  const TIniFile& ini = *file;
  for (const std::string& entry : ini.ReadSectionValues("PAGE")) {
    const std::string upper = Upper(entry);
    // "PAGEBREAKRTF=" and "PAGEBREAKTXT=" do not contain "PAGEBREAK=".
    if (size_t at = upper.find("PAGEBREAK="); at != std::string::npos)
      Report.PageBreakHTML = AfterMarker(entry, at, 10);
    if (size_t at = upper.find("PAGEBREAKRTF="); at != std::string::npos)
      Report.PageBreakRTF = AfterMarker(entry, at, 13);
    if (size_t at = upper.find("PAGEBREAKTXT="); at != std::string::npos)
      Report.PageBreakTXT = AfterMarker(entry, at, 13);
  }
}

void ReadDefaultValues(TVarlen& Report, const TIniFile& ini) {
  ReportState& d = Report.State();
  d.defaultKeys = ini.ReadSection("DEFAULT");
  d.defaultValues = ini.ReadSectionValues("DEFAULT");
  for (std::string& v : d.defaultValues) {
    size_t eq = v.find('=');
    if (eq != std::string::npos) v = v.substr(eq + 1, kMaxIniText);
  }
  d.runDateFormat = Report.GetDateFormat();
  if (d.runDateFormat.empty()) d.runDateFormat = ini.ReadString("DEFAULT", "DATEFORMAT", "");
}

double StrToFloat(const std::string& Text) {
  const std::string t = Trim(Text);
  double value = 0;
  const char* b = t.data();
  const char* e = t.data() + t.size();
  if (b != e && *b == '+') ++b;
  auto [ptr, ec] = std::from_chars(b, e, value);
  if (t.empty() || ec != std::errc() || ptr != e)
    throw EConvertError("'" + Text + "' is not a valid floating point value");
  return value;
}

void ReadPrintMargins(TVarlen& Report, const TIniFile& ini) {
  tRepViewerPar& v = Report.GetViewer();
  const std::pair<const char*, void (tRepViewerPar::*)(double)> keys[] = {
      {"TOP", &tRepViewerPar::SetPrintMarginTop},
      {"BOTTOM", &tRepViewerPar::SetPrintMarginBottom},
      {"LEFT", &tRepViewerPar::SetPrintMarginLeft},
      {"RIGHT", &tRepViewerPar::SetPrintMarginRight},
  };
  for (const auto& [key, setter] : keys) {
    const std::string value = ini.ReadString("PAGE", key, "*");
    if (value == "*") continue;
    (v.*setter)(StrToFloat(value));
  }
}

std::string DecodeIniEscape(const std::string& Value) {
  size_t at = Value.find("&#");
  if (at == std::string::npos) return Value;
  // The code is the (up to) two characters after "&#": only at the very end
  // of the value can it be one digit.
  const std::string code = Value.substr(at + 2, 2);
  auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  if (code.empty() || !std::all_of(code.begin(), code.end(), digit)) return Value;
  int value = 0;
  for (char c : code) value = value * 10 + (c - '0');
  std::string out = Value.substr(0, at);
  out += static_cast<char>(value);
  out += Value.substr(at + 2 + code.size());
  return out;
}

PrinterSection ReadPrinterSection(const std::string& PrinterName, bool WantWidth, bool WantPort) {
  PrinterSection section;
  const std::string name = Trim(PrinterName);
  if (name.empty()) return section;
  const std::shared_ptr<const TIniFile> file = VarlenIni();
  const TIniFile& ini = *file;
  std::string sectionName = Trim(ini.ReadString("SUBST", name, ""));
  if (sectionName.empty()) sectionName = name;
  if (WantWidth) section.Width = ini.ReadInteger(sectionName, "<WIDTH>", 128);
  if (WantPort) section.Port = ini.ReadString(sectionName, "<PRINTER>", "");
  const TStringList keys = ini.ReadSection(sectionName);
  const TStringList entries = ini.ReadSectionValues(sectionName);
  for (size_t i = 0; i < keys.size() && i < entries.size(); ++i) {
    const std::string& entry = entries[i];
    size_t eq = entry.find('=');
    section.Tags.emplace_back(keys[i], DecodeIniEscape(eq == std::string::npos ? std::string() : entry.substr(eq + 1)));
  }
  return section;
}

}  // namespace varlen::detail
