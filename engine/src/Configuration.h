// The configuration file VARLEN.INI as the report reads it: page-break texts
// at creation, [DEFAULT] values and [PAGE] margins at every run, and the
// printer section with [SUBST] at every text printing. Read afresh each time.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "varlen/platform/Component.h"

namespace varlen {

class TIniFile;
class TVarlen;

namespace detail {

constexpr size_t kMaxIniText = 255;

// [PAGE] PAGEBREAK=, PAGEBREAKRTF=, PAGEBREAKTXT= into the report.
void ReadPageBreakTexts(TVarlen& Report);
// VARLEN.INI as it is now (kept while the file stays the same). A run
// looks once and reads both of the following from that.
std::shared_ptr<const TIniFile> VarlenIni();
// [DEFAULT] keys and values into the run state, paired by position.
void ReadDefaultValues(TVarlen& Report, const TIniFile& Ini);
// [PAGE] TOP, BOTTOM, LEFT, RIGHT into the viewer parameters; "*" keeps a
// margin. A value that is not a number throws EConvertError.
void ReadPrintMargins(TVarlen& Report, const TIniFile& Ini);

// What text printing takes from the printer section of a printer.
struct PrinterSection {
  int Width = 128;
  std::string Port;
  // Tags (with their angle brackets) and their decoded replacements.
  std::vector<std::pair<std::string, std::string>> Tags;
};
// Reads the section for PrinterName (after [SUBST]); Width only when
// WantWidth, Port only when WantPort. No name reads nothing.
PrinterSection ReadPrinterSection(const std::string& PrinterName, bool WantWidth, bool WantPort);
// Replaces the first "&#" followed by two digits with the character of that code.
std::string DecodeIniEscape(const std::string& Value);

// A decimal number with "." whatever the locale; EConvertError otherwise.
double StrToFloat(const std::string& Text);

}  // namespace detail
}  // namespace varlen
