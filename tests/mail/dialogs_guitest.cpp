// The layer's dialogs in a Qt program (offscreen): the send dialog shows the
// message, sends what the user edited or cancels; a name that matches
// several address-book entries is chosen in a list. Driven with real clicks
// and keys while the storage's Send waits in the modal dialog.
#include <dlfcn.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MailTestSupport.h"
#include "TestEnv.h"
#include "varlen/mail/MapiStorage.h"
#include "varlen/mail/SimpleMapi.h"

namespace varlen {
namespace {

using mailtest::SmtpTestServer;
using ::testing::HasSubstr;
using testenv::ScopedEnv;

// Acts on the modal dialogs as they come up: each step gets the active
// modal widget and says whether it handled it.
class ModalScript {
 public:
  using Step = std::function<bool(QWidget*)>;
  // Build the script before calling Send, which does not return while a dialog is open. The timer
  // keeps firing inside the dialog's own event loop, and that is how the steps get to run. The
  // clock starts here too, so the 20 seconds cover the whole script and not each step.
  explicit ModalScript(std::vector<Step> steps) : steps_(std::move(steps)) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w) return;
      if (clock_.elapsed() > 20000) {  // a step that never matches must not hang the test
        // Rejecting the dialog lets the blocked Send return, so the test ends with a failure.
        // Later ticks do the same to any further dialog.
        ADD_FAILURE() << "dialog " << w->objectName().toStdString() << " left open at step " << next_;
        if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
        return;
      }
      // A step that returns false is tried again at the next tick, so a dialog that is still
      // closing, or another one in front, is simply waited out. The index moves on only after a
      // step has handled its dialog.
      if (next_ < steps_.size() && steps_[next_](w)) ++next_;
    });
    clock_.start();
    timer_.start();
  }
  // Tests check this after Send: a dialog that never came up leaves steps over, which nothing else
  // would report.
  bool Done() const { return next_ == steps_.size(); }

 private:
  std::vector<Step> steps_;
  size_t next_ = 0;
  QElapsedTimer clock_;
  // Declared last and so destroyed first: no tick can come once the steps and the clock are gone.
  QTimer timer_;
};

// Replaces the content the way a user would, by selecting all, deleting and typing. "anna" is
// typed key by key, while "Bericht für März" is inserted in one go because ü (0xFC) is not below
// 0x80.
void SetText(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  bool ascii = true;
  for (QChar c : text) ascii = ascii && c.unicode() < 0x80;
  if (ascii) QTest::keyClicks(edit, text);
  else edit->insert(text);  // QTest types ASCII keys only: as pasted text
}

// Clicks once the step has returned: a click that opens another modal
// dialog would otherwise hold the script's timer, which Qt does not fire
// again while its handler runs.
void Click(QAbstractButton* button) {
  // ASSERT_NE leaves only this function, not the calling step. The step goes on and the failure is
  // recorded, but no click is queued.
  ASSERT_NE(button, nullptr);
  // The button is also the timer's context object, so a click still waiting when the button is
  // destroyed is dropped.
  QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
}

// findChild gives null when no push button has that object name, and the overload above turns this
// into a test failure.
void Click(QWidget* dialog, const char* name) { Click(dialog->findChild<QPushButton*>(name)); }

class MailDialogs : public ::testing::Test {
 protected:
  // QApplication keeps references to argc and argv, so both are static and outlive this function.
  // The object is created once for the process and left in place, as a second one is not allowed.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "mail_gui_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }

  void SetUp() override {
    ASSERT_EQ(server_.Start(), "");
    // The server has to be started first, because its URL holds the port it was given. That is
    // also why this setting sits behind a pointer and is not initialized with the fixture.
    profiles_ = std::make_unique<ScopedEnv>(
        "VARLEN_MAIL_PROFILES",
        mailtest::WriteTempFile("gui-mail.ini", mailtest::ProfileText("Test", server_.Url(), "StartTLS=no") +
                                                    "[Addresses Test]\nBob Smith=bob@example.org\n"
                                                    "Anna Smith=anna@example.org\n")
            .c_str());
    // Review stays at its default, with which the send dialog comes up. Tests that want to go
    // straight to the name lookup turn it off.
    storage_.ProfileName = "Test";
    storage_.Subject = "March report";
    storage_.SetMailMessage({"Hello,", "the report is attached."});
    storage_.SetAttachments({mailtest::WriteTempFile("out.htm", "<p>42</p>")});
  }

