// The mail layer for real: TrptMAPIStorage loads libvarlen-mapi.so.1 and
// sends to an aiosmtpd server on loopback, which parses what it received
// as a mail reader would. Covers delivery (recipients, subject, text, the
// attachments' bytes and names), names and the address book, the refusals
// that keep headers and commands clean, server and network failures, and
// STARTTLS, implicit TLS and authentication.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MailTestSupport.h"
#include "TestEnv.h"
#include "varlen/engine/Varlen.h"
#include "varlen/mail/MapiStorage.h"
#include "varlen/mail/SimpleMapi.h"

namespace varlen {
namespace {

using mailtest::ServerOptions;
using mailtest::SmtpTestServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testenv::ScopedEnv;

// Attachment content that breaks careless handling: each byte value once, zero included, then a
// line with a single dot, which ends the message in SMTP if sent as it is. That makes 256 + 8 =
// 264 bytes.
std::string AllBytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s + "\r\n.\r\nend";
}

// Turns each \r\n into \n so that expected texts can be written with plain line breaks. A \n
// standing alone is kept.
std::string Unix(std::string s) {
  for (size_t p; (p = s.find("\r\n")) != std::string::npos;) s.replace(p, 2, "\n");
  return s;
}

// A port on which nothing listens.
int ClosedPort() {
  // The address is zeroed, so the port is 0 and bind lets the system pick a free one, which
  // getsockname then reads back. The socket never listens and is closed, so a connection to that
  // port is refused.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Turns the outcome of f into a number that can be compared: 0 for no exception, 1 for a user
// abort, otherwise the MAPI error code. Exceptions of other types pass through and fail the test.
int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EMapiUserAbort&) {
    return 1;
  } catch (const EMapiError& e) {
    return e.ErrorCode;
  }
  return 0;
}

class MailLayer : public ::testing::Test {
 protected:
  // The real layer, found the way an installed program finds it.
  ScopedEnv noSetting_{kMapiLibraryVariable, nullptr};
  std::unique_ptr<ScopedEnv> profiles_;

  void UseProfiles(const std::string& text) {
    // The old setting has to end before the new one is made. With the assignment alone the new
    // object would set the variable first, and the old one's destructor would run after it and
    // undo the new value.
    profiles_.reset();
    profiles_ = std::make_unique<ScopedEnv>("VARLEN_MAIL_PROFILES", mailtest::WriteTempFile("mail.ini", text).c_str());
  }
  // One profile "Test" for a plain server, with an address book.
  void PlainProfile(const SmtpTestServer& server) {
    // Call this after the server's Start, since the URL contains its port.
    UseProfiles(mailtest::ProfileText("Test", server.Url(), "StartTLS=no") +
                "[Addresses Test]\nBob Smith=bob@example.org\nAnna Smith=anna@example.org\nCarol=carol@example.org\n");
  }

  // Gives a storage that is set up but not logged on. Review is off so that no dialog is asked
  // for; a test that wants one turns it on again.
  std::unique_ptr<TrptMAPIStorage> Storage(TStringList to) {
    auto s = std::make_unique<TrptMAPIStorage>(nullptr);
    s->ProfileName = "Test";
    s->Review = false;
    s->SetToRecipients(std::move(to));
    return s;
  }

  // Logs off after a failed Send as well and rethrows, so ErrorOf sees the code of the Send. If
  // Logon itself throws there is no session, and Logoff is not called.
  static int SendOnce(TrptStorage& s) {
    return ErrorOf([&] {
      s.Logon();
      try {
        s.Send();
      } catch (...) {
        s.Logoff();
        throw;
      }
      s.Logoff();
    });
  }
};

