// Two reference reports written by hand, as a C++ programmer would write
// one report without a report engine: the CSV read in large blocks, the
// amount computed in doubles, the sums kept, the page counted, the bytes
// put into a 1 MiB buffer, fsync before the rename. Each writes the bytes
// `varlen run` writes (no VARLEN.INI):
//
//   hand_report IN.csv OUT.htm
//     the report of ../shared/bench: perf.htm over gen_orders.py's orders,
//     varlen run perf.htm --data IN.csv --group 1=CUST --group 2=REGION --option prAutoSum
//   hand_report --bench-report IN.csv OUT.htm
//     bench/report's reference (run-bench.py, 9 fields), with its page count,
//     varlen run ... --option prAutoSum --option prDoubleParse --no-option prScaled --page-size 64
//
// The yardstick of run-hand.py.
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

class Output {
 public:
  explicit Output(const std::string& path) : path_(path), temp_(path + ".hand-tmp") {
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) Fail("cannot create " + temp_);
    buf_.reserve(kBlock + 4096);
  }
  void Put(std::string_view s) { buf_.append(s); }
  std::string& Buffer() { return buf_; }
  void MaybeFlush() {
    if (buf_.size() >= kBlock) Flush();
  }
  void Flush() {
    for (size_t at = 0; at < buf_.size();) {
      const ssize_t n = ::write(fd_, buf_.data() + at, buf_.size() - at);
      if (n <= 0) Fail("cannot write " + temp_);
      at += static_cast<size_t>(n);
    }
    buf_.clear();
  }
  void Close() {
    Flush();
    if (::fsync(fd_) != 0 || ::close(fd_) != 0 || ::rename(temp_.c_str(), path_.c_str()) != 0)
      Fail("cannot finish " + path_);
  }
  [[noreturn]] static void Fail(const std::string& why) {
    std::fprintf(stderr, "hand_report: %s\n", why.c_str());
    std::exit(1);
  }

 private:
  static constexpr size_t kBlock = 1 << 20;
  std::string path_, temp_;
  int fd_ = -1;
  std::string buf_;
};

// A decimal number as the engine reads one: sign, digits, optional point
// and digits, optional exponent, nothing else.
bool IsDecimal(std::string_view t) {
  size_t i = 0, n = t.size();
  if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < n && t[i] == '.') {
    ++i;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    size_t e = 0;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++e;
    if (e == 0) return false;
  }
  return i == n;
}

std::string_view Trim(std::string_view v) {
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return v;
}

double Number(std::string_view v) {
  v = Trim(v);
  if (v.empty() || !IsDecimal(v)) return 0;
  if (v.front() == '+') v.remove_prefix(1);
  double d = 0;
  std::from_chars(v.data(), v.data() + v.size(), d);
  return d;
}

// A value in a field of Width: a shorter number right-aligned, a longer
// one all "#", anything else left-aligned and cut at the width.
void Field(std::string& out, std::string_view v, size_t w) {
  if (v.size() != w && IsDecimal(Trim(v))) {
    if (v.size() > w) {
      out.append(w, '#');
      return;
    }
    out.append(w - v.size(), ' ');
    out.append(v);
  } else if (v.size() >= w) {
    out.append(v.substr(0, w));
  } else {
    out.append(v);
    out.append(w - v.size(), ' ');
  }
}

// "%*.*f"
std::string_view Fixed(char* buf, double x, int width, int decimals) {
  char digits[64];
  const auto r = std::to_chars(digits, digits + sizeof digits, x, std::chars_format::fixed, decimals);
  const size_t n = static_cast<size_t>(r.ptr - digits);
  const size_t pad = n < static_cast<size_t>(width) ? static_cast<size_t>(width) - n : 0;
  std::memset(buf, ' ', pad);
  std::memcpy(buf + pad, digits, n);
  return {buf, pad + n};
}

