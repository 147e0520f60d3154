/*
 * Turns an HTML report into a workbook through a module loaded at run time, and makes template
 * copies that carry level comments. Conversion goes through Module(), which finds and loads the
 * module on first use and keeps its entry points for the rest of the process. The template side
 * works on text alone: LevelOfLine classifies each line and MarkTemplateLevels puts a comment
 * before the first line of a level's content. In a build without the module's header, the check,
 * the conversion and the marking all end in the exception thrown by CheckXlsxModule.
 */
#include "XlsxOutput.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "Verb.h"
#include "varlen/engine/OutputFiles.h"
#include "varlen/platform/Exception.h"
#if __has_include(<varlen/xlsx/HtmlToXlsx.h>) && defined(VARLEN_XLSX_BUILD_PATH)
#define VARLEN_CLI_XLSX 1
#include "varlen/xlsx/HtmlToXlsx.h"
#endif

namespace varlen::cli {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

#ifdef VARLEN_CLI_XLSX
// The build's own module for a program of the build tree, else the one
// installed beside the program (bin/../lib/varlen), else under the prefix.
const xlsx::XlsxEntryPoints& Module() {
  // Initialised once, by the first call. If the search throws, the static stays unset and the next
  // call searches again. The handle is not closed, so the pointer stays valid.
  static const xlsx::XlsxEntryPoints* points = [] {
    std::vector<std::string> names;
    std::error_code ec;
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    // The slash after the directory keeps a sibling such as build2 from matching build.
    if (!ec && exe.rfind(VARLEN_XLSX_BUILD_DIR "/", 0) == 0) names.emplace_back(VARLEN_XLSX_BUILD_PATH);
    if (!ec)
      names.push_back((std::filesystem::path(exe).parent_path().parent_path() / VARLEN_XLSX_RELATIVE_LIBDIR /
                       "varlen/varlen-xlsx.so")
                          .lexically_normal()
                          .string());
    names.emplace_back(VARLEN_XLSX_INSTALLED_PATH);
    std::string tried;
    for (const std::string& name : names) {
      // Only an absent file leads on to the next name. One that exists but does not load, or has
      // another version, is an error and not passed over.
      if (::access(name.c_str(), F_OK) != 0) {
        tried += (tried.empty() ? "" : ", ") + name;
        continue;
      }
      void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) throw Exception("cannot load the XLSX module " + name + ": " + ::dlerror());
      using Entry = const xlsx::XlsxEntryPoints* (*)();
      const auto entry = reinterpret_cast<Entry>(::dlsym(handle, xlsx::kXlsxEntrySymbol));
      const xlsx::XlsxEntryPoints* p = entry ? entry() : nullptr;
      // The version is compared before any other entry of the table is used.
      if (!p || p->version != xlsx::kXlsxModuleVersion)
        throw Exception("the XLSX module " + name + " is not the one of this varlen");
      return p;
    }
    throw Exception("workbooks are written by the XLSX module, which is missing (looked for " + tried + ")");
  }();
  return *points;
}
#endif

// The level a template line starts ("@NN ..."), or -1. Field markers are
// not looked into: an "@" in an expression starts nothing.
int LevelOfLine(const std::string& line) {
  std::string plain;
  for (size_t i = 0; i < line.size(); ++i) {
    const bool marker = line[i] == '<' && i + 1 < line.size() &&
                        (line[i + 1] == '\xBF' || (line[i + 1] == '\xC2' && i + 2 < line.size() && line[i + 2] == '\xBF'));
    // A marker opens with "<" and an inverted question mark, either as the single byte BF or as
    // the UTF-8 pair C2 BF.
    if (marker) {
      const size_t end = line.find('>', i);
      // An unclosed marker hides the rest of the line; the text before it still counts.
      if (end == std::string::npos) break;
      i = end;
      continue;
    }
    plain += line[i];
  }
  const size_t at = plain.find('@');
  if (at == std::string::npos) return -1;
  int level = 0, digits = 0;
  // At most two digits are read: "@7 x" gives 7, "@123" gives 12, and "@x" has none and gives -2.
  for (size_t k = at + 1; k < plain.size() && digits < 2 && std::isdigit(static_cast<unsigned char>(plain[k])); ++k, ++digits)
    level = level * 10 + (plain[k] - '0');
  return digits == 0 ? -2 : level;  // -2: the engine refuses the line
}

}  // namespace

bool IsXlsxName(const std::string& Path) {
  const std::string ext = std::filesystem::path(Path).extension().string();
  // Case does not matter, so Report.XLSX matches; a file called just ".xlsx" has no extension for
  // std::filesystem and does not.
  return Lower(ext) == ".xlsx";
}

void CheckXlsxModule() {
#ifdef VARLEN_CLI_XLSX
  // Called for its exceptions: a missing or unfit module shows here, before any conversion.
  Module();
#else
  throw Exception("this varlen is built without XLSX output (libxlsxwriter)");
#endif
}

int WriteXlsx(const std::string& Html, const std::string& Out, bool DecimalComma) {
#ifdef VARLEN_CLI_XLSX
  xlsx::XlsxArgs args;
  args.html = Html;
  args.out = Out;
  args.decimalComma = DecimalComma;
  // The module announces its temporary files through this callback, true to register a path and
  // false to release it.
  args.temporary = [](const std::string& path, bool add) {
    if (add)
      RegisterTemporaryFile(path);
    else
      UnregisterTemporaryFile(path);
  };
  try {
    // Warnings are printed and leave the exit code at success; a std::runtime_error becomes a
    // message naming Out and a failure code.
    const xlsx::XlsxOutcome outcome = Module().convert(args);
    for (const std::string& w : outcome.warnings) Warn(Out + ": " + w);
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "varlen: %s: %s\n", Out.c_str(), e.what());
    return kExitFailed;
  }
  return kExitOk;
#else
  (void)Html, (void)Out, (void)DecimalComma;
  CheckXlsxModule();
  return kExitFailed;
#endif
}

std::string MarkTemplateLevels(const std::string& Template, const std::string& Dir) {
#ifdef VARLEN_CLI_XLSX
  std::ifstream in(Template, std::ios::binary);
  if (!in) throw Exception("cannot read the template " + Template);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string out;
  // Starts at 0, so text before the first level line is marked as level 0. For the lines "@01",
  // "foo", "bar" the comment for level 1 goes before "foo", and "bar" is copied plain.
  int pending = 0;  // the level whose first line comes next; -1 none
  for (size_t at = 0; at < bytes.size();) {
    size_t end = bytes.find('\n', at);
    end = end == std::string::npos ? bytes.size() : end + 1;
    const std::string line = bytes.substr(at, end - at);
    at = end;
    const int level = LevelOfLine(line);
    // Tested before the level, so a line with "^^" resets to 0 even if it also has an "@". A line
    // of level -2 changes nothing.
    if (line.find("^^") != std::string::npos) {
      pending = 0;
    } else if (level >= 0) {
      pending = level;
    } else if (level == -1 && pending >= 0) {
      out += xlsx::LevelComment(pending);
      pending = -1;
    }
    out += line;
  }
  // The copy keeps the template's file name, so Dir must not be the template's own directory, or
  // the copy would replace it.
  const std::string copy = Dir + "/" + std::filesystem::path(Template).filename().string();
  std::ofstream(copy, std::ios::binary) << out;
  return copy;
#else
  (void)Template, (void)Dir;
  CheckXlsxModule();
  return {};
#endif
}

}  // namespace varlen::cli
