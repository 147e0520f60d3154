// The pieces of text printing that tests reach directly: turning one HTML
// line into printer text, the Lithuanian letter conversion, and the choice
// between the spooler and a direct write.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varlen::detail {

// Lines of a report, one at a time, from HTML to line-printer text: tags of
// the printer table are replaced by their text, <BR>, <HR> and <CENTER>
// become line breaks, rules and centring, every other tag disappears. A
// <CENTER> left open centres the following lines until a </CENTER>.
//
// Read as an HTML report (ReadAsHtml), the text is also made readable the
// way a browser shows it: the content of STYLE and SCRIPT elements is not
// printed (also when it runs over several lines), character references
// become their characters in the printer's code page (a close ASCII
// stand-in where it has none; a non-breaking space is a blank), and a
// table cell that follows text on its line starts with a blank. Tags of
// the printer table keep their replacement all the same.
class TextLineConverter {
 public:
  // Tags: key with its angle brackets, and the (decoded) replacement; keys
  // match without regard to ASCII case, the first of equal keys wins.
  TextLineConverter(const std::vector<std::pair<std::string, std::string>>& Tags, int Width);

  // CodePage: the Windows code page the printer reads (the report's own
  // bytes go to it unchanged), 0 for UTF-8.
  void ReadAsHtml(int CodePage);

  // The line as printer text; may hold CR LF pairs of its own.
  std::string Convert(std::string Line);
  bool CentreOpen() const { return centre_; }

 private:
  const std::string* FindTag(const std::string& UpperTag) const;
  std::string HorizontalRule(const std::string& Tag, size_t Pos, bool TextFollows) const;
  void Centre(std::string& Line, size_t OpenPos, size_t ClosePos) const;
  // Decodes the references in Line[From, To); returns where To has moved.
  size_t DecodeReferences(std::string& Line, size_t From, size_t To) const;
  std::string Encode(char32_t Code) const;

  std::vector<std::pair<std::string, std::string>> tags_;  // keys upper case
  int width_;
  bool centre_ = false;
  bool html_ = false;
  int codePage_ = 0;
  std::string rawEnd_;  // the end tag of a STYLE or SCRIPT element left open ("</STYLE")
};

// The code page in which a report's text reaches the printer, from the
// start of its file: the charset it declares, else UTF-8 when the bytes are
// UTF-8 text, else 1257 under the Lithuanian conversion and 1252 without.
// 0 stands for UTF-8.
int ReportCodePage(std::string_view Head, bool Lithuanian);

// A close ASCII stand-in for a character (a letter without its accent, "-"
// for a dash, "EUR" for the euro sign); "?" when there is none.
std::string AsciiStandIn(char32_t Code);

// Code page 1257 Lithuanian letters (and the same letters in a line that is
// UTF-8) to the line printer's codes; every other byte unchanged.
std::string ConvertLithuanian(std::string_view Line);

// Whether a port name goes to the print spooler: it holds ":", is "LPT"
// with at most one more character, or names a queue of the print system.
bool GoesToSpooler(std::string_view Port);

}  // namespace varlen::detail
