/*
 * Joins complete PDFs into one file by copying their objects' bytes under new numbers. Add reads a
 * part's cross-reference table, cuts the part into objects, picks pages by a sheet count that runs
 * on through the parts, and writes what those pages reach. Finish then writes the shared page
 * tree, the table and the trailer, so it comes after the last Add, and parts are added in page
 * order. Number 1 is held for that tree, and object n has its file position in offsets_[n - 1]. A
 * structure the code does not expect ends the join with an exception.
 */
#include "varlen/platform/qt/PdfJoin.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>

#include "varlen/platform/Exception.h"

namespace varlen {
namespace {

[[noreturn]] void Unreadable(const std::string& why) {
  throw Exception("Cannot join the printed parts of the PDF: " + why);
}

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
// strchr also finds the terminating null of its list, so '\0' is ruled out by hand; it counts as
// space above.
bool IsDelimiter(char c) { return std::strchr("()<>[]{}/%", c) != nullptr && c != '\0'; }

struct Token {
  // Positions in the whole PDF, not in the range scanned, so the bytes between two tokens can be
  // copied by them.
  size_t begin, end;
  std::string_view text;
};

// The tokens of [Begin, End) of Pdf up to a top-level "stream" keyword
// (returned in Stream) or the end. Strings and comments are one token each
// (or none), so that nothing in them reads as a reference.
std::vector<Token> Tokens(std::string_view pdf, size_t begin, size_t end, size_t* stream) {
  std::vector<Token> out;
  size_t i = begin;
  *stream = std::string_view::npos;
  while (i < end) {
    const char c = pdf[i];
    if (IsSpace(c)) {
      ++i;
      continue;
    }
    const size_t start = i;
    if (c == '%') {
      while (i < end && pdf[i] != '\n' && pdf[i] != '\r') ++i;
      continue;
    }
    if (c == '(') {
      // Parentheses nest in a string: "(a(b)c)" takes depth through 1, 2, 1, 0 and ends at the
      // last one. A backslash skips the character after it, so "\)" closes nothing.
      int depth = 0;
      for (; i < end; ++i) {
        if (pdf[i] == '\\') ++i;
        else if (pdf[i] == '(') ++depth;
        else if (pdf[i] == ')' && --depth == 0) break;
      }
      // A backslash as the last character carries i one past end, hence >= and not ==.
      if (i >= end) Unreadable("a string runs to the end of an object");
      ++i;
    } else if (c == '<' && i + 1 < end && pdf[i + 1] == '<') {
      i += 2;
    } else if (c == '>' && i + 1 < end && pdf[i + 1] == '>') {
      i += 2;
    } else if (c == '<') {
      while (i < end && pdf[i] != '>') ++i;
      if (i >= end) Unreadable("a hex string runs to the end of an object");
      ++i;
    } else if (c == '[' || c == ']' || c == '{' || c == '}') {
      ++i;
    } else {
      // This step comes before the delimiter test because a slash is itself a delimiter:
      // "/Type/Page" gives "/Type" and "/Page". It also keeps a stray delimiter from holding the
      // loop in place.
      ++i;  // a name's slash, or the first regular character
      while (i < end && !IsSpace(pdf[i]) && !IsDelimiter(pdf[i])) ++i;
    }
    const std::string_view text = pdf.substr(start, i - start);
    // What follows is raw data, in which any bytes could look like a token, so the scan stops
    // here.
    if (text == "stream") {
      *stream = start;
      break;
    }
    out.push_back({start, i, text});
  }
  return out;
}

bool IsInt(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// -1 stands for anything but plain digits and for a number too large. No sign is accepted, so it
// cannot be mistaken for a value. Leading zeros are fine: "0000000123" gives 123.
long long ToInt(std::string_view t) {
  long long v = 0;
  if (!IsInt(t) || std::from_chars(t.data(), t.data() + t.size(), v).ec != std::errc()) return -1;
  return v;
}

// Token K starts a reference "N G R".
bool IsRef(const std::vector<Token>& t, size_t k) {
  // In "5 0 R 7 0 R" this holds at 5 and at 7 only, since "R" is no integer. A caller may
  // therefore test token after token without skipping.
  return k + 2 < t.size() && IsInt(t[k].text) && IsInt(t[k + 1].text) && t[k + 2].text == "R";
}

// The entries of the dictionary that Tokens holds whole: key -> the token
// range [first, last) of its value.
std::map<std::string_view, std::pair<size_t, size_t>> Entries(const std::vector<Token>& t) {
  std::map<std::string_view, std::pair<size_t, size_t>> out;
  // A value that is no dictionary gives an empty map, which callers see as missing keys.
  if (t.empty() || t[0].text != "<<") return out;
  size_t k = 1;
  while (k < t.size() && t[k].text != ">>") {
    if (t[k].text.empty() || t[k].text[0] != '/') Unreadable("a dictionary key is not a name");
    const std::string_view key = t[k++].text;
    const size_t first = k;
    if (k >= t.size()) break;
    // Arrays and dictionaries share one depth, so "[ << /A 1 >> ]" goes 1, 2, 1, 0 and is taken as
    // a single value, its inner keys unseen.
    if (t[k].text == "[" || t[k].text == "<<") {
      int depth = 0;
      for (; k < t.size(); ++k) {
        if (t[k].text == "[" || t[k].text == "<<") ++depth;
        else if ((t[k].text == "]" || t[k].text == ">>") && --depth == 0) break;
      }
      ++k;
    } else {
      k += IsRef(t, k) ? 3 : 1;
    }
    // A value that is never closed leaves k past the last token, so the end is clamped. A repeated
    // key keeps its last value.
    out[key] = {first, std::min(k, t.size())};
  }
  return out;
}

struct Object {
  int num = 0;
  size_t begin = 0, end = 0;  // "N G obj" .. the next object
  size_t valueBegin = 0;      // after "obj"
  size_t stream = std::string_view::npos;  // the "stream" keyword
  std::vector<Token> tokens;  // of the value, before any stream
  std::vector<int> refs;      // the objects it names
};

}  // namespace

PdfJoin::PdfJoin(std::string FileName, int From, int To) : file_(std::move(FileName)), from_(From), to_(To) {
  offsets_.push_back(0);  // the page tree's, written last
}

PdfJoin::~PdfJoin() {
  if (out_) std::fclose(out_);
}

// Add still does its parsing and checks up to the choice of pages, so a PDF it cannot read throws
// here too.
int PdfJoin::CountPages(std::string_view Pdf) {
  PdfJoin none(std::string(), std::numeric_limits<int>::max(), 0);  // keeps no page, so opens no file
  return none.Add(Pdf);
}

void PdfJoin::Write(std::string_view bytes) {
  // Opened at the first write, so a join that keeps no page leaves no file and does not empty an
  // existing one.
  if (!out_) {
    out_ = std::fopen(file_.c_str(), "wb");
    if (!out_) throw Exception("Cannot write \"" + file_ + "\": " + std::strerror(errno));
  }
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size())
    throw Exception("Cannot write \"" + file_ + "\": " + std::strerror(errno));
  // The cross-reference offsets come from this count alone, so every byte of the file has to go
  // through Write.
  offset_ += bytes.size();
}

int PdfJoin::Add(std::string_view pdf) {
  // The cross-reference table, found from the end.
  const size_t eof = pdf.rfind("%%EOF");
  const size_t sx = pdf.rfind("startxref", eof);
  if (eof == std::string_view::npos || sx == std::string_view::npos) Unreadable("no end");
  size_t stop = 0;
  const std::vector<Token> tail = Tokens(pdf, sx + 9, eof, &stop);
  const long long xref = tail.empty() ? -1 : ToInt(tail[0].text);
  // The offset must lie before "startxref" and point right at the "xref" keyword. The -1 of an
  // unreadable number is tested first, before the cast would turn it into a huge position.
  if (xref < 0 || static_cast<size_t>(xref) >= sx || pdf.compare(static_cast<size_t>(xref), 4, "xref") != 0)
    Unreadable("no cross-reference table where it says");
  const size_t trailer = pdf.find("trailer", static_cast<size_t>(xref));
  if (trailer == std::string_view::npos || trailer > sx) Unreadable("no trailer");
  std::vector<Object> objects;
  {
    const std::vector<Token> table = Tokens(pdf, static_cast<size_t>(xref) + 4, trailer, &stop);
    for (size_t k = 0; k + 1 < table.size();) {
      // A section is a first number and a count, then three tokens an entry: offset, generation,
      // and "n" or "f". "0 3" thus needs 2 + 9 = 11 tokens.
      const long long first = ToInt(table[k].text), count = ToInt(table[k + 1].text);
      if (first < 0 || count < 0 || k + 2 + 3 * static_cast<size_t>(count) > table.size())
        Unreadable("a cross-reference table that does not add up");
      k += 2;
      for (long long n = 0; n < count; ++n, k += 3) {
        // Free entries have no object behind them, but still take their number, since n counts
        // them.
        if (table[k + 2].text != "n") continue;
        Object o;
        o.num = static_cast<int>(first + n);
        o.begin = static_cast<size_t>(ToInt(table[k].text));
        // Headers are looked for and written as "N 0 obj", and references written as "N 0 R", so
        // another generation could not be carried over.
        if (ToInt(table[k + 1].text) != 0) Unreadable("an object of a later generation");
        objects.push_back(std::move(o));
      }
    }
  }
  std::vector<Token> trailerTokens = Tokens(pdf, trailer + 7, sx, &stop);
  const auto trailerEntries = Entries(trailerTokens);
  // An unknown key may change how the file is to be read: /Prev, for one, points to an older table
  // whose objects would not be in the list.
  for (const auto& [key, range] : trailerEntries)
    if (key != "/Size" && key != "/Root" && key != "/Info" && key != "/ID")
      Unreadable("a trailer with " + std::string(key));
  // Gives 0 when the key is absent or its value is not a reference.
  auto refIn = [](const std::vector<Token>& t, const std::map<std::string_view, std::pair<size_t, size_t>>& e,
                  std::string_view key) {
    const auto it = e.find(key);
    return it != e.end() && IsRef(t, it->second.first) ? static_cast<int>(ToInt(t[it->second.first].text)) : 0;
  };
  const int root = refIn(trailerTokens, trailerEntries, "/Root");
  const int info = refIn(trailerTokens, trailerEntries, "/Info");
  if (!root) Unreadable("no catalog");

  // Each object from its offset to the next one's.
  std::sort(objects.begin(), objects.end(), [](const Object& a, const Object& b) { return a.begin < b.begin; });
  std::map<int, size_t> index;  // number -> place in objects
  for (size_t i = 0; i < objects.size(); ++i) {
    Object& o = objects[i];
    o.end = i + 1 < objects.size() ? objects[i + 1].begin : static_cast<size_t>(xref);
    const std::string head = std::to_string(o.num) + " 0 obj";
    // With the objects sorted, begin >= end catches two entries at one offset and an object at or
    // past the table. An unreadable offset, -1 cast to size_t, fails here as well.
    if (o.begin >= o.end || pdf.compare(o.begin, head.size(), head) != 0)
      Unreadable("object " + std::to_string(o.num) + " is not where the table says");
    o.valueBegin = o.begin + head.size();
    o.tokens = Tokens(pdf, o.valueBegin, o.end, &o.stream);
    // The tokens of an object with a stream end before its data, so "endobj" can be asked only of
    // the others.
    if (o.stream == std::string_view::npos) {
      if (o.tokens.empty() || o.tokens.back().text != "endobj")
        Unreadable("object " + std::to_string(o.num) + " has no end");
      o.tokens.pop_back();
    }
    for (size_t k = 0; k < o.tokens.size(); ++k)
      if (IsRef(o.tokens, k)) o.refs.push_back(static_cast<int>(ToInt(o.tokens[k].text)));
    index[o.num] = i;
  }
  auto find = [&](int num) -> Object& {
    const auto it = index.find(num);
    if (it == index.end()) Unreadable("object " + std::to_string(num) + " is missing");
    return objects[it->second];
  };

  // The one flat page tree Qt writes.
  const Object& catalog = find(root);
  const int tree = refIn(catalog.tokens, Entries(catalog.tokens), "/Pages");
  const Object& pagesRoot = find(tree);
  const auto treeEntries = Entries(pagesRoot.tokens);
  // Finish writes a new tree and drops the part's own. Attributes that pages inherit from it, such
  // as /MediaBox, would be lost, so they are refused.
  for (const auto& [key, range] : treeEntries)
    if (key != "/Type" && key != "/Kids" && key != "/Count" && key != "/ProcSet")
      Unreadable("a page tree with " + std::string(key) + " for its pages");
  const auto kids = treeEntries.find("/Kids");
  if (kids == treeEntries.end()) Unreadable("a page tree without pages");
  std::vector<int> pages;
  for (size_t k = kids->second.first; k < kids->second.second; ++k)
    if (IsRef(pagesRoot.tokens, k)) {
      const int page = static_cast<int>(ToInt(pagesRoot.tokens[k].text));
      const Object& p = find(page);
      const auto e = Entries(p.tokens);
      const auto type = e.find("/Type");
      if (type == e.end() || p.tokens[type->second.first].text != "/Page") Unreadable("a page tree of several levels");
      pages.push_back(page);
    }

  // What the kept pages use, and, from the first part with one, the catalog
  // and information; never the part's own page tree.
  std::vector<int> kept;
  for (size_t p = 0; p < pages.size(); ++p) {
    // Sheets count from 1 across all parts: after 100 seen, this part's first is 101. A to_ of 0
    // or less sets no upper limit.
    const int sheet = seen_ + static_cast<int>(p) + 1;
    if (sheet >= from_ && (to_ <= 0 || sheet <= to_)) kept.push_back(pages[p]);
  }
  // Counted even when no page is kept, or the next part's sheets would get wrong numbers. The
  // return below leaves first_ set, so the catalog comes from the first part that gives a page.
  seen_ += static_cast<int>(pages.size());
  if (kept.empty()) return static_cast<int>(pages.size());
  std::map<int, int> renumber;  // this part's number -> the joined file's
  // A page's reference to its parent tree is thereby rewritten to the joined tree.
  renumber[tree] = 1;
  std::vector<char> reached(objects.size(), 0);
  std::vector<int> todo = kept;
  if (first_) {
    todo.push_back(root);
    if (info) todo.push_back(info);
  }
  while (!todo.empty()) {
    const int num = todo.back();
    todo.pop_back();
    // Following the tree would lead through its /Kids to every page of the part, kept or not.
    if (num == tree) continue;
    const size_t i = index.count(num) ? index[num] : objects.size();
    if (i == objects.size()) Unreadable("object " + std::to_string(num) + " is missing");
    // Objects may refer to each other in a circle; this mark ends the walk.
    if (reached[i]) continue;
    reached[i] = 1;
    for (int r : objects[i].refs) todo.push_back(r);
  }
  // With only the tree's slot taken, size is 1 and the first object copied becomes 2. All numbers
  // are given before anything is written, as a reference may point to a later object.
  int next = static_cast<int>(offsets_.size()) + 1;
  for (size_t i = 0; i < objects.size(); ++i)
    if (reached[i]) renumber[objects[i].num] = next++;

  if (first_) {
    // The bytes ahead of the first object, the version line among them, open the joined file
    // unchanged.
    const size_t header = objects.empty() ? 0 : objects.front().begin;
    if (pdf.substr(0, 5) != "%PDF-") Unreadable("no PDF header");
    Write(pdf.substr(0, header));
    root_ = renumber[root];
    info_ = info ? renumber[info] : 0;
    const auto procSet = treeEntries.find("/ProcSet");
    if (procSet != treeEntries.end())
      procSet_ = std::string(pdf.substr(pagesRoot.tokens[procSet->second.first].begin,
                                        pagesRoot.tokens[procSet->second.second - 1].end -
                                            pagesRoot.tokens[procSet->second.first].begin));
    const auto id = trailerEntries.find("/ID");
    if (id != trailerEntries.end())
      id_ = std::string(pdf.substr(trailerTokens[id->second.first].begin,
                                   trailerTokens[id->second.second - 1].end - trailerTokens[id->second.first].begin));
    first_ = false;
  }
  std::string text;
  for (size_t i = 0; i < objects.size(); ++i) {
    if (!reached[i]) continue;
    const Object& o = objects[i];
    text.clear();
    text += std::to_string(renumber[o.num]) + " 0 obj";
    // First byte not yet copied. With 7 renumbered to 12, "/Font 7 0 R" is copied up to the 7, "12
    // 0 R" is added, and at moves past the old R. The new length does no harm, since offsets are
    // taken from what is written.
    size_t at = o.valueBegin;
    for (size_t k = 0; k < o.tokens.size(); ++k) {
      if (!IsRef(o.tokens, k)) continue;
      const auto to = renumber.find(static_cast<int>(ToInt(o.tokens[k].text)));
      if (to == renumber.end()) Unreadable("object " + std::string(o.tokens[k].text) + " is named but not copied");
      text.append(pdf.substr(at, o.tokens[k].begin - at));
      text += std::to_string(to->second) + " 0 R";
      at = o.tokens[k + 2].end;
      k += 2;
    }
    // Taken before the writing, while offset_ is still the object's start. This loop runs in the
    // order the numbers were given, so each offset lands in its number's slot.
    offsets_.push_back(offset_);
    Write(text);
    Write(pdf.substr(at, o.end - at));  // the rest, a stream's bytes as they are
  }
  // In page order, which need not be the order of the objects in the file.
  for (int page : kept) kids_.push_back(renumber[page]);
  return static_cast<int>(pages.size());
}

void PdfJoin::Finish() {
  if (kids_.empty()) return;
  std::string text = "1 0 obj\n<<\n/Type /Pages\n/Kids \n[\n";
  for (int kid : kids_) text += std::to_string(kid) + " 0 R\n";
  text += "]\n/Count " + std::to_string(kids_.size()) + "\n";
  if (!procSet_.empty()) text += "/ProcSet " + procSet_ + "\n";
  text += ">>\nendobj\n";
  // The tree is written after the objects, though it is number 1, because its /Kids and /Count are
  // complete only now.
  offsets_[0] = offset_;
  Write(text);
  const unsigned long long xref = offset_;
  // One more than the offsets, for the free entry of object 0: three objects give "0 4" and a
  // /Size of 4.
  text = "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n";
  char entry[32];
  for (unsigned long long o : offsets_) {
    // An entry has to be exactly 20 bytes, as readers find it by its number: 10 digits, a space, 5
    // digits, a space, "n", a space and the newline.
    std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", o);
    text += entry;
  }
  text += "trailer\n<<\n/Size " + std::to_string(offsets_.size() + 1) + "\n";
  if (info_) text += "/Info " + std::to_string(info_) + " 0 R\n";
  text += "/Root " + std::to_string(root_) + " 0 R\n";
  if (!id_.empty()) text += "/ID " + id_ + "\n";
  text += ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  Write(text);
  // Given up before closing, so that the destructor does not close the file again if the throw
  // below is reached.
  std::FILE* out = out_;
  out_ = nullptr;
  // Buffered bytes may fail only now, on a full disk for example. The result is kept so that
  // fclose runs in either case.
  const bool flushed = std::fflush(out) == 0;
  if (std::fclose(out) != 0 || !flushed)
    throw Exception("Cannot write \"" + file_ + "\": " + std::strerror(errno));
}

}  // namespace varlen
