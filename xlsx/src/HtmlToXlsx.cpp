// The rows of HtmlReader into a worksheet. Each cell's text decides its
// type: a number as the report writes it (no leading zeros, at most 15
// digits, which a spreadsheet keeps exactly) is a number with its decimals
// as the format, an ISO date or date and time a date; anything else text.
#include "varlen/xlsx/HtmlToXlsx.h"

#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <tuple>

#include "HtmlReader.h"

namespace varlen::xlsx {
namespace {

using detail::Cell;
using detail::Row;
using detail::RowKind;

// Excel's own limits: a sheet's manual page breaks and its name's length.
constexpr size_t kMaxBreaks = LXW_BREAKS_MAX;
// In characters, not bytes: SheetName counts UTF-8 lead bytes against it.
constexpr size_t kMaxSheetName = 31;
// A count, so the last usable column index is 16383. Column arithmetic is clamped to this value
// before it goes back into the narrow lxw_col_t.
constexpr lxw_col_t kMaxColumns = 16384;

struct Number {
  double value = 0;
  // Digits written after the decimal point, so "12.50" gives 2 and is displayed as 12.50 again
  // rather than 12.5.
  int decimals = 0;
};

// "-1234.50" (or "-1.234,50" with a decimal comma); false for anything a
// spreadsheet would not give back as written.
bool ParseNumber(const std::string& text, bool decimalComma, Number& n, bool& tooLong) {
  // Cleared first, so the caller sees true only when the text is a well-formed number with too
  // many digits, and can tell that from plain text.
  tooLong = false;
  const char point = decimalComma ? ',' : '.';
  const char group = decimalComma ? '.' : '\0';
  std::string plain;
  size_t i = 0;
  if (i < text.size() && text[i] == '-') plain += text[i++];
  // Index of the first character after the sign, kept for the leading zero test once the integer
  // digits are read.
  const size_t intStart = i;
  size_t digits = 0, sinceGroup = 0;
  bool grouped = false;
  for (; i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || (group && text[i] == group)); ++i) {
    if (text[i] == group) {
      // A group sign needs one to three digits before the first one and exactly three between two
      // of them. With a decimal comma "1.234.567" passes, while "1234.567" and ".5" fail here.
      if (sinceGroup == 0 || (grouped && sinceGroup != 3) || (!grouped && sinceGroup > 3)) return false;
      grouped = true;
      sinceGroup = 0;
      continue;
    }
    plain += text[i];
    ++digits;
    ++sinceGroup;
  }
  // The last group is checked here because no further sign closes it: "12.34" with a decimal comma
  // ends with sinceGroup at 2 and stays text.
  if (digits == 0 || (grouped && sinceGroup != 3)) return false;
  // Only integer digits have been counted so far, so "0.5" has one and passes.
  if (text[intStart] == '0' && digits > 1) return false;  // 007: a code, not a number
  n.decimals = 0;
  if (i < text.size() && text[i] == point) {
    plain += '.';
    for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++n.decimals) {
      plain += text[i];
      ++digits;
    }
    // A point must be followed by a digit: "5." would come back without its point.
    if (n.decimals == 0) return false;
  }
  if (i != text.size()) return false;
  // "0.00123" has six digits; the three zeros before the 1 are taken off, which leaves three.
  // Zeros after the first other digit do count.
  size_t significant = digits;
  for (const char c : plain) {  // leading zeros do not count
    if (c == '-' || c == '0' || c == '.') {
      if (c == '0') --significant;
      continue;
    }
    break;
  }
  if (significant > 15) {
    tooLong = true;
    return false;
  }
  n.value = std::strtod(plain.c_str(), nullptr);
  return true;
}

