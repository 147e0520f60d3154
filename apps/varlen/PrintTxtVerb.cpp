// varlen print-txt: a finished report printed as raw text on a line
// printer, through CUPS or straight into a device or file.
#include <limits>

#include "Options.h"
#include "Verb.h"
#include "varlen/engine/Varlen.h"

namespace varlen::cli {
namespace {

struct PrintTxtArgs {
  std::string file;
  std::string printer;
  std::string port;
  int from = 1;
  int to = 0;  // the last
  int width = 0;
  bool append = false;
  std::string language;
};

// Runs without a template: the report object is used for its printing alone. Its result becomes
// the exit status, kExitOk or kExitFailed.
int PrintText(const PrintTxtArgs& a) {
  TVarlen report(nullptr);
  report.PrintTXTAppend = a.append;
  // Set before PrintTXT, so that messages from the printing come in that language. The option's
  // check has already refused texts that LanguageOption would throw on.
  if (!a.language.empty()) report.SetLanguage(LanguageOption("--language", a.language));
  // A last page of 0, the default, or below becomes the largest int, so the range has no upper
  // end: --from 3 alone asks for page 3 to the end.
  return report.PrintTXT(a.printer, a.port, AbsolutePath(a.file), a.from, a.to > 0 ? a.to : std::numeric_limits<int>::max(), a.width) ? kExitOk : kExitFailed;
}

RegisterVerb printTxtVerb(40, [](CLI::App& app, int* exitCode) {
  auto* cmd = app.add_subcommand("print-txt", "Print a finished report as raw text on a line printer (CUPS queue, "
                                              "device or file)");
  // Shared with the callback, which copies the pointer and runs after this function has returned.
  auto a = std::make_shared<PrintTxtArgs>();
  cmd->add_option("FILE", a->file, "The report file (HTML markup is turned into printer text)")->required();
  cmd->add_option("--printer", a->printer,
                  "Printer whose VARLEN.INI section (after [SUBST]) gives width, port and tag codes; "
                  "default: the current CUPS printer");
  cmd->add_option("--port", a->port,
                  "Where to send: a CUPS queue name or device URI (anything with \":\") goes to CUPS, a path "
                  "(/dev/usb/lp0, a file) is written directly; default: the section's <PRINTER>, else the "
                  "current printer");
  cmd->add_option("--from", a->from, "First page (pages end at form feeds)")->capture_default_str();
  cmd->add_option("--to", a->to, "Last page (default: the last)");
  cmd->add_option("--width", a->width, "Characters per line; 0: the section's <WIDTH>, else 128")
      ->capture_default_str();
  cmd->add_flag("--append", a->append, "Append to a device or file instead of creating it anew");
  // LanguageProblem refuses a bad name while the command line is parsed, before a report object
  // exists.
  cmd->add_option("--language", a->language, std::string("Language of the messages: ") + kLanguageHelp)
      ->type_name("LANG")
      ->check(LanguageProblem, "LANG");
  cmd->callback([=] { *exitCode = PrintText(*a); });
});

}  // namespace
}  // namespace varlen::cli
