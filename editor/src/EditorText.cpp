// Loading an HTML or TXT format section into the editor's text model and
// building the bytes that saving writes.
#include "varlen/editor/EditorText.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "varlen/engine/LineList.h"
#include "varlen/engine/StrUtils.h"
#include "varlen/engine/Varlen.h"
#include "varlen/viewerpar/CodePage.h"

namespace varlen::editor {
namespace {

constexpr std::string_view kMarker = "<\xC2\xBF";       // "<" and the marker, in UTF-8
constexpr std::string_view kNoteStart = "<!--\xC2\xBF";  // the unused-names note

// Tells UTF-8 from a code page by its form: each lead byte must be followed by as many
// continuation bytes (80 to BF) as it announces. C0, C1 and F5 upwards are refused as lead bytes.
// Empty and plain ASCII text pass.
bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    if (c < 0x80) n = 0;
    else if (c >= 0xC2 && c <= 0xDF) n = 1;
    else if ((c & 0xF0) == 0xE0) n = 2;
    else if (c >= 0xF0 && c <= 0xF4) n = 3;
    else return false;
    // The sequence needs s[i + n] to exist, so text cut off inside a character fails: a lone C3 at
    // index 0 has n = 1, and 0 + 1 >= 1 returns false. This also keeps the loop below inside the
    // text.
    if (n > 0 && i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

std::string StripLineEnd(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Joining the parts gives File back byte for byte, which ReplaceSection and LoadSectionByName rely
// on when they copy the lines they don't change. LF, CR and CR LF each end a line; "a\r\nb" gives
// "a\r\n" and "b". An empty File gives no lines, and a final line end adds no empty one.
std::vector<std::string> SplitKeepingEnds(const std::string& File) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < File.size(); ++i) {
    if (File[i] != '\n' && File[i] != '\r') continue;
    if (File[i] == '\r' && i + 1 < File.size() && File[i + 1] == '\n') ++i;
    lines.push_back(File.substr(start, i + 1 - start));
    start = i + 1;
  }
  if (start < File.size()) lines.push_back(File.substr(start));
  return lines;
}

// Index of the first of Count lines that is the header of section Name
// (by whole name); npos.
size_t FindHeader(const std::vector<std::string>& Lines, const std::string& Name, bool Rtf = false,
                  size_t Count = std::string::npos) {
  for (size_t i = 0; i < std::min(Count, Lines.size()); ++i)
    if (IsHeaderOf(Lines[i], Name, Rtf)) return i;
  return std::string::npos;
}

// Per run of placeholders in Line (outside markers), the definition of the
// marker right before it (name[=expression]), as the loader pairs them;
// empty for a run without one.
std::vector<std::string> MarkerDefinitions(std::string_view Line) {
  std::vector<std::string> out;
  std::string pending;
  size_t pos = 0;
  for (;;) {
    size_t at = std::string_view::npos, length = 0;
    for (size_t p = Line.find('<', pos); p != std::string_view::npos; p = Line.find('<', p + 1)) {
      // The marker is accepted both as the single byte BF and as its UTF-8 form, hence the lengths
      // 2 and 3, which include the "<".
      if (Line.substr(p + 1, 1) == "\xBF") at = p, length = 2;
      else if (Line.substr(p + 1, 2) == "\xC2\xBF") at = p, length = 3;
      if (at != std::string_view::npos) break;
    }
    const std::string_view text = Line.substr(pos, at == std::string_view::npos ? std::string_view::npos : at - pos);
    for (const TPlaceholder& run : FindPlaceholders(text)) {
      (void)run;
      out.push_back(std::move(pending));
      pending.clear();
    }
    if (at == std::string_view::npos) break;
    // ">?" is tried first so that a ">" within an expression doesn't end the marker: "A=B>1>?"
    // gives "A=B>1". The plain ">" serves for a marker with no placeholder right behind it.
    size_t close = Line.find(">?", at + length);
    if (close == std::string_view::npos) close = Line.find('>', at + length);
    if (close == std::string_view::npos) break;
    pending = std::string(Line.substr(at + length, close - at - length));
    pos = close + 1;
  }
  return out;
}

// Removes every unused-names note from Line; true when one was there.
bool RemoveNotes(std::string& Line) {
  bool removed = false;
  // After an erase, at already stands on the text that followed the note, so the search goes on
  // from there. A note without its "-->" is left in the line and ends the search.
  for (size_t at = Line.find(kNoteStart); at != std::string::npos; at = Line.find(kNoteStart, at)) {
    const size_t close = Line.find("-->", at + kNoteStart.size());
    if (close == std::string::npos) break;
    Line.erase(at, close + 3 - at);
    removed = true;
  }
  return removed;
}

// Builds the text that goes in front of a placeholder on saving. Spaces are taken out of the whole
// marker, the expression included: name "net" with expression "a + b" ends as NET=a+b, since upper
// case is applied to the name alone.
std::string MarkerOf(const TFieldRow& Row) {
  std::string m = std::string(kMarker) + upperCaseAscii(trimBlanks(Row.Name));
  std::string e(trimBlanks(Row.Expression));
  if (!e.empty()) m += "=" + e;
  m += ">";
  m.erase(std::remove(m.begin(), m.end(), ' '), m.end());
  return m;
}

// A row with a blank name counts as no row, so its placeholders are written without a marker and
// don't mark a name as used.
const TFieldRow* ConnectedRow(const TFieldGridModel& Grid, const TPlaceholder& P) {
  const TFieldRow* row = Grid.RowOfCode(P.Code);
  if (!row || trimBlanks(row->Name).empty()) return nullptr;
  return row;
}

}  // namespace

std::string LevelName(int Level) {
  switch (Level) {
    case 0: return "Report Heading";
    case 1: return "Page Heading";
    case 2: return "Detail Line Heading";
    case 3: return "Detail Line";
    case 14: return "Page Footer";
    case 15: return "Report End Level";
    default: break;
  }
  // The fixed "0" gives 01 for level 4 up to 09 for level 12; level 13 needs its own line because
  // the same rule would give 010. Levels outside 0 to 15 give an empty name.
  if (Level >= 4 && Level <= 12) return "Sum Lines Level 0" + std::to_string(Level - 3);
  if (Level == 13) return "Sum Lines Level 10";
  return {};
}

// The first character carries the level as the byte 15 + Level, so level 3 starts with byte 18.
// LevelOfHeader reads this byte back and ignores the name, so the two must change together.
std::string LevelHeaderText(int Level) { return std::string(1, static_cast<char>(15 + Level)) + " " + LevelName(Level); }

int LevelOfHeader(std::string_view Text) {
  if (Text.empty()) return -1;
  const int c = static_cast<unsigned char>(Text[0]);
  return c >= 15 && c <= 30 ? c - 15 : -1;
}

std::vector<TPlaceholder> FindPlaceholders(std::string_view Text) {
  std::vector<TPlaceholder> out;
  for (size_t i = 0; i < Text.size();) {
    if (Text[i] != '?') {
      ++i;
      continue;
    }
    size_t e = i;
    while (e < Text.size() && (Text[e] == '?' || Text[e] == '^')) ++e;
    out.push_back({i, e - i, 0});
    i = e;
  }
  return out;
}

// Code page 0 stands for UTF-8 and makes DecodeText and EncodeText hand the bytes through
// unchanged. Plain ASCII gets 0 as well; bytes that fail the UTF-8 check are taken as 1252.
TTextEncoding DetectEncoding(std::string_view Bytes) { return TTextEncoding{ValidUtf8(Bytes) ? 0 : 1252}; }

std::string DecodeText(std::string_view Bytes, TTextEncoding Encoding) {
  if (Encoding.CodePage == 0) return std::string(Bytes);
  return DecodeFromCodePage(Bytes, Encoding.CodePage);
}

// Runs of ASCII are encoded in one piece, other characters one at a time, so that one the code
// page lacks can be noticed. In HTML it becomes a numeric reference; otherwise it becomes "?" and
// is added to Lacking, which the caller must have set to a start value.
std::string EncodeText(std::string_view Text, TTextEncoding Encoding, bool Html, int* Lacking) {
  if (Encoding.CodePage == 0) return std::string(Text);
  std::string out;
  size_t plain = 0;  // start of the run not yet encoded
  auto flush = [&](size_t to) {
    if (to > plain) out += EncodeToCodePage(Text.substr(plain, to - plain), Encoding.CodePage);
  };
  for (size_t i = 0; i < Text.size();) {
    const unsigned char c = static_cast<unsigned char>(Text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    const std::string_view ch = Text.substr(i, n);
    flush(i);
    if (ch == "\xC2\xBF") {
      out += '\xBF';  // the marker is the byte BF in every code page, whatever it means there
    } else {
      const std::string b = EncodeToCodePage(ch, Encoding.CodePage);
      // ch is not ASCII here, so a result of "?" can't be a question mark from the text itself; it
      // is read as a character the code page lacks.
      if (b != "?") {
        out += b;
      } else if (Html) {
        // The mask keeps the payload bits of the lead byte, and each following byte adds six more.
        // For C4 8D, n is 2: C4 & 1F is 4, and 4 * 64 + 13 gives 269, written as "&#269;".
        char32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n && i + k < Text.size(); ++k) cp = (cp << 6) | (Text[i + k] & 0x3F);
        out += "&#" + std::to_string(static_cast<unsigned long>(cp)) + ";";
      } else {
        out += '?';
        if (Lacking) ++*Lacking;
      }
    }
    i += n;
    plain = i;
  }
  flush(Text.size());
  return out;
}

// The name runs from behind "^^" to the first character that is neither above "?" nor a space or
// digit. "^^INVOICE 1<BR>" gives "INVOICE 1" because "<" sorts below "?"; a hyphen or full stop
// ends the name too. In RTF, backslashes and braces also end it, as they begin control words and
// groups.
std::string SectionNameOfHeader(std::string_view Line, bool Rtf) {
  const size_t mark = Line.find("^^");
  if (mark == std::string_view::npos) return {};
  size_t end = mark + 2;
  while (end < Line.size()) {
    const unsigned char c = static_cast<unsigned char>(Line[end]);
    if (!(c > '?' || c == ' ' || (c >= '0' && c <= '9'))) break;
    if (Rtf && (c == '\\' || c == '{' || c == '}')) break;
    ++end;
  }
  return std::string(trimBlanks(Line.substr(mark + 2, end - mark - 2)));
}

// A blank name or "*" matches any line with "^^", which is how callers find the first header.
// Other names must match as a whole, ignoring ASCII case.
bool IsHeaderOf(std::string_view Line, std::string_view Name, bool Rtf) {
  if (Line.find("^^") == std::string_view::npos) return false;
  const std::string_view wanted = trimBlanks(Name);
  if (wanted.empty() || wanted == "*") return true;
  return upperCaseAscii(SectionNameOfHeader(Line, Rtf)) == upperCaseAscii(wanted);
}

// Makes the loader take the section whose whole name matches, even when an earlier line merely
// contains the wanted name. Asked for INV in a file with INVOICE before INV, it loads a scratch
// copy from which the sections before INV are left out. An empty Name is changed to "*" in the
// caller's variable.
bool LoadSectionByName(TVarlen& Report, const std::string& Path, std::string& Name) {
  if (Name.empty()) Name = "*";
  std::string bytes;
  if (trimBlanks(Name) == "*" || !ReadWholeFile(Path, bytes)) return Report.LoadFormat(Path, Name, 1);
  const bool rtf = ModeOfPath(Path) == TEditorMode::Rtf;
  const std::vector<std::string> lines = SplitKeepingEnds(bytes);
  // The loader never looks at the last line for a header.
  const size_t count = lines.empty() ? 0 : lines.size() - 1;
  const size_t exact = FindHeader(lines, Name, rtf, count);
  if (exact == std::string::npos) {
    Report.rptMessageDlg("Format not found: " + Path + "->" + Name, mtError, TMsgDlgButtons{mbOK});
    return false;
  }
  std::string wanted = Name;
  while (!wanted.empty() && wanted.back() == ' ') wanted.pop_back();
  wanted = "^^" + upperCaseAscii(wanted);
  // Looks for an earlier line that has "^^" and the wanted name as the start of a longer one. If
  // none comes before the exact header, the file can be loaded as it is.
  size_t loaderPick = 0;
  while (loaderPick < exact && upperCaseAscii(lines[loaderPick]).find(wanted) == std::string::npos) ++loaderPick;
  if (loaderPick == exact) return Report.LoadFormat(Path, Name, 1);
  // The lines before the first header go into the copy too. LoadHtmlSection counts them in the
  // original file and skips as many rendered lines, so leaving them out would make it drop lines
  // of the section. The search can't fail, because the exact header is itself a match.
  const size_t first = FindHeader(lines, "*", rtf);
  std::string copy;
  for (size_t i = 0; i < first; ++i) copy += lines[i];
  for (size_t i = exact; i < lines.size(); ++i) copy += lines[i];
  TScratchFile scratch("." + FileSuffix(Path));
  if (scratch.Path().empty() || !WriteFileSafely(scratch.Path(), copy).Ok) {
    Report.rptMessageDlg("Format File I/O error: " + scratch.Path(), mtError, TMsgDlgButtons{mbOK});
    return false;
  }
  return Report.LoadFormat(scratch.Path(), Name, 1);
}

// The report supplies the section's lines and field names; the lines are then split into
// placeholders, and each is connected to a grid row by its code. Out stays untouched when the file
// can't be read, but is already reset when the load fails later.
bool LoadHtmlSection(const std::string& Path, const std::string& FormatName, const TLoadOptions& Options,
                     TLoadedSection& Out) {
  std::string bytes;
  if (!ReadWholeFile(Path, bytes)) return false;
  Out = TLoadedSection{};
  Out.Encoding = DetectEncoding(bytes);
  TVarlen report(nullptr);
  report.FillFields = false;
  // With the field list off the markers stay in the text as ordinary characters. BuildHtmlSection
  // adds none in that mode, so stripping them here would lose them on the next save.
  report.StripMarkers = !Options.FieldListOff;
  std::string name = FormatName.empty() ? "*" : FormatName;
  if (!LoadSectionByName(report, Path, name)) return false;
  Out.FormatName = name;
  Out.Grid.CollectFieldNames(report, &Out.LostNames);

  // The loader reads the lines before the first header into level 0; they
  // stay in the file untouched and are not the editor's to show.
  const std::vector<std::string> fileLines = SplitKeepingEnds(bytes);
  size_t prolog = FindHeader(fileLines, "*");
  if (prolog == std::string::npos) prolog = 0;

  // The section's lines as the report makes them (without the prolog).
  const auto render = [&](TVarlen& Report) {
    EilPlist rendered;
    for (int level = 0; level < kLevelCount; ++level) Report.MakeLine(static_cast<TReportLevel>(level), rendered);
    std::vector<std::pair<int, std::string>> out;
    size_t skipped = 0;
    for (const EilNode& node : rendered) {
      if (node.X == 0 && skipped < prolog) {
        ++skipped;
        continue;
      }
      out.emplace_back(node.X, DecodeText(StripLineEnd(node.Val), Out.Encoding));
    }
    return out;
  };
  std::vector<std::pair<int, std::string>> lines = render(report);
  // The lines with their markers, read only for names too long for the
  // report to keep (it reads them as none).
  std::vector<std::pair<int, std::string>> marked;
  bool markedRead = false;
  // Returns the grid code for a run whose name the report gave as empty, or 0 to leave it
  // unconnected. The second load happens on the first call and is not tried again if it fails,
  // because markedRead is set beforehand.
  const auto longName = [&](size_t Line, size_t Run) -> int {
    if (!markedRead) {
      markedRead = true;
      TVarlen withMarkers(nullptr);
      withMarkers.FillFields = false;
      withMarkers.StripMarkers = false;
      std::string again = name;
      if (LoadSectionByName(withMarkers, Path, again)) marked = render(withMarkers);
      // Lines of both renderings are paired by index, so with differing counts a name could land
      // on the wrong placeholder. Clearing the list makes each lookup return 0 instead.
      if (marked.size() != lines.size()) marked.clear();
    }
    if (Line >= marked.size()) return 0;
    const std::vector<std::string> definitions = MarkerDefinitions(marked[Line].second);
    if (Run >= definitions.size()) return 0;
    const std::string& d = definitions[Run];
    const size_t eq = d.find('=');
    const std::string fieldName(trimBlanks(std::string_view(d).substr(0, eq)));
    // A name short enough for the report to keep is not taken up here, nor one with "*", the
    // character that separates names in the unused-names note.
    if (fieldName.size() <= TFieldGridModel::KeptNameLength() || fieldName.find('*') != std::string::npos) return 0;
    const int code = Out.Grid.AddName(fieldName, eq == std::string::npos ? std::string() : d.substr(eq + 1));
    if (code == 0 && std::find(Out.LostNames.begin(), Out.LostNames.end(), fieldName) == Out.LostNames.end())
      Out.LostNames.push_back(fieldName);
    return code;
  };

  if (!Options.FieldListOff) {
    // Names the last save kept although no placeholder used them.
    for (const auto& [level, text] : lines) {
      // A note holding "NET*TAX*" gives NET and TAX; the empty piece after the last star is
      // skipped. Names already in the grid are not added again. The search stops at the first line
      // with a note. It has to run before the loop below, which moves the texts out of lines.
      const size_t at = text.find(kNoteStart);
      if (at == std::string::npos) continue;
      const size_t start = at + kNoteStart.size();
      const size_t close = text.find("-->", start);
      const std::string list = text.substr(start, close == std::string::npos ? std::string::npos : close - start);
      size_t from = 0;
      while (from <= list.size()) {
        size_t star = list.find('*', from);
        if (star == std::string::npos) star = list.size();
        const std::string piece(trimBlanks(std::string_view(list).substr(from, star - from)));
        if (!piece.empty() && !Out.Grid.CodeOfName(piece) && Out.Grid.AddName(piece, "") == 0)
          Out.LostNames.push_back(piece);
        from = star + 1;
      }
      break;
    }
  }

  // No level equals -1, so the first line opens a level header. Levels without lines get none.
  int previous = -1;
  int number = 0;
  for (size_t index = 0; index < lines.size(); ++index) {
    auto& [level, text] = lines[index];
    if (level != previous) {
      Out.Text.Lines.push_back({LevelHeaderText(level), level, {}});
      previous = level;
      number = 0;
    }
    TEditorLine line{std::move(text), -1, {}};
    if (!Options.FieldListOff) {
      line.Fields = FindPlaceholders(line.Text);
      for (size_t run = 0; run < line.Fields.size(); ++run) {
        TPlaceholder& p = line.Fields[run];
        // Placeholders are numbered through the whole level, not per line: two runs on its first
        // line and one on the second are 1, 2 and 3. This must match the numbering behind
        // FieldByNumber. Unconnected runs count as well, and those above the maximum keep code 0.
        ++number;
        if (number > tRNAMEList::MaxFieldNumber) continue;
        tRNAMEList& f = report.FieldByNumber(static_cast<TReportLevel>(level), static_cast<uint8_t>(number));
        const std::string fieldName(trimBlanks(f.GetAsName()));
        if (fieldName.empty()) p.Code = longName(index, run);
        else if (fieldName != "*") p.Code = Out.Grid.CodeOfName(fieldName);
      }
    }
    Out.Text.Lines.push_back(std::move(line));
  }
  return true;
}

// Names are compared in upper case, and each is returned once, in grid order. A name in several
// rows counts as used as soon as one placeholder is connected to one of them.
std::vector<std::string> UnusedNames(const TEditorText& Text, const TFieldGridModel& Grid) {
  std::set<std::string> used;
  for (const TEditorLine& line : Text.Lines)
    for (const TPlaceholder& p : line.Fields)
      if (const TFieldRow* row = ConnectedRow(Grid, p)) used.insert(upperCaseAscii(trimBlanks(row->Name)));
  std::vector<std::string> unused;
  for (const TFieldRow& row : Grid.Rows) {
    const std::string name = upperCaseAscii(trimBlanks(row.Name));
    if (!name.empty() && !used.count(name) && std::find(unused.begin(), unused.end(), name) == unused.end())
      unused.push_back(name);
  }
  return unused;
}

// Writes the section header, an "@" line per level and the text lines with their markers put back,
// all in UTF-8, and encodes the result at the end. Fields must be sorted by Start, as
// FindPlaceholders returns them, because p.Start - from is unsigned.
TBuiltSection BuildHtmlSection(const TEditorText& Text, const TFieldGridModel& Grid, const TSaveOptions& Options,
                               TTextEncoding Encoding, bool WriteNote) {
  TBuiltSection out;
  const std::string& eol = Options.LineEnd;
  std::string s = "^^" + Options.FormatName + "<BR>" + eol;
  std::set<std::string> used;
  int written = 1;
  for (size_t i = 0; i < Text.Lines.size(); ++i) {
    const TEditorLine& line = Text.Lines[i];
    if (line.Level >= 0) {
      if (i + 1 < Text.Lines.size() && Text.Lines[i + 1].Level >= 0) continue;  // a level without lines
      s += "@" + std::to_string(line.Level) + "<BR>" + eol;
      ++written;
      continue;
    }
    std::string t;
    size_t from = 0;
    if (!Options.FieldListOff) {
      for (const TPlaceholder& p : line.Fields) {
        const TFieldRow* row = ConnectedRow(Grid, p);
        if (!row || p.Start > line.Text.size()) continue;
        t.append(line.Text, from, p.Start - from);
        t += MarkerOf(*row);
        from = p.Start;
        used.insert(upperCaseAscii(trimBlanks(row->Name)));
      }
    }
    t.append(line.Text, from, std::string::npos);
    // A line break inside the text would split the line in the file and put the count in written
    // out of step.
    t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return c == '\r' || c == '\n'; }), t.end());
    // Old notes go, since a current one may be added below. A line that held just a note
    // disappears with it, while a line that was blank to begin with is kept.
    if (RemoveNotes(t) && trimBlanks(t).empty()) continue;
    ++written;
    // "@" and "^^" are also the signs for levels and section headers, so such lines are reported
    // to the caller but still written.
    if (t.find('@') != std::string::npos || t.find("^^") != std::string::npos) out.SuspectLines.push_back(written);
    s += t + eol;
  }
  out.UsedNames.assign(used.begin(), used.end());
  if (!Options.FieldListOff) out.UnusedNames = UnusedNames(Text, Grid);
  if (WriteNote && !out.UnusedNames.empty()) {
    s += std::string(kNoteStart);
    for (const std::string& n : out.UnusedNames) s += n + "*";
    s += "-->" + eol;
  }
  out.Bytes = EncodeText(s, Encoding, !Options.TxtMode, &out.LackingCharacters);
  return out;
}

