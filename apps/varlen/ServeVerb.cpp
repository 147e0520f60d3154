// varlen serve: starts the report server varlen-serve (beside this program,
// or the build's) with the same options, and this program to run reports.
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "Verb.h"
#include "varlen/server/ServeOptions.h"

namespace varlen::cli {
namespace {

namespace fs = std::filesystem;

RegisterVerb serveVerb(95, [](CLI::App& app, int* exitCode) {
  auto* cmd = app.add_subcommand("serve",
                                 "Serve the configured reports over HTTP: GET /reports lists them, /reports/NAME runs\n"
                                 "one (format=html|pdf|txt|rtf and its parameters), /view/NAME shows it in the\n"
                                 "browser; docs/serve.md describes the configuration");
  auto o = std::make_shared<server::ServeOptions>();
  server::AddServeOptions(*cmd, *o);
  // The callback runs after parsing and holds its own reference to the options, which keeps the
  // fields that AddServeOptions bound alive until then.
  cmd->callback([o, exitCode] {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    std::vector<std::string> candidates{(self.parent_path() / "varlen-serve").string()};
#ifdef VARLEN_SERVE_BUILD_PATH
    candidates.emplace_back(VARLEN_SERVE_BUILD_PATH);
#endif
    std::string program;
    // The first executable candidate wins, so a server beside this program goes before the
    // build's.
    for (const auto& c : candidates)
      if (::access(c.c_str(), X_OK) == 0) {
        program = c;
        break;
      }
    if (program.empty()) {
      std::fprintf(stderr, "varlen: serve: the server program varlen-serve is not installed beside %s\n",
                   self.c_str());
      *exitCode = kExitFailed;
      return;
    }
    // These strings own the bytes that argv points to below, and the first one serves as the new
    // program's argv[0].
    std::vector<std::string> args{program, "--config", o->config, "--listen", o->listen,
                                  "--time-limit", std::to_string(o->timeLimit), "--max-output",
                                  std::to_string(o->maxOutput), "--cache", std::to_string(o->cacheBytes),
                                  "--command", self.string()};
    // Options left at their unset value are not passed on. A queue of 0 is a real setting and is
    // passed, while 0 workers is not; the key goes only together with a certificate.
    if (o->workers > 0) args.insert(args.end(), {"--workers", std::to_string(o->workers)});
    if (o->queue >= 0) args.insert(args.end(), {"--queue", std::to_string(o->queue)});
    if (!o->tokenFile.empty()) args.insert(args.end(), {"--token-file", o->tokenFile});
    if (!o->cert.empty()) args.insert(args.end(), {"--cert", o->cert, "--key", o->key});
    // The pointers lead into args, which must not grow or change from here on; execv needs the
    // closing null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A successful execv replaces the process without flushing stdio, so buffered output has to go
    // out first.
    std::fflush(nullptr);
    ::execv(program.c_str(), argv.data());
    // Reached only when execv failed, since on success it does not return.
    std::fprintf(stderr, "varlen: serve: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    *exitCode = kExitFailed;
  });
});

}  // namespace
}  // namespace varlen::cli