// "YYYY-MM-DD", optionally with " HH:MM" or "THH:MM:SS".
bool ParseDate(const std::string& t, lxw_datetime& d, int& kind) {
  // Reads exactly len digits at the given offset and fails on anything else, a sign or blank
  // included.
  auto num = [&](size_t at, size_t len, int& v) {
    if (at + len > t.size()) return false;
    v = 0;
    for (size_t k = at; k < at + len; ++k) {
      if (!std::isdigit(static_cast<unsigned char>(t[k]))) return false;
      v = v * 10 + (t[k] - '0');
    }
    return true;
  };
  d = lxw_datetime{};
  // The three lengths are those of a date, a date with minutes and a date with seconds. With at
  // least 10 characters, the fixed offsets below are in range.
  if (t.size() != 10 && t.size() != 16 && t.size() != 19) return false;
  if (!num(0, 4, d.year) || t[4] != '-' || !num(5, 2, d.month) || t[7] != '-' || !num(8, 2, d.day)) return false;
  // February has 29 here, and the leap test below turns that day down in other years: 2024-02-29
  // is a date, 2023-02-29 stays text. The month is checked before it indexes the table.
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  if (d.year < 1900 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > days[d.month - 1] ||
      (d.month == 2 && d.day == 29 && !leap))
    return false;
  // Set before the time is looked at, so kind means something only when the function returns true.
  kind = 1;
  if (t.size() == 10) return true;
  int sec = 0;
  if ((t[10] != ' ' && t[10] != 'T') || !num(11, 2, d.hour) || t[13] != ':' || !num(14, 2, d.min)) return false;
  if (t.size() == 19 && (t[16] != ':' || !num(17, 2, sec))) return false;
  if (d.hour > 23 || d.min > 59 || sec > 59) return false;
  d.sec = sec;
  kind = t.size() == 16 ? 2 : 3;
  return true;
}

