// The verbs of the varlen command: each verb lives in its own file and
// registers itself here, so that the program grows without a central list.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

namespace varlen::cli {

// Exit codes of every verb.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the operation returned False (message on stderr)
constexpr int kExitUsage = 2;   // bad command line

struct Verb {
  int order;  // position in the help listing
  // Adds the subcommand; the callback it installs stores its exit code in *exitCode.
  std::function<void(CLI::App& app, int* exitCode)> add;
};

std::vector<Verb>& Verbs();

struct RegisterVerb {
  RegisterVerb(int order, std::function<void(CLI::App&, int*)> add) { Verbs().push_back({order, std::move(add)}); }
};

// A path made absolute against the current directory ("" stays "").
std::string AbsolutePath(const std::string& path);

}  // namespace varlen::cli
