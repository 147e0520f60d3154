// One forgiving pass over an HTML text: the head, the chunks with the open
// elements at their starts, anchors, forms and controls; and the emitters of
// chunk runs and chunk plain text.
#include "varlen/platform/qt/HtmlSource.h"

#include "varlen/platform/HtmlEntities.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace varlen {
namespace {

// Splits an HTML text into chunks that can be shown on their own, and writes runs of them back as
// HTML or one of them as plain text. The constructor normalises line ends and then scans once;
// everything found is kept as byte offsets into that text, which must not change afterwards. While
// scanning, a stack of open elements records which tags have to be closed before a chunk and
// reopened in it. Emit joins chunks using these tags, puts a named marker before each and swaps
// form controls for rendered ones. PlainText walks a single chunk again with the same tag parser.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == ':';
}

// Folds ASCII letters only; other bytes must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// Reads a reference at Text[Pos] ('&'); on success appends it and returns
// the position after it, else returns Pos.
size_t DecodeEntityAt(std::string_view Text, size_t Pos, std::string& Out) {
  const std::optional<HtmlReference> ref = ReadHtmlReference(Text, Pos);
  if (!ref) return Pos;
  AppendUtf8(Out, ref->Code);
  return ref->End;
}

struct Tag {
  size_t Begin = 0;      // the '<'
  size_t End = 0;        // after the '>'
  size_t AttrBegin = 0;  // after the name
  bool Closing = false;
  std::string Name;      // upper case
};

// The end of a tag whose name ends at From: after the first '>' outside
// quotes. A quote without its partner nearby is taken as a plain character,
// so that a stray quote cannot swallow the rest of the document.
size_t TagEnd(std::string_view Text, size_t From) {
  size_t i = From;
  while (i < Text.size()) {
    const char c = Text[i];
    if (c == '>') return i + 1;
    if (c == '"' || c == '\'') {
      const size_t close = Text.find(c, i + 1);
      // The partner must be less than 4096 bytes away. In <A TITLE="a>b"> the inner > is skipped.
      if (close != std::string_view::npos && close - i < 4096) {
        i = close + 1;
        continue;
      }
    }
    ++i;
  }
  // An unfinished tag reaches to the end of the text.
  return Text.size();
}

// Parses the tag at Text[Lt] == '<'; false for '<' that starts no tag.
bool ParseTag(std::string_view Text, size_t Lt, Tag& T) {
  size_t i = Lt + 1;
  T.Closing = i < Text.size() && Text[i] == '/';
  if (T.Closing) ++i;
  const size_t nameBegin = i;
  // A name must start with a letter, so the < in "a < b" or "<3" stays text. T is only partly
  // filled when false is returned.
  if (i >= Text.size() || !((Text[i] >= 'a' && Text[i] <= 'z') || (Text[i] >= 'A' && Text[i] <= 'Z'))) return false;
  while (i < Text.size() && IsNameChar(Text[i])) ++i;
  T.Name.assign(Text.substr(nameBegin, i - nameBegin));
  for (char& c : T.Name) c = Upper(c);
  T.Begin = Lt;
  T.AttrBegin = i;
  T.End = TagEnd(Text, i);
  return true;
}

// The value of attribute Name in a tag (entities decoded); Found tells
// whether it was there at all (a bare attribute has an empty value).
std::string Attribute(std::string_view Text, const Tag& T, std::string_view Name, bool* Found = nullptr) {
  if (Found) *Found = false;
  size_t i = T.AttrBegin;
  // Leaves out the closing >, which an unfinished tag does not have.
  const size_t end = T.End > T.AttrBegin && Text[T.End - 1] == '>' ? T.End - 1 : T.End;
  while (i < end) {
    while (i < end && (IsSpace(Text[i]) || Text[i] == '/')) ++i;
    const size_t nb = i;
    while (i < end && !IsSpace(Text[i]) && Text[i] != '=' && Text[i] != '>' && Text[i] != '/') ++i;
    const std::string_view key = Text.substr(nb, i - nb);
    // A stray = or similar yields an empty key; stepping over it keeps the loop moving.
    if (key.empty()) {
      ++i;
      continue;
    }
    while (i < end && IsSpace(Text[i])) ++i;
    std::string_view value;
    if (i < end && Text[i] == '=') {
      ++i;
      while (i < end && IsSpace(Text[i])) ++i;
      if (i < end && (Text[i] == '"' || Text[i] == '\'')) {
        const char q = Text[i];
        const size_t close = Text.find(q, i + 1);
        // A quote that is not closed within the tag ends with the tag.
        const size_t vEnd = close == std::string_view::npos || close > end ? end : close;
        value = Text.substr(i + 1, vEnd - i - 1);
        i = vEnd + 1;
      } else {
        // Only a blank or > ends an unquoted value, so HREF=a/b keeps its slash.
        const size_t vb = i;
        while (i < end && !IsSpace(Text[i]) && Text[i] != '>') ++i;
        value = Text.substr(vb, i - vb);
      }
    }
    if (EqualsNoCase(key, Name)) {
      if (Found) *Found = true;
      return DecodeHtmlEntities(value);
    }
  }
  return {};
}