TEST_F(MailLayer, ReportArrivesWithRecipientsSubjectTextAndAttachments) {
  SmtpTestServer server;
  ASSERT_EQ(server.Start(), "");
  PlainProfile(server);
  // A blank and an umlaut in the file name mean it cannot go into the header as it is. The name
  // decoded by the server must still match exactly.
  const std::string report = mailtest::WriteTempFile("Bericht März.htm", AllBytes());
  const std::string second = mailtest::WriteTempFile("totals.txt", "sum 42\n");

  // As a viewer's Send command does it: through the report's storage.
  TVarlen rep(nullptr);
  auto mapi = Storage({"Bob Smith", "\"Doe, Jane\" <jane@example.org>"});
  rep.SetXStorage(mapi.get());
  // From here on the test uses only the base class, so it covers what a viewer can reach without
  // knowing which storage is set.
  TrptStorage& s = *rep.GetXStorage();
  s.SetCcRecipients({"carol@example.org"});
  // Too long for one header line and not ASCII, so it has to be encoded and folded. The parsed
  // subject is compared with the original, which shows that nothing is lost at the joins.
  s.Subject = "Monatsbericht für März — Übersicht der offenen Posten und Zahlungen im ersten Quartal";
  const std::string longLine(200, 'x');
  // Each line has its own risk: a leading dot is special in SMTP, 200 characters exceed the line
  // limit checked below, and trailing blanks are easily lost on the way.
  s.SetMailMessage({"Guten Tag,", ".a line that starts with a dot", longLine, "trailing blanks   "});
  s.SetAttachments({report, second});
  ASSERT_EQ(SendOnce(s), 0);

  auto m = server.WaitMessage(1);
  ASSERT_TRUE(m);
  const nlohmann::json& j = *m;
  EXPECT_EQ(j["mail_from"], "robot@example.org");
  // The envelope holds bare addresses, with the Cc recipient after those of the To line.
  EXPECT_THAT(j["rcpt_tos"].get<std::vector<std::string>>(),
              ElementsAre("bob@example.org", "jane@example.org", "carol@example.org"));
  EXPECT_EQ(j["from"][0][0], "Report Robot");
  EXPECT_EQ(j["to"][0][0], "Bob Smith");
  EXPECT_EQ(j["to"][0][1], "bob@example.org");
  EXPECT_EQ(j["to"][1][0], "Doe, Jane");
  EXPECT_EQ(j["cc"][0][1], "carol@example.org");
  EXPECT_EQ(j["subject"], s.Subject);
  // The line of two blanks at the end is not in the message set above; it comes with the two
  // attachments. The code page test sends none and gets no such line.
  EXPECT_EQ(Unix(j["text"]), "Guten Tag,\n.a line that starts with a dot\n" + longLine + "\ntrailing blanks   \n  \n");
  ASSERT_EQ(j["attachments"].size(), 2u);
  EXPECT_EQ(j["attachments"][0]["filename"], "Bericht März.htm");
  EXPECT_EQ(j["attachments"][0]["content_type"], "text/html");
  EXPECT_EQ(j["attachments"][1]["filename"], "totals.txt");
  EXPECT_EQ(j["attachments"][1]["content_type"], "text/plain");
  const std::string raw = server.RawMessage(1);
  EXPECT_THAT(raw, HasSubstr("\r\nContent-Transfer-Encoding: base64\r\n"));
  EXPECT_TRUE(j["defects"].empty()) << j["defects"].dump();
  // The 200-character line must therefore have been broken up for transport, although it came back
  // whole in the text above.
  EXPECT_LE(j["max_line"].get<int>(), 78);
  // The bytes, compared after the server's base64 of them.
  auto b64 = [](const std::string& data) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
      // Three bytes make 24 bits, read off as four groups of 6. "sum" is 0x73756D, which gives 28,
      // 55, 21, 45 and so "c3Vt". The casts keep bytes from 0x80 up from being extended with their
      // sign.
      const unsigned v = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
      out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
    }
    // One or two bytes left over are filled up with zero bits and "=". The 7 bytes of "sum 42\n"
    // leave the line break, 0x0A, which becomes "Cg==". The 264 bytes of AllBytes divide evenly
    // and never get here.
    if (i < data.size()) {
      const unsigned v = (uint8_t(data[i]) << 16) | (i + 1 < data.size() ? uint8_t(data[i + 1]) << 8 : 0);
      out += {k[v >> 18], k[(v >> 12) & 63], i + 1 < data.size() ? k[(v >> 6) & 63] : '=', '='};
    }
    return out;
  };
  EXPECT_EQ(j["attachments"][0]["data"], b64(AllBytes()));
  EXPECT_EQ(j["attachments"][1]["data"], b64("sum 42\n"));
}

