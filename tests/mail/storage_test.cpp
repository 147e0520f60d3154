// TrptMAPIStorage's side of the mail layer contract: what it passes to the
// five functions (flags, classes, note text, attachment positions and full
// paths), how it loads and releases the layer, the exceptions and texts of
// the result codes, and its streaming. The layer here records the calls; the
// real layer and a real server are in layer_test.cpp.
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RecordingMapi.h"
#include "TestEnv.h"
#include "varlen/mail/MapiStorage.h"
#include "varlen/platform/Registry.h"
#include "varlen/platform/Streaming.h"

namespace varlen {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testenv::ScopedEnv;

// Points the storage at the recording library through the environment and opens the same file
// itself. dlopen gives one instance per file, so rec_ is the record that the storages' calls write
// to.
class StorageContract : public ::testing::Test {
 protected:
  void SetUp() override {
    // This handle keeps the library mapped after the last storage lets go of it, so a test can
    // still read rec_ after Logoff.
    handle_ = ::dlopen(RECORDING_MAPI_PATH, RTLD_NOW);
    ASSERT_NE(handle_, nullptr) << ::dlerror();
    auto state = reinterpret_cast<recording::State* (*)()>(::dlsym(handle_, "RecordingMapiState"));
    ASSERT_NE(state, nullptr);
    rec_ = state();
    *rec_ = recording::State{};
  }
  void TearDown() override {
    // Destroying a storage does not log off: give the loads back here so
    // that the next test starts with nothing loaded.
    if (rec_) rec_->LogoffResult = 0;
    // Has to run before dlclose, which may unmap the code and the record. A LogoffResult left over
    // from the test would make Logoff throw, hence the reset above.
    for (auto& s : storages_) s->Logoff();
    storages_.clear();
    if (handle_) ::dlclose(handle_);
  }

  // A storage logged on with one To line, Review off.
  TrptMAPIStorage* LoggedOn() {
    auto s = std::make_unique<TrptMAPIStorage>(nullptr);
    s->ProfileName = "Office";
    s->Review = false;
    s->SetToRecipients({"bob"});
    s->Logon();
    storages_.push_back(std::move(s));
    return storages_.back().get();
  }

