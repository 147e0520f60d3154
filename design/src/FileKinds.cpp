/*
 * Tells the format of a report template from the suffix of its path, and names the file that
 * stands beside it in the other format. Both functions rest on one suffix search, so they agree on
 * where the suffix begins.
 */
#include "varlen/design/FileKinds.h"

#include <algorithm>
#include <cctype>

namespace varlen {
namespace {

// Where the last suffix of the file's own name starts (its "."), or npos.
size_t SuffixDot(std::string_view Path) {
  const size_t slash = Path.find_last_of('/');
  const size_t dot = Path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "/a.b/report" has no suffix.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::string_view::npos;
  return dot;
}

}  // namespace

TFormatFileKind FormatFileKindOf(std::string_view Path) {
  const size_t dot = SuffixDot(Path);
  if (dot == std::string_view::npos) return TFormatFileKind::Html;
  std::string ext(Path.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == "rtf") return TFormatFileKind::Rtf;
  if (ext == "txt") return TFormatFileKind::Txt;
  return TFormatFileKind::Html;
}

std::string CounterpartPath(std::string_view Path) {
  const char* other = FormatFileKindOf(Path) == TFormatFileKind::Rtf ? "htm" : "rtf";
  const size_t dot = SuffixDot(Path);
  // "a.rtf" gives "a.htm", while "a.txt", "a.htm" and plain "a" give "a.rtf".
  if (dot == std::string_view::npos) return std::string(Path) + "." + other;
  return std::string(Path.substr(0, dot + 1)) + other;
}

}  // namespace varlen