TEST_F(MailLayer, SendsTextInTheProfilesCodePageWhenItIsNotUtf8) {
  SmtpTestServer server;
  ASSERT_EQ(server.Start(), "");
  // The Charset entry matters only for text that is not valid UTF-8, and the bytes below are not:
  // 0xFE, for one, never occurs in UTF-8.
  UseProfiles(mailtest::ProfileText("Test", server.Url(), "StartTLS=no\nCharset=windows-1257"));
  auto s = Storage({"J\xfbrat\xeb <j@example.org>"});  // Baltic bytes: "Jūratė"
  s->Subject = "Ataskaita u\xfe kovo m\xebnes\xe1";  // "Ataskaita už kovo mėnesį"
  s->SetMailMessage({"Sveiki, \xfe\xe6"});
  ASSERT_EQ(SendOnce(*s), 0);
  auto m = server.WaitMessage(1);
  ASSERT_TRUE(m);
  // The expected strings are UTF-8, so the match shows that the bytes were converted by way of
  // windows-1257 and not passed on or replaced.
  EXPECT_EQ((*m)["subject"], "Ataskaita už kovo mėnesį");
  EXPECT_EQ((*m)["to"][0][0], "Jūratė");
  EXPECT_EQ(Unix((*m)["text"]), "Sveiki, žę\n");
}

TEST_F(MailLayer, ReviewWithoutADisplaySendsAsIs) {
  SmtpTestServer server;
  ASSERT_EQ(server.Start(), "");
  PlainProfile(server);
  auto s = Storage({"carol"});
  // Storage turned this off. With it on, the layer has no display to show the dialog on and must
  // send the message unchanged instead of failing.
  s->Review = true;
  s->Subject = "As is";
  ASSERT_EQ(SendOnce(*s), 0);
  auto m = server.WaitMessage(1);
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)["subject"], "As is");
  EXPECT_EQ((*m)["to"][0][1], "carol@example.org");
}

// Calls the layer's C functions directly, for arguments that the storage would not pass on. The
// handle comes first because members are initialized in order and each lookup needs it. Once the
// object is gone the pointers must not be called.
struct LayerApi {
  void* handle = ::dlopen(MAPI_LAYER_PATH, RTLD_NOW);
  LPMAPILOGON Logon = reinterpret_cast<LPMAPILOGON>(::dlsym(handle, "MAPILogon"));
  LPMAPILOGOFF Logoff = reinterpret_cast<LPMAPILOGOFF>(::dlsym(handle, "MAPILogoff"));
  LPMAPISENDMAIL SendMail = reinterpret_cast<LPMAPISENDMAIL>(::dlsym(handle, "MAPISendMail"));
  LPMAPIFREEBUFFER FreeBuffer = reinterpret_cast<LPMAPIFREEBUFFER>(::dlsym(handle, "MAPIFreeBuffer"));
  LPMAPIRESOLVENAME ResolveName = reinterpret_cast<LPMAPIRESOLVENAME>(::dlsym(handle, "MAPIResolveName"));
  ~LayerApi() { ::dlclose(handle); }
};

