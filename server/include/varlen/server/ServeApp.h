// `varlen serve`: the configured reports over HTTP. Every request runs its
// report in a `varlen run` process of its own, on a bounded number of
// workers; finished reports are kept in a bounded cache under their ETag.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "varlen/server/ServeConfig.h"
#include "varlen/server/ServeOptions.h"

namespace varlen::server {

class ServeApp {
 public:
  // Throws varlen::Exception for a configuration or options at fault.
  ServeApp(ServeConfig Config, ServeOptions Options);
  ~ServeApp();

  // Binds the address; the port actually bound (for port 0).
  int Bind();
  // Serves until Stop; running requests end first.
  bool Listen();
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The viewer page of a report: plain HTML, CSS and script; Texts is the
// language's JSON object of button texts, Formats those it offers to download.
std::string ViewerPage(const std::string& ReportName, const std::string& Title, const std::string& TextsJson,
                       const std::string& Lang, const std::vector<std::string>& Formats);

}  // namespace varlen::server
