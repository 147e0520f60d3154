// The reference report of ../shared/bench (perf.htm over gen_orders.py's
// orders, customer and region totals, 64-line pages) written by hand, as a
// C++ programmer would write this one report without a report engine: the
// CSV read in large blocks, the amount computed in doubles, the sums kept,
// the page counted, the bytes put into a 1 MiB buffer, fsync before the
// rename. It writes the bytes that
//
//   varlen run perf.htm --data IN.csv --group 1=CUST --group 2=REGION --option prAutoSum --out DIR/PRX
//
// writes (no VARLEN.INI), and is the yardstick of run-hand.py.
//
//   hand_report IN.csv OUT.htm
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

// A value in a field of Width: a shorter number right-aligned, anything
// else left-aligned, cut at the width.
void Field(std::string& out, std::string_view v, size_t w) {
  if (v.size() < w && IsDecimal(Trim(v))) {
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
constexpr int kFields = 8;  // REGION CUST ORDERNO ODATE QTY PRICE DISC AMOUNT
constexpr int kQty = 4, kAmount = 7;

struct Report {
  explicit Report(Output& o) : out(o) {}
  Output& out;
  int page = 1;
  int lines = 0;
  bool breakDue = false;
  // Sums of the customer (4), region (5), footer (14) and end (15) levels;
  // the text fields stop being summed at their first value.
  double sums[4][kFields] = {};
  bool summable[kFields] = {true, true, true, true, true, true, true, true};
  char num[64];

  // Lines of one level; a break asked for by the line count comes first.
  void Lines(std::string_view text, int count) {
    if (breakDue) {
      breakDue = false;
      out.MaybeFlush();
      ++page;
      lines = 0;
      out.Put("</TABLE>\r\n<PAGE>\r\n");
      lines += 2;
      PageHeader();
    }
    out.Put(text);
    lines += count;
    breakDue = lines >= kPageLines;
  }
  void PageHeader() {
    std::string& b = out.Buffer();
    b += "<P>Page ";
    b += Int(num, page, 6);
    b += "</P>\r\n<TABLE BORDER=\"1\" CELLSPACING=\"0\">\r\n<TR><TH>Region</TH><TH>Customer</TH><TH>Order</TH>"
         "<TH>Date</TH><TH>Qty</TH><TH>Price</TH><TH>Disc</TH><TH>Amount</TH></TR>\r\n";
    lines += 3;
    breakDue = lines >= kPageLines;
  }

  std::string line;
  void Detail(const std::string_view* v) {
    const double amount = Number(v[4]) * Number(v[5]) * (100 - Number(v[6])) / 100;
    const std::string_view amountText = Fixed(num, amount, 12, 2);
    line.clear();
    static constexpr size_t kWidths[kFields] = {10, 10, 9, 10, 4, 8, 4, 12};
    for (int i = 0; i < kFields; ++i) {
      line += "<TD>";
      Field(line, i == kAmount ? amountText : v[i], kWidths[i]);
      line += "</TD>";
    }
    line.insert(0, "<TR>");
    line += "</TR>\r\n";
    for (int i = 0; i < kFields; ++i) {
      if (!summable[i]) continue;
      const std::string_view t = Trim(i == kAmount ? amountText : v[i]);
      if (t.empty()) continue;
      if (IsDecimal(t)) sums[0][i] += Number(t);
      else summable[i] = false;
    }
    Lines(line, 1);
  }
  // A closed level hands its sums on: the customer's to the region, the
  // region's to the footer and the end.
  void Close(int level) {
    double* from = sums[level];
    for (int i = 0; i < kFields; ++i) {
      if (summable[i]) {
        sums[level + 1][i] += from[i];
        if (level == 1) sums[3][i] += from[i];
      }
      from[i] = 0;
    }
  }
  // A total line of a level (0 customer, 1 region), after those before it.
  void Total(int level, std::string_view open, std::string_view key, std::string_view caption, int qtyWidth,
             int amountWidth) {
    line += open;
    Field(line, key, 10);
    line += caption;
    line += Fixed(num, sums[level][kQty], qtyWidth, 0);
    line += "</TD><TD></TD><TD></TD><TD>";
    line += Fixed(num, sums[level][kAmount], amountWidth, 2);
    line += "</TD></TR>\r\n";
    Close(level);
  }
  void CustomerTotal(std::string_view cust) {
    line.clear();
    Total(0, "<TR><TD></TD><TD>", cust, "</TD><TD COLSPAN=\"2\">customer total</TD><TD>", 10, 16);
  }
  void RegionTotal(std::string_view region) {
    Total(1, "<TR><TD>", region, "</TD><TD COLSPAN=\"3\">region total</TD><TD>", 12, 18);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: hand_report IN.csv OUT.htm\n");
    return 2;
  }
  const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (in < 0) Output::Fail(std::string("cannot open ") + argv[1]);
  Output out(argv[2]);
  Report r(out);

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
  int column[7];
  {
    if (!nextLine(text)) Output::Fail("no header");
    split(text, cells);
    static const char* const names[7] = {"REGION", "CUST", "ORDERNO", "ODATE", "QTY", "PRICE", "DISC"};
    for (int i = 0; i < 7; ++i) {
      column[i] = -1;
      for (size_t c = 0; c < cells.size(); ++c)
        if (std::string_view(names[i]) == cells[c]) column[i] = static_cast<int>(c);
      if (column[i] < 0) Output::Fail(std::string("no column ") + names[i]);
    }
  }
  // The current record's values, and the group keys and values of the one before.
  std::string_view cur[kFields];
  std::string prevRegion, prevCust;
  auto read = [&]() -> bool {
    if (!nextLine(text)) return false;
    split(text, cells);
    for (int i = 0; i < 7; ++i) cur[i] = static_cast<size_t>(column[i]) < cells.size() ? cells[column[i]] : "";
    return true;
  };

  out.Put("<HTML>\r\n<BODY>\r\n<H1>Orders by region and customer</H1>\r\n");
  r.lines = 3;
  r.PageHeader();
  bool more = read();
  bool first = true;
  while (more) {
    const bool newRegion = !first && prevRegion != cur[0];
    const bool newCust = !first && (newRegion || prevCust != cur[1]);
    if (newCust) {
      r.CustomerTotal(prevCust);
      int count = 1;
      if (newRegion) {
        r.RegionTotal(prevRegion);
        ++count;
      }
      const std::string lines = r.line;
      r.Lines(lines, count);
    }
    r.Detail(cur);
    prevRegion.assign(cur[0]);
    prevCust.assign(cur[1]);
    first = false;
    more = read();
    if (!more) r.breakDue = false;  // the last sums and the end stay on this page
  }
  if (!first) {
    r.CustomerTotal(prevCust);
    r.RegionTotal(prevRegion);
    const std::string lines = r.line;
    r.Lines(lines, 2);
  }
  std::string end = "</TABLE>\r\n<P>Grand total: quantity ";
  char num[64];
  end += Fixed(num, r.sums[3][kQty], 14, 0);
  end += ", amount ";
  end += Fixed(num, r.sums[3][kAmount], 20, 2);
  end += "</P>\r\n</BODY></HTML>\r\n";
  r.Lines(end, 3);
  out.Close();
  ::close(in);
  return 0;
}
