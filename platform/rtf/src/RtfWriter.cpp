// The RTF writer: a line-oriented layout, so that the report engine, which
// reads RTF templates line by line and finds levels ("@"), fields ("?") and
// struck-through names ("\strike NAME") in those lines, sees each paragraph
// whole on one line and nothing of its own in the prolog.
#include "varlen/platform/rtf/RtfWriter.h"

#include <map>
#include <string>
#include <vector>

#include "RtfCodePages.h"
#include "varlen/viewerpar/CodePage.h"

namespace varlen {

namespace {

using rtf_detail::EncodeChar;
using rtf_detail::NextCodePoint;

// RTF readers skip a line break between control words, so it can shape the lines without adding
// text, and it also ends the control word before it.
constexpr std::string_view eol = "\r\n";

// High nibble first and always two digits, since a reader takes exactly two after the quote: 0xE9
// becomes \'e9.
void appendHexEscape(std::string& out, uint8_t byte) {
  static constexpr char hex[] = "0123456789abcdef";
  out += "\\'";
  out += hex[byte >> 4];
  out += hex[byte & 15];
}

// \uN with its one fallback byte.
void appendUnicode(std::string& out, char32_t code, int codePage) {
  const auto unit = [&](char32_t u, std::optional<uint8_t> fallback) {
    const int n = u > 32767 ? static_cast<int>(u) - 65536 : static_cast<int>(u);
    out += "\\u";
    out += std::to_string(n);
    appendHexEscape(out, fallback.value_or('?'));
  };
  if (code >= 0x10000) {
    const char32_t v = code - 0x10000;
    unit(0xD800 + (v >> 10), std::nullopt);
    unit(0xDC00 + (v & 0x3FF), std::nullopt);
    return;
  }
  unit(code, EncodeChar(code, codePage));
}

// Text of a destination (font name, \info field): the characters that
// would mean something to RTF or to the template loader are escaped.
void appendDestinationText(std::string& out, std::string_view text, int codePage) {
  // The index moves only by the length NextCodePoint reports, so the loop relies on at least one
  // byte being reported at every position.
  for (size_t i = 0; i < text.size();) {
    size_t len = 0;
    const char32_t code = NextCodePoint(text, i, len);
    i += len;
    if (code >= 0x80) {
      appendUnicode(out, code, codePage);
    } else if (code < 0x20 || code == 0x7F || code == '\\' || code == '{' || code == '}' || code == ';' ||
               code == '?' || code == '@' || code == '^') {
      // The escape keeps the character itself: a ";" in a font name becomes \'3b and does not end
      // the font table entry early.
      appendHexEscape(out, static_cast<uint8_t>(code));
    } else {
      out += static_cast<char>(code);
    }
  }
}

// Unlike destination text, "?", "@", "^" and ";" pass through unescaped here, because the engine
// has to find its fields and levels in the body.
void appendRunText(std::string& out, std::string_view text, int codePage) {
  for (size_t i = 0; i < text.size();) {
    size_t len = 0;
    const char32_t code = NextCodePoint(text, i, len);
    i += len;
    switch (code) {
      case '\\':
        out += "\\\\";
        break;
      case '{':
        out += "\\{";
        break;
      case '}':
        out += "\\}";
        break;
      case '\t':
        // The trailing space is the delimiter and is swallowed by the reader; without it, a tab
        // before "le" would read as the word \table.
        out += "\\tab ";
        break;
      case 0x2028:
        out += "\\line ";
        break;
      default:
        if (code >= 0x80) {
          appendUnicode(out, code, codePage);
        } else if (code < 0x20 || code == 0x7F) {
          // This covers CR and LF too, so a line break inside a run cannot split the paragraph's
          // line.
          appendHexEscape(out, static_cast<uint8_t>(code));
        } else {
          out += static_cast<char>(code);
        }
    }
  }
}

// Serves one document and one call of Run. The private helpers append to out_, and whichever of
// them meets a colour registers it on the way, so the colour table is complete only after all
// paragraphs and rows are written.
class Writer {
 public:
  // Keeps a reference, so the document must outlive the writer.
  explicit Writer(const RtfDocument& doc) : doc_(doc) {}
  std::string Run();