  // As a member it is set before SetUp runs and lasts until after TearDown.
  ScopedEnv library_{kMapiLibraryVariable, RECORDING_MAPI_PATH};
  void* handle_ = nullptr;
  recording::State* rec_ = nullptr;
  // Owns what LoggedOn returns, so the plain pointers in the tests stay valid until TearDown.
  std::vector<std::unique_ptr<TrptMAPIStorage>> storages_;
};

// The blanks are places for the attachments: Send adds one line with a blank for each file, and
// each file's position is the offset of its own blank.
TEST_F(StorageContract, NoteTextGetsOneBlankPerAttachmentAndTheFilesTheirPlaces) {
  auto s = LoggedOn();
  s->Subject = "Monthly report";
  s->SetMailMessage({"Hello"});
  s->SetAttachments({"out.htm", "/tmp/second.rtf"});
  s->Send();

  // Send changes the storage's own message, not just a copy made for the call.
  EXPECT_THAT(s->GetMailMessage(), ElementsAre("Hello", "  "));
  ASSERT_EQ(rec_->Sends.size(), 1u);
  const recording::Send& m = rec_->Sends[0];
  EXPECT_EQ(m.NoteText, "Hello\r\n  \r\n");
  EXPECT_EQ(m.NoteText.size(), 11u);
  EXPECT_EQ(m.Subject, "Monthly report");
  EXPECT_EQ(m.Session, s->Session());
  EXPECT_TRUE(m.OtherFieldsZero);
  ASSERT_EQ(m.Files.size(), 2u);
  // The text is 11 characters long: "Hello" and its line end take 0 to 6, the blanks are at 7 and
  // 8, and a line end follows. Places are given out from the back, so the first file gets 8 and
  // the second 7.
  EXPECT_EQ(m.Files[0].Position, 8u);
  EXPECT_EQ(m.Files[1].Position, 7u);
  // A relative name goes with the full path in the current directory.
  EXPECT_EQ(m.Files[0].PathName, (std::filesystem::current_path() / "out.htm").string());
  EXPECT_EQ(m.Files[1].PathName, "/tmp/second.rtf");
  for (const recording::File& f : m.Files) {
    EXPECT_EQ(f.Reserved, 0u);
    EXPECT_EQ(f.Flags, 0u);
    EXPECT_TRUE(f.FileNameNull);
    EXPECT_TRUE(f.FileTypeNull);
  }
  ASSERT_EQ(m.Recips.size(), 1u);
  EXPECT_EQ(m.Recips[0].Class, 1u);
  EXPECT_EQ(m.Recips[0].Name, "Name of bob");
  EXPECT_EQ(m.Recips[0].Address, "bob@example.org");
  EXPECT_EQ(m.Recips[0].EIDSize, 0u);
  EXPECT_TRUE(m.Recips[0].EntryIdNull);
}

// The line of blanks from the first Send stays in the message, so the second Send adds its own
// after it.
TEST_F(StorageContract, EverySendWithAttachmentsAddsAnotherBlankLine) {
  auto s = LoggedOn();
  s->SetMailMessage({"Hello"});
  s->SetAttachments({"a.htm"});
  s->Send();
  s->Send();
  EXPECT_THAT(s->GetMailMessage(), ElementsAre("Hello", " ", " "));
  ASSERT_EQ(rec_->Sends.size(), 2u);
  EXPECT_EQ(rec_->Sends[1].NoteText, "Hello\r\n \r\n \r\n");
  // The file takes the newest blank: the text has 13 characters, and 13 less the blank and its CR
  // LF is 10.
  EXPECT_EQ(rec_->Sends[1].Files[0].Position, rec_->Sends[1].NoteText.size() - 3);
  // Without attachments nothing is added.
  s->SetAttachments({});
  s->Send();
  EXPECT_EQ(s->GetMailMessage().size(), 3u);
  EXPECT_EQ(rec_->Sends[2].NoteText, "Hello\r\n \r\n \r\n");
}

// Flag 9 is 1 plus 8, the bit that asks for the dialog. It is set when Review is on or the To list
// is empty, and a Cc line alone does not prevent it.
TEST_F(StorageContract, SendDialogWhenReviewingOrWithoutToLine) {
  struct Case {
    bool review;
    TStringList to, cc;
    uint32_t flags;
  };
  const Case cases[] = {
      {false, {"bob"}, {}, 1},  {false, {}, {"carol"}, 9},      {true, {"bob"}, {}, 9},
      {true, {}, {}, 9},        {false, {"bob"}, {"carol"}, 1},
  };
  // The record is cleared for each row, since the checks below expect exactly one send and one
  // logon.
  for (const Case& c : cases) {
    *rec_ = recording::State{};
    TrptMAPIStorage s(nullptr);
    s.Review = c.review;
    s.SetToRecipients(c.to);
    s.SetCcRecipients(c.cc);
    s.Logon();
    s.Send();
    // The destructor does not log off, so without this call the library would stay loaded for the
    // next row.
    s.Logoff();
    ASSERT_EQ(rec_->Sends.size(), 1u);
    EXPECT_EQ(rec_->Sends[0].Flags, c.flags) << "review " << c.review << ", " << c.to.size() << " To lines";
    EXPECT_THAT(rec_->LogonFlags, ElementsAre(9u));
    for (uint32_t f : rec_->ResolveFlags) EXPECT_EQ(f, 9u);
  }
}

// Descriptors are freed only after the send, because the message refers to them until then.
TEST_F(StorageContract, ToLinesComeFirstThenCcLines) {
  auto s = LoggedOn();
  s->SetToRecipients({"a", "b"});
  s->SetCcRecipients({"c"});
  s->Send();
  // The busy cursor brackets the whole send.
  EXPECT_THAT(rec_->Calls, ElementsAre("Logon", "Busy", "Resolve a", "Resolve b", "Resolve c", "Send", "Free", "Free",
                                       "Free", "Idle"));
  const auto& r = rec_->Sends[0].Recips;
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].Class, 1u);
  EXPECT_EQ(r[1].Class, 1u);
  EXPECT_EQ(r[2].Class, 2u);
  EXPECT_EQ(r[2].Address, "c@example.org");
}

