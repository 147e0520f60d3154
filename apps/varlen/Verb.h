// The verbs of the varlen command: each verb lives in its own file and
// registers itself here, so that the program grows without a central list.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

#include "ExitCodes.h"

namespace varlen::cli {

struct Verb {
  int order;  // position in the help listing
  // Adds the subcommand; the callback it installs stores its exit code in *exitCode.
  std::function<void(CLI::App& app, int* exitCode)> add;
};

std::vector<Verb>& Verbs();
// "varlen help [VERB]", added after every other verb.
void AddHelpVerb(CLI::App& app);

struct RegisterVerb {
  RegisterVerb(int order, std::function<void(CLI::App&, int*)> add) { Verbs().push_back({order, std::move(add)}); }
};

// A path made absolute against the current directory ("" stays "").
std::string AbsolutePath(const std::string& path);

// Messages as "varlen: MESSAGE" on standard error; a closed output pipe ends
// the program with kExitFailed. Called once at start.
void UseCommandLineMessages();
// "varlen: warning: TEXT" on standard error.
void Warn(const std::string& text);

// Prints a finished report to a PDF file as `varlen pdf` does (only where
// the viewers are built); the exit code.
int PrintReportToPdf(const std::string& report, const std::string& pdf);

}  // namespace varlen::cli
