// One report run by the varlen command in a process of its own, its output
// read through a pipe with a time limit and a size limit; destroying the run
// stops the process (a client that went away, a limit reached).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace varlen::server {

class ReportRun {
 public:
  enum State { Data, End, TimedOut, TooLarge };

  // Starts Command with Args in WorkDir; throws varlen::Exception when it
  // cannot be started.
  ReportRun(const std::string& Command, const std::vector<std::string>& Args, const std::string& WorkDir,
            double TimeLimitSeconds, long long MaxOutput);
  ~ReportRun();
  ReportRun(const ReportRun&) = delete;
  ReportRun& operator=(const ReportRun&) = delete;

  // Appends up to MaxChunk bytes of standard output to Chunk (Data), or says
  // that the output ended (End) or a limit was reached (the process is
  // stopped then).
  State Read(std::string& Chunk, size_t MaxChunk = 64 * 1024);
  // Reads standard output to its end into Output (within the limits).
  State ReadAll(std::string& Output);
  // Waits for the process; its exit status (128 + signal when killed).
  // Messages receives what it wrote on standard error, "varlen: " taken off.
  int Finish(std::string& Messages);
  void Stop();

 private:
  bool Pump(int timeoutMs);  // moves stderr along; true when stdout is readable

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  std::string errors_;
  std::chrono::steady_clock::time_point deadline_;
  long long maxOutput_, read_ = 0;
  int status_ = -1;
};

}  // namespace varlen::server
