// RTF format sections in the report editor, on the plain RTF document of
// the RTF reader and writer (no widgets).
//
// In an RTF format file the header "^^" + name and the level lines "@N"
// are paragraphs of their own, and a field's name (with its expression)
// stands struck through right before its placeholder. The editor shows
// the section with level header paragraphs and without the struck names;
// the placeholders carry field codes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "varlen/editor/FieldGrid.h"
#include "varlen/platform/rtf/RtfDocument.h"

namespace varlen::editor {

// A placeholder of the RTF page: paragraph index, byte offset and length
// in the paragraph's text, and its code.
struct TRtfPlaceholder {
  size_t Paragraph = 0;
  size_t Start = 0;
  size_t Length = 0;
  int Code = 0;
};

// The engine reads an RTF template line by line, so a header or level line
// written by hand between paragraphs ("@03 detail line" on a line of its
// own) is one for it even without a \par. This makes each such line (from
// the first header on, holding "^^" or "@", not already ending in \par) a
// paragraph of its own, so that the RTF reader sees what the engine sees.
std::string SeparateTemplateLines(std::string_view RtfBytes);

// Turns the document of an RTF format file into the editor's: only the
// paragraphs of section FormatName ("*": the first) stay, without their
// header; level lines become level header paragraphs (HeaderParagraphs
// holds their indexes); struck names go, and the placeholder after each
// is connected to the grid row of that name (unless FieldListOff, where
// the names stay as they are). The names of the unused-names note
// ("*ur*" comments) come back in NoteNames. A struck name too long for
// the report (which reads it as none) is added to Grid, or when no code is
// left for it listed in LostNames. False when the document holds no such
// section.
struct TRtfLoadResult {
  std::vector<TRtfPlaceholder> Fields;
  std::vector<size_t> HeaderParagraphs;
  std::vector<std::string> NoteNames;
  std::vector<std::string> LostNames;
  std::string FormatName;
  int SectionCount = 0;  // sections ("^^" paragraphs) in the whole file
};
bool TransformLoadedRtf(RtfDocument& Doc, const std::string& FormatName, TFieldGridModel& Grid,
                        bool FieldListOff, TRtfLoadResult& Result);

// The other way for saving: level header paragraphs become "@N", every
// connected placeholder gets its name (NAME or NAME=expression, upper-case
// name, no spaces) struck through right before it and loses its colour,
// "^^" + FormatName comes first, protection goes. With WriteNote the unused
// names go into the comments as "*ur*NAME*...". Used and unused names come
// back; SuspectParagraphs lists paragraphs of text with "@" or "^^".
struct TRtfSaveResult {
  std::vector<std::string> UsedNames;
  std::vector<std::string> UnusedNames;
  std::vector<size_t> SuspectParagraphs;
};
RtfDocument BuildRtfSection(RtfDocument Doc, const std::vector<TRtfPlaceholder>& Fields, const TFieldGridModel& Grid,
                            const std::string& FormatName, bool WriteNote, TRtfSaveResult& Result);

// The bytes of RTF format file File (empty: none yet) with section Name
// replaced by Section (as BuildRtfSection made it, its header first), or
// added at the end; the other paragraphs stay, the font tables merged.
// False with Error, writing nothing, when another section would not read
// back with the same text and the same fields.
bool ReplaceRtfSection(const std::string& File, const std::string& Name, const RtfDocument& Section,
                       std::string& Bytes, std::string& Error);

// The editor's RTF document (as TransformLoadedRtf leaves it) as an HTML
// format section: "^^" + FormatName, a <PRE> block in which every level
// header paragraph becomes "@N<BR>", bold, underline and italic become
// tags, each connected placeholder gets its marker (with the expression)
// and "&", "<" and ">" of the text are written as entities. UTF-8.
std::string ConvertRtfToHtml(const RtfDocument& Doc, const std::vector<TRtfPlaceholder>& Fields,
                             const TFieldGridModel& Grid, const std::string& FormatName);

// The whole conversion of an RTF format file's bytes (section FormatName,
// "*": the first), with the grid of names the engine reads in FileName.
// False (after the engine's message) when the file does not load.
bool ConvertRtfFileToHtml(const std::string& FileName, const std::string& FormatName, std::string& Html);

}  // namespace varlen::editor
