// varlen mail: sends a finished report as an attachment through the mail
// storage. With --server and --from the call makes a profile of its own (a
// private file that is removed afterwards); a password comes only from
// VARLEN_MAIL_PASSWORD or the profile file, never from the command line,
// where every user of the machine could read it.
#if __has_include(<varlen/mail/MapiStorage.h>)

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "Verb.h"
#include "varlen/platform/Printable.h"
#include "varlen/engine/OutputFiles.h"
#include "varlen/mail/MapiStorage.h"

namespace varlen::cli {
namespace {

// Sends one finished report file as a mail attachment through the mail storage. The parsed options
// arrive in MailArgs, and SendReport either uses a named profile or lets CallProfile write a
// temporary one and point VARLEN_MAIL_PROFILES at it. That variable is process-wide state, so
// CallProfile puts the former value back when it goes out of scope. The password goes from its
// environment variable straight into the storage and is not written to the temporary profile.
constexpr const char* kPasswordVariable = "VARLEN_MAIL_PASSWORD";
constexpr const char* kCommandLineProfile = "command line";

struct MailArgs {
  std::string file;
  std::string profile;
  std::string server;
  std::string from;
  std::string user;
  std::string caFile;
  bool noStartTls = false;
  std::vector<std::string> to;
  std::vector<std::string> cc;
  std::string subject;
  std::string text;
  bool review = false;
};

// A profile file for this call only, readable by its owner alone.
class CallProfile {
 public:
  // The two parts are undone independently because Write can fail halfway: the folder may exist
  // while the variable was not changed yet. The error code overload keeps a failed removal from
  // throwing out of the destructor.
  ~CallProfile() {
    std::error_code ec;
    if (!dir_.empty()) {
      std::filesystem::remove_all(dir_, ec);
      UnregisterTemporaryFolder(dir_);
    }
    if (set_) {
      // An empty old_ means the variable did not exist, so it is removed again; a variable that
      // existed with an empty value gets that empty value back.
      if (old_) ::setenv("VARLEN_MAIL_PROFILES", old_->c_str(), 1);
      else ::unsetenv("VARLEN_MAIL_PROFILES");
    }
  }

  // "" when written; otherwise what is wrong.
  std::string Write(const MailArgs& a) {
    // Each value becomes one line of the ini file, so a break inside it would start a further
    // entry: a user of "me", a line break and "StartTLS=no" would add a second StartTLS line.
    for (const std::string* v : {&a.server, &a.from, &a.user, &a.caFile})
      if (v->find_first_of("\r\n") != std::string::npos) return "a value holds a line break";
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/varlen-mail.XXXXXX";  // mkdtemp makes it 0700
    // mkdtemp replaces the X characters in place, which is why it gets the string's own buffer. On
    // failure the message names the parent folder, cut off at the last slash.
    if (!::mkdtemp(pattern.data())) return "cannot make a temporary folder in " + pattern.substr(0, pattern.rfind('/'));
    dir_ = pattern;
    RegisterTemporaryFolder(dir_);
    const std::string file = dir_ + "/mail.ini";
    std::ofstream out(file, std::ios::trunc);
    out << "[Profile " << kCommandLineProfile << "]\n"
        << "Server=" << a.server << "\n"
        << "From=" << a.from << "\n"
        << "StartTLS=" << (a.noStartTls ? "no" : "yes") << "\n";
    if (!a.user.empty()) out << "User=" << a.user << "\n";
    if (!a.caFile.empty()) out << "CAFile=" << AbsolutePath(a.caFile) << "\n";
    // Closing flushes the buffer, so a write that fails only then, as on a full disk, still shows
    // in the stream state tested next.
    out.close();
    if (!out) return "cannot write " + file;
    // Copied into a string before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("VARLEN_MAIL_PROFILES")) old_ = old;
    ::setenv("VARLEN_MAIL_PROFILES", file.c_str(), 1);
    set_ = true;
    return {};
  }

