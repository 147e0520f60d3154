// The options of `varlen serve`, defined once for the command's help and for
// the server program (varlen-serve) that the command starts.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <thread>

namespace varlen::server {

// 0 in workers and -1 in queue mean a value still to be derived, so readers call Workers() and
// Queue() instead of taking the fields.
struct ServeOptions {
  std::string config;
  std::string listen = "127.0.0.1:8080";
  int workers = 0;  // 0: one per core
  int queue = -1;   // -1: four per worker
  double timeLimit = 60;
  long long maxOutput = 64LL << 20;
  long long cacheBytes = 64LL << 20;
  std::string tokenFile;
  std::string cert, key;
  std::string command;  // the varlen command that runs the reports

  // hardware_concurrency may return 0 when the number of cores is unknown; two workers are used
  // then.
  int Workers() const {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return workers > 0 ? workers : (cores > 0 ? cores : 2);
  }
  // An explicit 0 is kept and means that nobody waits: a request beyond the workers is refused at
  // once. Only a negative value is derived, so 8 workers give a queue of 32.
  int Queue() const { return queue >= 0 ? queue : 4 * Workers(); }
};

// The options write into o by reference while cmd parses, so o has to outlive the parse.
inline void AddServeOptions(CLI::App& cmd, ServeOptions& o) {
  cmd.add_option("--config", o.config,
                 "The reports served: an INI file with a section per report (its templates, data,\n"
                 "query, parameters, groups and options); see docs/serve.md")
      ->required()
      ->check(CLI::ExistingFile);
  cmd.add_option("--listen", o.listen, "HOST:PORT to listen on (port 0 picks a free one, printed at start)")
      ->capture_default_str();
  // The check refuses a 0 given by hand; 0 stays possible only as the untouched default.
  cmd.add_option("--workers", o.workers, "Reports run at once (default: one per core)")->check(CLI::PositiveNumber);
  cmd.add_option("--queue", o.queue, "Requests that may wait for a worker; more get 503 (default: 4 per worker)")
      ->check(CLI::NonNegativeNumber);
  cmd.add_option("--time-limit", o.timeLimit, "Seconds a report may run before it is stopped (504)")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  cmd.add_option("--max-output", o.maxOutput, "Bytes a report may have before it is stopped")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  cmd.add_option("--cache", o.cacheBytes, "Bytes of finished reports kept for repeated requests (0: none)")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  cmd.add_option("--token-file", o.tokenFile,
                 "A file holding the bearer token every request but /health must give (the\n"
                 "Authorization header, or access_token= in the URL); needed off loopback")
      ->check(CLI::ExistingFile);
  cmd.add_option("--cert", o.cert, "TLS certificate (PEM): serve HTTPS")->check(CLI::ExistingFile);
  cmd.add_option("--key", o.key, "TLS private key (PEM) of --cert")->check(CLI::ExistingFile);
  // Either option without the other is a parse error, so later code may test cert alone to choose
  // HTTPS.
  cmd.get_option("--cert")->needs(cmd.get_option("--key"));
  cmd.get_option("--key")->needs(cmd.get_option("--cert"));
}

}  // namespace varlen::server