 private:
  int colorIndex(TColor color);
  int codePageOf(const RtfCharFormat& format) const;
  void charWords(const RtfCharFormat& format, bool mark);
  void paragraph(const RtfParagraph& para, std::string_view end);
  void rowDefinition(const RtfRow& row);
  void border(std::string_view side, const RtfBorder& b);

  const RtfDocument& doc_;
  std::string out_;
  std::map<TColor, int> colorIndex_;
  // In order of first use: the colour with index n stands at position n - 1, which must agree with
  // colorIndex_.
  std::vector<TColor> colors_;
};

// Indexes start at 1 because entry 0 of the colour table is the automatic colour. emplace leaves a
// known colour alone, so a repeated one gets its first index back.
int Writer::colorIndex(TColor color) {
  auto [it, added] = colorIndex_.emplace(color, static_cast<int>(colors_.size()) + 1);
  if (added) colors_.push_back(color);
  return it->second;
}

// The font's charset decides when it maps to a code page; otherwise the document's code page
// applies. Fallback bytes have to match the font the reader decodes them with.
int Writer::codePageOf(const RtfCharFormat& format) const {
  if (const RtfFont* font = doc_.FontOf(format); font && font->Charset)
    if (const int cp = CodePageOfCharset(*font->Charset); cp != 0) return cp;
  return doc_.CodePage;
}

void Writer::charWords(const RtfCharFormat& f, bool mark) {
  if (f.Font >= 0) out_ += "\\f" + std::to_string(f.Font);
  // 24 half-points, or 12 pt, is what \plain resets to, so it can be left out as long as \plain
  // comes first.
  if (f.HalfPoints != 24) out_ += "\\fs" + std::to_string(f.HalfPoints);
  if (f.Bold) out_ += "\\b";
  if (f.Italic) out_ += "\\i";
  if (f.Underline) out_ += "\\ul";
  // The engine takes "\strike" and a delimiter as the start of a field
  // name; a paragraph mark holds no name.
  if (f.Strike) out_ += mark ? "\\strike1" : "\\strike";
  if (f.Protected) out_ += "\\protect";
  if (f.Vertical == RtfVerticalAlign::Super) out_ += "\\super";
  if (f.Vertical == RtfVerticalAlign::Sub) out_ += "\\sub";
  if (f.Color) out_ += "\\cf" + std::to_string(colorIndex(*f.Color));
  if (f.Background) out_ += "\\highlight" + std::to_string(colorIndex(*f.Background));
}

// A table row's definition on a line of its own; every padding is written
// with its unit, so that the gap does not stand in for it on reading.
void Writer::rowDefinition(const RtfRow& row) {
  out_ += "\\trowd\\trgaph" + std::to_string(row.Gap) + "\\trleft" + std::to_string(row.Left);
  if (row.Alignment == RtfAlignment::Center) out_ += "\\trqc";
  if (row.Alignment == RtfAlignment::Right) out_ += "\\trqr";
  if (row.MinHeight > 0) out_ += "\\trrh" + std::to_string(row.MinHeight);
  for (const RtfCellFormat& c : row.Cells) {
    if (c.Horizontal == RtfMerge::First) out_ += "\\clmgf";
    if (c.Horizontal == RtfMerge::Next) out_ += "\\clmrg";
    if (c.Vertical == RtfMerge::First) out_ += "\\clvmgf";
    if (c.Vertical == RtfMerge::Next) out_ += "\\clvmrg";
    if (c.VerticalAlign == RtfCellVertical::Center) out_ += "\\clvertalc";
    if (c.VerticalAlign == RtfCellVertical::Bottom) out_ += "\\clvertalb";
    border("t", c.Top);
    border("l", c.Left);
    border("b", c.Bottom);
    border("r", c.RightBorder);
    if (c.Shading) out_ += "\\clcbpat" + std::to_string(colorIndex(*c.Shading));
    out_ += "\\clpadft3\\clpadt" + std::to_string(c.PadTop) + "\\clpadfl3\\clpadl" + std::to_string(c.PadLeft) +
            "\\clpadfb3\\clpadb" + std::to_string(c.PadBottom) + "\\clpadfr3\\clpadr" + std::to_string(c.PadRight);
    // \cellx closes the cell's definition at its right edge, so every property of the cell has to
    // be written before it.
    out_ += "\\cellx" + std::to_string(c.Right);
  }
  out_ += eol;
}

// The side letter completes the control word, "t" giving \clbrdrt. A width of zero or less writes
// nothing, and its colour is not registered either.
void Writer::border(std::string_view side, const RtfBorder& b) {
  if (b.Width <= 0) return;
  out_ += "\\clbrdr" + std::string(side) + "\\brdrs\\brdrw" + std::to_string(b.Width);
  if (b.Color) out_ += "\\brdrcf" + std::to_string(colorIndex(*b.Color));
}

// end: "\\par", or "\\cell" for the last paragraph of a table cell.
void Writer::paragraph(const RtfParagraph& para, std::string_view end) {
  const RtfParagraphFormat& p = para.Format;
  // Resets paragraph and character properties, so nothing carries over from the paragraph before
  // and default values can be omitted below.
  out_ += "\\pard\\plain";
  if (para.Row >= 0) out_ += "\\intbl";
  switch (p.Alignment) {
    case RtfAlignment::Center:
      out_ += "\\qc";
      break;
    case RtfAlignment::Right:
      out_ += "\\qr";
      break;
    case RtfAlignment::Justify:
      out_ += "\\qj";
      break;
    case RtfAlignment::Left:
      break;
  }
  const auto measure = [&](std::string_view word, int value) {
    if (value != 0) out_ += std::string("\\") + std::string(word) + std::to_string(value);
  };
  measure("li", p.LeftIndent);
  measure("ri", p.RightIndent);
  measure("fi", p.FirstIndent);
  measure("sb", p.SpaceBefore);
  measure("sa", p.SpaceAfter);
  if (p.PageBreakBefore) out_ += "\\pagebb";
  for (const RtfRun& run : para.Runs) {
    // An empty run leaves no group behind and adds none of its colours to the table.
    if (run.Text.empty()) continue;
    out_ += '{';
    const size_t before = out_.size();
    charWords(run.Format, false);
    // The delimiter is needed only after a control word: bold "Hi" gives {\b Hi}, while a plain
    // run gives {Hi}, where a space would show up as text.
    if (out_.size() != before) out_ += ' ';
    appendRunText(out_, run.Text, codePageOf(run.Format));
    out_ += '}';
  }
  // Outside any run's group, so that these words apply to the paragraph mark that follows.
  charWords(para.MarkFormat, true);
  out_ += end;
  out_ += eol;
}

std::string Writer::Run() {
  // The body first: it decides the colour table.
  std::string body;
  // The helpers write to out_, so the body is collected there and swapped away once finished,
  // leaving out_ empty for the prolog.
  out_.swap(body);
  const std::vector<RtfParagraph>& paras = doc_.Paragraphs;
  const auto validRow = [&](const RtfParagraph& p) {
    return p.Row >= 0 && static_cast<size_t>(p.Row) < doc_.Rows.size() && p.Cell >= 0;
  };
  int cellsWritten = 0;  // of the row being written
  for (size_t i = 0; i < paras.size(); ++i) {
    const RtfParagraph& p = paras[i];
    if (!validRow(p)) {
      RtfParagraph outside = p;
      // Clearing the row in a copy makes paragraph() omit \intbl, so a paragraph with an unusable
      // row or cell is kept as ordinary text.
      outside.Row = outside.Cell = -1;
      paragraph(outside, "\\par");
      continue;
    }
    // Rows are recognised by adjacency: the paragraphs of one row must be consecutive, or its
    // definition is written again.
    const bool rowStarts = i == 0 || !validRow(paras[i - 1]) || paras[i - 1].Row != p.Row;
    if (rowStarts) {
      rowDefinition(doc_.Rows[static_cast<size_t>(p.Row)]);
      cellsWritten = 0;
    }
    // Cells without a paragraph of their own stay empty.
    for (; cellsWritten < p.Cell; ++cellsWritten) out_ += "\\pard\\plain\\intbl\\cell" + std::string(eol);
    const bool rowEnds = i + 1 == paras.size() || !validRow(paras[i + 1]) || paras[i + 1].Row != p.Row;
    // rowEnds is tested first, so the next paragraph is read only when there is one.
    const bool cellEnds = rowEnds || paras[i + 1].Cell != p.Cell;
    paragraph(p, cellEnds ? "\\cell" : "\\par");
    // With paragraphs for cells 0 and 2, the count is 1 after the first; the loop above then adds
    // one empty cell, and the second paragraph closes cell 2.
    if (cellEnds) ++cellsWritten;
    if (rowEnds) out_ += "\\row" + std::string(eol);
  }
  out_.swap(body);

  out_ += "{\\rtf1\\ansi";
  if (doc_.CodePage > 0) out_ += "\\ansicpg" + std::to_string(doc_.CodePage);
  const bool defaultValid = doc_.DefaultFont >= 0 && static_cast<size_t>(doc_.DefaultFont) < doc_.Fonts.size();
  // A \deff outside the table keeps runs without a font fontless.
  out_ += "\\deff" + std::to_string(defaultValid ? static_cast<size_t>(doc_.DefaultFont) : doc_.Fonts.size());
  out_ += "\\uc1";
  out_ += eol;

  if (!doc_.Fonts.empty()) {
    static constexpr const char* families[] = {"fnil", "froman", "fswiss", "fmodern",
                                               "fscript", "fdecor", "ftech", "fbidi"};
    out_ += "{\\fonttbl";
    for (size_t i = 0; i < doc_.Fonts.size(); ++i) {
      const RtfFont& font = doc_.Fonts[i];
      out_ += "{\\f" + std::to_string(i) + "\\" + families[static_cast<size_t>(font.Family) % 8];
      if (font.Charset) out_ += "\\fcharset" + std::to_string(*font.Charset);
      if (font.Pitch) out_ += "\\fprq" + std::to_string(font.Pitch);
      out_ += ' ';
      // The name is encoded by the same rule as the runs in codePageOf.
      int cp = doc_.CodePage;
      if (font.Charset)
        if (const int fcp = CodePageOfCharset(*font.Charset); fcp != 0) cp = fcp;
      appendDestinationText(out_, font.Name, cp);
      out_ += ";}";
    }
    out_ += '}';
    out_ += eol;
  }

  if (!colors_.empty()) {
    // The lone semicolon is the empty entry 0, which makes the first registered colour number 1.
    out_ += "{\\colortbl;";
    for (TColor c : colors_) {
      // Red is the low byte: 0x0000FF gives \red255\green0\blue0. The top byte is ignored.
      out_ += "\\red" + std::to_string(c & 0xFF) + "\\green" + std::to_string((c >> 8) & 0xFF) + "\\blue" +
              std::to_string((c >> 16) & 0xFF) + ";";
    }
    out_ += '}';
    out_ += eol;
  }

  const RtfInfo& info = doc_.Info;
  if (!(info == RtfInfo{})) {
    out_ += "{\\info";
    const auto field = [&](std::string_view word, const std::string& text) {
      if (text.empty()) return;
      out_ += "{\\" + std::string(word) + ' ';
      appendDestinationText(out_, text, doc_.CodePage);
      out_ += '}';
    };
    field("title", info.Title);
    field("subject", info.Subject);
    field("author", info.Author);
    field("keywords", info.Keywords);
    field("doccomm", info.Comments);
    field("operator", info.Operator);
    field("company", info.Company);
    out_ += '}';
    out_ += eol;
  }

  // Collected apart, so that no blank line is written when all measures are zero.
  std::string setup;
  const auto measure = [&](std::string_view word, int value) {
    if (value != 0) setup += "\\" + std::string(word) + std::to_string(value);
  };
  measure("paperw", doc_.PaperWidth);
  measure("paperh", doc_.PaperHeight);
  measure("margl", doc_.MarginLeft);
  measure("margr", doc_.MarginRight);
  measure("margt", doc_.MarginTop);
  measure("margb", doc_.MarginBottom);
  if (!setup.empty()) {
    out_ += setup;
    out_ += eol;
  }

  out_ += body;
  // Closes the group opened by {\rtf1.
  out_ += '}';
  out_ += eol;
  // A member is not moved implicitly on return; afterwards the writer is spent.
  return std::move(out_);
}

}  // namespace

std::string WriteRtf(const RtfDocument& Document) { return Writer(Document).Run(); }

}  // namespace varlen