std::string_view Int(char* buf, long v, int width) {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, v);
  const size_t n = static_cast<size_t>(r.ptr - digits);
  const size_t pad = n < static_cast<size_t>(width) ? static_cast<size_t>(width) - n : 0;
  std::memset(buf, ' ', pad);
  std::memcpy(buf + pad, digits, n);
  return {buf, pad + n};
}

constexpr int kPageLines = 64;

// What differs between the two reports: the texts around the values and
// the fields' widths. The detail's fields are columns of the data in
// order, then the amount; the sums read the quantity and the amount.
struct Layout {
  const char* head;
  int headLines;
  const char* pageBefore;  // the page header, around the page number
  int pageNoWidth;
  const char* pageAfter;
  int pageLines;
  const char* footer;  // and one line "<PAGE>"
  int footerLines;
  std::vector<const char*> columns;
  std::vector<size_t> widths;  // of the columns and the amount
  int qty, price, disc;        // fields the amount reads
  int cust, region;            // the group keys among the columns
  struct Total {
    const char* open;
    size_t keyWidth;  // 0: no key shown
    const char* caption;
    size_t qtyWidth, amountWidth;
  } customer, regionTotal;
  // The end: its text before, between and after the grand totals; with a
  // page count when pagesWidth > 0.
  const char* endBefore;
  size_t endQtyWidth;
  const char* endBetween;
  size_t endAmountWidth;
  int pagesWidth;
  const char* endAfter;
  int endLines;
};

const Layout kShared = {
    "<HTML>\r\n<BODY>\r\n<H1>Orders by region and customer</H1>\r\n", 3,
    "<P>Page ", 6,
    "</P>\r\n<TABLE BORDER=\"1\" CELLSPACING=\"0\">\r\n<TR><TH>Region</TH><TH>Customer</TH><TH>Order</TH>"
    "<TH>Date</TH><TH>Qty</TH><TH>Price</TH><TH>Disc</TH><TH>Amount</TH></TR>\r\n", 3,
    "</TABLE>\r\n", 1,
    {"REGION", "CUST", "ORDERNO", "ODATE", "QTY", "PRICE", "DISC"}, {10, 10, 9, 10, 4, 8, 4, 12},
    4, 5, 6, 1, 0,
    {"<TR><TD></TD><TD>", 10, "</TD><TD COLSPAN=\"2\">customer total</TD><TD>", 10, 16},
    {"<TR><TD>", 10, "</TD><TD COLSPAN=\"3\">region total</TD><TD>", 12, 18},
    "</TABLE>\r\n<P>Grand total: quantity ", 14, ", amount ", 20, 0, "</P>\r\n</BODY></HTML>\r\n", 3};

const Layout kBench = {
    "<HTML>\r\n<HEAD><TITLE>Orders</TITLE></HEAD><BODY>\r\n<H1>Orders by region and customer</H1>\r\n", 3,
    "<P>Page ", 4, "</P><TABLE BORDER=1>\r\n", 1,
    "</TABLE><P>continued</P>\r\n", 1,
    {"ORDERNO", "DAY", "CUST", "REGION", "PRODUCT", "QTY", "PRICE", "DISC"}, {8, 10, 8, 11, 11, 4, 9, 2, 12},
    5, 6, 7, 2, 3,
    {"<TR><TD COLSPAN=5>Customer total", 0, "</TD><TD>", 6, 13},
    {"<TR><TD COLSPAN=5>Region total", 0, "</TD><TD>", 7, 14},
    "</TABLE><P>Quantity ", 9, ", amount ", 16, 6, " pages</P></BODY></HTML>\r\n", 1};

struct Report {
  Report(Output& o, const Layout& l) : out(o), layout(l), fields(l.widths.size()), amount(fields - 1) {
    for (auto& level : sums) level.assign(fields, 0);
    summable.assign(fields, true);
  }
  Output& out;
  const Layout& layout;
  const size_t fields;
  const size_t amount;  // the amount's field
  int page = 1;
  int lines = 0;
  bool breakDue = false;
  // Sums of the customer, region, footer and end levels; the text fields
  // stop being summed at their first value.
  std::vector<double> sums[4];
  std::vector<bool> summable;
  char num[64];
  std::string line;

