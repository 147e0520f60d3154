// The text of the report editor without its widget, and the HTML and TXT
// format sections it is loaded from and saved to.
//
// The editor shows a section as lines: a level header line for each level
// (the control character 15 + level, a space and the level's name), then
// the level's lines, in which each field is its placeholder of "?" (with
// "^" for a decimal point). A placeholder carries the code of the grid row
// it is connected to. Saving writes "^^" + name + "<BR>", "@N<BR>" for every
// level that has lines, the lines with a marker "<" 0xBF name[=expression]
// ">" before each connected placeholder, and optionally the note of names
// no placeholder uses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "varlen/editor/FieldGrid.h"
#include "varlen/editor/FormatFiles.h"

namespace varlen {
class TVarlen;
}

namespace varlen::editor {

// A placeholder of a line: byte offset and length in the line's text, and
// the code it carries (0 when it is not connected).
struct TPlaceholder {
  size_t Start = 0;
  size_t Length = 0;
  int Code = 0;
};

struct TEditorLine {
  std::string Text;  // UTF-8; for a header line the control character, a space and the name
  int Level = -1;    // 0..15 for a level header line, -1 for a line of text
  std::vector<TPlaceholder> Fields;
};

struct TEditorText {
  std::vector<TEditorLine> Lines;
};

// The display name of a level ("Report Heading", "Sum Lines Level 01", ...).
std::string LevelName(int Level);
// The header line of a level as the editor shows it.
std::string LevelHeaderText(int Level);
// The level of a header line's text (its first character 15..30), or -1.
int LevelOfHeader(std::string_view Text);

// The runs of "?" and "^" that start at a "?", as the engine finds fields.
std::vector<TPlaceholder> FindPlaceholders(std::string_view Text);

// What the file's bytes are: UTF-8 (the marker written C2 BF), or the
// single-byte code page the bytes were read in (the marker the byte BF).
struct TTextEncoding {
  int CodePage = 0;  // 0: UTF-8
};
// UTF-8 when Bytes are valid UTF-8, else code page 1252.
TTextEncoding DetectEncoding(std::string_view Bytes);
std::string DecodeText(std::string_view Bytes, TTextEncoding Encoding);
// Encodes UTF-8 Text; in a code page "¿" (U+00BF) is the marker byte BF. A
// character the code page lacks would come out as "?", which the loader
// takes for a field: with Html it is written as "&#N;" instead, otherwise
// it is counted in Lacking (and written as "?").
std::string EncodeText(std::string_view Text, TTextEncoding Encoding, bool Html = false, int* Lacking = nullptr);

// --- Sections by their whole name ----------------------------------------

// The name a header line gives its section: the characters after its first
// "^^" that are above "?", digits or spaces (in RTF also ending at "\",
// "{" or "}"), trimmed; empty without "^^".
std::string SectionNameOfHeader(std::string_view Line, bool Rtf = false);
// Whether Line is the header of section Name ("*" or empty: of any), by
// whole name in any case: "^^ORDERSX" is no header of ORDERS.
bool IsHeaderOf(std::string_view Line, std::string_view Name, bool Rtf = false);
// Loads section Name ("*": the first) of Path into Report as LoadFormat
// does, but by whole name: where the loader would stop at an earlier
// section whose name only begins alike, it reads a scratch copy without
// the sections before this one. A file without that section is told as
// the loader tells it. Name gets the section's name as LoadFormat gives it.
bool LoadSectionByName(TVarlen& Report, const std::string& Path, std::string& Name);

// --- Loading --------------------------------------------------------------

struct TLoadOptions {
  // Marker-text mode: markers stay text, placeholders are not connected.
  bool FieldListOff = false;
  TEditorMode Mode = TEditorMode::Html;
};

struct TLoadedSection {
  TEditorText Text;
  TFieldGridModel Grid;
  TTextEncoding Encoding;
  std::string FormatName;  // the section's own name ("*" resolved)
  std::vector<std::string> LostNames;  // names no code was left for
};

// Loads section FormatName ("*": the first) of an HTML or TXT format file
// through a temporary report, as the engine reads it. The lines before the
// file's first section header stay in the file and are not shown. False
// (after the engine's message) when the file does not load.
bool LoadHtmlSection(const std::string& Path, const std::string& FormatName, const TLoadOptions& Options,
                     TLoadedSection& Out);

// --- Saving ---------------------------------------------------------------

struct TSaveOptions {
  std::string FormatName;
  bool TxtMode = false;
  bool FieldListOff = false;
  std::string LineEnd = "\r\n";
};

struct TBuiltSection {
  std::string Bytes;                    // from the "^^" header line on, encoded
  std::vector<std::string> UsedNames;   // names that placeholders carry
  std::vector<std::string> UnusedNames; // grid names no placeholder carries
  // Lines (1-based, of the written section) that the loader would take for
  // level or section lines: a "@" or "^^" in a line of text.
  std::vector<int> SuspectLines;
  // Characters of a TXT section that its code page lacks.
  int LackingCharacters = 0;
};

// The section's bytes as the HTML/TXT save writes them; with WriteNote the
// unused names follow as the last line "<!--" 0xBF NAME*...-->.
TBuiltSection BuildHtmlSection(const TEditorText& Text, const TFieldGridModel& Grid, const TSaveOptions& Options,
                               TTextEncoding Encoding, bool WriteNote);
// The names of the grid that no placeholder of Text carries (the empty
// row and empty names left out).
std::vector<std::string> UnusedNames(const TEditorText& Text, const TFieldGridModel& Grid);

// File bytes with section Name ("*": the first) replaced by Section (which
// starts with its header line); every byte before its header line and from
// the next section's header line on is kept. A file without that section
// gets Section appended; an empty File becomes the new file, with an
// "<HTML>" line first unless TxtMode.
std::string ReplaceSection(const std::string& File, const std::string& Name, const std::string& Section,
                           bool TxtMode, bool& Found);
// Saves Section (UTF-8 with CR LF line ends, from its "^^" header line
// on, as a conversion makes it) into the HTML format file Path as the
// editor's save does: in place of the section of its name or added, in the
// file's own code page and line ends, the other bytes kept, through
// WriteFileSafely with the backup. A file not there yet gets Section alone.
TWriteResult SaveSectionInto(const std::string& Path, const std::string& Section);
// The bytes SaveSectionInto writes: File (a format file's bytes) with
// Section in place of its namesake or added; Section alone for an empty File.
std::string SectionMergedInto(const std::string& File, const std::string& Section);
// The line end a file uses (its first one); CR LF when it has none.
std::string LineEndOf(std::string_view File);

}  // namespace varlen::editor
