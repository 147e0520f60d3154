// Small helpers of the plain document model.
#include "varlen/platform/rtf/RtfDocument.h"

namespace varlen {

std::string RtfParagraph::Text() const {
  std::string text;
  for (const RtfRun& run : Runs) text += run.Text;
  return text;
}

// Newlines stand between paragraphs only, with none after the last.
std::string RtfDocument::PlainText() const {
  std::string text;
  for (size_t i = 0; i < Paragraphs.size(); ++i) {
    if (i > 0) text += '\n';
    text += Paragraphs[i].Text();
  }
  return text;
}

// The index is checked at both ends, so -1 gives null; the pointer points into Fonts and stays
// valid only until that vector changes.
const RtfFont* RtfDocument::FontOf(const RtfCharFormat& Format) const {
  if (Format.Font < 0 || static_cast<size_t>(Format.Font) >= Fonts.size()) return nullptr;
  return &Fonts[static_cast<size_t>(Format.Font)];
}

}  // namespace varlen