// Resolving stops at the first failure: "c" is not tried and nothing is sent, yet the descriptor
// already held for "a" is freed and the cursor is reset.
TEST_F(StorageContract, RecipientThatDoesNotResolveStopsBeforeSending) {
  auto s = LoggedOn();
  s->SetToRecipients({"a", "nobody", "c"});
  rec_->ResolveResults["nobody"] = 14;
  try {
    s->Send();
    // Reached only if Send returns normally; FAIL then records the failure and leaves the test.
    FAIL() << "no exception";
  } catch (const EMapiError& e) {
    EXPECT_EQ(e.ErrorCode, 14);
    EXPECT_EQ(e.Message(), "MAPI: Unknown Recipient. ErrorCode = 14");
  }
  EXPECT_THAT(rec_->Calls, ElementsAre("Logon", "Busy", "Resolve a", "Resolve nobody", "Free", "Idle"));
  EXPECT_EQ(rec_->Allocated, rec_->Freed);
}

// Each Send resolves one To and one Cc line afresh, so two descriptors are due back after the
// first attempt and four after the second, whichever way the send ends.
TEST_F(StorageContract, FailedOrCancelledSendStillFreesEveryDescriptor) {
  auto s = LoggedOn();
  s->SetCcRecipients({"carol"});
  rec_->SendResult = 8;
  try {
    s->Send();
    FAIL() << "no exception";
  } catch (const EMapiError& e) {
    EXPECT_EQ(e.ErrorCode, 8);
    EXPECT_EQ(e.Message(), "MAPI: Too Many Sessions. ErrorCode = 8");
  }
  EXPECT_EQ(rec_->Allocated, 2);
  EXPECT_EQ(rec_->Freed, 2);
  rec_->SendResult = 1;
  // Result 1 means that the user cancelled, and it has an exception type of its own.
  EXPECT_THROW(s->Send(), EMapiUserAbort);
  EXPECT_EQ(rec_->Freed, 4);
}

// Each logged on storage holds one load of the shared library, and the handle goes null only when
// the last one logs off.
TEST_F(StorageContract, LoadsAreCountedPerSession) {
  // These two are not in storages_, so TearDown does not log them off and the test must do it.
  TrptMAPIStorage a(nullptr), b(nullptr);
  a.ProfileName = "Office";
  a.Password = "pw-of-a";
  a.Logon();
  EXPECT_EQ(rec_->LastProfile, "Office");
  EXPECT_EQ(rec_->LastPassword, "pw-of-a");
  EXPECT_NE(a.Session(), 0u);
  EXPECT_NE(MapiLibraryHandle(), nullptr);
  b.Logon();
  EXPECT_EQ(MapiLibraryLoads(), 2);
  // The recording layer hands out rising session numbers, so two logons cannot share one.
  EXPECT_NE(a.Session(), b.Session());
  a.Logoff();
  EXPECT_EQ(a.Session(), 0u);
  EXPECT_EQ(MapiLibraryLoads(), 1);
  EXPECT_NE(MapiLibraryHandle(), nullptr);  // b still sends through it
  b.Send();
  b.Logoff();
  EXPECT_EQ(MapiLibraryLoads(), 0);
  EXPECT_EQ(MapiLibraryHandle(), nullptr);
}

