// A rich-text document as plain data: paragraphs of runs of equally
// formatted text, with the font table, the information block and the page
// setup. The RTF reader fills it, the RTF writer writes it, and the rich
// edit converts it to and from its Qt text documents; tests compare it
// directly.
//
// Text is UTF-8. A line break inside a paragraph (\line) is U+2028, a tab
// is "\t"; a paragraph never holds carriage returns, line feeds, U+2029 or
// NUL. Measures are twips (1/1440 inch), font sizes half points.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "varlen/viewerpar/ViewerTypes.h"

namespace varlen {

// The text of a \line inside a paragraph.
inline constexpr std::string_view RtfLineBreak = "\xE2\x80\xA8";  // U+2028

// The font families of the font table (\fnil, \froman, ...).
enum class RtfFontFamily : uint8_t { Nil = 0, Roman, Swiss, Modern, Script, Decor, Tech, Bidi };

struct RtfFont {
  std::string Name;  // trimmed, without the closing ";"
  // \fcharset; none: the text of the font is in the document's code page.
  std::optional<TFontCharset> Charset;
  RtfFontFamily Family = RtfFontFamily::Nil;
  uint8_t Pitch = 0;  // \fprq: 0 default, 1 fixed, 2 variable

  bool operator==(const RtfFont&) const = default;
};

enum class RtfVerticalAlign : uint8_t { Normal = 0, Super, Sub };

struct RtfCharFormat {
  // Index into RtfDocument::Fonts; -1 only when not even the default font
  // is in the table (a writer treats -1 as the default font).
  int Font = -1;
  int HalfPoints = 24;  // \fs, 2 .. 3276
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;  // every \ul kind
  bool Strike = false;     // \strike and \striked
  bool Protected = false;  // \protect
  RtfVerticalAlign Vertical = RtfVerticalAlign::Normal;
  std::optional<TColor> Color;       // $00BBGGRR; none: automatic (window text)
  std::optional<TColor> Background;  // \highlight, \cb, \chcbpat; none: transparent

  bool operator==(const RtfCharFormat&) const = default;
};

struct RtfRun {
  RtfCharFormat Format;
  std::string Text;  // never empty in a read document

  bool operator==(const RtfRun&) const = default;
};

enum class RtfAlignment : uint8_t { Left = 0, Center, Right, Justify };

struct RtfParagraphFormat {
  RtfAlignment Alignment = RtfAlignment::Left;
  int LeftIndent = 0;   // \li
  int RightIndent = 0;  // \ri
  int FirstIndent = 0;  // \fi, relative to LeftIndent
  int SpaceBefore = 0;  // \sb
  int SpaceAfter = 0;   // \sa
  // A page starts with this paragraph: a \page before it, or \pagebb.
  bool PageBreakBefore = false;

  bool operator==(const RtfParagraphFormat&) const = default;
};

// A border line of a table cell; no line when Width is 0.
struct RtfBorder {
  int Width = 0;  // twips (\brdrw)
  std::optional<TColor> Color;  // none: automatic (window text)

  bool operator==(const RtfBorder&) const = default;
};

// How a cell joins its neighbours: First starts a merged range (\clmgf,
// \clvmgf), Next continues the range of the cell before it in the row or
// above it in the column (\clmrg, \clvmrg).
enum class RtfMerge : uint8_t { None = 0, First, Next };

enum class RtfCellVertical : uint8_t { Top = 0, Center, Bottom };

struct RtfCellFormat {
  // \cellx: the cell's right edge, twips from the left margin; the cell
  // starts where the one before it ends (the first at the row's Left).
  int Right = 0;
  RtfBorder Top, Left, Bottom, RightBorder;
  // The space between the cell's edges and its text (\clpad*, else the
  // row's \trpadd*, else \trgaph left and right).
  int PadLeft = 0, PadTop = 0, PadRight = 0, PadBottom = 0;
  RtfMerge Horizontal = RtfMerge::None;
  RtfMerge Vertical = RtfMerge::None;
  RtfCellVertical VerticalAlign = RtfCellVertical::Top;
  std::optional<TColor> Shading;  // \clcbpat; none: transparent

  bool operator==(const RtfCellFormat&) const = default;
};

// One table row (\trowd ... \row).
struct RtfRow {
  int Left = 0;  // \trleft: where the first cell starts, twips from the left margin
  int Gap = 0;   // \trgaph: half the space between the texts of two cells
  RtfAlignment Alignment = RtfAlignment::Left;  // \trql, \trqc, \trqr (no Justify)
  int MinHeight = 0;  // \trrh as a height of at least that much; 0: by the text
  std::vector<RtfCellFormat> Cells;

  bool operator==(const RtfRow&) const = default;
};

struct RtfParagraph {
  RtfParagraphFormat Format;
  // A paragraph in a table cell: the index of its row in
  // RtfDocument::Rows and of its cell in that row; -1 outside tables. The
  // paragraphs of a row follow each other, cell by cell.
  int Row = -1;
  int Cell = -1;
  // Adjacent runs always differ in format: the reader merges equal ones.
  std::vector<RtfRun> Runs;
  // The formatting at the paragraph's end (the paragraph mark).
  RtfCharFormat MarkFormat;

  std::string Text() const;
  bool operator==(const RtfParagraph&) const = default;
};

// The \info block. Comments takes \doccomm (and the \comment and \comments
// spellings that some writers use).
struct RtfInfo {
  std::string Title;
  std::string Subject;
  std::string Author;
  std::string Keywords;
  std::string Comments;
  std::string Operator;
  std::string Company;

  bool operator==(const RtfInfo&) const = default;
};

struct RtfDocument {
  std::vector<RtfFont> Fonts;
  int DefaultFont = -1;  // \deff as an index into Fonts; -1 when not there
  // \ansicpg (or 10000 for \mac, 437 for \pc, 850 for \pca); 0 when the
  // document names none.
  int CodePage = 0;
  RtfInfo Info;
  // Page setup in twips; 0 where the document says nothing.
  int PaperWidth = 0;
  int PaperHeight = 0;
  int MarginLeft = 0;
  int MarginRight = 0;
  int MarginTop = 0;
  int MarginBottom = 0;
  // At least one paragraph in a read document.
  std::vector<RtfParagraph> Paragraphs;
  // The table rows the paragraphs refer to.
  std::vector<RtfRow> Rows;

  // The paragraphs' texts joined with "\n"; the cells of a table row are
  // joined with "\t" instead, and the row ends in one.
  std::string PlainText() const;
  // The font of Format, or nullptr when it has none in the table.
  const RtfFont* FontOf(const RtfCharFormat& Format) const;

  bool operator==(const RtfDocument&) const = default;
};

}  // namespace varlen
