// The report expert's format file and names.
#include "varlen/design/ReportExpert.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

#include "varlen/data/DataSet.h"
#include "varlen/engine/OutputFiles.h"

namespace varlen {

namespace fs = std::filesystem;

// Zero and negative widths count as not given and take the default. ExpertFormatText writes as
// many "?" as this returns, so a cell always has at least one as long as the default is positive.
int ClampWidth(int Width) { return Width <= 0 ? kDefaultWidth : std::min(Width, kMaxWidth); }

// Makes a title or label fit to stand in a template line. The result is pure ASCII, so neither "<"
// nor the non-ASCII byte pair of the field marker can come through from user text.
std::string TemplateText(std::string_view Text) {
  std::string out;
  for (size_t i = 0; i < Text.size(); ++i) {
    const auto c = static_cast<unsigned char>(Text[i]);
    switch (c) {
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '"': out += "&quot;"; continue;
      case '?': case '@': case '^': out += "&#" + std::to_string(c) + ";"; continue;
      default: break;
    }
    if (c < 0x80) {
      // Control characters become blanks, so a line break in a label cannot split its template
      // line.
      out += c < 0x20 ? ' ' : static_cast<char>(c);
      continue;
    }
    // A UTF-8 sequence as one reference; a stray byte as Latin-1.
    const int more = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
    // The lead byte gives its low bits and each following byte six more. For the euro sign, E2 82
    // AC: 2, then 2*64+2 = 130, then 130*64+44 = 8364, written "&#8364;".
    unsigned code = more == 1 ? c & 0x1Fu : more == 2 ? c & 0x0Fu : c & 0x07u;
    bool ok = more > 0;
    for (int k = 1; ok && k <= more; ++k) {
      if (i + static_cast<size_t>(k) >= Text.size()) { ok = false; break; }
      const auto d = static_cast<unsigned char>(Text[i + static_cast<size_t>(k)]);
      if ((d & 0xC0) != 0x80) ok = false;
      code = (code << 6) | (d & 0x3Fu);
    }
    if (ok) {
      out += "&#" + std::to_string(code) + ";";
      // Skips the following bytes only, as the loop's own step passes the lead byte. In the
      // failing branch the index stays, so the bytes after a stray one are read afresh.
      i += static_cast<size_t>(more);
    } else {
      out += "&#" + std::to_string(c) + ";";
    }
  }
  return out;
}

// Returns one name per column in the same order, because ExpertFormatText pairs the two lists by
// index. "2nd Été" becomes "F_2ND__T_".
std::vector<std::string> ReportFieldNames(const std::vector<std::string>& Columns) {
  // The engine fills these itself: a column of such a name gets another.
  static const std::set<std::string> special = {"DATE", "DATETIME", "TIME", "PAGENO", "LINENO", "TAB"};
  std::set<std::string> used;
  std::vector<std::string> out;
  for (const auto& column : Columns) {
    std::string name;
    for (const char ch : column) {
      const auto c = static_cast<unsigned char>(ch);
      if ((c & 0xC0) == 0x80) continue;  // one "_" for a whole UTF-8 character
      name += std::isalnum(c) && c < 0x80 ? static_cast<char>(std::toupper(c)) : '_';
    }
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) name = "F_" + name;
    // The set is in capitals, so this has to follow the upper-casing: a column "date" becomes
    // "DATE_".
    if (special.count(name)) name += "_";
    name = name.substr(0, 19);
    std::string unique = name;
    // Counts up until the name is free, also against columns that already look numbered: "Name",
    // "Name_2", "name" give NAME, NAME_2, NAME_3. The base is cut to make room for the suffix, so
    // the result stays within 19 characters.
    for (int n = 2; used.count(unique); ++n) {
      const std::string suffix = "_" + std::to_string(n);
      unique = name.substr(0, 19 - suffix.size()) + suffix;
    }
    used.insert(unique);
    out.push_back(unique);
  }
  return out;
}

// Returns the reason as text, empty when the name is good. ExpertFormatText writes the name
// without escaping, so this check is what keeps markup out of that line.
std::string CheckFormatName(const std::string& Name) {
  if (Name.empty()) return "the format name is empty";
  if (Name.size() > 39) return "the format name \"" + Name + "\" is longer than 39 characters";
  for (const char ch : Name)
    if (!(std::isalnum(static_cast<unsigned char>(ch)) && static_cast<unsigned char>(ch) < 0x80) && ch != '_' &&
        ch != '-')
      return "the format name \"" + Name + "\" may hold letters, digits, \"_\" and \"-\" only";
  return {};
}