// Where the end tag </Name starts at or after From (any case); npos if none.
size_t FindEndTag(std::string_view Text, size_t From, std::string_view Name) {
  size_t i = From;
  while ((i = Text.find("</", i)) != std::string_view::npos) {
    // The name must end there: </TITLES> does not close TITLE.
    if (i + 2 + Name.size() <= Text.size() && EqualsNoCase(Text.substr(i + 2, Name.size()), Name) &&
        (i + 2 + Name.size() == Text.size() || !IsNameChar(Text[i + 2 + Name.size()])))
      return i;
    i += 2;
  }
  return std::string_view::npos;
}

// Elements whose content is skipped up to their end tag, so that a < in a script is not taken for
// a tag. Name must be in upper case.
bool IsRawText(std::string_view Name) {
  return Name == "SCRIPT" || Name == "STYLE" || Name == "TEXTAREA" || Name == "XMP" || Name == "TITLE";
}

// Elements that go on the open stack and so are closed and reopened around a chunk border.
// Elements without an end tag, such as BR, are left out, as they would stay open for good.
bool IsTracked(std::string_view n) {
  static constexpr std::string_view kTracked[] = {
      "TABLE", "THEAD", "TBODY", "TFOOT", "TR", "TD", "TH", "CAPTION", "DIV", "CENTER", "FONT", "B", "I",
      "U", "S", "STRIKE", "EM", "STRONG", "SMALL", "BIG", "SUB", "SUP", "SPAN", "PRE", "BLOCKQUOTE", "UL",
      "OL", "DL", "LI", "DD", "DT", "P", "H1", "H2", "H3", "H4", "H5", "H6", "TT", "CODE", "KBD", "SAMP",
      "VAR", "CITE", "DFN", "ADDRESS", "NOBR", "LABEL"};
  return std::find(std::begin(kTracked), std::end(kTracked), n) != std::end(kTracked);
}

bool IsTablePart(std::string_view n) {
  return n == "TABLE" || n == "THEAD" || n == "TBODY" || n == "TFOOT" || n == "TR" || n == "TD" || n == "TH" ||
         n == "CAPTION";
}

bool IsTableGroup(std::string_view n) { return n == "TABLE" || n == "THEAD" || n == "TBODY" || n == "TFOOT"; }

// Block elements: they close an open paragraph, and outside tables a
// chunk may start at them.
bool IsBlock(std::string_view n) {
  static constexpr std::string_view kBlocks[] = {"P", "DIV", "H1", "H2", "H3", "H4", "H5", "H6", "TABLE",
                                                 "PRE", "UL", "OL", "DL", "BLOCKQUOTE", "HR", "CENTER",
                                                 "ADDRESS", "FORM"};
  return std::find(std::begin(kBlocks), std::end(kBlocks), n) != std::end(kBlocks);
}

// The range of the start tag is kept so that it can be reopened with its attributes.
struct OpenElement {
  std::string Name;
  size_t TagBegin;
  size_t TagEnd;
};

// The elements open at the scan position, outermost first.
class OpenStack {
 public:
  std::vector<OpenElement> items;

