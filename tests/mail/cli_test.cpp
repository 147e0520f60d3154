// varlen mail: the command sends through TrptMAPIStorage, exits 1 with the
// storage's message on failure, and takes a password only from the
// environment or the profile file, never printing it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "MailTestSupport.h"
#include "TestEnv.h"

namespace varlen {
namespace {

using mailtest::Execute;
using mailtest::SmtpTestServer;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testenv::ScopedEnv;

// The same text is the password the test server accepts and the string searched for in the
// command's output, so it has to be one that no ordinary message would contain.
constexpr const char* kPassword = "Sup3r-S3cret-Word";

// Every test starts with both mail variables unset, so settings of the surrounding shell cannot
// change a result. A test that needs one sets its own ScopedEnv, which is destroyed before these
// members and puts the unset state back first.
class MailCommand : public ::testing::Test {
 protected:
  ScopedEnv noLibrarySetting_{"VARLEN_MAPI_LIBRARY", nullptr};
  ScopedEnv noPassword_{"VARLEN_MAIL_PASSWORD", nullptr};
  std::string report_ = mailtest::WriteTempFile("out.htm", "<html><body>Totals</body></html>\n");
};

TEST_F(MailCommand, SendsTheReportWithServerAndFrom) {
  SmtpTestServer server;
  ASSERT_EQ(server.Start(), "");
  // Two recipients follow a single --to, and the size check below expects both. The default server
  // offers no STARTTLS, so --no-starttls is needed for the send to go through.
  auto r = Execute({VARLEN_CLI_PATH, "mail", report_, "--server", server.Url(), "--no-starttls", "--from",
                "Reports <reports@example.org>", "--to", "bob@example.org", "Ann <ann@example.org>", "--cc",
                "carol@example.org", "--subject", "March", "--text", "Hello,\nthe report."});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  // A successful send prints nothing on either stream.
  EXPECT_EQ(r.Out + r.Err, "");
  auto m = server.WaitMessage(1);
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)["subject"], "March");
  EXPECT_EQ((*m)["from"][0][1], "reports@example.org");
  EXPECT_EQ((*m)["to"].size(), 2u);
  EXPECT_EQ((*m)["cc"][0][1], "carol@example.org");
  EXPECT_EQ((*m)["attachments"][0]["filename"], "out.htm");
  std::string text = (*m)["text"];
  // The bare line feed given to --text arrives as CRLF: 6 characters of "Hello,", 2 of line ending
  // and 11 of "the report." make 19. Comparing only this prefix leaves whatever ends the text
  // open.
  EXPECT_EQ(text.substr(0, 19), "Hello,\r\nthe report.");
}