  // Logon, Send, Logoff as the viewers call them; the error code, 1 for a cancel.
  int SendCommand() {
    try {
      storage_.Logon();
      storage_.Send();
      storage_.Logoff();
    } catch (const EMapiUserAbort&) {
      // A cancelled or failed Send still leaves the session open, so each handler logs off before
      // it returns.
      storage_.Logoff();
      return 1;
    } catch (const EMapiError& e) {
      storage_.Logoff();
      return e.ErrorCode;
    }
    return 0;
  }

  ScopedEnv noSetting_{kMapiLibraryVariable, nullptr};
  SmtpTestServer server_;
  std::unique_ptr<ScopedEnv> profiles_;
  // Declared after the server and the profile setting, so it is destroyed before them and both
  // still exist while the storage goes away.
  TrptMAPIStorage storage_{nullptr};
};

TEST_F(MailDialogs, SendDialogShowsTheMessageAndSendsWhatTheUserEdited) {
  storage_.SetToRecipients({"Bob Smith", "\"Doe, Jane\" <jane@example.org>"});
  // Filled inside the dialog and compared after Send. It stays empty if the step never ran, so the
  // comparison then fails too.
  std::string cursorInDialog;
  ModalScript script({[&](QWidget* w) {
    if (w->objectName() != "varlenSendMail") return false;
    EXPECT_EQ(w->findChild<QLabel*>("from")->text(), "Report Robot <robot@example.org>");
    EXPECT_EQ(w->findChild<QLineEdit*>("to")->text(), "Bob Smith <bob@example.org>; \"Doe, Jane\" <jane@example.org>");
    EXPECT_EQ(w->findChild<QLineEdit*>("subject")->text(), "March report");
    EXPECT_THAT(w->findChild<QPlainTextEdit*>("text")->toPlainText().toStdString(),
                HasSubstr("Hello,\nthe report is attached.\n"));
    auto* files = w->findChild<QListWidget*>("attachments");
    EXPECT_EQ(files->count(), 1);
    EXPECT_TRUE(files->count() == 1 && files->item(0)->text() == "out.htm");
    // Send runs under a busy cursor, but the user has to work in the dialog, so an arrow must be
    // on top while it is open.
    cursorInDialog = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::ArrowCursor
                         ? "arrow"
                         : "other";
    SetText(w->findChild<QLineEdit*>("subject"), QString::fromUtf8("Bericht für März"));
    // "anna" is only part of a name in the address book. It has to be looked up after the click on
    // Send, and it arrives below as Anna Smith with her address.
    SetText(w->findChild<QLineEdit*>("cc"), "anna");
    // The text cursor starts at the beginning of the field, so the typed words come before the
    // message: "PS. Hello,".
    QTest::keyClicks(w->findChild<QPlainTextEdit*>("text"), "PS. ");
    Click(w, "send");
    return true;
  }});
  ASSERT_EQ(SendCommand(), 0);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(cursorInDialog, "arrow");
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor ends with Send";
  auto m = server_.WaitMessage(1);
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)["subject"], "Bericht für März");
  EXPECT_EQ((*m)["to"][0][1], "bob@example.org");
  EXPECT_EQ((*m)["to"][1][0], "Doe, Jane");
  EXPECT_EQ((*m)["cc"][0][0], "Anna Smith");
  EXPECT_EQ((*m)["cc"][0][1], "anna@example.org");
  EXPECT_EQ((*m)["attachments"][0]["filename"], "out.htm");
  EXPECT_THAT((*m)["text"].get<std::string>(), HasSubstr("PS. Hello,"));
}

// The calls are counted: 1, 2, back to 1, then 0. The wait cursor has to survive the first release
// and go with the second, or an inner operation would end the busy cursor of the one around it.
TEST_F(MailDialogs, BusyCursorOfTheLayerNests) {
  void* layer = ::dlopen(MAPI_LAYER_PATH, RTLD_NOW);
  ASSERT_NE(layer, nullptr);
  auto busy = reinterpret_cast<LPVARLENMAPIBUSYCURSOR>(::dlsym(layer, "VarlenMapiBusyCursor"));
  ASSERT_NE(busy, nullptr);
  busy(1);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  busy(1);
  busy(0);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  busy(0);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  ::dlclose(layer);
}