// The session number and the load are given up only once the layer has accepted the logoff, so a
// caller can try again after an error.
TEST_F(StorageContract, FailedLogoffKeepsSessionAndLibrary) {
  auto s = LoggedOn();
  const uint32_t session = s->Session();
  rec_->LogoffResult = 19;
  EXPECT_THROW(s->Logoff(), EMapiError);
  EXPECT_EQ(s->Session(), session);
  EXPECT_EQ(MapiLibraryLoads(), 1);
  rec_->LogoffResult = 0;
  s->Logoff();
  EXPECT_EQ(MapiLibraryLoads(), 0);
}

// Logoff without a session does nothing, while Send reports code 19, Invalid Session. Neither
// reaches the layer, not even for the busy cursor.
TEST_F(StorageContract, LogoffWithoutSessionAndSendWithoutSession) {
  TrptMAPIStorage s(nullptr);
  EXPECT_NO_THROW(s.Logoff());
  try {
    s.Send();
    FAIL() << "no exception";
  } catch (const EMapiError& e) {
    EXPECT_EQ(e.ErrorCode, 19);
  }
  EXPECT_TRUE(rec_->Calls.empty());
}

// The library has to be loaded before its logon can be called, so a refusal must give that load
// back and leave the session at 0.
TEST_F(StorageContract, FailedLogonLeavesNothingLoaded) {
  rec_->LogonResult = 3;
  TrptMAPIStorage s(nullptr);
  try {
    s.Logon();
    FAIL() << "no exception";
  } catch (const EMapiError& e) {
    EXPECT_EQ(e.Message(), "MAPI: Login Failure. ErrorCode = 3");
  }
  EXPECT_EQ(s.Session(), 0u);
  EXPECT_EQ(MapiLibraryLoads(), 0);
}

// A failed Send keeps the session open. The next Logon closes it first, so the load count stays at
// 1 instead of rising to 2.
TEST_F(StorageContract, LogonAfterAFailedCommandClosesTheOldSession) {
  auto s = LoggedOn();
  const uint32_t first = s->Session();
  rec_->SendResult = 23;
  EXPECT_THROW(s->Send(), EMapiError);  // the command ends here, the session stays
  EXPECT_EQ(s->Session(), first);
  s->Logon();
  EXPECT_NE(s->Session(), first);
  EXPECT_EQ(MapiLibraryLoads(), 1);
  // Shows only that a Logoff took place, not where it comes in the order.
  EXPECT_THAT(rec_->Calls, ::testing::IsSupersetOf({"Logoff"}));
  s->Logoff();
  EXPECT_EQ(MapiLibraryLoads(), 0);
}

// The first path does not exist. The second library can be loaded but lacks the mail functions, so
// it has to be released again. The caller sees the same login failure for both.
TEST(MapiLibrary, MissingOrIncompleteLibraryIsALoginFailure) {
  for (const char* library : {"/nonexistent/libvarlen-mapi.so.1", "libm.so.6"}) {
    ScopedEnv env(kMapiLibraryVariable, library);
    TrptMAPIStorage s(nullptr);
    try {
      s.Logon();
      // ADD_FAILURE, unlike FAIL, does not leave the test, so the other library is still tried.
      ADD_FAILURE() << library << ": no exception";
    } catch (const EMapiError& e) {
      EXPECT_EQ(e.ErrorCode, 3) << library;
      EXPECT_EQ(e.Message(), "MAPI: Login Failure. ErrorCode = 3");
    }
    EXPECT_EQ(MapiLibraryLoads(), 0);
    EXPECT_EQ(MapiLibraryHandle(), nullptr);
  }
}