TEST_F(MailCommand, FailureExitsOneWithTheStoragesMessage) {
  SmtpTestServer server({.Refuse = {"nobody@example.org"}});
  ASSERT_EQ(server.Start(), "");
  struct Case {
    std::vector<std::string> extra;
    const char* message;  // the storage's message, then the transfer's cause when there was a transfer
  };
  // Only the first case gets as far as the server's 550 and so has a second line. The whole error
  // text is compared, so an extra cause line in the other two would fail. The last one has a good
  // recipient, which leaves the line break in the subject as the reason for the error.
  const Case cases[] = {
      {{"--to", "nobody@example.org"}, "varlen: MAPI: Unknown Recipient. ErrorCode = 14\nRCPT failed: 550\n"},
      {{"--to", "not an address"}, "varlen: MAPI: Unknown Recipient. ErrorCode = 14\n"},
      {{"--to", "bob@example.org", "--subject", "a\nb"}, "varlen: MAPI: Invalid Message. ErrorCode = 17\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {VARLEN_CLI_PATH, "mail",         report_,  "--server", server.Url(),
                                     "--no-starttls", "--from", "reports@example.org"};
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    auto r = Execute(argv);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, c.message);
  }
  auto missing = Execute({VARLEN_CLI_PATH, "mail", "/nonexistent.htm", "--server", server.Url(), "--no-starttls",
                      "--from", "reports@example.org", "--to", "bob@example.org"});
  EXPECT_EQ(missing.Err, "varlen: MAPI: Attachment Not Found. ErrorCode = 11\n");
  // The server is stopped only after the cases that need it running; its old address now has no
  // listener, which gives the connect error expected below.
  server.Stop();
  auto down = Execute({VARLEN_CLI_PATH, "mail", report_, "--server", server.Url(), "--no-starttls", "--from",
                   "reports@example.org", "--to", "bob@example.org"});
  EXPECT_EQ(down.ExitCode, 1);
  EXPECT_THAT(down.Err, StartsWith("varlen: MAPI: Network Failure. ErrorCode = 23\nFailed to connect to 127.0.0.1"));

  // A server without STARTTLS, and one whose certificate is not trusted.
  SmtpTestServer plain({.StartTls = false});
  ASSERT_EQ(plain.Start(), "");
  // Without --no-starttls the command insists on STARTTLS, so a server that does not offer it is a
  // failure and not a reason to send in clear.
  auto noTls = Execute({VARLEN_CLI_PATH, "mail", report_, "--server", plain.Url(), "--from", "reports@example.org",
                        "--to", "bob@example.org"});
  EXPECT_EQ(noTls.ExitCode, 1);
  EXPECT_THAT(noTls.Err, StartsWith("varlen: MAPI: Network Failure. ErrorCode = 23\n"));
  EXPECT_THAT(noTls.Err, HasSubstr("STARTTLS"));
  SmtpTestServer tls({.StartTls = true});
  ASSERT_EQ(tls.Start(), "");
  // No --ca-file is given, so the self-signed certificate has nothing to vouch for it. The
  // password test below passes the file and gets through.
  auto untrusted = Execute({VARLEN_CLI_PATH, "mail", report_, "--server", tls.Url(), "--from", "reports@example.org",
                            "--to", "bob@example.org"});
  EXPECT_EQ(untrusted.ExitCode, 1);
  EXPECT_THAT(untrusted.Err, HasSubstr("certificate"));
}

TEST_F(MailCommand, PasswordComesFromTheEnvironmentAndIsNeverShown) {
  SmtpTestServer server({.StartTls = true, .User = "jane", .Password = kPassword});
  ASSERT_EQ(server.Start(), "");
  // Shared by all four runs, which differ only in where the password comes from and in one added
  // option. It holds no password itself.
  const std::vector<std::string> base = {VARLEN_CLI_PATH, "mail", report_, "--server", server.Url(), "--ca-file",
                                         server.CertFile(), "--from", "jane@example.org", "--user", "jane",
                                         "--to", "bob@example.org"};
  {
    ScopedEnv password("VARLEN_MAIL_PASSWORD", kPassword);
    auto r = Execute(base);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_THAT(r.Out + r.Err, Not(HasSubstr(kPassword)));
    ASSERT_TRUE(server.WaitMessage(1));
  }
  {
    ScopedEnv password("VARLEN_MAIL_PASSWORD", "Wr0ng-Password-Here");
    auto r = Execute(base);
    EXPECT_EQ(r.ExitCode, 1);
    // A password the server turns down gives code 6 and the transfer's own line; one that is never
    // offered, as in the next block, gives code 3 alone.
    EXPECT_EQ(r.Err, "varlen: MAPI: Access Denied. ErrorCode = 6\nLogin denied\n");
    // Searching for the first part only also catches a password printed cut short.
    EXPECT_THAT(r.Out + r.Err, Not(HasSubstr("Wr0ng")));
  }
  {
    // Over smtp:// without STARTTLS the password is refused before any connection.
    ScopedEnv password("VARLEN_MAIL_PASSWORD", kPassword);
    std::vector<std::string> plain = base;
    plain.push_back("--no-starttls");
    auto r = Execute(plain);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "varlen: MAPI: Login Failure. ErrorCode = 3\n");
  }
  std::vector<std::string> onCommandLine = base;
  onCommandLine.insert(onCommandLine.end(), {"--password", kPassword});
  // Exit code 2 means the arguments were rejected, as opposed to 1 for a failed send. The scoped
  // passwords are gone by now, so the option is the only source left.
  EXPECT_EQ(Execute(onCommandLine).ExitCode, 2);
  // Of the four runs only the first may have delivered anything.
  EXPECT_EQ(server.MessageCount(), 1);
  EXPECT_THAT(server.Events(), Not(HasSubstr("tls=0 ok")));
}