// Counts characters by skipping continuation bytes (10xxxxxx): a two-byte letter adds 1.
size_t Utf8Length(const std::string& s) {
  size_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string SheetName(const std::string& title) {
  std::string name;
  // Characters that a sheet name may not hold become blanks. strchr also finds the terminating
  // zero, so a NUL byte is replaced too.
  for (const char c : title) name += std::strchr("[]:*?/\\'", c) ? ' ' : c;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(0, 1);
  // Cut to 31 characters, not inside a letter.
  size_t chars = 0, at = 0;
  // Stops at the first byte of the 32nd character, so resize keeps 31 whole ones. The cut may
  // leave a blank at the end, hence the second trim.
  for (; at < name.size(); ++at)
    if ((static_cast<unsigned char>(name[at]) & 0xC0) != 0x80 && ++chars > kMaxSheetName) break;
  name.resize(at);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name.empty() ? "Report" : name;
}

// Writes one sheet from top to bottom: Add for each row in order, then Close once. Print titles,
// column widths and page breaks are gathered on the way and set in Close, when they are complete.
class Writer {
 public:
  Writer(const std::string& file, bool decimalComma) : decimalComma_(decimalComma) {
    lxw_workbook_options options{};
    // Only the current row is held in memory, so a row that has been left cannot be written again.
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    // Its temporary files beside the workbook, not in a /tmp that may be memory.
    tmpdir_ = std::filesystem::path(file).parent_path().string();
    if (tmpdir_.empty()) tmpdir_ = ".";
    // The option is a bare pointer into tmpdir_, which as a member lives until after the
    // destructor has closed the workbook.
    options.tmpdir = tmpdir_.data();
    book_ = workbook_new_opt(file.c_str(), &options);
    if (!book_) throw std::runtime_error(file + ": cannot create the workbook");
  }
  ~Writer() {
    if (book_) workbook_close(book_);  // after a failure: what it wrote is removed by the caller
  }

  void Add(const Row& r, const std::string& title) {
    // The sheet is made at the first row, so it is named by the title known at that moment; later
    // titles have no effect.
    if (!sheet_) {
      sheet_ = workbook_add_worksheet(book_, SheetName(title).c_str());
      if (!sheet_) throw std::runtime_error("cannot add the worksheet");
      worksheet_fit_to_pages(sheet_, 1, 0);
    }
    if (r.kind == RowKind::Header) {
      if (!headerFirst_) headerFirst_ = row_;
      headerLast_ = row_;
    }
    if (row_ >= LXW_ROW_MAX)
      throw std::runtime_error("the report has more rows than a sheet holds (" + std::to_string(LXW_ROW_MAX) + ")");
    // The value is the index of the row below the break, which is also the 1-based number of the
    // row above it. A break before row 0 is left out, since 0 ends the list given to the library.
    if (r.pageBreakBefore && row_ > 0) breaks_.push_back(row_);
    lxw_col_t col = 0;
    for (const Cell& c : r.cells) {
      if (col >= kMaxColumns) {
        cutColumns_ = true;
        break;
      }
      Write(r, c, col);
      // The sum is taken as int and clamped before the cast. From column 16380 a span of 10 gives
      // 16384, and a further cell then ends the row.
      col = static_cast<lxw_col_t>(std::min<int>(col + c.span, kMaxColumns));
    }
    ++row_;
  }

  XlsxOutcome Close(int pages, int64_t rowSpans) {
    XlsxOutcome out;
    if (!sheet_) sheet_ = workbook_add_worksheet(book_, "Report");
    // The header rows are repeated on each printed page; the frozen pane also takes in whatever
    // rows stand above them.
    if (headerFirst_) {
      worksheet_repeat_rows(sheet_, *headerFirst_, headerLast_);
      worksheet_freeze_panes(sheet_, headerLast_ + 1, 0);
    }
    // The longest text plus 2, kept between 8 and 60: 3 characters give 8, 20 give 22, 100 give
    // 60.
    for (const auto& [col, width] : widths_)
      worksheet_set_column(sheet_, col, col, std::clamp(static_cast<double>(width) + 2, 8.0, 60.0), nullptr);
    // The message is built before the resize, as it needs the full count: n breaks make n + 1
    // pages.
    if (breaks_.size() > kMaxBreaks) {
      out.warnings.push_back("the report has " + std::to_string(breaks_.size() + 1) +
                             " pages; a sheet keeps at most " + std::to_string(kMaxBreaks) +
                             " page breaks: the breaks after row " + std::to_string(breaks_[kMaxBreaks - 1]) +
                             " are left to the spreadsheet");
      breaks_.resize(kMaxBreaks);
    }
    if (!breaks_.empty()) {
      std::vector<lxw_row_t> list = breaks_;
      list.push_back(0);
      worksheet_set_h_pagebreaks(sheet_, list.data());
    }
    if (tooLong_)
      out.warnings.push_back(std::to_string(tooLong_) +
                             " numbers have more than 15 digits, more than a spreadsheet keeps: written as text");
    if (rowSpans)
      out.warnings.push_back(std::to_string(rowSpans) + " cells span several rows (rowspan): each is kept in its first row only");
    if (cutColumns_) out.warnings.push_back("rows wider than 16384 cells are cut there");
    const lxw_error e = workbook_close(book_);
    // workbook_close frees the workbook even when it fails, so the pointer is cleared before the
    // throw; otherwise the destructor would close it a second time.
    book_ = nullptr;
    if (e != LXW_NO_ERROR) throw std::runtime_error(std::string("writing the workbook: ") + lxw_strerror(e));
    out.rows = row_;
    out.pages = pages;
    return out;
  }

 private:
  // kind: 0 text, 1 date, 2 date and minutes, 3 date and seconds, 10 + d a number with d decimals.
  lxw_format* Format(int kind, bool bold, bool top, int heading) {
    // One format per combination, shared by all its cells. The workbook owns the formats and keeps
    // them until it is closed, so one for each cell would make memory grow with the report.
    const auto key = std::make_tuple(kind, bold, top, heading);
    if (auto it = formats_.find(key); it != formats_.end()) return it->second;
    lxw_format* f = workbook_add_format(book_);
    if (kind >= 10) {
      const int d = kind - 10;
      // Kind 12 gives "0.00". The point in a format code is fixed; the spreadsheet shows its own
      // decimal sign.
      const std::string code = d == 0 ? "0" : "0." + std::string(static_cast<size_t>(d), '0');
      format_set_num_format(f, code.c_str());
    } else if (kind >= 1) {
      format_set_num_format(f, kind == 1 ? "yyyy-mm-dd" : kind == 2 ? "yyyy-mm-dd hh:mm" : "yyyy-mm-dd hh:mm:ss");
    }
    if (bold) format_set_bold(f);
    if (top) format_set_top(f, LXW_BORDER_THIN);
    if (heading > 0) format_set_font_size(f, heading == 1 ? 16 : heading == 2 ? 14 : 12);
    formats_.emplace(key, f);
    return f;
  }

  void Write(const Row& r, const Cell& c, lxw_col_t col) {
    const bool sum = r.kind == RowKind::Sum;
    const bool bold = c.bold || sum || r.kind == RowKind::Header;
    Number n;
    lxw_datetime d{};
    int dateKind = 0;
    bool tooLong = false;
    int kind = 0;
    // Title and text rows are never parsed, so a heading such as "2024" stays text. Header cells
    // are parsed like body cells.
    if (r.kind != RowKind::Title && r.kind != RowKind::Text && !c.text.empty()) {
      if (ParseNumber(c.text, decimalComma_, n, tooLong))
        kind = 10 + std::min(n.decimals, 30);
      else if (ParseDate(c.text, d, dateKind))
        kind = dateKind;
      // Such a text cannot pass ParseDate either, so it is written as a string and counted for the
      // warning in Close.
      if (tooLong) ++tooLong_;
    }
    lxw_format* f = Format(kind, bold, sum, r.heading);
    const lxw_col_t last = static_cast<lxw_col_t>(std::min<int>(col + c.span, kMaxColumns) - 1);
    lxw_error e = LXW_NO_ERROR;
    // The merge formats the whole range with an empty text, and the value is then written over its
    // first cell. A range of one cell is an error to the library, so those skip this. Merged cells
    // do not count towards column widths.
    if (last > col) {
      e = worksheet_merge_range(sheet_, row_, col, row_, last, "", f);
      if (e != LXW_NO_ERROR) throw std::runtime_error(std::string("a merged cell: ") + lxw_strerror(e));
    } else {
      const size_t w = kind >= 10 ? c.text.size() : kind > 0 ? c.text.size() : Utf8Length(c.text);
      // Text rows above the table spread over the columns.
      if (r.kind != RowKind::Title && r.kind != RowKind::Text) widths_[col] = std::max(widths_[col], w);
    }
    if (kind >= 10)
      e = worksheet_write_number(sheet_, row_, col, n.value, f);
    else if (kind > 0)
      e = worksheet_write_datetime(sheet_, row_, col, &d, f);
    else if (!c.text.empty())
      e = worksheet_write_string(sheet_, row_, col, c.text.c_str(), f);
    else if (last == col && (sum || bold))
      e = worksheet_write_blank(sheet_, row_, col, f);
    // Any refused cell ends the whole conversion. The row is reported from 1, as the spreadsheet
    // numbers it.
    if (e != LXW_NO_ERROR)
      throw std::runtime_error("row " + std::to_string(row_ + 1) + ": " + lxw_strerror(e));
  }

  bool decimalComma_;
  std::string tmpdir_;
  lxw_workbook* book_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  lxw_row_t row_ = 0;
  std::optional<lxw_row_t> headerFirst_;
  lxw_row_t headerLast_ = 0;
  std::vector<lxw_row_t> breaks_;
  std::map<lxw_col_t, size_t> widths_;
  std::map<std::tuple<int, bool, bool, int>, lxw_format*> formats_;
  int64_t tooLong_ = 0;
  bool cutColumns_ = false;
};

}  // namespace