// Code 27 lies past the last code with a text of its own and falls back to "Unknown Error", the
// text that 7 has too.
TEST(MapiErrors, EveryResultCodeHasItsText) {
  const std::pair<uint32_t, const char*> table[] = {
      {2, "General Failure"},         {3, "Login Failure"},           {4, "Disk Full"},
      {5, "Insufficient Memory"},     {6, "Access Denied"},           {7, "Unknown Error"},
      {8, "Too Many Sessions"},       {9, "Too Many Files"},          {10, "Too Many Recipients"},
      {11, "Attachment Not Found"},   {12, "Attachment Open Failure"}, {13, "Attachment Write Failure"},
      {14, "Unknown Recipient"},      {15, "Bad Recipient Type"},     {16, "No Messages"},
      {17, "Invalid Message"},        {18, "Text Too Large"},         {19, "Invalid Session"},
      {20, "Type Not Supported"},     {21, "Ambiguous Recipient"},    {22, "Message In Use"},
      {23, "Network Failure"},        {24, "Invalid Edit Fields"},    {25, "Invalid Recipients"},
      {26, "Feature Not Supported"},  {27, "Unknown Error"},
  };
  for (const auto& [code, text] : table) {
    try {
      MapiCheck(code);
      ADD_FAILURE() << code << ": no exception";
    } catch (const EMapiError& e) {
      EXPECT_EQ(e.ErrorCode, static_cast<int>(code));
      // The full text is built from the table, for example "MAPI: Disk Full. ErrorCode = 4".
      EXPECT_EQ(e.Message(), std::string("MAPI: ") + text + ". ErrorCode = " + std::to_string(code));
    }
  }
  EXPECT_NO_THROW(MapiCheck(0));
  try {
    // Code 1 raises EMapiUserAbort, whose text has neither the prefix nor the number.
    MapiCheck(1);
    ADD_FAILURE() << "no exception";
  } catch (const EMapiUserAbort& e) {
    EXPECT_EQ(e.Message(), "User Abort");
  }
}

// Creates the component by its class name, which works only after registration. Review starts as
// true, so a new storage asks for the dialog until it is switched off.
TEST(MapiStorageComponent, RegisteredAndCreatedEmpty) {
  RPTMapiRegister();
  EXPECT_THAT(PaletteClasses("Varlen"), ::testing::Contains("TrptMAPIStorage"));
  // Created without an owner, so the test has to delete it.
  std::unique_ptr<TComponent> c(CreateComponent("TrptMAPIStorage", nullptr));
  auto* s = dynamic_cast<TrptMAPIStorage*>(c.get());
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->Review);
  EXPECT_EQ(s->Session(), 0u);
  EXPECT_TRUE(s->GetAttachments().empty());
  EXPECT_TRUE(s->GetMailMessage().empty());
}

// Writing leaves the password out altogether, while reading still accepts one, so forms saved with
// a password keep working.
TEST(MapiStorageComponent, FormNeverHoldsThePasswordButAnOldOneIsRead) {
  // Reading the form back creates the storage from its class name, so the class must be registered
  // first.
  RPTMapiRegister();
  TComponent form(nullptr);
  form.SetName("Form1");
  auto* s = new TrptMAPIStorage(&form);
  s->SetName("Mail1");
  s->ProfileName = "Office";
  s->Password = "Secret-Pa55";
  s->Subject = "Report";
  s->Review = false;
  s->SetToRecipients({"bob@example.org"});
  s->SetMailMessage({"Hello", "World"});
  const std::string written = WriteComponent(form).dump();
  EXPECT_THAT(written, Not(HasSubstr("Secret-Pa55")));
  // The property name must be absent as well, not just its value.
  EXPECT_THAT(written, Not(HasSubstr("Password")));
  EXPECT_THAT(written, HasSubstr("bob@example.org"));

  nlohmann::json old = WriteComponent(form);
  // Puts the property back by hand into the form's first component, the storage, to stand for a
  // form that still has it.
  old["Components"][0]["Properties"]["Password"] = "from-an-old-form";
  TComponent reread(nullptr);
  ReadComponent(reread, old);
  // Looked up by the name set above, which shows that the child was created again and got its name
  // back.
  auto* r = dynamic_cast<TrptMAPIStorage*>(reread.FindComponent("Mail1"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Password, "from-an-old-form");
  EXPECT_EQ(r->ProfileName, "Office");
  EXPECT_FALSE(r->Review);
  // The lines come back separately and in order, not joined into one text.
  EXPECT_THAT(r->GetMailMessage(), ElementsAre("Hello", "World"));
}

}  // namespace
}  // namespace varlen