// Fits a UTF-8 section to the file it goes into: CR LF becomes the file's own line end, and the
// text takes the file's encoding, with numeric references for characters that encoding lacks. The
// name to replace comes from the section's first line. With an empty File the section is returned
// unchanged.
std::string SectionMergedInto(const std::string& File, const std::string& Section) {
  if (File.empty()) return Section;
  const std::string eol = LineEndOf(File);
  std::string section;
  for (size_t i = 0; i < Section.size(); ++i) {
    if (Section[i] == '\r' && i + 1 < Section.size() && Section[i + 1] == '\n') {
      section += eol;
      ++i;
    } else {
      section += Section[i];
    }
  }
  section = EncodeText(section, DetectEncoding(File), true);
  const std::string name = SectionNameOfHeader(std::string_view(Section).substr(0, Section.find_first_of("\r\n")));
  bool found = false;
  return ReplaceSection(File, name, section, false, found);
}

TWriteResult SaveSectionInto(const std::string& Path, const std::string& Section) {
  std::string file;
  std::error_code ec;
  // A file that doesn't exist counts as empty and is created with the section alone. One that
  // exists but can't be read must stop here, or the write would replace its other sections with
  // this one.
  if (std::filesystem::exists(Path, ec) && !ReadWholeFile(Path, file)) {
    TWriteResult r;
    r.Error = "Cannot read " + Path;
    return r;
  }
  return WriteFileSafely(Path, SectionMergedInto(file, Section), "~HT");
}