 private:
  std::string dir_;
  std::optional<std::string> old_;
  bool set_ = false;
};

// Splits at line feeds and drops one carriage return before each, so "a\r\nb\n" gives "a", "b" and
// an empty last line. Empty text gives no lines at all, not a single empty one.
TStringList Lines(const std::string& text) {
  TStringList lines;
  if (text.empty()) return lines;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

// Returns the usage code when neither way of naming a server is complete, and the failure code
// when the profile cannot be written or the storage throws.
int SendReport(const MailArgs& a) {
  if (a.profile.empty() && (a.server.empty() || a.from.empty())) {
    std::fprintf(stderr, "varlen mail: give --profile, or --server with --from\n");
    return kExitUsage;
  }
  // Declared before the storage and therefore destroyed after it: the profile file and the
  // variable stay in place for the storage's whole life, on every return path.
  CallProfile callProfile;
  TrptMAPIStorage storage(nullptr);
  if (a.profile.empty()) {
    if (std::string why = callProfile.Write(a); !why.empty()) {
      std::fprintf(stderr, "varlen mail: %s\n", why.c_str());
      return kExitFailed;
    }
    storage.ProfileName = kCommandLineProfile;
  } else {
    storage.ProfileName = a.profile;
  }
  // Applies to a named profile as well as to the one made for this call. Without the variable the
  // storage's password is left untouched.
  if (const char* password = std::getenv(kPasswordVariable)) storage.Password = password;
  storage.Review = a.review;
  storage.Subject = a.subject;
  storage.SetToRecipients(a.to);
  storage.SetCcRecipients(a.cc);
  storage.SetMailMessage(Lines(a.text));
  storage.SetAttachments({AbsolutePath(a.file)});
  try {
    storage.Logon();
    storage.Send();
    storage.Logoff();
  } catch (const Exception& e) {
    // The failure may have come after Logon, so the session is closed here too. If Logoff itself
    // was what failed, this is a second attempt, and its exception is dropped.
    try {
      storage.Logoff();
    } catch (const Exception&) {
      // the first failure is the one to report
    }
    std::fprintf(stderr, "varlen: %s\n", Printable(e.Message(), true).c_str());
    // The transfer's cause on a line of its own.
    if (const std::string detail = e.Detail(); !detail.empty())
      std::fprintf(stderr, "%s\n", Printable(detail, true).c_str());
    return kExitFailed;
  }
  return kExitOk;
}

RegisterVerb mailVerb(60, [](CLI::App& app, int* exitCode) {
  auto* cmd = app.add_subcommand("mail", "Send a finished report by mail as an attachment. The password, when the "
                                         "server needs one, comes from $VARLEN_MAIL_PASSWORD or the profile file");
  auto a = std::make_shared<MailArgs>();
  cmd->add_option("FILE", a->file, "The report file to attach")->required();
  auto* profile = cmd->add_option("--profile", a->profile, "Mail profile of the profile file ($VARLEN_MAIL_PROFILES, "
                                                           "~/.config/varlen/mail.ini or /etc/varlen/mail.ini)");
  auto* server = cmd->add_option("--server", a->server, "SMTP server for this call: smtp://HOST[:PORT] (STARTTLS) "
                                                        "or smtps://HOST[:PORT]");
  auto* from = cmd->add_option("--from", a->from, "Sender address (with --server)");
  auto* user = cmd->add_option("--user", a->user, "User name for the server (with --server; default: the sender)");
  auto* ca = cmd->add_option("--ca-file", a->caFile, "Certificates to trust for the server (with --server)");
  auto* plain = cmd->add_flag("--no-starttls", a->noStartTls,
                              "Send unencrypted over smtp:// (with --server; refused when a password is set)");
  // A profile and the options of a server for this call shut each other out at parsing. The --from
  // option is not tied to --server here; given alone it passes the parser and is turned down by
  // the first check in SendReport.
  for (auto* o : {server, from, user, ca, plain}) o->excludes(profile);
  user->needs(server);
  ca->needs(server);
  plain->needs(server);
  // One --to may be followed by several recipients.
  cmd->add_option("--to", a->to, "Recipient: a name of the address book or an address")->required()->expected(1, -1);
  cmd->add_option("--cc", a->cc, "Copy recipient")->expected(1, -1);
  cmd->add_option("--subject", a->subject, "Subject line");
  cmd->add_option("--text", a->text, "Message text (lines separated by line breaks)");
  cmd->add_flag("--review", a->review, "Let the user check the message in the send dialog (where there is a display)");
  // The lambda copies the shared pointer, which keeps the option targets alive until parsing fills
  // them and the callback runs.
  cmd->callback([=] { *exitCode = SendReport(*a); });
});

}  // namespace
}  // namespace varlen::cli

#endif  // the mail storage is built
