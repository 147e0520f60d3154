// Writing a plain document as RTF that this reader, word processors and
// the report engine's line-based template loader all read.
//
// Layout: the header, the font table, the colour table, \info and the page
// setup each on a line of their own, then one line per paragraph, ending in
// \par, and a last line with the closing brace; lines end in CR LF. Each
// run is a group of its own that sets only what differs from \plain, with
// exactly one space between the last control word and the text, so that a
// struck-through run reads "{...\strike NAME}" as the engine expects; the
// paragraph mark writes \strike1 instead. Text characters outside
// printable ASCII are written as \uN followed by the \'hh of the run's code
// page (\'3f when the code page lacks the character), control characters
// as \'hh; the prolog lines hold no "?", "@" or "^" characters of their
// own.
//
// A table row: a line with its definition (\trowd ... \cellx), a line
// per paragraph of its cells (\intbl, ending in \cell for a cell's last
// paragraph) and a line "\row".
//
// Fonts are written as RtfDocument::Fonts, in order (\f0, \f1, ...); a run
// whose Font is -1 uses \deff. Colours make a new colour table of the
// colours used. The code page is the document's (none written when 0).
#pragma once

#include <string>

#include "varlen/platform/rtf/RtfDocument.h"

namespace varlen {

std::string WriteRtf(const RtfDocument& Document);

}  // namespace varlen
