// Signals of the command line: an interrupted run takes its temporary files
// with it, and a file-size limit shows as a write error that names the file
// instead of killing the process.
#include <signal.h>

#include "varlen/engine/OutputFiles.h"

namespace varlen::cli {
namespace {

extern "C" void EndOnSignal(int sig) {
  RemoveTemporaryOutputs();
  // The handler was reset on entry: the signal now ends the process as it
  // would have, and the parent sees which one it was.
  ::raise(sig);
}

struct InstallHandlers {
  InstallHandlers() {
    struct sigaction action {};
    action.sa_handler = EndOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction old {};
      // A signal ignored by whoever started us stays ignored (nohup).
      if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
      ::sigaction(sig, &action, nullptr);
    }
    ::signal(SIGXFSZ, SIG_IGN);  // write() then fails with EFBIG
    SetMessagePageEcho(true);    // a message page in the report is also on standard error
  }
} installHandlers;

}  // namespace
}  // namespace varlen::cli
