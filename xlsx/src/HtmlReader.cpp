/*
 * Turns an HTML report into rows handed one at a time to a callback, tokenizing the file from a
 * buffer that is refilled in blocks. Read drives it all: Next cuts comments, tags and texts,
 * Decode makes each text UTF-8, and the result gathers in the open paragraph or cell until a tag
 * or the end of input closes it. The members carry the state between tokens: table depth, bold and
 * heading, the level, and a page break waiting for its row. The first level comment switches
 * EndRow from judging rows by markup to judging them by level.
 */
#include "HtmlReader.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "varlen/platform/HtmlEntities.h"
#include "varlen/xlsx/HtmlToXlsx.h"

namespace varlen::xlsx::detail {
namespace {

constexpr size_t kBlock = 1 << 20;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Blanks collapsed to one space, none at either end.
std::string Collapse(const std::string& s) {
  // The space is written only before the next visible character, so trailing blanks vanish, and it
  // is not noted while the result is empty, so leading ones do too: "  a \n b " gives "a b". A
  // no-break space counts as blank in its two-byte UTF-8 form, so the text must be decoded first.
  std::string out;
  bool blank = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool nbsp = c == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xA0';
    if (IsBlank(c) || nbsp) {
      i += nbsp;
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes, and the second must have the
    // form 10xxxxxx. Leads 0xC0 and 0xC1 fail below because they would spell ASCII in two bytes.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size() || (n == 2 && c < 0xC2)) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// Windows-1252, the 8-bit templates' code page, to UTF-8: the bytes from
// 0xA0 are Latin-1, those below are what the references &#128; .. &#159; mean.
std::string FromCp1252(const std::string& s) {
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 && c < 0xA0) {
      const std::string ref = "&#" + std::to_string(c) + ";";
      AppendUtf8(out, ReadHtmlReference(ref, 0)->Code);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

// The name must be passed in lower case, as it is sought in a lowered copy; the value comes from
// the original and keeps its case. A match counts only at the start or after a blank and with "="
// following, so "class" does not match inside "data-class".
std::string Attribute(const std::string& attrs, const std::string& name) {
  const std::string lower = Lower(attrs);
  size_t at = 0;
  while ((at = lower.find(name, at)) != std::string::npos) {
    const bool starts = at == 0 || IsBlank(lower[at - 1]);
    size_t p = at + name.size();
    while (p < lower.size() && IsBlank(lower[p])) ++p;
    if (!starts || p >= lower.size() || lower[p] != '=') {
      at += name.size();
      continue;
    }
    ++p;
    while (p < lower.size() && IsBlank(lower[p])) ++p;
    if (p < attrs.size() && (attrs[p] == '"' || attrs[p] == '\'')) {
      const size_t end = attrs.find(attrs[p], p + 1);
      return attrs.substr(p + 1, end == std::string::npos ? std::string::npos : end - p - 1);
    }
    size_t end = p;
    while (end < attrs.size() && !IsBlank(attrs[end]) && attrs[end] != '>' && attrs[end] != '/') ++end;
    return attrs.substr(p, end - p);
  }
  return {};
}

}  // namespace

HtmlReader::HtmlReader(const std::string& Path) {
  file_ = std::fopen(Path.c_str(), "rb");
  if (!file_) throw std::runtime_error(Path + ": " + std::strerror(errno));
}

HtmlReader::~HtmlReader() {
  if (file_) std::fclose(file_);
  // The value -1, which iconv_open returns on failure, also marks that no converter is open.
  if (iconv_ != reinterpret_cast<iconv_t>(-1)) ::iconv_close(iconv_);
}

// Drops the consumed bytes and appends a block. Offsets into the buffer held by a caller go stale,
// since pos_ moves to 0, even when the read brings nothing and the result is false.
bool HtmlReader::Fill() {
  if (eof_) return false;
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  const size_t had = buf_.size();
  buf_.resize(had + kBlock);
  const size_t got = std::fread(buf_.data() + had, 1, kBlock, file_);
  buf_.resize(had + got);
  if (got < kBlock) {
    if (std::ferror(file_)) throw std::runtime_error(std::string("reading the report: ") + std::strerror(errno));
    eof_ = true;
  }
  return got > 0;
}

bool HtmlReader::Next(Token& t) {
  if (pos_ >= buf_.size() && !Fill()) return false;
  t.name.clear();
  t.attrs.clear();
  t.text.clear();
  auto find = [&](const char* what) {  // from pos_, reading more as needed
    for (size_t from = pos_;;) {
      const size_t at = buf_.find(what, from);
      if (at != std::string::npos) return at;
      // Resumes just before the old end, so that a "-->" split between two blocks is still found
      // without searching a long comment again. The offset is then shifted by what Fill dropped.
      from = buf_.size() - pos_ > std::strlen(what) ? buf_.size() - std::strlen(what) : pos_;
      const size_t shift = pos_;
      if (!Fill()) return std::string::npos;
      from -= shift;
    }
  };
  if (buf_[pos_] == '<') {
    // Near the end of a block the four characters of "<!--" may not all be in the buffer yet.
    if (buf_.size() - pos_ < 4) Fill();
    if (buf_.compare(pos_, 4, "<!--") == 0) {
      const size_t end = find("-->");
      t.kind = Token::Comment;
      if (end == std::string::npos) {
        // An unclosed comment swallows the rest of the input.
        pos_ = buf_.size();
        return true;
      }
      t.text = buf_.substr(pos_ + 4, end - pos_ - 4);
      pos_ = end + 3;
      return true;
    }
    const char next = pos_ + 1 < buf_.size() ? buf_[pos_ + 1] : '\0';
    // Any other "<", as in "a < b", is text, and so is a tag that never finds its ">".
    if (std::isalpha(static_cast<unsigned char>(next)) || next == '/' || next == '!') {
      const size_t end = find(">");
      if (end != std::string::npos) {
        size_t p = pos_ + 1;
        t.kind = Token::Open;
        if (buf_[p] == '/') {
          t.kind = Token::Close;
          ++p;
        }
        const size_t nameStart = p;
        while (p < end && (std::isalnum(static_cast<unsigned char>(buf_[p])) || buf_[p] == '!')) ++p;
        t.name = Upper(buf_.substr(nameStart, p - nameStart));
        t.attrs = buf_.substr(p, end - p);
        pos_ = end + 1;
        return true;
      }
    }
  }
  // Text up to the next tag.
  t.kind = Token::Text;
  // Starts one past pos_, so a "<" taken as text is consumed and the reader moves on.
  size_t end = buf_.find('<', pos_ + 1);
  while (end == std::string::npos) {
    const size_t seen = buf_.size() - pos_;
    if (!Fill()) break;
    end = buf_.find('<', pos_ + seen);
  }
  if (end == std::string::npos) end = buf_.size();
  t.text = buf_.substr(pos_, end - pos_);
  pos_ = end;
  return true;
}

std::string HtmlReader::Decode(const std::string& raw) const {
  std::string s;
  if (iconv_ != reinterpret_cast<iconv_t>(-1)) {
    s = Convert(raw);
  } else {
    // Chosen for each text token by itself: one that is not valid UTF-8 is read as Windows-1252,
    // whatever its neighbours were.
    s = ValidUtf8(raw) ? raw : FromCp1252(raw);
  }
  return DecodeHtmlEntities(s);
}

// The declared code page to UTF-8; a byte it does not define becomes U+FFFD.
std::string HtmlReader::Convert(const std::string& raw) const {
  // Four bytes for each input byte leave room even if every byte becomes the three-byte U+FFFD.
  std::string out(raw.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(raw.data());
  size_t inLeft = raw.size(), outLeft = out.size();
  char* to = out.data();
  ::iconv(iconv_, nullptr, nullptr, nullptr, nullptr);
  while (inLeft > 0) {
    // On a bad or cut-off sequence iconv stops with the input pointer at it; one byte is replaced
    // and the conversion goes on behind it.
    if (::iconv(iconv_, &in, &inLeft, &to, &outLeft) != static_cast<size_t>(-1)) break;
    if (errno != EILSEQ && errno != EINVAL) break;
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    if (outLeft < 3) break;
    std::memcpy(to, kReplacement, 3);
    to += 3, outLeft -= 3, ++in, --inLeft;
  }
  out.resize(out.size() - outLeft);
  return out;
}

void HtmlReader::Level(int level) {
  // The text gathered so far belongs to the old level, so it is closed before level_ changes.
  EndParagraph();
  annotated_ = true;
  // Level 1 opens a page. The third one makes pages_ 3 and leaves a break for the next row that is
  // not a header.
  if (level == 1 && ++pages_ > 1) pendingBreak_ = true;
  level_ = level;
}

void HtmlReader::EndParagraph() {
  const std::string text = Collapse(para_);
  para_.clear();
  if (text.empty()) return;
  // The page header's and footer's own text (page numbers) is the
  // printout's business, not the sheet's.
  if (annotated_ && (level_ == 1 || level_ == 14)) return;
  Row r;
  r.kind = tables_ == 0 ? RowKind::Title : RowKind::Text;
  r.heading = heading_;
  r.cells.push_back(Cell{text, 1, heading_ > 0 || bold_ > 0});
  r.pageBreakBefore = pendingBreak_;
  pendingBreak_ = false;
  emit_(r);
}

void HtmlReader::StartRow(const std::string& attrs) {
  inRow_ = true;
  row_ = Row();
  const std::string cls = Lower(Attribute(attrs, "class"));
  // A substring is enough, so "SubTotal" marks a sum row as well.
  rowIsSum_ = cls.find("sum") != std::string::npos || cls.find("total") != std::string::npos;
}

void HtmlReader::EndCell() {
  // Does nothing without an open cell, so a cell may be ended by its own tag, the next cell, the
  // next row or the table's end.
  if (!inCell_) return;
  inCell_ = false;
  cell_.text = Collapse(cell_.text);
  if (!cell_.bold) cell_.bold = cellHasText_ && cellAllBold_;
  row_.cells.push_back(std::move(cell_));
  cell_ = Cell();
}

void HtmlReader::EndRow() {
  EndCell();
  if (!inRow_) return;
  inRow_ = false;
  if (row_.cells.empty()) return;
  bool allTh = true;
  // Bold stands for TH here: a row of TD cells whose text is all bold passes too, while an empty
  // TD fails it.
  for (const Cell& c : row_.cells) allTh &= c.bold;
  if (annotated_) {
    if (level_ == 1) {
      // Returns before the pending break is used, so the break reaches the page's first row after
      // the header.
      if (pages_ > 1) return;  // the header, once
      row_.kind = RowKind::Header;
    } else if ((level_ >= 4 && level_ <= 13) || level_ == 15 || rowIsSum_) {
      row_.kind = RowKind::Sum;
    }
  } else {
    std::vector<std::string> texts;
    for (const Cell& c : row_.cells) texts.push_back(c.text);
    if (allTh) {
      // Only all-bold rows before the first body row of the first table become the header. Their
      // texts are kept, and an all-bold row with the same texts later is dropped, again leaving
      // the break pending.
      if (tables_ == 1 && !bodySeen_) {
        row_.kind = RowKind::Header;
        header_.push_back(texts);
      } else {
        for (const auto& h : header_)
          if (h == texts) return;  // a later page's header
      }
    }
    if (row_.kind != RowKind::Header) {
      bodySeen_ = true;
      if (rowIsSum_) row_.kind = RowKind::Sum;
    }
  }
  if (row_.kind != RowKind::Header) {
    row_.pageBreakBefore = pendingBreak_;
    pendingBreak_ = false;
  }
  emit_(row_);
}

void HtmlReader::Read(const std::function<void(const Row&)>& Emit) {
  emit_ = Emit;
  Token t;
  while (Next(t)) {
    if (t.kind == Token::Comment) {
      // The token's text lacks the "<!--", hence the 4 taken off the prefix: "varlen-level 14"
      // gives level 14.
      if (t.text.rfind(kLevelCommentOpen.substr(4), 0) == 0)
        Level(std::atoi(t.text.c_str() + kLevelCommentOpen.size() - 4));
      continue;
    }
    if (t.kind == Token::Text) {
      if (skipDepth_ > 0) continue;
      if (inTitle_) {
        title_ += Decode(t.text);
      } else if (tableDepth_ == 0) {
        para_ += Decode(t.text);
      } else if (inCell_) {
        const std::string s = Decode(t.text);
        // Blank text keeps words apart but has no say in boldness; otherwise a line break between
        // the TD and B tags would make a bold cell plain.
        if (Collapse(s).empty()) {
          cell_.text += s;
          continue;
        }
        cellHasText_ = true;
        if (bold_ == 0) cellAllBold_ = false;
        cell_.text += s;
      }
      continue;
    }
    const std::string& n = t.name;
    const bool open = t.kind == Token::Open;
    if (n == "STYLE" || n == "SCRIPT") {
      skipDepth_ += open ? 1 : (skipDepth_ > 0 ? -1 : 0);
    } else if (n == "TITLE") {
      inTitle_ = open;
      if (!open) title_ = Collapse(title_);
    } else if (n == "META" && open) {
      std::string cs = Lower(Attribute(t.attrs, "charset"));
      if (cs.empty()) {
        const std::string content = Lower(Attribute(t.attrs, "content"));
        const size_t at = content.find("charset=");
        if (at != std::string::npos) cs = content.substr(at + 8);
      }
      // The first character set other than UTF-8 stays in force. UTF-8 opens no converter, and
      // Decode then checks each text itself.
      if (!cs.empty() && cs != "utf-8" && cs != "utf8" && iconv_ == reinterpret_cast<iconv_t>(-1)) {
        iconv_ = ::iconv_open("UTF-8", cs.c_str());
        if (iconv_ == reinterpret_cast<iconv_t>(-1))
          throw std::runtime_error("the report's character set " + cs + " is unknown here");
      }
    } else if (skipDepth_ > 0) {
    } else if (n == "TABLE") {
      if (open) {
        EndParagraph();
        // The second count runs only when the depth becomes 1, so nested tables are neither tables
        // nor pages of their own.
        if (++tableDepth_ == 1 && ++tables_ > 1 && !annotated_) {
          pendingBreak_ = true;
          pages_ = tables_;
        }
        if (tableDepth_ == 1 && !annotated_ && pages_ == 0) pages_ = 1;
      } else if (tableDepth_ > 0) {
        // The row is closed while the depth is still 1, in case its end tag was left out.
        if (tableDepth_ == 1) EndRow();
        --tableDepth_;
      }
    } else if (tableDepth_ > 1) {
      // A nested table's text joins the enclosing cell, with a space at each inner cell or line
      // break. Its other tags, B included, have no effect.
      if (open && (n == "TD" || n == "TH" || n == "BR")) cell_.text += ' ';
    } else if (tableDepth_ == 1 && n == "TR") {
      EndRow();
      if (open) StartRow(t.attrs);
    } else if (tableDepth_ == 1 && (n == "TD" || n == "TH")) {
      EndCell();
      if (open) {
        if (!inRow_) StartRow("");
        inCell_ = true;
        cell_ = Cell();
        cell_.bold = n == "TH";
        cellAllBold_ = true;
        cellHasText_ = false;
        const int span = std::atoi(Attribute(t.attrs, "colspan").c_str());
        // A missing or non-numeric colspan reads as 0 and becomes 1; a colspan of 3 stays 3.
        cell_.span = span > 1 ? std::min(span, 16384) : 1;
        // Row spans are only counted; the cell itself is not extended downwards.
        if (std::atoi(Attribute(t.attrs, "rowspan").c_str()) > 1) ++rowSpans_;
      }
    } else if (n == "B" || n == "STRONG") {
      bold_ += open ? 1 : (bold_ > 0 ? -1 : 0);
    } else if (n.size() == 2 && n[0] == 'H' && n[1] >= '1' && n[1] <= '6') {
      if (tableDepth_ == 0) {
        // Closes the text with the old heading_ first: plain text before the opening tag stays
        // plain, and the heading's own text keeps its level at the closing tag.
        EndParagraph();
        heading_ = open ? n[1] - '0' : 0;
      }
    } else if (n == "BR" || n == "P" || n == "DIV" || n == "LI" || n == "HR" || n == "PRE" || n == "BODY") {
      if (tableDepth_ == 0)
        EndParagraph();
      else if (inCell_)
        cell_.text += ' ';
    }
  }
  // A last row or paragraph that no tag closed is still emitted.
  EndRow();
  EndParagraph();
  // A report with neither tables nor level 1 comments counts as one page.
  if (pages_ == 0) pages_ = 1;
}

}  // namespace varlen::xlsx::detail
