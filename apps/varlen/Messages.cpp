// The command line's messages: "varlen: MESSAGE" on standard error, never a
// dialog's caption or buttons; a question gets the headless default answer.
// A reader that goes away (varlen run --stdout | head) ends the program
// quietly with status 1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "Verb.h"
#include "varlen/engine/OutputFiles.h"
#include "varlen/platform/MessageDialog.h"
#include "varlen/platform/Printable.h"
#include "varlen/viewerpar/LanguageTables.h"

namespace varlen::cli {
namespace {

// Why Path cannot be opened ("" when it can): the engine's message names
// the file only. Probing leaves nothing behind.
std::string WhyNotOpened(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    for (int mode : {O_WRONLY, O_RDONLY}) {
      const int fd = ::open(path.c_str(), mode | O_CLOEXEC);
      if (fd < 0) return std::strerror(errno);
      ::close(fd);
    }
    return {};
  }
  // Missing: a folder on the way that is missing or closed says more.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  ::unlink(path.c_str());
  return std::strerror(ENOENT);
}

// Whether Text already ends in a system reason (the engine adds the one it
// saw where it has it).
bool EndsInReason(const std::string& text) {
  const auto colon = text.rfind(": ");
  if (colon == std::string::npos) return false;
  const std::string tail = text.substr(colon + 2);
  for (int e = 1; e < 134; ++e)
    if (tail == std::strerror(e)) return true;
  return false;
}

// A file error of the engine, with the system's reason added.
std::string WithReason(const std::string& text) {
  if (EndsInReason(text)) return text;
  for (int l = 0; l < RepLanguageCount; ++l) {
    const std::string_view prefix = LangText(FILE_OPENMsg, static_cast<TRepLanguage>(l));
    if (text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0) {
      // "FILE: why" (a lock refused, a link not followed) says it already.
      if (text.find(": ", prefix.size()) != std::string::npos) return text;
      const std::string why = WhyNotOpened(text.substr(prefix.size()));
      return why.empty() ? text : text + ": " + why;
    }
  }
  return text;
}

class CommandLineMessages : public MessageDialogService {
 public:
  int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int) override {
    Say(DlgType == mtWarning ? "warning: " + Msg : WithReason(Msg));
    return HeadlessMessageDialogs::DefaultAnswer(Buttons);
  }
  void ShowMessage(const std::string& Msg) override { Say(Msg); }
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }

 private:
  static void Say(const std::string& text) {
    // Engine messages may end in a line break or in "!" after a file name;
    // one line each.
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
    std::fprintf(stderr, "varlen: %s\n", Printable(t, true).c_str());
  }
};

extern "C" void ClosedPipe(int) {
  RemoveTemporaryOutputs();
  ::_exit(kExitFailed);
}

}  // namespace

void UseCommandLineMessages() {
  SetMessageDialogService(std::make_unique<CommandLineMessages>());
  struct sigaction action {};
  action.sa_handler = ClosedPipe;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
}

void Warn(const std::string& text) { std::fprintf(stderr, "varlen: warning: %s\n", Printable(text, true).c_str()); }

}  // namespace varlen::cli