// The first line end found decides for the whole file, even if later ones differ; text without one
// gives CR LF.
std::string LineEndOf(std::string_view File) {
  const size_t at = File.find_first_of("\r\n");
  if (at == std::string_view::npos) return "\r\n";
  if (File[at] == '\r') return at + 1 < File.size() && File[at + 1] == '\n' ? "\r\n" : "\r";
  return "\n";
}

// A section reaches from its header to the next line with "^^", or to the end of the file; the
// lines around it are copied unchanged. If the name isn't there, the section is appended and Found
// stays false. An empty File gets an "<HTML>" line first unless TxtMode is set.
std::string ReplaceSection(const std::string& File, const std::string& Name, const std::string& Section, bool TxtMode,
                           bool& Found) {
  Found = false;
  if (File.empty()) return (TxtMode ? std::string() : "<HTML>" + LineEndOf(Section)) + Section;
  const std::vector<std::string> lines = SplitKeepingEnds(File);
  const size_t header = FindHeader(lines, Name);
  if (header == std::string::npos) {
    std::string out = File;
    // Without this the new header would be joined to an unfinished last line.
    if (out.back() != '\n' && out.back() != '\r') out += LineEndOf(File);
    return out + Section;
  }
  Found = true;
  size_t next = header + 1;
  while (next < lines.size() && lines[next].find("^^") == std::string::npos) ++next;
  std::string out;
  for (size_t i = 0; i < header; ++i) out += lines[i];
  out += Section;
  for (size_t i = next; i < lines.size(); ++i) out += lines[i];
  return out;
}

}  // namespace varlen::editor
