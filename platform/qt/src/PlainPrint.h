// Printing a plain text a page at a time: the text comes in as lines (a
// document's blocks or a file's lines) and goes out as sheets, each report
// page a document of its own starting at the top of its sheet. Pages of
// characters the font draws alone, one by one, are drawn straight from a
// glyph cache at the places their document would put them; the others are
// laid out as documents. Printed to a PDF file, the pages are made in parts
// on threads, each a PDF of Qt's, and the parts joined.
#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>
#include <QTextFrameFormat>
#include <QTextOption>

#include <deque>
#include <functional>
#include <utility>

class QPrinter;
class QTextDocument;

namespace varlen {

// Form feeds into pages: what follows one starts a new page. A line that
// holds only a form feed (as the engine writes a text report's page breaks)
// goes; a form feed at the very end starts no empty page.
class PlainPager {
 public:
  // Lines gives the text's lines in order, false after the last.
  explicit PlainPager(std::function<bool(QString&)> Lines) : lines_(std::move(Lines)) {}
  // The next page, its lines joined by '\n'; false after the last, and at
  // once when the text starts with a break (whose page only Qt's own layout
  // tells: see LeadingBreak).
  bool Next(QString& Page);
  bool LeadingBreak() const { return leading_; }

 private:
  bool line(QString& Text);
  void split(QString Text);

  std::function<bool(QString&)> lines_;
  QString ahead_;
  bool haveAhead_ = false;
  bool ended_ = false;
  std::deque<std::pair<QString, bool>> pieces_;  // lines of the page and whether each starts one
  QString page_;
  bool open_ = false;  // page_ has a line
  bool leading_ = false;
};

// What each page's document holds besides its text.
struct PlainPageSetup {
  QString font;  // QFont::toString: each thread makes its own
  QTextOption option;
  qreal indentWidth = 40;
  QTextFrameFormat frame;
  QSizeF pageSize;  // in the layout's units (the screen's)
};

// Prints the pages NextPage gives, in order, each from the top of a sheet,
// as each page's own document prints (the same pixels); the sheets
// printed. CutLines, when given, receives the lines that run past the
// sheet's edge (the sheet cuts them). Throws Exception when the printer
// fails.
int PrintPlainPages(QPrinter& Printer, const PlainPageSetup& Setup, const std::function<bool(QString&)>& NextPage,
                    int* CutLines = nullptr);

// The lines of Doc, laid out, that run past Width (its page's width, where
// a sheet cuts them); trailing blanks do not count.
int LinesPastWidth(const QTextDocument& Doc, qreal Width);

}  // namespace varlen
