// The gallery: each example's run.sh makes what its expected/ folder holds,
// byte for byte, and the PDFs it prints have as many sheets as their
// "Page N of M" says.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "CliFolder.h"

namespace {

using varlen::testing::CliFolder;
using varlen::testing::ReadWholeFile;
namespace fs = std::filesystem;

// Runs the command through popen's shell and gives its exit status, or -1 when it cannot start or
// ends by a signal. The added 2>&1 binds to the last command of an && chain, so what a failing cd
// says is not in output.
int Shell(const std::string& command, std::string* output = nullptr) {
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  const int status = ::pclose(p);
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Gallery, EachExampleMakesWhatItsFolderExpects) {
  const fs::path gallery = fs::path(VARLEN_SOURCE_DIR) / "examples" / "gallery";
  int examples = 0;
  for (const char* name : {"invoices", "sales", "statement", "ledger", "letters"}) {
    SCOPED_TRACE(name);
    const fs::path dir = gallery / name;
    CliFolder out("gallery");
    std::string log;
    // The script runs inside its own folder, so relative names in it resolve there; it gets the
    // program and the output folder through the environment.
    const int status = Shell("cd '" + dir.string() + "' && VARLEN_INI=/dev/null VARLEN='" + std::string(VARLEN_CLI) +
                                 "' OUT='" + out.Dir() + "' bash run.sh",
                             &log);
#ifndef VARLEN_HAVE_VIEWERS
    // Whether an example needs PDF is read from its script's text; where it does, this build
    // expects failure and compares none of its files.
    if (ReadWholeFile((dir / "run.sh").string()).find("--pdf") != std::string::npos) {
      EXPECT_NE(status, 0);  // this varlen prints no PDF
      continue;
    }
#endif
    ASSERT_EQ(status, 0) << log;
    // A warning fails the example even when the status is 0.
    EXPECT_EQ(log, "");
    int compared = 0;
    for (const auto& e : fs::directory_iterator(dir / "expected")) {
      // EXPECT_TRUE on == names just the path on a mismatch; EXPECT_EQ would print both files
      // whole.
      EXPECT_TRUE(ReadWholeFile(out.Path(e.path().filename())) == ReadWholeFile(e.path().string())) << e.path();
      ++compared;
    }
    EXPECT_GT(compared, 0);
    for (const auto& e : fs::directory_iterator(out.Dir())) {
      if (e.path().extension() != ".pdf") continue;
      // A PDF is paired with the expected text by stem: a.pdf is checked against expected/a.txt.
      // The match m points into text, so text must outlive it.
      const std::string text = ReadWholeFile((dir / "expected" / e.path().stem()).string() + ".txt");
      std::smatch m;
      ASSERT_TRUE(std::regex_search(text, m, std::regex("Page +1 of +([0-9]+)"))) << e.path();
      std::string info;
      ASSERT_EQ(Shell("pdfinfo '" + e.path().string() + "'", &info), 0) << info;
      // With "Page 1 of 3" the line must end right after the 3; without the newline, 1 would also
      // match 12.
      EXPECT_NE(info.find("Pages:           " + m[1].str() + "\n"), std::string::npos) << info;
    }
    ++examples;
  }
  EXPECT_GT(examples, 0);
}

// The statement opens in a word processor: LibreOffice reads it to text
// with its names, columns and balance.
TEST(Gallery, TheStatementOpensInAWordProcessor) {
  if (Shell("command -v soffice") != 0) GTEST_SKIP() << "soffice is not installed (scripts/install-deps.sh)";
  const fs::path rtf = fs::path(VARLEN_SOURCE_DIR) / "examples/gallery/statement/expected/statement.rtf";
  CliFolder out("gallery-lo");
  std::string log;
  // HOME and the profile lie in the test's folder, so the user's own LibreOffice profile is not
  // used.
  ASSERT_EQ(Shell("cd '" + out.Dir() + "' && HOME='" + out.Dir() + "' soffice --headless -env:UserInstallation=file://" +
                      out.Dir() + "/profile --convert-to 'txt:Text (encoded):UTF8' --outdir . '" + rtf.string() + "'",
                  &log),
            0)
      << log;
  const std::string text = ReadWholeFile(out.Path("statement.txt"));
  // Two tabs in a row are an empty column. The literal is split before "e 5" because \x9F would
  // otherwise take the e as a hex digit.
  for (const char* want : {"Statement of account", "M\xC3\xBCller & S\xC3\xB6hne", "Hauptstra\xC3\x9F" "e 5",
                           "Invoice A-1003 <paper>\t1,016.50\t\t1,429.00", "Credit note C-77 {damaged}",
                           "Totals\t5,104.00\t437.50\t4,666.50 EUR"})
    EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
}

}  // namespace
