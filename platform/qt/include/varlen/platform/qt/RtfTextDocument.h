// RTF in Qt text documents: the conversion between the plain document of
// the RTF reader and writer and a QTextDocument.
//
// What Qt has no format property for travels in user properties of the
// character formats: the protected flag (the rich edit refuses edits of
// such text), the font's character set, its family and its pitch. A line
// break inside a paragraph is U+2028 on both sides, a page break the
// block's "page break before" policy; each paragraph's mark formatting is
// the character format of the block separator after it (in Qt: the next
// block's char format).
#pragma once

#include <QTextFormat>

#include <string>
#include <string_view>
#include <vector>

#include "varlen/platform/rtf/RtfDocument.h"
#include "varlen/viewerpar/ViewerTypes.h"

class QTextCursor;
class QTextDocument;

namespace varlen {

enum RtfTextProperty : int {
  RtfProtectedProperty = QTextFormat::UserProperty + 0x5200,  // bool
  RtfCharsetProperty,                                        // int: TFontCharset
  RtfFontFamilyProperty,                                     // int: RtfFontFamily
  RtfFontPitchProperty,                                      // int: 0 default, 1 fixed, 2 variable
  // On block formats: the index of the paragraph in the RtfDocument the
  // block was made of (a table adds blocks of its own around it).
  RtfParagraphProperty,
};

// What a Qt document does not say itself.
struct RtfExportOptions {
  // The character set of text whose format names none.
  TFontCharset DefaultCharset = DEFAULT_CHARSET;
  int CodePage = 1252;  // the written \ansicpg
};

// Table rows become QTextTables: the rows that follow each other with one
// alignment make one table, whose columns are all their cell edges; merged
// cells span, and each cell takes its borders, paddings, vertical alignment
// and shading (a row's least height is not kept).
//
// Replaces Document's content with Rtf's; the document's undo history is
// emptied and its modified flag cleared. The \info title becomes the
// document title.
void RtfToTextDocument(const RtfDocument& Rtf, QTextDocument& Document);
// The same from RTF bytes; any bytes are accepted (see ReadRtf).
void RtfToTextDocument(std::string_view RtfBytes, QTextDocument& Document);

// Inserts Rtf at Cursor, replacing its selection, as one undo step: the
// first paragraph's text joins the cursor's block, each further paragraph
// starts a block of its own.
void InsertRtf(const RtfDocument& Rtf, QTextCursor& Cursor);

// The whole document. Text without an explicit property takes the
// document's default font; text without a colour is automatic. Images and
// other objects are left out; tables become table rows (a cell spanning
// rows a vertical merge range), nested tables paragraphs of their cell.
// For each paragraph index of the RtfDocument that RtfToTextDocument
// converted, the number of the block made of it (-1: none).
std::vector<int> RtfParagraphBlocks(const QTextDocument& Document);
// The other way, for TextDocumentToRtf: for each block number, the index
// of the paragraph it becomes (-1: an empty block Qt keeps around a table,
// which becomes none).
std::vector<int> RtfBlockParagraphs(const QTextDocument& Document);

RtfDocument TextDocumentToRtf(const QTextDocument& Document, const RtfExportOptions& Options = {});
std::string TextDocumentToRtfBytes(const QTextDocument& Document, const RtfExportOptions& Options = {});

// One character format each way, as the conversions above make them.
QTextCharFormat RtfCharFormatToQt(const RtfDocument& Rtf, const RtfCharFormat& Format);

}  // namespace varlen