TEST_F(MailDialogs, CancelInTheSendDialogIsAUserAbortAndSendsNothing) {
  storage_.SetToRecipients({"bob@example.org"});
  ModalScript script({[&](QWidget* w) {
    if (w->objectName() != "varlenSendMail") return false;
    Click(w, "cancel");
    return true;
  }});
  EXPECT_EQ(SendCommand(), 1);
  EXPECT_TRUE(script.Done());
  // The name was fine and the server was up, so a count of 0 can only come from the cancel.
  EXPECT_EQ(server_.MessageCount(), 0);
}

TEST_F(MailDialogs, WithoutAToLineTheUserAddsOneAndAWrongOneIsShown) {
  storage_.Review = false;  // no To line: the dialog comes all the same
  storage_.SetCcRecipients({"anna@example.org"});
  ModalScript script({
      [&](QWidget* w) {
        if (w->objectName() != "varlenSendMail") return false;
        // The Cc recipient does not stand in for the missing To line: the field is empty and the
        // user has to fill it.
        EXPECT_EQ(w->findChild<QLineEdit*>("to")->text(), "");
        SetText(w->findChild<QLineEdit*>("to"), "nobody in the book");
        Click(w, "send");
        return true;
      },
      [&](QWidget* w) {
        // The error box opens on top of the send dialog, which stays open beneath it. While the
        // send dialog is still the active one the cast gives null, and the step waits for the next
        // tick.
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) return false;
        EXPECT_THAT(box->text().toStdString(), HasSubstr("Unknown recipient: nobody in the book"));
        Click(box->button(QMessageBox::Ok));
        return true;
      },
      [&](QWidget* w) {
        if (w->objectName() != "varlenSendMail") return false;
        // The dialog is back after the error box, and this replaces the wrong name. The semicolon
        // separates two recipients, an address and a name from the book.
        SetText(w->findChild<QLineEdit*>("to"), "carol@example.org; Bob Smith");
        Click(w, "send");
        return true;
      },
  });
  ASSERT_EQ(SendCommand(), 0);
  EXPECT_TRUE(script.Done());
  auto m = server_.WaitMessage(1);
  ASSERT_TRUE(m);
  // The envelope lists the To recipients in the order typed and then the Cc recipient.
  EXPECT_EQ((*m)["rcpt_tos"], nlohmann::json({"carol@example.org", "bob@example.org", "anna@example.org"}));
}

// "Smith" is part of both names in the book, and the list shows them in the file's order: Bob in
// row 0, Anna in row 1. Choosing row 1 shows that the selection counts, since simply taking the
// first match would give Bob.
TEST_F(MailDialogs, AmbiguousNameIsChosenFromAList) {
  storage_.Review = false;
  storage_.SetToRecipients({"Smith"});
  ModalScript script({[&](QWidget* w) {
    if (w->objectName() != "varlenChooseRecipient") return false;
    auto* list = w->findChild<QListWidget*>("candidates");
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), "Anna Smith <anna@example.org>");
    list->setCurrentRow(1);
    Click(w->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
    return true;
  }});
  ASSERT_EQ(SendCommand(), 0);
  EXPECT_TRUE(script.Done());
  auto m = server_.WaitMessage(1);
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)["to"][0][1], "anna@example.org");
}

TEST_F(MailDialogs, CancelInTheChoiceIsAUserAbort) {
  storage_.Review = false;
  storage_.SetToRecipients({"Smith"});
  ModalScript script({[&](QWidget* w) {
    if (w->objectName() != "varlenChooseRecipient") return false;
    Click(w->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel));
    return true;
  }});
  // Cancelling the choice must end the whole send with the same abort as cancelling the send
  // dialog, not pass as an unknown recipient, which would give 14.
  EXPECT_EQ(SendCommand(), 1);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(server_.MessageCount(), 0);
}

}  // namespace
}  // namespace varlen
