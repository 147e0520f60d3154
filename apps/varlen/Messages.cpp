// The command line's messages: "varlen: MESSAGE" on standard error, never a
// dialog's caption or buttons; a question gets the headless default answer.
// A reader that goes away (varlen run --stdout | head) ends the program
// quietly with status 1.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "Verb.h"
#include "varlen/platform/MessageDialog.h"

namespace varlen::cli {
namespace {

class CommandLineMessages : public MessageDialogService {
 public:
  int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int) override {
    Say(DlgType == mtWarning ? "warning: " + Msg : Msg);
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
    std::fprintf(stderr, "varlen: %s\n", t.c_str());
  }
};

extern "C" void ClosedPipe(int) { ::_exit(kExitFailed); }

}  // namespace

void UseCommandLineMessages() {
  SetMessageDialogService(std::make_unique<CommandLineMessages>());
  struct sigaction action {};
  action.sa_handler = ClosedPipe;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

void Warn(const std::string& text) { std::fprintf(stderr, "varlen: warning: %s\n", text.c_str()); }

}  // namespace varlen::cli
