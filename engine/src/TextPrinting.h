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
class TextLineConverter {
 public:
  // Tags: key with its angle brackets, and the (decoded) replacement; keys
  // match without regard to ASCII case, the first of equal keys wins.
  TextLineConverter(const std::vector<std::pair<std::string, std::string>>& Tags, int Width);

  // The line as printer text; may hold CR LF pairs of its own.
  std::string Convert(std::string Line);
  bool CentreOpen() const { return centre_; }

 private:
  const std::string* FindTag(const std::string& UpperTag) const;
  std::string HorizontalRule(const std::string& Tag, size_t Pos, bool TextFollows) const;
  void Centre(std::string& Line, size_t OpenPos, size_t ClosePos) const;

  std::vector<std::pair<std::string, std::string>> tags_;  // keys upper case
  int width_;
  bool centre_ = false;
};

// Code page 1257 Lithuanian letters (and the same letters in a line that is
// UTF-8) to the line printer's codes; every other byte unchanged.
std::string ConvertLithuanian(std::string_view Line);

// Whether a port name goes to the print spooler: it holds ":", is "LPT"
// with at most one more character, or names a queue of the print system.
bool GoesToSpooler(std::string_view Port);

}  // namespace varlen::detail
