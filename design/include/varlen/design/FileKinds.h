// The kind of a format file and the path of its counterpart, from the last
// suffix of the file's own name (a "." in a folder name does not count).
// Shared by the component editor and the report editor.
#pragma once

#include <string>
#include <string_view>

namespace varlen {

enum class TFormatFileKind : uint8_t { Html, Rtf, Txt };

// .rtf is RTF, .txt text, anything else (none too) HTML; any case.
TFormatFileKind FormatFileKindOf(std::string_view Path);
// The same path with the other format's suffix: ".htm" for an RTF file,
// ".rtf" for any other; a name without suffix gets one appended.
std::string CounterpartPath(std::string_view Path);

}  // namespace varlen
