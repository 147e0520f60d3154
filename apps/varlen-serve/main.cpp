// varlen-serve: the report server that `varlen serve` starts (see
// docs/serve.md). SIGTERM or SIGINT stops listening, lets the running
// requests finish, and ends.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "varlen/platform/Exception.h"
#include "varlen/server/ServeApp.h"

int main(int argc, char** argv) {
  using namespace varlen::server;
  CLI::App app{"varlen-serve - the configured reports over HTTP (started by 'varlen serve')", "varlen-serve"};
  ServeOptions options;
  AddServeOptions(app, options);
  app.add_option("--command", options.command, "The varlen command that runs the reports")
      ->check(CLI::ExistingFile);
  CLI11_PARSE(app, argc, argv);
  if (options.command.empty()) {
    // The command beside this program, or the build's.
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const auto beside = self.parent_path() / "varlen";
    options.command = std::filesystem::exists(beside) ? beside.string() : VARLEN_CLI_BUILD_PATH;
  }
  // Signals are taken by one thread, so that no request's thread is cut short.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  signal(SIGPIPE, SIG_IGN);
  try {
    ServeApp server(ServeConfig::Load(options.config), options);
    const int port = server.Bind();
    const std::string scheme = options.cert.empty() ? "http" : "https";
    const std::string host = options.listen.substr(0, options.listen.rfind(':'));
    std::printf("varlen serve: listening on %s://%s:%d\n", scheme.c_str(), host.c_str(), port);
    std::fflush(stdout);
    std::thread stopper([&] {
      int sig = 0;
      sigwait(&stops, &sig);
      std::fprintf(stderr, "varlen serve: stopping (running requests finish first)\n");
      server.Stop();
    });
    stopper.detach();
    return server.Listen() ? 0 : 1;
  } catch (const varlen::Exception& e) {
    std::fprintf(stderr, "varlen serve: %s\n", e.Message().c_str());
    return 1;
  }
}
