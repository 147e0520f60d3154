// Joins PDF documents that Qt's PDF engine wrote, part by part and in order,
// into one: their objects renumbered into one file, their pages under one
// page tree, the first part's catalog and information dictionary kept.
// Parts printed on several threads so become one printed document.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace varlen {

class PdfJoin {
 public:
  // Pages From..To (1-based over all parts, To 0: no end) are kept; the
  // file is made at the first page kept.
  PdfJoin(std::string FileName, int From, int To);
  ~PdfJoin();
  PdfJoin(const PdfJoin&) = delete;
  PdfJoin& operator=(const PdfJoin&) = delete;

  // The next part, whole; only what its kept pages use is copied. Returns
  // the part's page count. Throws Exception on a PDF it cannot read or a
  // failed write.
  int Add(std::string_view Pdf);
  // The pages of a part, read as Add reads it and nothing written; throws
  // as Add does.
  static int CountPages(std::string_view Pdf);
  // Pages seen so far, kept or not; pages kept.
  int Seen() const { return seen_; }
  int Kept() const { return static_cast<int>(kids_.size()); }
  // Writes the page tree, the cross-reference table and the trailer.
  void Finish();

 private:
  void Write(std::string_view Bytes);

  std::string file_;
  int from_;
  int to_;
  std::FILE* out_ = nullptr;
  unsigned long long offset_ = 0;
  std::vector<unsigned long long> offsets_;  // of objects 1..n; object 1 is the page tree
  std::vector<int> kids_;
  int root_ = 0;
  int info_ = 0;
  std::string procSet_;
  std::string id_;
  int seen_ = 0;
  bool first_ = true;
};

}  // namespace varlen
