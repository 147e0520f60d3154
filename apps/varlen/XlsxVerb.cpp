// varlen xlsx REPORT.htm --out F.xlsx: a finished HTML report as a workbook.
#include <memory>

#include "Verb.h"
#include "XlsxOutput.h"

namespace varlen::cli {
namespace {

// Adds the xlsx verb to the program's command line. Parsing fills one shared options record, and
// the callback then hands it to the workbook writer, whose result becomes the exit code.
struct XlsxVerbArgs {
  std::string file, out;
  bool decimalComma = false;
};

RegisterVerb xlsxVerb(46, [](CLI::App& app, int* exitCode) {
  auto* cmd = app.add_subcommand(
      "xlsx",
      "Write a finished HTML report as an Excel workbook: table rows become rows (colspan merged),\n"
      "numbers number cells with the report's decimals, ISO dates date cells. The header rows of\n"
      "the first table (TH cells) are frozen and printed on every page, each further table starts\n"
      "a page (its repeated header left out), rows of class \"sum\" are bold with a line above.\n"
      "A report made with 'varlen run ... --out F.xlsx' is read by its levels instead.");
  // Shared because this lambda returns before parsing begins: the options write into these fields
  // later, and the callback's copy of the pointer keeps them alive.
  auto a = std::make_shared<XlsxVerbArgs>();
  cmd->add_option("FILE", a->file, "The finished HTML report")->required()->check(CLI::ExistingFile);
  // An empty string from the check accepts the name; other text is the error, so report.xls is
  // refused.
  cmd->add_option("--out", a->out, "The workbook to write (.xlsx)")
      ->required()
      ->check(CLI::Validator([](std::string& v) { return IsXlsxName(v) ? std::string() : "the name ends in .xlsx"; },
                             "FILE.xlsx"));
  cmd->add_flag("--decimal-comma", a->decimalComma, "The report writes its numbers 1.234,56");
  cmd->callback([=] {
    CheckXlsxModule();
    *exitCode = WriteXlsx(AbsolutePath(a->file), AbsolutePath(a->out), a->decimalComma);
  });
});

}  // namespace
}  // namespace varlen::cli