TEST_F(MailLayer, NamesResolveFromTheAddressBookOrAsAddresses) {
  // No server is started for this test: log-on and name lookup have to work from the profile file
  // alone.
  UseProfiles(mailtest::ProfileText("Test", "smtp://127.0.0.1:25", "StartTLS=no") +
              "[Addresses Test]\nBob Smith=bob@example.org\nAnna Smith=anna@example.org\nCarol=carol@example.org\n");
  LayerApi api;
  ASSERT_NE(api.ResolveName, nullptr);
  LHANDLE session = 0;
  char profile[] = "Test";
  char none[] = "";
  ASSERT_EQ(api.Logon(0, profile, none, 9, 0, &session), 0u);
  struct Case {
    std::string text;
    uint32_t result;
    std::string name, address;
  };
  // A full name, an address in the book or a part that fits a single name gives the book's entry.
  // An address that is not in the book serves as its own name. The last entries carry line breaks,
  // which could add a command or a header if they got through.
  const Case cases[] = {
      {"Bob Smith", 0, "Bob Smith", "bob@example.org"},
      {"  bob smith ", 0, "Bob Smith", "bob@example.org"},  // blanks and case do not matter
      {"anna", 0, "Anna Smith", "anna@example.org"},         // part of one name
      {"Smith", MAPI_E_AMBIGUOUS_RECIPIENT, "", ""},        // part of two; no display to ask on
      {"carol@example.org", 0, "Carol", "carol@example.org"},
      {"Dave Jones <dave@example.org>", 0, "Dave Jones", "dave@example.org"},
      {"\"Doe, Jane\" <jane@example.org>", 0, "Doe, Jane", "jane@example.org"},
      {"x.y+z@[127.0.0.1]", 0, "x.y+z@[127.0.0.1]", "x.y+z@[127.0.0.1]"},
      {"nobody", MAPI_E_UNKNOWN_RECIPIENT, "", ""},
      {"", MAPI_E_UNKNOWN_RECIPIENT, "", ""},
      {"bob@@example.org", MAPI_E_UNKNOWN_RECIPIENT, "", ""},
      {"bob@example.org\r\nRCPT TO:<evil@example.org>", MAPI_E_UNKNOWN_RECIPIENT, "", ""},
      {"Evil\nBcc: x <x@example.org>", MAPI_E_UNKNOWN_RECIPIENT, "", ""},
  };
  for (const Case& c : cases) {
    // The function takes writable text, so each case hands over a copy of its own.
    std::string text = c.text;
    MapiRecipDesc* d = nullptr;
    EXPECT_EQ(api.ResolveName(session, 0, text.data(), 9, 0, &d), c.result) << c.text;
    if (c.result != 0) {
      // A failed lookup must not leave a record behind, since the caller would not know to free
      // it.
      EXPECT_EQ(d, nullptr);
      continue;
    }
    ASSERT_NE(d, nullptr) << c.text;
    EXPECT_EQ(std::string(d->lpszName), c.name) << c.text;
    EXPECT_EQ(std::string(d->lpszAddress), c.address) << c.text;
    EXPECT_EQ(api.FreeBuffer(d), 0u);
    // The second call must come back with an error, so the layer has to keep track of the blocks
    // it gave out and cannot rely on the pointer alone.
    EXPECT_NE(api.FreeBuffer(d), 0u) << "freed twice";
  }
  EXPECT_EQ(api.Logoff(session, 0, 0, 0), 0u);
  // The handle is dead after the first log-off, and using it again gives an error of its own.
  EXPECT_EQ(api.Logoff(session, 0, 0, 0), static_cast<ULONG>(MAPI_E_INVALID_SESSION));
}

TEST_F(MailLayer, LineBreaksInSubjectOrRecipientsAreRefusedBeforeConnecting) {
  SmtpTestServer server;
  ASSERT_EQ(server.Start(), "");
  PlainProfile(server);
  auto s = Storage({"bob@example.org"});
  s->Subject = "Report\r\nBcc: evil@example.org";
  EXPECT_EQ(SendOnce(*s), MAPI_E_INVALID_MESSAGE);

  // A caller's own recipient record with a line break in its name.
  LayerApi api;
  LHANDLE session = 0;
  char profile[] = "Test";
  char none[] = "";
  ASSERT_EQ(api.Logon(0, profile, none, 0, 0, &session), 0u);
  char name[] = "Bob\r\nBcc: evil@example.org";
  char address[] = "bob@example.org";
  char subject[] = "Hello";
  // The record carries no entry ID, so the layer has only the name and address texts to go by and
  // must check them itself.
  MapiRecipDesc r{0, MAPI_TO, name, address, 0, nullptr};
  MapiMessage m{};
  m.lpszSubject = subject;
  m.nRecipCount = 1;
  m.lpRecips = &r;
  EXPECT_EQ(api.SendMail(session, 0, &m, 0, 0), static_cast<ULONG>(MAPI_E_INVALID_RECIPS));
  char bad[] = "bob@example.org>\r\nDATA";
  // The name is now harmless, so only the address can cause the refusal. It would close the RCPT
  // command early and start a DATA command. The message still points to r, so changing r is
  // enough.
  r.lpszName = address;
  r.lpszAddress = bad;
  EXPECT_EQ(api.SendMail(session, 0, &m, 0, 0), static_cast<ULONG>(MAPI_E_INVALID_RECIPS));
  api.Logoff(session, 0, 0, 0);
  // Events also lists connections, so an empty text shows that the refusals came before the server
  // was contacted at all.
  EXPECT_EQ(server.Events(), "") << "nothing may reach the server";
}

