// The rows of an HTML report, read in one pass with bounded memory: the
// file is read in blocks and each finished row handed to a callback.
#pragma once

#include <cstdint>
#include <cstdio>
#include <iconv.h>
#include <functional>
#include <string>
#include <vector>

namespace varlen::xlsx::detail {

struct Cell {
  std::string text;  // UTF-8, blanks collapsed and trimmed
  int span = 1;      // colspan
  bool bold = false; // a TH cell, or all of it in <B>/<STRONG>
};

enum class RowKind { Title, Header, Body, Sum, Text };

struct Row {
  RowKind kind = RowKind::Body;
  std::vector<Cell> cells;
  bool pageBreakBefore = false;
  int heading = 0;  // Title/Text rows: 1..6 for <H1>..<H6>
};

class HtmlReader {
 public:
  // Throws std::runtime_error when the file cannot be read.
  explicit HtmlReader(const std::string& Path);
  ~HtmlReader();
  HtmlReader(const HtmlReader&) = delete;
  HtmlReader& operator=(const HtmlReader&) = delete;

  // Reads the whole report; Emit gets each row in order.
  void Read(const std::function<void(const Row&)>& Emit);
  int Pages() const { return pages_ < 1 ? 1 : pages_; }
  bool Annotated() const { return annotated_; }
  int64_t RowSpans() const { return rowSpans_; }  // cells with rowspan (not kept)
  const std::string& Title() const { return title_; }

 private:
  struct Token {
    enum Kind { Text, Open, Close, Comment } kind = Text;
    std::string name;   // upper case
    std::string attrs;  // as written
    std::string text;   // Text and Comment
  };
  bool Next(Token& t);
  bool Fill();
  void Text(const std::string& raw);
  void EndParagraph();
  void StartRow(const std::string& attrs);
  void EndCell();
  void EndRow();
  void Level(int level);
  std::string Decode(const std::string& raw) const;
  std::string Convert(const std::string& raw) const;

  std::FILE* file_ = nullptr;
  std::string buf_;
  size_t pos_ = 0;
  bool eof_ = false;
  std::function<void(const Row&)> emit_;

  // The declared character set when it is not UTF-8; else valid UTF-8 is
  // kept and other bytes read as Windows-1252, as the viewers read them.
  iconv_t iconv_ = reinterpret_cast<iconv_t>(-1);
  bool annotated_ = false, pendingBreak_ = false;
  int level_ = 0, pages_ = 0, tables_ = 0, tableDepth_ = 0, skipDepth_ = 0, heading_ = 0, bold_ = 0;
  bool inRow_ = false, inCell_ = false, rowIsSum_ = false, bodySeen_ = false, inTitle_ = false;
  int64_t rowSpans_ = 0;
  Row row_;
  Cell cell_;
  bool cellAllBold_ = true, cellHasText_ = false;
  std::string para_, title_;
  std::vector<std::vector<std::string>> header_;  // texts of the header rows
};

}  // namespace varlen::xlsx::detail
