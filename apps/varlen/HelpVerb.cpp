// varlen help [VERB]: the help of the program or of one verb, on standard
// output, as --help gives it.
#include <cstdio>

#include "Verb.h"

namespace varlen::cli {

void AddHelpVerb(CLI::App& app) {
  auto* cmd = app.add_subcommand("help", "Show the help of the program or of one verb");
  auto verb = std::make_shared<std::string>();
  cmd->add_option("VERB", *verb, "The verb to explain");
  cmd->callback([&app, cmd, verb] {
    if (verb->empty()) {
      std::fputs(app.get_formatter()->make_help(&app, "varlen", CLI::AppFormatMode::Normal).c_str(), stdout);
      return;
    }
    CLI::App* sub = nullptr;
    try {
      sub = app.get_subcommand(*verb);
    } catch (const CLI::OptionNotFound&) {
    }
    if (!sub) {
      std::string verbs;
      for (const CLI::App* s : app.get_subcommands({}))
        if (s != cmd) verbs += (verbs.empty() ? "" : ", ") + s->get_name();
      (void)cmd;
      throw CLI::ValidationError("VERB", "no verb \"" + *verb + "\" (verbs: " + verbs + ")");
    }
    std::fputs(sub->help("varlen").c_str(), stdout);
  });
}

}  // namespace varlen::cli