TEST_F(MailCommand, ProfileFromTheProfileFile) {
  SmtpTestServer server({.StartTls = true, .User = "jane", .Password = kPassword});
  ASSERT_EQ(server.Start(), "");
  // The profile supplies server, login and certificate, so the command line below needs none of
  // them. The second section maps a plain name to an address for that profile.
  const std::string file = mailtest::WriteTempFile(
      "cli-mail.ini", mailtest::ProfileText("Office", server.Url(),
                                            "User=jane\nPassword=" + std::string(kPassword) +
                                                "\nCAFile=" + server.CertFile()) +
                          "[Addresses Office]\nBob Smith=bob@example.org\n");
  ScopedEnv profiles("VARLEN_MAIL_PROFILES", file.c_str());
  auto r = Execute({VARLEN_CLI_PATH, "mail", report_, "--profile", "Office", "--to", "Bob Smith", "--review"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  auto m = server.WaitMessage(1);
  ASSERT_TRUE(m);
  // The name stays visible in the To header while the envelope recipient is the address looked up
  // for it.
  EXPECT_EQ((*m)["to"][0][0], "Bob Smith");
  EXPECT_EQ((*m)["rcpt_tos"][0], "bob@example.org");

  EXPECT_EQ(Execute({VARLEN_CLI_PATH, "mail", report_, "--profile", "Other", "--to", "bob@example.org"}).Err,
            "varlen: MAPI: Login Failure. ErrorCode = 3\n");
  // Exactly one of --profile and --server has to be given: neither, as here, or both, as in the
  // next check, is a usage error.
  EXPECT_EQ(Execute({VARLEN_CLI_PATH, "mail", report_, "--to", "bob@example.org"}).ExitCode, 2);
  EXPECT_EQ(Execute({VARLEN_CLI_PATH, "mail", report_, "--profile", "Office", "--server", server.Url(), "--to",
                 "bob@example.org"})
                .ExitCode,
            2);
}

// A server that takes the message and never answers: the profile's
// Timeout bounds the whole call, the goodbye after it included.
TEST_F(MailCommand, ProfileTimeoutHoldsWhenTheServerStallsAfterTheMessage) {
  SmtpTestServer server({.StallAfterData = true});
  ASSERT_EQ(server.Start(), "");
  const std::string file =
      mailtest::WriteTempFile("stall-mail.ini", mailtest::ProfileText("Slow", server.Url(), "StartTLS=no\nTimeout=3"));
  ScopedEnv profiles("VARLEN_MAIL_PROFILES", file.c_str());
  // The steady clock is not moved by changes to the system time. The measured span covers the
  // whole process, from its start to its exit.
  const auto start = std::chrono::steady_clock::now();
  auto r = Execute({VARLEN_CLI_PATH, "mail", report_, "--profile", "Slow", "--to", "bob@example.org"});
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.ExitCode, 1) << r.Err;
  // Shows that the run really reached the stall; an earlier failure would also exit with 1 and be
  // quick.
  EXPECT_THAT(server.Events(), HasSubstr("stalled"));
  EXPECT_THAT(r.Err, HasSubstr("no answer from the server within the profile's Timeout of 3 s"));
  // About the three seconds, not the two minutes that the transfer
  // library gives the answer after the message and its goodbye.
  EXPECT_LT(waited, std::chrono::seconds(20));
}

}  // namespace
}  // namespace varlen
