// varlen: runs report templates against data, lists their fields, and
// prints, shows and mails finished reports.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "Options.h"
#include "Verb.h"
#include "varlen/platform/Exception.h"
#include "varlen/platform/Printable.h"

namespace varlen::cli {

// Keeps the list of verbs and runs the program: main adds each verb to the parser in order, and
// parsing itself runs the chosen verb, which leaves its result in exitCode. The list is built on
// first use, so static initialisers in other files can reach it whatever their order.
std::vector<Verb>& Verbs() {
  static std::vector<Verb> verbs;
  return verbs;
}

std::string AbsolutePath(const std::string& path) {
  // Empty and "-" pass through unchanged. From /data/in, ../r.htm becomes /data/r.htm, as text
  // only: symbolic links are not resolved.
  if (path.empty() || path == "-") return path;
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs.lexically_normal().string();
}

}  // namespace varlen::cli

int main(int argc, char** argv) {
  using namespace varlen::cli;
  CLI::App app{"varlen - report generation from templates.\n\n"
               "A template (HTML, RTF or text) holds level sections and field markers;\n"
               "'varlen run' fills it from an SQLite or CSV data file.",
               "varlen"};
  app.formatter(HelpFormatter());
  app.require_subcommand(1);
  app.set_version_flag("--version", "varlen " VARLEN_VERSION);
  app.footer("'varlen help VERB' (or 'varlen VERB --help') explains a verb and its options.");
  app.failure_message([](const CLI::App* a, const CLI::Error& e) {
    std::string verb;
    // After a bad option to pdf the hint reads 'varlen help pdf'; without a verb it stays 'varlen
    // help'.
    for (const CLI::App* s : a->get_subcommands())
      if (s->get_name() != "help") verb = " " + s->get_name();
    return "varlen: " + std::string(e.what()) + "\nTry 'varlen help" + verb + "'.\n";
  });
  UseCommandLineMessages();
  int exitCode = kExitOk;
  auto verbs = Verbs();
  std::sort(verbs.begin(), verbs.end(), [](const Verb& a, const Verb& b) { return a.order < b.order; });
  for (const Verb& v : verbs) v.add(app, &exitCode);
  AddHelpVerb(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version requests also arrive here, with code 0; CLI11's various error codes all
    // become kExitUsage.
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  } catch (const varlen::Exception& e) {
    std::fprintf(stderr, "varlen: %s\n", varlen::Printable(e.Message(), true).c_str());
    if (const std::string detail = e.Detail(); !detail.empty())
      std::fprintf(stderr, "%s\n", varlen::Printable(detail, true).c_str());
    return kExitFailed;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "varlen: %s\n", varlen::Printable(e.what(), true).c_str());
    return kExitFailed;
  }
  return exitCode;
}