TEST_F(MailLayer, FailuresGiveTheirResultCodes) {
  SmtpTestServer server({.Refuse = {"nobody@example.org"}});
  ASSERT_EQ(server.Start(), "");
  PlainProfile(server);

  // One refused recipient fails the whole message: the count of 0 further down shows that Bob,
  // whom the server would accept, gets nothing either.
  auto refused = Storage({"bob@example.org", "nobody@example.org"});
  EXPECT_EQ(SendOnce(*refused), MAPI_E_UNKNOWN_RECIPIENT);

  auto missing = Storage({"bob@example.org"});
  missing->SetAttachments({"/nonexistent/report.htm"});
  EXPECT_EQ(SendOnce(*missing), MAPI_E_ATTACHMENT_NOT_FOUND);

  auto folder = Storage({"bob@example.org"});
  // A folder exists but cannot be read as a file, which is reported differently from a path that
  // is not there.
  folder->SetAttachments({"/tmp"});
  EXPECT_EQ(SendOnce(*folder), MAPI_E_ATTACHMENT_OPEN_FAILURE);

  auto nobody = Storage({});
  EXPECT_EQ(SendOnce(*nobody), MAPI_E_INVALID_RECIPS);
  EXPECT_EQ(server.MessageCount(), 0);

  UseProfiles(mailtest::ProfileText("Test", "smtp://127.0.0.1:" + std::to_string(ClosedPort()), "StartTLS=no"));
  auto down = Storage({"bob@example.org"});
  EXPECT_EQ(SendOnce(*down), MAPI_E_NETWORK_FAILURE);
}

TEST_F(MailLayer, ProfilesThatCannotBeUsedAreLoginFailures) {
  // The content is no certificate, yet the "CA file" case expects the log-on to succeed. Log-on
  // only finds out whether the file can be read, as the case with a path that does not exist
  // shows.
  const std::string ca = mailtest::WriteTempFile("ca.pem", "not read at log-on");
  struct Case {
    const char* what;
    std::string file;
    std::string profile;
    std::string password;
    int result;
  };
  // The base of many cases. Text added directly after it still belongs to the profile's section,
  // which is how "Password=pw" becomes part of the profile.
  const std::string ok = mailtest::ProfileText("Test", "smtp://127.0.0.1:2525", "StartTLS=no");
  // A result of 3 is the login failure. The cases with an empty profile name show the rule: a
  // single profile is taken, several need a Default entry, and without one the log-on fails.
  const Case cases[] = {
      {"known", ok, "Test", "", 0},
      {"names match without regard to case", ok, "test", "", 0},
      {"an empty name means the only profile", ok, "", "", 0},
      {"unknown profile", ok, "Other", "", 3},
      {"empty file", "", "Test", "", 3},
      {"not an SMTP URL", mailtest::ProfileText("Test", "http://127.0.0.1/"), "Test", "", 3},
      {"credentials in the URL", mailtest::ProfileText("Test", "smtps://u:pw@127.0.0.1/"), "Test", "", 3},
      {"no sender", "[Profile Test]\nServer=smtps://127.0.0.1\n", "Test", "", 3},
      {"password without TLS", ok, "Test", "pw", 3},
      {"password in the file without TLS", ok + "Password=pw\n", "Test", "", 3},
      {"password with STARTTLS", mailtest::ProfileText("Test", "smtp://127.0.0.1:2525"), "Test", "pw", 0},
      {"password with smtps", mailtest::ProfileText("Test", "smtps://127.0.0.1"), "Test", "pw", 0},
      {"unreadable CA file", mailtest::ProfileText("Test", "smtps://127.0.0.1", "CAFile=/nonexistent.pem"), "Test", "",
       3},
      {"CA file", mailtest::ProfileText("Test", "smtps://127.0.0.1", "CAFile=" + ca), "Test", "", 0},
      {"bad address in the book", ok + "[Addresses Test]\nBob=not an address\n", "Test", "", 3},
      {"default profile", ok + mailtest::ProfileText("Two", "smtps://127.0.0.1") + "[Profiles]\nDefault=Two\n", "",
       "", 0},
      {"two profiles, no default", ok + mailtest::ProfileText("Two", "smtps://127.0.0.1"), "", "", 3},
  };
  for (const Case& c : cases) {
    UseProfiles(c.file);
    TrptMAPIStorage s(nullptr);
    s.ProfileName = c.profile;
    s.Password = c.password;
    const int result = ErrorOf([&] { s.Logon(); });
    EXPECT_EQ(result, c.result) << c.what;
    if (result == 0) s.Logoff();
    // Whether the log-on failed or was followed by Logoff, the library must be released again. The
    // check has to come after Logoff, as an open session still holds it.
    EXPECT_EQ(MapiLibraryLoads(), 0) << c.what;
  }
}

