// Bold, italic and underline on the first page as HTML tags: around the
// selection, or at the caret the opening or closing tag as the style is
// off or on there. A stand-in for the tag tools of the tool tabs, which
// take this over.
#pragma once

namespace varlen {

class TCRRichEdit;

// Whether the tag of Letter ("B", "I", "U") is open at text position Pos.
bool FontStyleOn(const TCRRichEdit& Edit, char Letter, int Pos);
void ApplyStyleTag(TCRRichEdit& Edit, char Letter);

}  // namespace varlen