XlsxOutcome HtmlToXlsx(const XlsxArgs& Args) {
  // Opened first, so an unreadable report throws before a temporary file is announced or made.
  detail::HtmlReader reader(Args.html);
  // Written under a temporary name beside the workbook and renamed over it
  // when complete: a failure leaves the old workbook as it was.
  const std::filesystem::path target(Args.out);
  // In the same directory, because rename can replace a file in one step only within a file
  // system. "out/r.xlsx" becomes "out/.r.xlsx.varlen-<pid>-<number>.xlsx".
  const std::string temp = (target.parent_path() / ("." + target.filename().string() + ".varlen-" +
                                                     std::to_string(::getpid()) + "-" +
                                                     std::to_string(std::random_device{}() % 1000000) + ".xlsx"))
                               .string();
  if (Args.temporary) Args.temporary(temp, true);
  // Declared before the Writer, so on an exception the Writer closes its file first and the unlink
  // comes after. The callback hears false on success and failure alike, once the temporary name is
  // gone or given up.
  struct Remove {
    const std::string& path;
    const XlsxArgs& args;
    bool keep = false;
    ~Remove() {
      if (!keep) ::unlink(path.c_str());
      if (args.temporary) args.temporary(path, false);
    }
  } remove{temp, Args};
  XlsxOutcome out;
  {
    Writer writer(temp, Args.decimalComma);
    reader.Read([&](const Row& r) { writer.Add(r, reader.Title()); });
    // Called after Read, when the page and rowspan counts are final.
    out = writer.Close(reader.Pages(), reader.RowSpans());
  }
  if (std::rename(temp.c_str(), Args.out.c_str()) != 0)
    throw std::runtime_error(Args.out + ": " + std::strerror(errno));
  // Set only after the rename has succeeded; a failed rename still removes the temporary file.
  remove.keep = true;
  return out;
}

}  // namespace varlen::xlsx

// C linkage keeps the symbol name unmangled for lookup by name, and default visibility exports it
// even when the module is built with hidden symbols.
extern "C" __attribute__((visibility("default"))) const varlen::xlsx::XlsxEntryPoints* varlen_xlsx_entry_points() {
  // Static, so the returned pointer stays valid for as long as the module is loaded.
  static const varlen::xlsx::XlsxEntryPoints points{varlen::xlsx::kXlsxModuleVersion, &varlen::xlsx::HtmlToXlsx};
  return &points;
}