// A password in a profile file that others may read is refused, with a
// message saying why; the same file made private serves.
TEST_F(MailLayer, PasswordInAFileOthersCanReadIsRefused) {
  namespace fs = std::filesystem;
  // The two texts differ only in the password line, so a different result for the same file mode
  // can only be due to the password.
  const std::string secret = mailtest::ProfileText("Test", "smtps://127.0.0.1", "Password=pw");
  const std::string plain = mailtest::ProfileText("Test", "smtps://127.0.0.1");
  struct Case {
    const std::string* text;
    fs::perms mode;
    int result;
    bool message;
  };
  const fs::perms own = fs::perms::owner_read | fs::perms::owner_write;
  // In octal the modes are 0644, 0604, 0600 and 0644. Being readable by others is enough for a
  // refusal, but only if the file holds a password.
  const Case cases[] = {
      {&secret, own | fs::perms::group_read | fs::perms::others_read, 3, true},
      {&secret, own | fs::perms::others_read, 3, true},
      {&secret, own, 0, false},
      {&plain, own | fs::perms::group_read | fs::perms::others_read, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    UseProfiles(*c.text);
    // UseProfiles does not return the path of the file it wrote, so it is read back from the
    // variable. The mode has to be set before Logon reads the file.
    fs::permissions(std::getenv("VARLEN_MAIL_PROFILES"), c.mode);
    TrptMAPIStorage s(nullptr);
    s.ProfileName = "Test";
    ::testing::internal::CaptureStderr();
    const int result = ErrorOf([&] { s.Logon(); });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.result);
    if (result == 0) s.Logoff();
    // Compared in both directions: the warning must appear with a refusal and must not appear when
    // the log-on succeeds.
    EXPECT_EQ(err.find("holds a password and can be read by others") != std::string::npos, c.message) << err;
    if (c.message) {
      EXPECT_NE(err.find(std::getenv("VARLEN_MAIL_PROFILES")), std::string::npos) << err;
    }
  }
}

// Adds a user with a password to the fixture, for servers that require AUTH. The servers get
// kUser, while the profile text spells out the same name, so the two must be changed together.
class SecureServer : public MailLayer {
 protected:
  static constexpr const char* kUser = "jane";
  static constexpr const char* kPassword = "Corr3ct-H0rse";

  void SecureProfile(const SmtpTestServer& server, const std::string& extra) {
    UseProfiles(mailtest::ProfileText("Test", server.Url(), "User=jane\n" + extra));
  }
  // An empty password leaves the choice to the profile file, which the implicit TLS test relies
  // on.
  int SendWith(const std::string& password) {
    auto s = Storage({"bob@example.org"});
    s->Password = password;
    s->Subject = "Secure";
    return SendOnce(*s);
  }
};

