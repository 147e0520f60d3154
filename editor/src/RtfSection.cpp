// RTF format sections: the file's document into the editor's and back.
#include "varlen/editor/RtfSection.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "varlen/editor/EditorText.h"
#include "varlen/editor/FormatFiles.h"
#include "varlen/engine/StrUtils.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/rtf/RtfReader.h"
#include "varlen/platform/rtf/RtfWriter.h"

namespace varlen::editor {
namespace {

// Carries sections of RTF report formats between the file's document and the one being edited, and
// converts them to HTML text. Loading cuts the document down to one section and takes
// struck-through field names out of the text, tying the placeholders after them to grid codes;
// building a section puts the names back from those codes. ReplaceRtfSection then merges the
// result into the whole file and reads it back to compare the other sections. Placeholders are
// held as paragraph index and byte offset, so both sides must count the same text.
int LevelOfLine(const std::string& Text) {
  const size_t at = Text.find('@');
  if (at == std::string::npos) return -1;
  int level = -1;
  size_t i = at + 1;
  int digits = 0, v = 0;
  while (i < Text.size() && digits < 2 && Text[i] >= '0' && Text[i] <= '9') v = v * 10 + (Text[i++] - '0'), ++digits;
  if (digits > 0) level = v;
  // Two digits above 15 fall back to the first one: "@17" is level 1, while "@12" stays level 12.
  if (level >= 16 && digits == 2) level = v / 10;  // "@1x" read as one digit, as the loader does
  return level >= 0 && level <= 15 ? level : -1;
}

// Splits the runs of P so that a run starts at byte Offset; returns its index.
size_t SplitAt(RtfParagraph& P, size_t Offset) {
  size_t pos = 0;
  for (size_t i = 0; i < P.Runs.size(); ++i) {
    const size_t len = P.Runs[i].Text.size();
    // An offset already on a run's start needs no split, which also keeps empty runs from being
    // made.
    if (Offset == pos) return i;
    if (Offset < pos + len) {
      // The tail is a copy of the whole run, so both halves keep the same format: offset 3 in
      // "ABCDE" leaves "ABC" and adds "DE" after it.
      RtfRun tail = P.Runs[i];
      tail.Text = P.Runs[i].Text.substr(Offset - pos);
      P.Runs[i].Text.resize(Offset - pos);
      P.Runs.insert(P.Runs.begin() + static_cast<std::ptrdiff_t>(i + 1), std::move(tail));
      return i + 1;
    }
    pos += len;
  }
  // An offset at or past the end of the text gives the run count, which callers must not use as an
  // index.
  return P.Runs.size();
}

// Borrows the look of the first run, or of the paragraph mark when there are no runs, but drops
// protection, strike and colour. A leftover strike would make the line read as a field name on the
// next load.
RtfRun PlainRun(const RtfParagraph& Like, std::string Text) {
  RtfRun r;
  if (!Like.Runs.empty()) r.Format = Like.Runs.front().Format;
  else r.Format = Like.MarkFormat;
  r.Format.Protected = false;
  r.Format.Strike = false;
  r.Format.Color.reset();
  r.Text = std::move(Text);
  return r;
}

// Without a "=" the whole text is the name, since substr accepts npos as a length: "total = A+B"
// and "total" both give "TOTAL".
std::string NameOf(const std::string& Definition) {
  const size_t eq = Definition.find('=');
  return upperCaseAscii(trimBlanks(std::string_view(Definition).substr(0, eq)));
}

}  // namespace

// RTF gives line breaks in the source no meaning, so a bare template line would run into the text
// next to it. Such a line is wrapped as a paragraph of its own: "@1" becomes "{\pard\plain
// @1\par}". Other lines and the line ends are copied unchanged.
std::string SeparateTemplateLines(std::string_view RtfBytes) {
  std::string out;
  out.reserve(RtfBytes.size() + 64);
  bool afterHeader = false;
  size_t start = 0;
  while (start < RtfBytes.size()) {
    size_t end = RtfBytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = RtfBytes.size();
    // At most two line-end characters are taken at once, so "\r\n" counts as one end.
    size_t next = end;
    while (next < RtfBytes.size() && (RtfBytes[next] == '\r' || RtfBytes[next] == '\n') && next - end < 2) ++next;
    const std::string_view line = RtfBytes.substr(start, end - start);
    const std::string_view eol = RtfBytes.substr(end, next - end);
    // Set before the test below, so that the first "^^" line can itself be wrapped, while an "@"
    // ahead of it is left alone.
    if (line.find("^^") != std::string_view::npos) afterHeader = true;
    std::string_view t = trimBlanks(line);
    const bool ended = t.ends_with("\\par") || t.ends_with("\\par}");
    if (afterHeader && !ended && (line.find('@') != std::string_view::npos || line.find("^^") != std::string_view::npos)) {
      out += "{\\pard\\plain ";
      out += line;
      out += "\\par}";
    } else {
      out += line;
    }
    out += eol;
    start = next;
  }
  return out;
}

// Cuts Doc down to the paragraphs between the wanted header and the next "^^", then collects the
// unused-name note, the level headers and the placeholders. When no header matches it returns
// false with Doc unchanged, though SectionCount is filled in. A blank name or "*" takes its name
// from the header found.
bool TransformLoadedRtf(RtfDocument& Doc, const std::string& FormatName, TFieldGridModel& Grid,
                        bool FieldListOff, TRtfLoadResult& Result) {
  Result = TRtfLoadResult{};
  const bool any = trimBlanks(FormatName) == "*" || trimBlanks(FormatName).empty();
  size_t header = std::string::npos;
  // The loop runs on after a match so that SectionCount covers the whole file.
  for (size_t i = 0; i < Doc.Paragraphs.size(); ++i) {
    const std::string text = Doc.Paragraphs[i].Text();
    if (text.find("^^") == std::string::npos) continue;
    ++Result.SectionCount;
    if (header == std::string::npos && IsHeaderOf(text, FormatName)) header = i;
  }
  if (header == std::string::npos) return false;
  // The name as the header spells it.
  Result.FormatName = any ? SectionNameOfHeader(Doc.Paragraphs[header].Text()) : std::string(trimBlanks(FormatName));
  size_t end = header + 1;
  while (end < Doc.Paragraphs.size() && Doc.Paragraphs[end].Text().find("^^") == std::string::npos) ++end;
  // The header itself is left out, so paragraph 0 in the results is the line after it.
  std::vector<RtfParagraph> kept(std::make_move_iterator(Doc.Paragraphs.begin() + static_cast<std::ptrdiff_t>(header + 1)),
                                 std::make_move_iterator(Doc.Paragraphs.begin() + static_cast<std::ptrdiff_t>(end)));
  Doc.Paragraphs = std::move(kept);

  const std::string& comments = Doc.Info.Comments;
  // The note has the form BuildRtfSection writes: "*ur*A*B*" yields A and B. The list is a copy,
  // so the comments can be cleared afterwards.
  if (comments.rfind("*ur*", 0) == 0) {
    std::string list = comments.substr(4);
    size_t from = 0;
    while (from < list.size()) {
      size_t star = list.find('*', from);
      if (star == std::string::npos) star = list.size();
      const std::string piece(trimBlanks(std::string_view(list).substr(from, star - from)));
      if (!piece.empty()) Result.NoteNames.push_back(piece);
      from = star + 1;
    }
    Doc.Info.Comments.clear();
  }

  for (size_t i = 0; i < Doc.Paragraphs.size(); ++i) {
    RtfParagraph& p = Doc.Paragraphs[i];
    const int level = LevelOfLine(p.Text());
    if (level >= 0) {
      // The whole line is replaced, along with any other text on it, by one protected run; it is
      // not searched for placeholders.
      RtfRun run = PlainRun(p, LevelHeaderText(level));
      run.Format.Protected = true;
      p.Runs.assign(1, std::move(run));
      Result.HeaderParagraphs.push_back(i);
      continue;
    }
    // With the field list off, struck names stay in the text and no placeholder is recorded.
    if (FieldListOff) continue;
    // Struck names out; the placeholder right after each takes its code.
    std::string pending, definition;
    // Counts only the text that is kept. A struck "NAME" before a placeholder at the paragraph's
    // start adds nothing, so the placeholder is recorded at offset 0.
    size_t pos = 0;
    std::vector<RtfRun> runs;
    for (RtfRun& r : p.Runs) {
      if (r.Format.Strike) {
        // A later struck run replaces an earlier one that no placeholder has taken yet.
        pending = NameOf(r.Text);
        definition = r.Text;
        continue;
      }
      for (const TPlaceholder& ph : FindPlaceholders(r.Text)) {
        int code = pending.empty() ? 0 : Grid.CodeOfName(pending);
        // Only names longer than the kept length are added here. A shorter name that the grid does
        // not know gets no code, and its placeholder is not recorded.
        if (!code && pending.size() > TFieldGridModel::KeptNameLength()) {
          const size_t eq = definition.find('=');
          code = Grid.AddName(pending, eq == std::string::npos ? std::string() : definition.substr(eq + 1));
          if (!code && std::find(Result.LostNames.begin(), Result.LostNames.end(), pending) == Result.LostNames.end())
            Result.LostNames.push_back(pending);
        }
        if (code) Result.Fields.push_back({i, pos + ph.Start, ph.Length, code});
        // One name serves one placeholder; a second one without a struck name of its own gets no
        // code.
        pending.clear();
      }
      // The length must be added before the run is moved away in the next step.
      pos += r.Text.size();
      runs.push_back(std::move(r));
    }
    p.Runs = std::move(runs);
  }
  return true;
}

// Works on its own copy of the document, since Doc is passed by value. It writes a struck
// definition before each placeholder, turns level headers back into "@" lines, puts the "^^" line
// on top and reports which grid names were used.
RtfDocument BuildRtfSection(RtfDocument Doc, const std::vector<TRtfPlaceholder>& Fields, const TFieldGridModel& Grid,
                            const std::string& FormatName, bool WriteNote, TRtfSaveResult& Result) {
  Result = TRtfSaveResult{};
  std::set<std::string> used;
  // From the last placeholder back, so that earlier offsets stay valid.
  std::vector<TRtfPlaceholder> sorted = Fields;
  std::sort(sorted.begin(), sorted.end(), [](const TRtfPlaceholder& a, const TRtfPlaceholder& b) {
    return a.Paragraph != b.Paragraph ? a.Paragraph > b.Paragraph : a.Start > b.Start;
  });
  for (const TRtfPlaceholder& f : sorted) {
    if (f.Paragraph >= Doc.Paragraphs.size()) continue;
    const TFieldRow* row = Grid.RowOfCode(f.Code);
    // A placeholder whose row is gone or has no name stays as plain text and counts as no use of a
    // name.
    if (!row || trimBlanks(row->Name).empty()) continue;
    RtfParagraph& p = Doc.Paragraphs[f.Paragraph];
    // The start is split before the end: the second split falls at a later offset, so it cannot
    // shift the first index.
    const size_t first = SplitAt(p, f.Start);
    const size_t last = SplitAt(p, f.Start + f.Length);
    // The placeholder starts at or past the end of the paragraph, so there is no run to copy a
    // format from.
    if (first >= p.Runs.size()) continue;
    for (size_t k = first; k < last; ++k) p.Runs[k].Format.Color.reset();
    std::string definition = upperCaseAscii(trimBlanks(row->Name));
    const std::string expression(trimBlanks(row->Expression));
    if (!expression.empty()) definition += "=" + expression;
    definition.erase(std::remove(definition.begin(), definition.end(), ' '), definition.end());
    // Copying the placeholder's first run gives the name the same font and size.
    RtfRun name = p.Runs[first];
    name.Format.Strike = true;
    name.Format.Color.reset();
    name.Text = definition;
    p.Runs.insert(p.Runs.begin() + static_cast<std::ptrdiff_t>(first), std::move(name));
    // A set, so a field placed several times is listed once in UsedNames, in sorted order.
    used.insert(upperCaseAscii(trimBlanks(row->Name)));
  }
  for (size_t i = 0; i < Doc.Paragraphs.size(); ++i) {
    RtfParagraph& p = Doc.Paragraphs[i];
    const std::string text = p.Text();
    const int level = LevelOfHeader(text);
    if (level >= 0) {
      // The run is built from the paragraph before assign replaces its runs, so the "@" line keeps
      // their font.
      p.Runs.assign(1, PlainRun(p, "@" + std::to_string(level)));
    } else if (text.find('@') != std::string::npos || text.find("^^") != std::string::npos) {
      // Such text could be taken for a level or section line when the file is loaded again. The
      // index matches the caller's document, as the "^^" paragraph is added only later.
      Result.SuspectParagraphs.push_back(i);
    }
    // Protection serves the editing only and is not to reach the file.
    for (RtfRun& r : p.Runs) r.Format.Protected = false;
    p.MarkFormat.Protected = false;
  }
  RtfParagraph head;
  if (!Doc.Paragraphs.empty()) head.Format = RtfParagraphFormat{};
  // The header line looks like the first paragraph, or has the default format when there is none.
  head.Runs.push_back(PlainRun(Doc.Paragraphs.empty() ? head : Doc.Paragraphs.front(), "^^" + FormatName));
  head.MarkFormat = head.Runs.front().Format;
  Doc.Paragraphs.insert(Doc.Paragraphs.begin(), std::move(head));

  Result.UsedNames.assign(used.begin(), used.end());
  for (const TFieldRow& row : Grid.Rows) {
    const std::string n = upperCaseAscii(trimBlanks(row.Name));
    if (!n.empty() && !used.count(n) &&
        std::find(Result.UnusedNames.begin(), Result.UnusedNames.end(), n) == Result.UnusedNames.end())
      Result.UnusedNames.push_back(n);
  }
  // With no unused names the document's comments stay as they came in.
  if (WriteNote && !Result.UnusedNames.empty()) {
    std::string note = "*ur*";
    for (const std::string& n : Result.UnusedNames) note += n + "*";
    Doc.Info.Comments = note;
  }
  return Doc;
}

namespace {

// The paragraphs of each section of Doc by upper-case name: [header, end).
std::vector<std::pair<std::string, std::pair<size_t, size_t>>> SectionsOf(const RtfDocument& Doc) {
  std::vector<std::pair<std::string, std::pair<size_t, size_t>>> out;
  for (size_t i = 0; i < Doc.Paragraphs.size(); ++i) {
    const std::string text = Doc.Paragraphs[i].Text();
    if (text.find("^^") == std::string::npos) continue;
    // Each section is first taken to run to the end of the document and is cut back when the next
    // header turns up: headers at 0 and 5 of 9 paragraphs give [0, 5) and [5, 9).
    if (!out.empty()) out.back().second.second = i;
    out.push_back({upperCaseAscii(SectionNameOfHeader(text)), {i, Doc.Paragraphs.size()}});
  }
  return out;
}

// What the engine makes of a section: per level its lines' field names and
// expressions, in order; "<none>" when it does not load.
std::vector<std::string> EngineFieldsOf(const std::string& Path, std::string Name) {
  TVarlen report(nullptr);
  // A fixed answer for a failed load lets a section that loads neither before nor after count as
  // unchanged.
  if (!LoadSectionByName(report, Path, Name)) return {"<none>"};
  std::vector<std::string> out;
  for (int level = 0; level <= tRNAMEList::MaxLevel; ++level)
    for (int n = 1; n <= tRNAMEList::MaxFieldNumber; ++n) {
      tRNAMEList& f = report.FieldByNumber(static_cast<TReportLevel>(level), static_cast<uint8_t>(n));
      const std::string name = f.GetAsName();
      if (name == "*") break;
      out.push_back(std::to_string(level) + ":" + name + "=" + f.GetAsExpression());
    }
  return out;
}

// A paragraph's text with each run's font name, as it reads.
std::string Described(const RtfDocument& Doc, const RtfParagraph& P) {
  std::string out;
  for (const RtfRun& r : P.Runs) {
    // Fonts are compared by name because their indexes may differ between two documents with the
    // same look.
    const RtfFont* font = Doc.FontOf(r.Format);
    out += (font ? font->Name : std::string()) + "|" + std::to_string(r.Format.HalfPoints) + "|" + r.Text + "|";
  }
  return out;
}

// The first control word of Line that the RTF reader does not keep as it
// is (pictures, objects, tables, headers and footers, field instructions,
// drawings); empty when none.
std::string UnkeptControlWord(std::string_view Line) {
  static const char* const kWords[] = {"pict",    "object",  "trowd",   "header",  "headerl",  "headerr", "headerf",
                                       "footer",  "footerl", "footerr", "footerf", "footnote", "fldinst", "shp"};
  for (size_t at = Line.find('\\'); at != std::string_view::npos; at = Line.find('\\', at + 1)) {
    size_t end = at + 1;
    while (end < Line.size() && std::isalpha(static_cast<unsigned char>(Line[end]))) ++end;
    // Words are compared whole: "\headery720" gives "headery", which is not in the list, although
    // "header" is.
    const std::string_view word = Line.substr(at + 1, end - at - 1);
    for (const char* w : kWords)
      if (word == w) return std::string(word);
  }
  return {};
}

}  // namespace

// Replaces the named section in the bytes of a file, or appends it when the file has none of that
// name. It refuses when another section would lose content. The last checks run after Bytes is
// filled, so Bytes may be used only when the result is true.
bool ReplaceRtfSection(const std::string& File, const std::string& Name, const RtfDocument& Section,
                       std::string& Bytes, std::string& Error) {
  if (File.empty()) {
    Bytes = WriteRtf(Section);
    return true;
  }
  // The document as read is kept beside the working copy, to compare the other sections with at
  // the end.
  const RtfDocument old = ReadRtf(SeparateTemplateLines(File));
  RtfDocument doc = old;
  const auto sections = SectionsOf(old);
  const std::string key = upperCaseAscii(trimBlanks(Name));
  // What the reader drops in another section (or before the first) would
  // be lost by writing the document anew.
  if (sections.size() > 1 || (sections.size() == 1 && sections[0].first != key)) {
    std::string section = "the start of the file";
    size_t start = 0;
    while (start < File.size()) {
      size_t end = File.find_first_of("\r\n", start);
      if (end == std::string::npos) end = File.size();
      const std::string_view line = std::string_view(File).substr(start, end - start);
      if (line.find("^^") != std::string_view::npos) section = "the section " + upperCaseAscii(SectionNameOfHeader(line, true));
      // The section being replaced is not searched, because its old content goes anyway.
      const std::string word = section == "the section " + key ? std::string() : UnkeptControlWord(line);
      if (!word.empty()) {
        Error = "The RTF page cannot keep the \\" + word + " of " + section + " (pictures, tables, headers, fields)";
        return false;
      }
      start = end + 1;
    }
  }
  // If no section matches, both ends stay at the end of the document: the erase removes nothing
  // and the insert appends.
  size_t from = doc.Paragraphs.size(), to = doc.Paragraphs.size();
  for (const auto& [name, range] : sections)
    if (name == key) {
      std::tie(from, to) = range;
      break;
    }
  // A read document has at least one paragraph: an empty one alone goes.
  if (sections.empty() && doc.Paragraphs.size() == 1 && doc.Paragraphs[0].Text().empty()) from = 0;

  // The section's fonts join the file's table.
  std::vector<int> fontOf(Section.Fonts.size(), -1);
  for (size_t i = 0; i < Section.Fonts.size(); ++i) {
    const auto same = std::find(doc.Fonts.begin(), doc.Fonts.end(), Section.Fonts[i]);
    // For a font not yet in the table this is the index it gets when added. It must be worked out
    // before push_back, which can invalidate the iterator. File fonts A, B and section fonts B, C
    // give 1 and 2.
    fontOf[i] = static_cast<int>(same - doc.Fonts.begin());
    if (same == doc.Fonts.end()) doc.Fonts.push_back(Section.Fonts[i]);
  }
  const int defaultFont = Section.DefaultFont >= 0 && static_cast<size_t>(Section.DefaultFont) < fontOf.size()
                              ? fontOf[static_cast<size_t>(Section.DefaultFont)]
                              : doc.DefaultFont;
  // Font numbers in the section refer to its own table and would name other fonts in the merged
  // one. A number outside that table takes the default font.
  auto remap = [&](RtfCharFormat& f) {
    f.Font = f.Font >= 0 && static_cast<size_t>(f.Font) < fontOf.size() ? fontOf[static_cast<size_t>(f.Font)]
                                                                         : defaultFont;
  };
  std::vector<RtfParagraph> mine = Section.Paragraphs;
  for (RtfParagraph& p : mine) {
    for (RtfRun& r : p.Runs) remap(r.Format);
    remap(p.MarkFormat);
  }
  // The erased range includes the old "^^" line, so Section must bring its own, as
  // BuildRtfSection's result does.
  doc.Paragraphs.erase(doc.Paragraphs.begin() + static_cast<std::ptrdiff_t>(from),
                       doc.Paragraphs.begin() + static_cast<std::ptrdiff_t>(to));
  doc.Paragraphs.insert(doc.Paragraphs.begin() + static_cast<std::ptrdiff_t>(from), mine.begin(), mine.end());
  // The section's document information replaces the file's, including the note on unused names.
  doc.Info = Section.Info;
  if (doc.DefaultFont < 0) doc.DefaultFont = defaultFont;
  Bytes = WriteRtf(doc);

  // Every other section must read back as it was, for the RTF reader and
  // for the engine.
  const RtfDocument again = ReadRtf(SeparateTemplateLines(Bytes));
  const auto after = SectionsOf(again);
  // The engine loads sections from a path, so both versions go to scratch files, which are removed
  // on every return.
  TScratchFile before(".rtf"), written(".rtf");
  // If either file cannot be written, no other section can be confirmed and the replacement is
  // refused.
  const bool files = WriteFileSafely(before.Path(), File).Ok && WriteFileSafely(written.Path(), Bytes).Ok;
  for (const auto& [name, range] : sections) {
    if (name == key) continue;
    bool same = files;
    const auto it = std::find_if(after.begin(), after.end(), [&](const auto& s) { return s.first == name; });
    // Equal lengths are required first, so the paragraph loop below stays inside both ranges.
    same = same && it != after.end() && it->second.second - it->second.first == range.second - range.first;
    for (size_t i = 0; same && i < range.second - range.first; ++i)
      same = Described(old, old.Paragraphs[range.first + i]) == Described(again, again.Paragraphs[it->second.first + i]);
    same = same && EngineFieldsOf(before.Path(), name) == EngineFieldsOf(written.Path(), name);
    if (!same) {
      Error = "The section " + name + " of the file would not be kept as it is";
      return false;
    }
  }
  return true;
}

// Writes the section as preformatted text, with a mark such as "<¿NAME=A+B>" before each
// placeholder that has a named row. The offsets in Fields must belong to Doc as TransformLoadedRtf
// leaves it, with the struck names taken out.
std::string ConvertRtfToHtml(const RtfDocument& Doc, const std::vector<TRtfPlaceholder>& Fields,
                             const TFieldGridModel& Grid, const std::string& FormatName) {
  const std::string eol = "\r\n";
  std::string out = "^^" + FormatName + eol + "<PRE>" + eol;
  bool bold = false, underline = false, italic = false;
  // Writes tags only where a style changes, so bold text spread over two runs gets a single pair.
  auto styles = [&](bool b, bool u, bool i) {
    if (b && !bold) out += "<B>";
    if (u && !underline) out += "<U>";
    if (i && !italic) out += "<I>";
    if (!b && bold) out += "</B>";
    if (!u && underline) out += "</U>";
    if (!i && italic) out += "</I>";
    bold = b, underline = u, italic = i;
  };
  for (size_t pi = 0; pi < Doc.Paragraphs.size(); ++pi) {
    const RtfParagraph& p = Doc.Paragraphs[pi];
    const int level = LevelOfHeader(p.Text());
    if (level >= 0) {
      // Open styles are closed first, so that no tag reaches over a level line.
      styles(false, false, false);
      out += "@" + std::to_string(level) + "<BR>" + eol;
      continue;
    }
    std::vector<const TRtfPlaceholder*> here;
    for (const TRtfPlaceholder& f : Fields)
      if (f.Paragraph == pi) here.push_back(&f);
    // Counts bytes across all the runs of the paragraph, as the recorded placeholder offsets do.
    size_t pos = 0;
    for (const RtfRun& r : p.Runs) {
      styles(r.Format.Bold, r.Format.Underline, r.Format.Italic);
      for (size_t k = 0; k < r.Text.size(); ++k, ++pos) {
        for (const TRtfPlaceholder* f : here) {
          if (f->Start != pos) continue;
          const TFieldRow* row = Grid.RowOfCode(f->Code);
          if (!row || trimBlanks(row->Name).empty()) continue;
          std::string m = "<\xC2\xBF" + upperCaseAscii(trimBlanks(row->Name));
          if (!trimBlanks(row->Expression).empty()) m += "=" + std::string(trimBlanks(row->Expression));
          // Spaces are removed from the finished mark, inside the expression as well.
          m.erase(std::remove(m.begin(), m.end(), ' '), m.end());
          out += m + ">";
        }
        const char c = r.Text[k];
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
      }
    }
    styles(false, false, false);
    // The cells of a table row share a line, a tab after each.
    const RtfParagraph* next = pi + 1 < Doc.Paragraphs.size() ? &Doc.Paragraphs[pi + 1] : nullptr;
    // A cell may hold several paragraphs; only its last one ends the cell. A negative Row means
    // that the paragraph is outside a table.
    const bool cellEnds = p.Row >= 0 && (!next || next->Row != p.Row || next->Cell != p.Cell);
    if (cellEnds) out += '\t';
    // Two cells A and B of one row come out as "A", tab, "B", tab and then a single line end.
    if (!cellEnds || !next || next->Row != p.Row) out += eol;
  }
  out += "</PRE>" + eol;
  return out;
}

// The engine's view of the section fills the grid first, because TransformLoadedRtf looks the
// struck names up there. An empty format name becomes "*", and the output then bears the name
// found in the header. Html is set only on success.
bool ConvertRtfFileToHtml(const std::string& FileName, const std::string& FormatName, std::string& Html) {
  TFieldGridModel grid;
  std::string name = FormatName.empty() ? "*" : FormatName;
  {
    // First: the loader refuses what has no end (/dev/zero) at once.
    TVarlen report(nullptr);
    if (!LoadSectionByName(report, FileName, name)) return false;
    grid.CollectFieldNames(report);
  }
  std::string bytes;
  if (!ReadWholeFile(FileName, bytes)) return false;
  RtfDocument doc = ReadRtf(SeparateTemplateLines(bytes));
  TRtfLoadResult loaded;
  if (!TransformLoadedRtf(doc, name, grid, false, loaded)) return false;
  Html = ConvertRtfToHtml(doc, loaded.Fields, grid, loaded.FormatName);
  return true;
}

}  // namespace varlen::editor
