// varlen fields: one line per field of a template, tab-separated.
#include <cstdio>

#include "Options.h"
#include "Verb.h"
#include "varlen/engine/Varlen.h"

namespace varlen::cli {
namespace {

// Loads a template and prints one tab-separated row per field to standard output, level by level
// and within a level in the order of the numbers the field list gives. The list is fetched once,
// and FieldByNumber then makes one field current, so it has to run before the name and expression
// are read from the list. A template that does not load ends with the failure code and no rows.
int ListFields(const std::string& file, std::string name, const std::string& language) {
  TVarlen report(nullptr);
  // Set before the load, so that the language already holds for messages raised while loading.
  if (!language.empty()) report.SetLanguage(LanguageOption("--language", language));
  report.SetClearFieldsList(false);
  if (!report.LoadFormat(AbsolutePath(file), name, 1)) return kExitFailed;
  tRNAMEList& fields = report.FieldByName("");
  for (int level = 0; level < kLevelCount; ++level) {
    for (int number : fields.numbersOfLevel(level)) {
      // A field for which FormatByNumber sets no width or decimals is printed with -1 in those
      // columns.
      int width = -1, decimals = -1;
      report.FormatByNumber(static_cast<uint8_t>(level), number, width, decimals);
      report.FieldByNumber(static_cast<TReportLevel>(level), static_cast<uint8_t>(number));
      std::string shown = fields.GetAsName();
      // A carriage return inside the name would also break the rule of one row per field.
      if (shown.find('\r') != std::string::npos) shown = "@IF";  // the condition of the lines after it
      std::printf("%s\t%d\t%s\t%d\t%d\t%s\n", kReportLevelNames[level], number, shown.c_str(), width, decimals,
                  fields.GetAsExpression().c_str());
    }
  }
  return kExitOk;
}

RegisterVerb fieldsVerb(20, [](CLI::App& app, int* exitCode) {
  auto* cmd = app.add_subcommand("fields", "List the fields of a template: level, number, name, width, decimals, "
                                           "expression (tab-separated)");
  auto file = std::make_shared<std::string>();
  auto name = std::make_shared<std::string>("*");
  cmd->add_option("FORMAT_FILE", *file, "The template (HTML, RTF or TXT format file)")->required();
  cmd->add_option("--name", *name, "Name of the format inside the file; \"*\" takes the first")
      ->capture_default_str();
  auto language = std::make_shared<std::string>();
  cmd->add_option("--language", *language, std::string("Language of the messages: ") + kLanguageHelp)
      ->type_name("LANG")
      ->check(LanguageProblem, "LANG");
  cmd->callback([=] { *exitCode = ListFields(*file, *name, *language); });
});

}  // namespace
}  // namespace varlen::cli
