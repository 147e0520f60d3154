// varlen run --split-by --mail-to: each report goes to the address of its
// first record through the mail storage, to a real SMTP server on
// loopback; a refused recipient is reported and the others are sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "MailTestSupport.h"
#include "TestEnv.h"

namespace varlen {
namespace {

using mailtest::Execute;
using mailtest::SmtpTestServer;
using ::testing::HasSubstr;
using testenv::ScopedEnv;

TEST(BurstMail, EachReportToItsAddressAndARefusedOneReported) {
  ScopedEnv noLibrarySetting{"VARLEN_MAPI_LIBRARY", nullptr};
  ScopedEnv noPassword{"VARLEN_MAIL_PASSWORD", nullptr};
  SmtpTestServer server({.Refuse = {"bob@example.org"}});
  ASSERT_EQ(server.Start(), "");
  ScopedEnv profiles{"VARLEN_MAIL_PROFILES",
                     mailtest::WriteTempFile("mail.ini", mailtest::ProfileText("Burst", server.Url(), "StartTLS=no"))
                         .c_str()};
  const std::string tmpl = mailtest::WriteTempFile("statement.htm",
                                                   "^^S\n@00\n<P>Statement of <\xC2\xBFNAME>??????????</P>\n"
                                                   "@03\n<P><\xC2\xBFITEM>?????</P>\n");
  const std::string data = mailtest::WriteTempFile("people.csv",
                                                   "name,email,item\nAnn,ann@example.org,pen\nAnn,x@example.org,ink\n"
                                                   "Bob,bob@example.org,pad\nCid,cid@example.org,pen\n");
  const std::string folder = std::filesystem::path(data).parent_path().string();
  const std::string out = folder + "/st/{name}";
  const auto r = Execute({VARLEN_CLI_PATH, "run", tmpl, "--data", data, "--split-by", "name", "--out", out, "--quiet",
                          "--mail-to", "email", "--mail-profile", "Burst", "--mail-subject", "Statement {name}",
                          "--jobs", "2", "--manifest", folder + "/sent.csv"});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_THAT(r.Err, HasSubstr("varlen: key \"Bob\": mail to bob@example.org: MAPI: Unknown Recipient. ErrorCode = 14"));
  ASSERT_TRUE(server.WaitMessage(2));
  std::set<std::string> got;
  for (int n = 1; n <= server.MessageCount(); ++n) {
    const auto m = server.WaitMessage(n);
    got.insert(std::string((*m)["to"][0][1]) + " " + std::string((*m)["subject"]) + " " +
               std::string((*m)["attachments"][0]["filename"]));
  }
  EXPECT_EQ(got, (std::set<std::string>{"ann@example.org Statement Ann Ann.htm",
                                        "cid@example.org Statement Cid Cid.htm"}));
  // Bob's report is made all the same; the manifest tells who got theirs.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(data).parent_path() / "st" / "Bob.htm"));
  std::ifstream manifest(folder + "/sent.csv", std::ios::binary);
  std::vector<std::string> mails;
  std::string line;
  std::getline(manifest, line);
  EXPECT_EQ(line, "key,file,status,records,pages,bytes,mail,shard,error\r");
  while (std::getline(manifest, line)) {
    const size_t comma = line.find(',');
    std::string field = line;
    for (int i = 0; i < 6; ++i) field = field.substr(field.find(',') + 1);
    mails.push_back(line.substr(0, comma) + " " + field.substr(0, field.find(',')));
  }
  EXPECT_EQ(mails, (std::vector<std::string>{"Ann sent", "Bob failed", "Cid sent"}));
}

// --out NAME.pdf: each key's PDF, printed on --jobs processes, is what goes
// out; only the PDFs are left where --out says.
TEST(BurstMail, PdfsOfABurstAreMailedAsAttachments) {
  ScopedEnv noLibrarySetting{"VARLEN_MAPI_LIBRARY", nullptr};
  ScopedEnv noPassword{"VARLEN_MAIL_PASSWORD", nullptr};
  SmtpTestServer server({.Refuse = {}});
  ASSERT_EQ(server.Start(), "");
  ScopedEnv profiles{"VARLEN_MAIL_PROFILES",
                     mailtest::WriteTempFile("mail.ini", mailtest::ProfileText("Burst", server.Url(), "StartTLS=no"))
                         .c_str()};
  const std::string tmpl = mailtest::WriteTempFile("invoice.txt", "^^S\n@00\nInvoice of <\xC2\xBFNAME>??????????\n"
                                                                  "@03\n<\xC2\xBFITEM>?????\n");
  const std::string data = mailtest::WriteTempFile("people.csv",
                                                   "name,email,item\nAnn,ann@example.org,pen\nAnn,x@example.org,ink\n"
                                                   "Bob,bob@example.org,pad\nCid,cid@example.org,pen\n");
  const std::filesystem::path dir = std::filesystem::path(data).parent_path() / "pdf";
  const auto r = Execute({VARLEN_CLI_PATH, "run", tmpl, "--data", data, "--split-by", "name", "--out",
                          (dir / "{name}.pdf").string(), "--quiet", "--mail-to", "email", "--mail-profile", "Burst",
                          "--jobs", "3"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  ASSERT_TRUE(server.WaitMessage(3));
  std::set<std::string> got;
  for (int n = 1; n <= server.MessageCount(); ++n) {
    const auto m = server.WaitMessage(n);
    const auto& a = (*m)["attachments"][0];
    got.insert(std::string((*m)["to"][0][1]) + " " + std::string(a["filename"]) + " " + std::string(a["content_type"]) +
               " " + std::string(a["data"]).substr(0, 4));  // "JVBE": base64 of "%PDF"
  }
  EXPECT_EQ(got, (std::set<std::string>{"ann@example.org Ann.pdf application/pdf JVBE",
                                        "bob@example.org Bob.pdf application/pdf JVBE",
                                        "cid@example.org Cid.pdf application/pdf JVBE"}));
  std::set<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) files.insert(e.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"Ann.pdf", "Bob.pdf", "Cid.pdf"}));
}

}  // namespace
}  // namespace varlen
