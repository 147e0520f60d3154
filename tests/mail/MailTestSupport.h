// Helpers of the mail tests: a real SMTP server on loopback (Debian's
// aiosmtpd, run from smtp_server.py), a test certificate made with openssl,
// profile files, and running a program with its output kept.
//
//   SmtpTestServer server({.StartTls = true, .User = "u", .Password = "p"});
//   ASSERT_EQ(server.Start(), "");
//   ... send to server.Url() ...
//   auto message = server.WaitMessage(1);   // as a mail reader sees it
//
// The server listens on a free port of 127.0.0.1, keeps every message in a
// temporary folder and is stopped, and the folder removed, by the destructor.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace varlen::mailtest {

struct ServerOptions {
  bool StartTls = false;     // offer STARTTLS and require it
  bool ImplicitTls = false;  // smtps
  std::string User{};        // with a user the server requires AUTH
  std::string Password{};
  bool AuthInClear = false;  // offer AUTH before TLS too
  std::vector<std::string> Refuse{};  // recipients refused with 550
  bool StallAfterData = false;        // the message taken, then no answer
};

class SmtpTestServer {
 public:
  explicit SmtpTestServer(ServerOptions Options = {});
  ~SmtpTestServer();
  SmtpTestServer(const SmtpTestServer&) = delete;
  SmtpTestServer& operator=(const SmtpTestServer&) = delete;

  // "" once the server accepts connections; otherwise why it does not.
  std::string Start();
  void Stop();

  int Port() const { return port_; }
  std::string Url() const;
  const std::string& Dir() const { return dir_; }
  // The certificate the TLS server shows (self-signed, for 127.0.0.1).
  std::string CertFile() const { return dir_ + "/cert.pem"; }

  // Message Number (from 1) as parsed by the server; nullopt on timeout.
  std::optional<nlohmann::json> WaitMessage(int Number, int TimeoutMs = 10000) const;
  // The bytes of message Number as received.
  std::string RawMessage(int Number) const;
  int MessageCount() const;
  // Connections and AUTH attempts, one a line.
  std::string Events() const;

 private:
  ServerOptions options_;
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

struct RunResult {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

// Runs Argv (no shell) and waits for it.
RunResult Execute(const std::vector<std::string>& Argv);

// A file with Text in a fresh private folder that lives until the process ends.
std::string WriteTempFile(const std::string& Name, const std::string& Text);
std::string ReadFile(const std::string& Path);

// A profile section for a test server.
std::string ProfileText(const std::string& Name, const std::string& Server, const std::string& Extra = {});

}  // namespace varlen::mailtest