std::string ExpertFormatText(const TExpertReport& Report) {
  // All three checks come before any text is built, so a caller gets either a complete template or
  // std::invalid_argument with the reason.
  if (auto why = CheckFormatName(Report.FormatName); !why.empty()) throw std::invalid_argument(why);
  if (Report.Columns.empty()) throw std::invalid_argument("no columns were chosen");
  if (Report.Columns.size() > static_cast<size_t>(kMaxExpertColumns))
    throw std::invalid_argument(std::to_string(Report.Columns.size()) + " columns were chosen; a report line holds " +
                                std::to_string(kMaxExpertColumns) + " fields at most");
  std::vector<std::string> names;
  for (const auto& c : Report.Columns) names.push_back(c.Column);
  const std::vector<std::string> fields = ReportFieldNames(names);
  const std::string marker = "<\xC2\xBF";  // the field marker of UTF-8 templates
  std::vector<std::string> l = {"<HTML>", "^^" + Report.FormatName + "<BR>", "@0<BR>",
                                // A browser breaks the page at the engine's <PAGE> too.
                                "<STYLE>page{display:block;break-before:page}</STYLE><BODY BGCOLOR=\"WHITE\">",
                                "<CENTER><H2>" + TemplateText(Report.Title) + "</H2></CENTER>", "@1<BR>",
                                "<TABLE WIDTH=\"100%\" BORDER=\"0\">", "<TR>"};
  if (Report.DateTime)
    l.push_back("  <TD ALIGN=\"LEFT\">Printed at " + marker + "DATETIME>" + std::string(20, '?') + "</TD>");
  if (Report.PageNo)
    l.push_back("  <TD ALIGN=\"RIGHT\">Page No " + marker + "PAGENO>" + std::string(9, '?') + "</TD>");
  l.insert(l.end(), {"</TR>", "</TABLE>", "<P>", "<CENTER>",
                     "<TABLE BORDER=\"1\" CELLSPACING=\"0\" CELLPADDING=\"3\" BORDERCOLORLIGHT=\"Black\" "
                     "BORDERCOLORDARK=\"Black\">",
                     "<TR>"});
  // Headings show the labels while the cells below use the generated field names; both loops run
  // over Report.Columns in order, which keeps each heading above its value.
  for (const auto& c : Report.Columns) l.push_back("  <TH>" + TemplateText(c.Label) + "</TH>");
  l.insert(l.end(), {"</TR>", " ", "@3<BR>", "<TR>"});
  for (size_t i = 0; i < Report.Columns.size(); ++i)
    l.push_back("  <TD>" + marker + fields[i] + ">" +
                std::string(static_cast<size_t>(ClampWidth(Report.Columns[i].Width)), '?') + "</TD>");
  l.insert(l.end(), {"</TR>", " ", "@14<BR>", "</TABLE>", "</CENTER>", " ", "@15<BR>", "</BODY>", "</HTML>"});
  std::string out;
  for (const auto& line : l) out += line + "\r\n";
  return out;
}

// Each column adds 34 to a fixed 54: three columns give 34 * 4 + 20 = 156.
int ExpertPageSize(int Columns) { return 34 * (Columns + 1) + 20; }

std::vector<TExpertColumn> ExpertColumnsOf(TDataSet& DataSet, const std::vector<std::string>& Names) {
  std::vector<TExpertColumn> out;
  for (const auto& name : Names) {
    TField& f = DataSet.FieldByName(name);
    // Takes the name from the field found, not the spelling in Names. The width is passed on as it
    // is; ExpertFormatText clamps it.
    out.push_back({f.GetFieldName(), f.GetDisplayLabel(), f.GetDisplayWidth()});
  }
  return out;
}

bool IsHtmlFileName(const std::string& Path) {
  // Only the last extension counts, and case does not: "List.HTM" is HTML, "list.html.bak" is not,
  // nor is a file named just ".html".
  std::string ext = fs::path(Path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".htm" || ext == ".html";
}

void WriteFileWithBackup(const std::string& Path, const std::string& Text) {
  // Both as every output file: whole or not at all, never through a link.
  std::string old;
  std::error_code ec;
  // symlink_status looks at the link itself, so a link, like a missing file, gets no backup and
  // goes straight to the write below.
  if (fs::is_regular_file(fs::symlink_status(Path, ec))) {
    std::ifstream in(Path, std::ios::binary);
    old.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) throw Exception("Cannot keep " + Path + " as " + Path + ".bak: it cannot be read");
    try {
      // The backup must come before the new text: if it fails, the exception leaves here with Path
      // still untouched.
      TOutputFile::WriteWhole(Path + ".bak", old);
    } catch (const Exception& e) {
      throw Exception("Cannot keep " + Path + " as " + Path + ".bak: " + e.Message());
    }
  }
  try {
    TOutputFile::WriteWhole(Path, Text);
  } catch (const Exception& e) {
    throw Exception("Cannot write " + e.Message());
  }
}

}  // namespace varlen
