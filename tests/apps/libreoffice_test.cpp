// RTF templates as a word processor makes them, through the whole way: a
// statement template written by LibreOffice (from an HTML source with the
// names struck through, as a user strikes them), filled by varlen run from
// CSV, and the report read back by LibreOffice as PDF and as text, and
// printed by varlen pdf. Also the minimal table fixture: its columns stand
// where LibreOffice puts them. Skipped when soffice is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "CliFolder.h"

namespace varlen {
namespace {

using testing::CliFolder;
using testing::ReadWholeFile;

const std::string kData = std::string(VARLEN_SOURCE_DIR) + "/tests/apps/data";

bool HaveSoffice() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

// Converts File (in Folder) with LibreOffice to Filter; a profile of its own
// in the folder, so that runs do not meet.
int Soffice(const CliFolder& folder, const std::string& filter, const std::string& file) {
  const std::string dir = folder.Dir();
  return std::system(("cd '" + dir + "' && HOME='" + dir + "' soffice --headless -env:UserInstallation=file://" + dir +
                      "/profile --convert-to '" + filter + "' '" + file + "' >>soffice.log 2>&1")
                         .c_str());
}

// The page count pdfinfo gives; -1 when it gives none.
int PdfPages(const std::string& pdf) {
  FILE* p = ::popen(("pdfinfo '" + pdf + "' 2>/dev/null").c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
  ::pclose(p);
  std::smatch m;
  return std::regex_search(out, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1].str()) : -1;
}

// Braces of an RTF text, escapes skipped: whether the depth never goes below
// 0 and ends at 0.
bool Balanced(const std::string& rtf) {
  int depth = 0;
  for (size_t i = 0; i < rtf.size(); ++i) {
    if (rtf[i] == '\\') ++i;
    else if (rtf[i] == '{') ++depth;
    else if (rtf[i] == '}' && --depth < 0) return false;
  }
  return depth == 0;
}

#ifdef VARLEN_HAVE_VIEWERS
// The words of a PDF's first page with their left and right edges in
// points (pdftotext -bbox).
std::multimap<std::string, std::pair<double, double>> Words(const CliFolder& folder, const std::string& pdf) {
  const std::string html = folder.Path(pdf + ".bbox.html");
  std::multimap<std::string, std::pair<double, double>> words;
  if (std::system(("pdftotext -f 1 -l 1 -bbox '" + folder.Path(pdf) + "' '" + html + "'").c_str()) != 0) return words;
  const std::string text = ReadWholeFile(html);
  static const std::regex word(
      "<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
    words.emplace((*it)[3].str(), std::make_pair(std::stod((*it)[1].str()), std::stod((*it)[2].str())));
  return words;
}

#endif

// The configuration for the run: LibreOffice ignores a \page between two
// table rows, so the report's page break is a paragraph of its own.
class IniScope {
 public:
  explicit IniScope(const std::string& path) {
    if (const char* old = std::getenv("VARLEN_INI")) old_ = old;
    ::setenv("VARLEN_INI", path.c_str(), 1);
  }
  ~IniScope() {
    if (old_.empty()) ::unsetenv("VARLEN_INI");
    else ::setenv("VARLEN_INI", old_.c_str(), 1);
  }

 private:
  std::string old_;
};

TEST(LibreOfficeRoundTrip, StatementTemplateMadeByLibreOffice) {
  if (!HaveSoffice()) GTEST_SKIP() << "soffice (LibreOffice) is not installed: the LibreOffice round trip is skipped";
  CliFolder folder("lo");
  ASSERT_FALSE(folder.Dir().empty());
  folder.Write("statement.html", ReadWholeFile(kData + "/statement.html"));
  folder.Write("statement.csv", ReadWholeFile(kData + "/statement.csv"));
  folder.Write("VARLEN.INI", "[PAGE]\r\nPAGEBREAKRTF=\\pard\\plain\\page\\par\r\n");

  // The template as LibreOffice writes it.
  ASSERT_EQ(Soffice(folder, "rtf:Rich Text Format", "statement.html"), 0) << ReadWholeFile(folder.Path("soffice.log"));
  const std::string tmpl = ReadWholeFile(folder.Path("statement.rtf"));
  ASSERT_NE(tmpl.find("\\strike"), std::string::npos) << "LibreOffice wrote no struck-through text";

  // Every struck name is a field.
  const auto fields = folder.Run(VARLEN_CLI, {"fields", "statement.rtf"});
  ASSERT_EQ(fields.status, 0) << fields.err;
  for (const char* name : {"CUSTOMER", "PAGENO", "&PAGES", "TDATE", "TTEXT", "QTY", "AMOUNT", "TOTAL"})
    EXPECT_NE(fields.out.find(std::string("\t") + name + "\t"), std::string::npos) << name << " in\n" << fields.out;

  {
    IniScope ini(folder.Path("VARLEN.INI"));
    const auto run = folder.Run(VARLEN_CLI, {"run", "statement.rtf", "--data", "statement.csv", "--out", "report.rtf",
                                             "--page-size", "20", "--option", "prDoubleParse"});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  const std::string report = ReadWholeFile(folder.Path("report.rtf"));
  EXPECT_TRUE(Balanced(report));

  // LibreOffice opens the report: its pages are the report's own count.
  ASSERT_EQ(Soffice(folder, "pdf", "report.rtf"), 0) << ReadWholeFile(folder.Path("soffice.log"));
  ASSERT_EQ(Soffice(folder, "txt:Text (encoded):UTF8", "report.rtf"), 0);
  const std::string text = ReadWholeFile(folder.Path("report.txt"));
  std::smatch of;
  ASSERT_TRUE(std::regex_search(text, of, std::regex("Page\\s+1 of (\\d+)"))) << text.substr(0, 400);
  const int pages = std::stoi(of[1].str());
  EXPECT_GE(pages, 2);
  EXPECT_EQ(PdfPages(folder.Path("report.pdf")), pages);
  for (const char* value : {"Statement for Jan Kowalski", "01.01.2027", "Łódź", "Zażółć gęślą", "Coffee & mil",
                            "Tea <green>", "143.00", "1234.50"})
    EXPECT_NE(text.find(value), std::string::npos) << value;
  // No name and no field run is left in the report.
  EXPECT_EQ(text.find("TDATE"), std::string::npos);
  EXPECT_EQ(text.find("???"), std::string::npos);

#ifdef VARLEN_HAVE_VIEWERS
  const auto pdf = folder.Run(VARLEN_CLI, {"pdf", "report.rtf", "--out", "varlen.pdf"});
  ASSERT_EQ(pdf.status, 0) << pdf.err;
  EXPECT_EQ(PdfPages(folder.Path("varlen.pdf")), pages);
#endif
}

TEST(LibreOfficeRoundTrip, TableColumnsStandWhereLibreOfficePutsThem) {
  if (!HaveSoffice()) GTEST_SKIP() << "soffice (LibreOffice) is not installed: the LibreOffice round trip is skipped";
#ifndef VARLEN_HAVE_VIEWERS
  GTEST_SKIP() << "varlen pdf is not built";
#else
  CliFolder folder("lo-table");
  ASSERT_FALSE(folder.Dir().empty());
  folder.Write("table.rtf", ReadWholeFile(std::string(VARLEN_SOURCE_DIR) + "/tests/platform_qt/data/table.rtf"));
  ASSERT_EQ(Soffice(folder, "pdf", "table.rtf"), 0) << ReadWholeFile(folder.Path("soffice.log"));
  const auto pdf = folder.Run(VARLEN_CLI, {"pdf", "table.rtf", "--out", "varlen.pdf"});
  ASSERT_EQ(pdf.status, 0) << pdf.err;
  const auto theirs = Words(folder, "table.pdf");
  const auto ours = Words(folder, "varlen.pdf");
  // The left-aligned cells' left edges, the right-aligned cells' right
  // edges, within 3 points.
  struct Edge {
    const char* word;
    bool right;
  };
  for (const Edge& e : {Edge{"Date", false}, Edge{"Text", false}, Edge{"Qty", false}, Edge{"Amount", true},
                        Edge{"03.01.2027", false}, Edge{"Coffee", false}, Edge{"10.00", true}}) {
    ASSERT_EQ(theirs.count(e.word), 1u) << e.word;
    ASSERT_EQ(ours.count(e.word), 1u) << e.word;
    const auto& a = theirs.find(e.word)->second;
    const auto& b = ours.find(e.word)->second;
    EXPECT_NEAR(e.right ? b.second : b.first, e.right ? a.second : a.first, 3.0) << e.word;
  }
#endif
}

}  // namespace
}  // namespace varlen
