// Small helpers of the plain document model.
#include "varlen/platform/rtf/RtfDocument.h"

namespace varlen {

std::string RtfParagraph::Text() const {
  std::string text;
  for (const RtfRun& run : Runs) text += run.Text;
  return text;
}

// Separators follow from the neighbours' Row and Cell. Row 0 with cells a and b, then paragraph c
// outside the table, gives a, tab, b, tab, line feed, c; a table at the very end keeps its last
// tab but gets no line feed.
std::string RtfDocument::PlainText() const {
  std::string text;
  for (size_t i = 0; i < Paragraphs.size(); ++i) {
    const RtfParagraph& p = Paragraphs[i];
    if (i > 0) {
      const RtfParagraph& before = Paragraphs[i - 1];
      const bool sameCell = p.Row >= 0 && p.Row == before.Row && p.Cell == before.Cell;
      if (before.Row < 0 || sameCell) text += '\n';
    }
    text += p.Text();
    const bool cellEnds = p.Row >= 0 && (i + 1 == Paragraphs.size() || Paragraphs[i + 1].Row != p.Row ||
                                         Paragraphs[i + 1].Cell != p.Cell);
    if (cellEnds) text += '\t';
    if (cellEnds && (i + 1 < Paragraphs.size() && Paragraphs[i + 1].Row != p.Row)) text += '\n';
  }
  return text;
}

// An index out of range, -1 included, gives nullptr. The pointer refers into Fonts and is void
// once that vector reallocates.
const RtfFont* RtfDocument::FontOf(const RtfCharFormat& Format) const {
  if (Format.Font < 0 || static_cast<size_t>(Format.Font) >= Fonts.size()) return nullptr;
  return &Fonts[static_cast<size_t>(Format.Font)];
}

}  // namespace varlen