TEST_F(SecureServer, StartTlsWithTheRightPasswordDelivers) {
  SmtpTestServer server({.StartTls = true, .User = kUser, .Password = kPassword});
  ASSERT_EQ(server.Start(), "");
  SecureProfile(server, "CAFile=" + server.CertFile());
  ASSERT_EQ(SendWith(kPassword), 0);
  ASSERT_TRUE(server.WaitMessage(1));
  EXPECT_THAT(server.Events(), HasSubstr("tls=1 ok=1"));
  // Delivery alone would not show this: a client could first have tried the password in clear and
  // then again under TLS.
  EXPECT_THAT(server.Events(), Not(HasSubstr("auth PLAIN tls=0")));
  EXPECT_THAT(server.RawMessage(1), Not(HasSubstr(kPassword)));
}

TEST_F(SecureServer, WrongPasswordIsAccessDenied) {
  SmtpTestServer server({.StartTls = true, .User = kUser, .Password = kPassword});
  ASSERT_EQ(server.Start(), "");
  SecureProfile(server, "CAFile=" + server.CertFile());
  auto s = Storage({"bob@example.org"});
  s->Password = "Wrong-Pa55word";
  // Log-on succeeds even with the wrong password, because the server is not asked until Send. That
  // is why only Send stands in the try block, and an exception from Logon would fail the test.
  s->Logon();
  try {
    s->Send();
    ADD_FAILURE() << "sent";
  } catch (const EMapiError& e) {
    EXPECT_EQ(e.ErrorCode, MAPI_E_ACCESS_DENIED);
    // The storage's text is compared in full, so the password cannot appear in it in any form.
    EXPECT_EQ(e.Message(), "MAPI: Access Denied. ErrorCode = 6");
    EXPECT_THAT(e.Message(), Not(HasSubstr("Wrong-Pa55word")));
  }
  s->Logoff();
  // The attempt did reach the server under TLS and was refused there, so the code comes from the
  // server's answer and not from a check made beforehand.
  EXPECT_THAT(server.Events(), HasSubstr("tls=1 ok=0"));
  EXPECT_EQ(server.MessageCount(), 0);
}

TEST_F(SecureServer, UntrustedCertificateStopsBeforeThePassword) {
  SmtpTestServer server({.StartTls = true, .User = kUser, .Password = kPassword});
  ASSERT_EQ(server.Start(), "");
  SecureProfile(server, "");  // the system's CAs do not know the test certificate
  EXPECT_EQ(SendWith(kPassword), MAPI_E_NETWORK_FAILURE);
  // The client does connect here, so Events need not be empty; what must be absent is any AUTH
  // attempt.
  EXPECT_THAT(server.Events(), Not(HasSubstr("auth")));
}

TEST_F(SecureServer, ServerWithoutStartTlsNeverSeesThePassword) {
  // The server offers AUTH on the clear connection but no STARTTLS. A client that settled for what
  // is on offer would send the password in clear and deliver the message.
  SmtpTestServer server({.User = kUser, .Password = kPassword, .AuthInClear = true});
  ASSERT_EQ(server.Start(), "");
  SecureProfile(server, "");  // STARTTLS on by default
  EXPECT_EQ(SendWith(kPassword), MAPI_E_NETWORK_FAILURE);
  EXPECT_THAT(server.Events(), Not(HasSubstr("auth")));
}

TEST_F(SecureServer, ImplicitTlsDelivers) {
  SmtpTestServer server({.ImplicitTls = true, .User = kUser, .Password = kPassword});
  ASSERT_EQ(server.Start(), "");
  // The CA file is still needed, because implicit TLS checks the certificate just as STARTTLS
  // does. The password comes from the profile this time.
  SecureProfile(server, "CAFile=" + server.CertFile() + "\nPassword=" + kPassword);
  ASSERT_EQ(SendWith(""), 0);  // the profile file's password
  ASSERT_TRUE(server.WaitMessage(1));
  EXPECT_THAT(server.Events(), HasSubstr("tls=1 ok=1"));
}

}  // namespace
}  // namespace varlen