  // Index of the innermost open Name, looking only at entries after Above; -1 if there is none.
  int Innermost(std::string_view Name, int Above = -1) const {
    for (int i = static_cast<int>(items.size()) - 1; i > Above; --i)
      if (items[static_cast<size_t>(i)].Name == Name) return i;
    return -1;
  }
  // Here the entry at Above is included, so passing the index of a TABLE finds at least that
  // table.
  int InnermostGroup(int Above) const {
    for (int i = static_cast<int>(items.size()) - 1; i > Above - 1 && i >= 0; --i)
      if (IsTableGroup(items[static_cast<size_t>(i)].Name)) return i;
    return -1;
  }
  int TableDepth() const {
    return static_cast<int>(std::count_if(items.begin(), items.end(), [](const OpenElement& e) {
      return e.Name == "TABLE";
    }));
  }
  // Keeps the first Index entries. An index outside the stack changes nothing.
  void PopTo(int Index) {
    if (Index >= 0 && Index < static_cast<int>(items.size())) items.resize(static_cast<size_t>(Index));
  }
  bool AnyBetween(int From, std::initializer_list<std::string_view> Names) const {
    for (size_t i = static_cast<size_t>(From + 1); i < items.size(); ++i)
      for (std::string_view n : Names)
        if (items[i].Name == n) return true;
    return false;
  }

  // The end tags implied by a start tag.
  void ImplyFor(std::string_view Name) {
    const int table = Innermost("TABLE");
    if (Name == "TR") {
      // With TABLE, TBODY, TR, TD open, a new TR finds TBODY at index 1 and keeps two entries,
      // which closes the old cell and row.
      if (table >= 0) PopTo(InnermostGroup(table) + 1);
    } else if (Name == "TD" || Name == "TH") {
      if (table >= 0) {
        // Only a row inside the innermost table counts; without one the cell is placed directly in
        // the table group.
        const int row = Innermost("TR", table);
        PopTo(row >= 0 ? row + 1 : InnermostGroup(table) + 1);
      }
    } else if (Name == "THEAD" || Name == "TBODY" || Name == "TFOOT" || Name == "CAPTION") {
      if (table >= 0) PopTo(table + 1);
    } else if (Name == "LI") {
      // An LI closes only an item of its own list; in a nested list the outer item stays open.
      const int list = std::max(Innermost("UL"), Innermost("OL"));
      const int item = Innermost("LI", list);
      if (item >= 0) PopTo(item);
    } else if (Name == "DT" || Name == "DD") {
      const int list = Innermost("DL");
      const int item = std::max(Innermost("DT", list), Innermost("DD", list));
      if (item >= 0) PopTo(item);
    }
    if (IsBlock(Name) || Name == "LI" || Name == "TR" || Name == "TD" || Name == "TH") {
      const int p = Innermost("P");
      // An open paragraph ends here unless one of these containers was opened inside it.
      if (p >= 0 && !AnyBetween(p, {"TD", "TH", "TABLE", "DIV", "BLOCKQUOTE", "LI", "CENTER"})) PopTo(p);
    }
  }

  void End(std::string_view Name) {
    const int i = Innermost(Name);
    if (i < 0) return;
    // A tag such as </DIV> inside a cell must not close a DIV around the table, and a </TR> in a
    // nested table must not close the outer row.
    if (!IsTablePart(Name) && AnyBetween(i, {"TABLE", "TR", "TD", "TH"})) return;
    if (IsTablePart(Name) && Name != "TABLE" && AnyBetween(i, {"TABLE"})) return;
    PopTo(i);
  }

  // Reopen repeats the original start tags from the outside in, Close lists the end tags from the
  // inside out. For <TABLE BORDER=1><TR> Close is </TR></TABLE>.
  void Snapshot(const std::string& Text, std::string& Reopen, std::string& Close) const {
    Reopen.clear();
    Close.clear();
    for (const OpenElement& e : items) Reopen.append(Text, e.TagBegin, e.TagEnd - e.TagBegin);
    for (auto it = items.rbegin(); it != items.rend(); ++it) Close += "</" + it->Name + ">";
  }
};