  // A break asked for by the line count: the footer, the break text and
  // the next page's header.
  void BreakIfDue() {
    if (!breakDue) return;
    breakDue = false;
    out.MaybeFlush();
    ++page;
    lines = 0;
    out.Put(layout.footer);
    out.Put("<PAGE>\r\n");
    lines += layout.footerLines + 1;
    PageHeader();
  }
  // Lines of one level; a break asked for comes first.
  void Lines(std::string_view text, int count) {
    BreakIfDue();
    out.Put(text);
    lines += count;
    breakDue = lines >= kPageLines;
  }
  void PageHeader() {
    std::string& b = out.Buffer();
    b += layout.pageBefore;
    Field(b, Int(num, page, 0), static_cast<size_t>(layout.pageNoWidth));
    b += layout.pageAfter;
    lines += layout.pageLines;
    breakDue = lines >= kPageLines;
  }

  void Detail(const std::string_view* v) {
    const double a = Number(v[layout.qty]) * Number(v[layout.price]) * (100 - Number(v[layout.disc])) / 100;
    const std::string_view amountText = Fixed(num, a, 0, 2);
    line = "<TR>";
    for (size_t i = 0; i < fields; ++i) {
      line += "<TD>";
      Field(line, i == amount ? amountText : v[i], layout.widths[i]);
      line += "</TD>";
    }
    line += "</TR>\r\n";
    for (size_t i = 0; i < fields; ++i) {
      if (!summable[i]) continue;
      const std::string_view t = Trim(i == amount ? amountText : v[i]);
      if (t.empty()) continue;
      if (IsDecimal(t)) sums[0][i] += Number(t);
      else summable[i] = false;
    }
    Lines(line, 1);
  }
  // A closed level hands its sums on: the customer's to the region, the
  // region's to the footer and the end.
  void Close(int level) {
    std::vector<double>& from = sums[level];
    for (size_t i = 0; i < fields; ++i) {
      if (summable[i]) {
        sums[level + 1][i] += from[i];
        if (level == 1) sums[3][i] += from[i];
      }
      from[i] = 0;
    }
  }
  // A total line of a level (0 customer, 1 region), after those before it.
  void Total(int level, const Layout::Total& t, std::string_view key) {
    line += t.open;
    if (t.keyWidth) Field(line, key, t.keyWidth);
    line += t.caption;
    Field(line, Fixed(num, sums[level][static_cast<size_t>(layout.qty)], 0, 0), t.qtyWidth);
    line += "</TD><TD></TD><TD></TD><TD>";
    Field(line, Fixed(num, sums[level][amount], 0, 2), t.amountWidth);
    line += "</TD></TR>\r\n";
    Close(level);
  }
  void End() {
    BreakIfDue();  // the page count is known once the end has its page
    std::string end = layout.endBefore;
    Field(end, Fixed(num, sums[3][static_cast<size_t>(layout.qty)], 0, 0), layout.endQtyWidth);
    end += layout.endBetween;
    Field(end, Fixed(num, sums[3][amount], 0, 2), layout.endAmountWidth);
    if (layout.pagesWidth > 0) {
      end += ", ";
      const std::string_view count = Int(num, page, 0);  // left-aligned, as the engine writes it
      end += count;
      end.append(count.size() < static_cast<size_t>(layout.pagesWidth) ? layout.pagesWidth - count.size() : 0, ' ');
    }
    end += layout.endAfter;
    Lines(end, layout.endLines);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const bool bench = argc == 4 && std::string_view(argv[1]) == "--bench-report";
  if (argc != 3 && !bench) {
    std::fprintf(stderr, "usage: hand_report [--bench-report] IN.csv OUT.htm\n");
    return 2;
  }
  const Layout& layout = bench ? kBench : kShared;
  const char* const inPath = argv[bench ? 2 : 1];
  const int in = ::open(inPath, O_RDONLY | O_CLOEXEC);
  if (in < 0) Output::Fail(std::string("cannot open ") + inPath);
  Output out(argv[bench ? 3 : 2]);
  Report r(out, layout);

  // The records: whole lines out of 1 MiB blocks; columns by the header.
  std::vector<char> block(1 << 20);
  size_t have = 0;
  bool eof = false;
  size_t at = 0;
  auto nextLine = [&](std::string_view& lineOut) -> bool {
    for (;;) {
      const char* start = block.data() + at;
      if (const void* nl = std::memchr(start, '\n', have - at)) {
        const size_t len = static_cast<size_t>(static_cast<const char*>(nl) - start);
        lineOut = std::string_view(start, len > 0 && start[len - 1] == '\r' ? len - 1 : len);
        at += len + 1;
        return true;
      }
      if (eof) {
        if (at == have) return false;
        lineOut = std::string_view(start, have - at);
        at = have;
        return true;
      }
      std::memmove(block.data(), start, have - at);
      have -= at;
      at = 0;
      if (have == block.size()) block.resize(block.size() * 2);
      const ssize_t n = ::read(in, block.data() + have, block.size() - have);
      if (n < 0) Output::Fail("cannot read the data");
      if (n == 0) eof = true;
      have += static_cast<size_t>(n);
    }
  };
  auto split = [](std::string_view l, std::vector<std::string_view>& cells) {
    cells.clear();
    for (size_t from = 0;;) {
      const size_t comma = l.find(',', from);
      cells.push_back(l.substr(from, comma == std::string_view::npos ? l.size() - from : comma - from));
      if (comma == std::string_view::npos) return;
      from = comma + 1;
    }
  };
  std::string_view text;
  std::vector<std::string_view> cells;
  const size_t columns = layout.columns.size();
  std::vector<size_t> column(columns);
  if (!nextLine(text)) Output::Fail("no header");
  split(text, cells);
  for (size_t i = 0; i < columns; ++i) {
    column[i] = cells.size();
    for (size_t c = 0; c < cells.size(); ++c)
      if (std::string_view(layout.columns[i]) == cells[c]) column[i] = c;
    if (column[i] == cells.size()) Output::Fail(std::string("no column ") + layout.columns[i]);
  }
  // The current record's values, and the group keys of the one before.
  std::vector<std::string_view> cur(columns + 1);
  std::string prevRegion, prevCust;
  auto read = [&]() -> bool {
    if (!nextLine(text)) return false;
    split(text, cells);
    for (size_t i = 0; i < columns; ++i) cur[i] = column[i] < cells.size() ? cells[column[i]] : "";
    return true;
  };

  out.Put(layout.head);
  r.lines = layout.headLines;
  r.PageHeader();
  bool more = read();
  bool first = true;
  while (more) {
    const bool newRegion = !first && prevRegion != cur[static_cast<size_t>(layout.region)];
    const bool newCust = !first && (newRegion || prevCust != cur[static_cast<size_t>(layout.cust)]);
    if (newCust) {
      r.line.clear();
      r.Total(0, layout.customer, prevCust);
      if (newRegion) r.Total(1, layout.regionTotal, prevRegion);
      const std::string lines = r.line;
      r.Lines(lines, newRegion ? 2 : 1);
    }
    r.Detail(cur.data());
    prevRegion.assign(cur[static_cast<size_t>(layout.region)]);
    prevCust.assign(cur[static_cast<size_t>(layout.cust)]);
    first = false;
    more = read();
    if (!more) r.breakDue = false;  // the last sums and the end stay on this page
  }
  if (!first) {
    r.line.clear();
    r.Total(0, layout.customer, prevCust);
    r.Total(1, layout.regionTotal, prevRegion);
    const std::string lines = r.line;
    r.Lines(lines, 2);
  }
  r.End();
  out.Close();
  ::close(in);
  return 0;
}