HtmlFormControl::Kind KindOf(std::string type) {
  for (char& c : type) c = Upper(c);
  if (type == "CHECKBOX") return HtmlFormControl::CheckBox;
  if (type == "RADIO") return HtmlFormControl::Radio;
  if (type == "SUBMIT") return HtmlFormControl::Submit;
  if (type == "RESET") return HtmlFormControl::Reset;
  if (type == "PASSWORD") return HtmlFormControl::Password;
  if (type == "HIDDEN") return HtmlFormControl::Hidden;
  if (type == "IMAGE") return HtmlFormControl::Image;
  if (type == "BUTTON") return HtmlFormControl::Button;
  // An INPUT without a TYPE is a text field.
  if (type.empty() || type == "TEXT") return HtmlFormControl::Text;
  return HtmlFormControl::Other;
}

// Drops blanks at both ends and makes one space of each run between words.
std::string CollapseBlanks(std::string_view s) {
  std::string out;
  bool blank = false;
  for (char c : s) {
    if (IsSpace(c)) {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

}  // namespace

namespace {

// CR LF and a lone CR become LF first, as a browser reads its input: the
// engine ends every line with CR LF, and a CR left in the text would stand
// as a blank after each block (the chunk markers among them).
void NormalizeLineEnds(std::string& Text) {
  // Works in place: out never gets ahead of i, as each step writes one byte and reads one or two.
  size_t out = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\r') {
      Text[out++] = '\n';
      if (i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    } else {
      Text[out++] = Text[i];
    }
  }
  Text.resize(out);
}

}  // namespace

HtmlSource::HtmlSource() : HtmlSource(std::string()) {}

HtmlSource::HtmlSource(std::string Utf8, size_t ChunkBytes) : text_(std::move(Utf8)) {
  // Must come before Scan, whose offsets refer to the normalised text.
  NormalizeLineEnds(text_);
  // Chunk sizes below 256 bytes are raised to 256.
  Scan(std::max<size_t>(ChunkBytes, 256));
}

std::string HtmlSource::MarkerName(int Chunk) { return "__vlc" + std::to_string(Chunk); }

// The reverse of MarkerName: __vlc12 gives 12, and a name without digits or with anything else
// after the prefix gives -1.
int HtmlSource::ChunkOfMarker(std::string_view Name) {
  if (!Name.starts_with("__vlc") || Name.size() == 5 || Name.size() > 15) return -1;
  int n = 0;
  for (char c : Name.substr(5)) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

int HtmlSource::ChunkOfPage(int Page) const {
  if (Page < 1 || Page > pages_) return -1;
  // Page numbers never fall from chunk to chunk, so a binary search finds the page's first chunk.
  auto it = std::lower_bound(chunks_.begin(), chunks_.end(), Page,
                             [](const HtmlChunk& c, int p) { return c.Page < p; });
  return it == chunks_.end() ? -1 : static_cast<int>(it - chunks_.begin());
}

size_t HtmlSource::ChunkBytes(int Chunk) const {
  if (Chunk < 0 || Chunk >= ChunkCount()) return 0;
  const HtmlChunk& c = chunks_[static_cast<size_t>(Chunk)];
  return c.End - c.Begin;
}

// An exact match is preferred, so anchors that differ only in case stay distinct; the second pass
// forgives a link written in the wrong case.
int HtmlSource::ChunkOfAnchor(std::string_view Name) const {
  for (const auto& [name, chunk] : anchors_)
    if (name == Name) return chunk;
  for (const auto& [name, chunk] : anchors_)
    if (EqualsNoCase(name, Name)) return chunk;
  return -1;
}

// Goes over the head first to find the title and the start of the body, then over the body to
// build chunks, anchors, forms and controls. There is at least one chunk afterwards, even for an
// empty text.
void HtmlSource::Scan(size_t ChunkBytes) {
  const std::string_view text(text_);
  const size_t n = text.size();

  // The head: up to the BODY start tag, or the end of HEAD when there is
  // no BODY tag; the title wherever it is before the body.
  size_t headEnd = 0;
  bool haveBody = false;
  {
    size_t pos = 0;
    Tag tag;
    while (pos < n) {
      const size_t lt = text.find('<', pos);
      if (lt == std::string_view::npos) break;
      if (text.compare(lt, 4, "<!--") == 0) {
        const size_t end = text.find("-->", lt + 4);
        pos = end == std::string_view::npos ? n : end + 3;
        continue;
      }
      if (!ParseTag(text, lt, tag)) {
        pos = lt + 1;
        continue;
      }
      pos = tag.End;
      if (tag.Closing) {
        if (tag.Name == "HEAD") headEnd = tag.End;
        continue;
      }
      if (tag.Name == "BODY") {
        bodyBegin_ = tag.End;
        haveBody = true;
        break;
      }
      // Skipped as a whole, so that a <BODY> inside a script does not start the body.
      if (IsRawText(tag.Name)) {
        const size_t close = FindEndTag(text, tag.End, tag.Name);
        // The first title that is not empty counts; one without an end tag runs to the end of the
        // text.
        if (tag.Name == "TITLE" && title_.empty())
          title_ = CollapseBlanks(DecodeHtmlEntities(text.substr(tag.End, (close == std::string_view::npos ? n : close) - tag.End)));
        pos = close == std::string_view::npos ? n : close;
      }
    }
    // Without BODY and </HEAD> this is 0, and the whole text is body.
    if (!haveBody) bodyBegin_ = headEnd;
  }

  OpenStack stack;
  HtmlChunk cur;
  cur.Begin = bodyBegin_;
  cur.Page = 1;
  int form = -1;
  pages_ = 1;
  // Stores the current chunk and resets cur, so start must follow before anything else is
  // recorded.
  auto finish = [&](size_t end) {
    cur.End = end;
    chunks_.push_back(std::move(cur));
    cur = HtmlChunk();
  };
  auto start = [&](size_t begin, bool pageStart) {
    cur.Begin = begin;
    cur.PageStart = pageStart;
    cur.Page = pages_;
    stack.Snapshot(text_, cur.Reopen, cur.Close);
    // The stack begins with the outermost element, so the first TABLE found is the outermost open
    // one.
    for (const OpenElement& e : stack.items)
      if (e.Name == "TABLE") {
        cur.OpenTable = e.TagBegin;
        break;
      }
  };

  size_t pos = bodyBegin_;
  Tag tag;
  while (pos < n) {
    const size_t lt = text.find('<', pos);
    if (lt == std::string_view::npos) break;
    if (text.compare(lt, 4, "<!--") == 0) {
      const size_t end = text.find("-->", lt + 4);
      pos = end == std::string_view::npos ? n : end + 3;
      continue;
    }
    if (lt + 1 < n && (text[lt + 1] == '!' || text[lt + 1] == '?')) {
      // Declarations such as DOCTYPE end at the next >, quotes or not.
      const size_t gt = text.find('>', lt + 1);
      pos = gt == std::string_view::npos ? n : gt + 1;
      continue;
    }
    if (!ParseTag(text, lt, tag)) {
      pos = lt + 1;
      continue;
    }
    pos = tag.End;
    const std::string& name = tag.Name;
    if (tag.Closing) {
      if (name == "PAGE") {
        // Control -1 marks text that is left out without a replacement.
        cur.Edits.push_back({tag.Begin, tag.End, -1});
      } else if (name == "FORM") {
        form = -1;
      } else if (IsTracked(name) || name == "A") {
        stack.End(name);
      }
      continue;
    }
    if (name == "PAGE") {
      // A page break splits at any place and size, even inside a table. The tag itself lies
      // between the two chunks and so belongs to neither.
      finish(tag.Begin);
      ++pages_;
      start(tag.End, true);
      continue;
    }
    if (IsRawText(name)) {
      const size_t close = FindEndTag(text, tag.End, name);
      pos = close == std::string_view::npos ? n : close;
      continue;
    }
    // Must run before the split below, or the new chunk would reopen the row or paragraph that
    // this tag has just ended.
    stack.ImplyFor(name);
    // ChunkBytes is the size from which a split is allowed, not a limit. With 4000 and a chunk
    // beginning at 1000, a <P> at 4900 does not split, one at 5200 does. Text without a suitable
    // tag stays in one chunk.
    if (lt - cur.Begin >= ChunkBytes) {
      // Rows of nested tables do not split, as the cell around them would be torn apart.
      const bool rowOfTopTable = name == "TR" && stack.TableDepth() == 1 && !stack.items.empty() &&
                                 IsTableGroup(stack.items.back().Name);
      const bool blockOutsideTables = IsBlock(name) && stack.TableDepth() == 0;
      if (rowOfTopTable || blockOutsideTables) {
        finish(lt);
        start(lt, false);
      }
    }
    // The index the current chunk will have once finish stores it; taken after a possible split,
    // so the tag counts to the new chunk.
    const int chunk = static_cast<int>(chunks_.size());
    if (name == "A") {
      bool hasHref = false;
      Attribute(text, tag, "HREF", &hasHref);
      // NAME goes before ID, and a tag registers one anchor at most.
      for (std::string_view key : {"NAME", "ID"}) {
        bool found = false;
        std::string anchor = Attribute(text, tag, key, &found);
        if (found && !anchor.empty()) {
          anchors_.emplace_back(std::move(anchor), chunk);
          break;
        }
      }
      // Only links are reopened: a reopened name would stand twice.
      if (hasHref) stack.items.push_back({name, tag.Begin, tag.End});
    } else if (name == "FORM") {
      // Controls refer to the form by index until </FORM>, across chunk borders; a control outside
      // a form has -1.
      forms_.push_back({Attribute(text, tag, "ACTION"), Attribute(text, tag, "TARGET"),
                        Attribute(text, tag, "ENCTYPE"), Attribute(text, tag, "METHOD")});
      form = static_cast<int>(forms_.size()) - 1;
    } else if (name == "INPUT") {
      HtmlFormControl c;
      c.ControlKind = KindOf(Attribute(text, tag, "TYPE"));
      c.Name = Attribute(text, tag, "NAME");
      bool hasValue = false;
      c.Value = Attribute(text, tag, "VALUE", &hasValue);
      // A box without VALUE has the value "on", as in browsers; an explicit empty VALUE stays
      // empty.
      if (!hasValue && (c.ControlKind == HtmlFormControl::CheckBox || c.ControlKind == HtmlFormControl::Radio))
        c.Value = "on";
      Attribute(text, tag, "CHECKED", &c.Checked);
      c.Form = form;
      c.Chunk = chunk;
      controls_.push_back(std::move(c));
      // The scan moves forward, so the edits are in text order, which Emit needs.
      cur.Edits.push_back({tag.Begin, tag.End, static_cast<int>(controls_.size()) - 1});
    } else if (IsTracked(name)) {
      stack.items.push_back({name, tag.Begin, tag.End});
    }
  }
  finish(n);
}

std::string HtmlSource::Emit(int First, int Last, const EmitOptions& Options) const {
  // Indices out of range are moved to the nearest chunk, and a Last before First gives the single
  // chunk First.
  First = std::clamp(First, 0, ChunkCount() - 1);
  Last = std::clamp(Last, First, ChunkCount() - 1);
  size_t size = bodyBegin_;
  // The 200 is a rough allowance for marker and reopened tags; it affects only the reserved
  // memory.
  for (int k = First; k <= Last; ++k) size += ChunkBytes(k) + 200;
  std::string out;
  out.reserve(size);
  out.append(Head());
  for (int k = First; k <= Last; ++k) {
    const HtmlChunk& c = chunks_[static_cast<size_t>(k)];
    // Closes what the previous chunk left open, so that the marker paragraph stands outside
    // tables; Reopen then restores it. The first chunk of the run has nothing before it to close.
    if (k != First) out += c.Close;
    out += "<P STYLE=\"margin:0;font-size:1px";
    // The run's first chunk gets no break, which would put an empty page in front.
    if (Options.PageBreaks && c.PageStart && k != First) out += ";page-break-before:always";
    out += "\"><A NAME=\"";
    out += MarkerName(k);
    out += "\">&nbsp;</A></P>";
    out += c.Reopen;
    size_t pos = c.Begin;
    // Copies the text between the edits. At an edit the original tag is dropped and the rendered
    // control, if there is one, takes its place.
    for (const HtmlChunk::Edit& e : c.Edits) {
      out.append(text_, pos, e.Begin - pos);
      if (e.Control >= 0 && Options.RenderControl) out += Options.RenderControl(e.Control);
      pos = e.End;
    }
    out.append(text_, pos, c.End - pos);
  }
  return out;
}

// Gives one line per block or table row, with the character 1F between the cells of a row.
std::string HtmlSource::PlainText(int Chunk) const {
  if (Chunk < 0 || Chunk >= ChunkCount()) return {};
  const HtmlChunk& c = chunks_[static_cast<size_t>(Chunk)];
  // Cut at the chunk's end but not at its start: offsets stay valid and no search runs into the
  // next chunk.
  const std::string_view text = std::string_view(text_).substr(0, c.End);
  std::string out;
  out.reserve((c.End - c.Begin) / 3);
  bool lineStart = true;
  bool pendingBlank = false;
  int pre = 0;
  // A PRE opened in an earlier chunk shows up only in Reopen, so it is counted from there.
  for (size_t at = c.Reopen.find('<'); at != std::string::npos; at = c.Reopen.find('<', at + 1))
    if (EqualsNoCase(std::string_view(c.Reopen).substr(at, 4), "<PRE")) ++pre;
  int cellInRow = 0;
  // Ends the line if it holds anything; several boundaries in a row give one line end, and none
  // stands at the start.
  auto boundary = [&] {
    pendingBlank = false;
    if (!out.empty() && out.back() != '\n') out += '\n';
    lineStart = true;
  };
  auto cell = [&] {
    pendingBlank = false;
    // The separator goes before each cell but the first: <TR><TD>a<TD>b gives a, 1F, b.
    if (cellInRow++ > 0) {
      out += '\x1F';
      lineStart = true;
    }
  };
  auto textUpTo = [&](size_t from, size_t to) {
    size_t i = from;
    while (i < to) {
      const char ch = text[i];
      if (ch == '&') {
        std::string decoded;
        const size_t next = DecodeEntityAt(text, i, decoded);
        if (next != i) {
          // A decoded reference counts as text even if it stands for a blank, so a no-break space
          // is not collapsed.
          if (pendingBlank) out += ' ';
          pendingBlank = false;
          out += decoded;
          lineStart = false;
          i = next;
          continue;
        }
      }
      if (IsSpace(ch)) {
        if (pre > 0 && ch == '\n') {
          boundary();
        } else if (pre > 0 && ch != '\r') {
          out += ' ';
          lineStart = false;
        } else if (!lineStart) {
          // Only noted here and written before the next character, so blanks at the end of a line
          // disappear.
          pendingBlank = true;
        }
        ++i;
        continue;
      }
      if (pendingBlank) out += ' ';
      pendingBlank = false;
      out += ch;
      lineStart = false;
      ++i;
    }
  };
  size_t pos = c.Begin;
  Tag tag;
  while (pos < c.End) {
    const size_t lt = text.find('<', pos);
    if (lt == std::string_view::npos) {
      textUpTo(pos, c.End);
      break;
    }
    textUpTo(pos, lt);
    if (text.compare(lt, 4, "<!--") == 0) {
      const size_t end = text.find("-->", lt + 4);
      pos = end == std::string_view::npos ? c.End : end + 3;
      continue;
    }
    if (!ParseTag(text, lt, tag)) {
      // A < that starts no tag is copied as a character.
      textUpTo(lt, lt + 1);
      pos = lt + 1;
      continue;
    }
    pos = std::min(tag.End, c.End);
    const std::string& name = tag.Name;
    if (!tag.Closing && IsRawText(name)) {
      const size_t close = FindEndTag(text, tag.End, name);
      pos = close == std::string_view::npos ? c.End : close;
      continue;
    }
    if (name == "TR") {
      boundary();
      if (!tag.Closing) cellInRow = 0;
    } else if (name == "TD" || name == "TH") {
      if (!tag.Closing) cell();
    } else if (name == "BR" || name == "TABLE" || IsBlock(name) || name == "LI" || name == "DT" ||
               name == "DD" || name == "CAPTION") {
      boundary();
      if (name == "PRE") pre += tag.Closing ? -1 : 1;
      // Counts afresh at both ends of a table, so the next cell gets no separator.
      if (name == "TABLE") cellInRow = 0;
    }
  }
  return out;
}

}  // namespace varlen
