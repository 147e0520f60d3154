// The dialogs on Qt Widgets. Built in code, shown modally, freed on return.
// In a program without an application object one is made for the dialog and
// removed afterwards, so that a terminal program with a display can ask too.
#include <sys/stat.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>
#include <string>

#include "MailDialogs.h"

namespace varlen::mapi {
namespace {

// Shows the mail layer's two modal dialogs and its busy cursor with Qt Widgets. A caller asks
// CanShowDialogs first, as the dialog functions do not check the thread or the display themselves.
// Each dialog function then creates, in this order, an application object if the program has none,
// an arrow cursor and the dialog, and C++ destroys them in reverse. Results go back through the
// edited Draft or an index, and texts are converted between UTF-8 and QString at the border.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// A display that a new application object could open, judged without
// opening it (Qt ends the program when it cannot).
bool DisplayReachable() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const std::string p = platform ? platform : "";
  // Prefix tests, so that a platform name followed by options matches too.
  if (p.rfind("offscreen", 0) == 0 || p.rfind("minimal", 0) == 0 || p.rfind("vnc", 0) == 0) return false;
  if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland && p.rfind("xcb", 0) != 0) {
    std::string socket = wayland;
    // An absolute WAYLAND_DISPLAY is the socket path itself; otherwise it is a name inside
    // XDG_RUNTIME_DIR. If the socket is not there, the X display is tried next.
    if (socket.front() != '/') {
      const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      if (!runtime || !*runtime) return false;
      socket = std::string(runtime) + "/" + socket;
    }
    if (Exists(socket)) return true;
  }
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  const std::string d = display;
  const size_t colon = d.rfind(':');
  if (colon == std::string::npos) return false;
  if (colon > 0 && d.substr(0, colon) != "unix") return true;  // a remote display: Qt will see
  // Takes the display number without the screen: ":0.0" has its colon at 0 and the dot at 2, which
  // leaves 1 character, "0", and the socket X0. Without a dot, find gives npos, the count becomes
  // huge and substr stops at the end of the text.
  const std::string number = d.substr(colon + 1, d.find('.', colon) - colon - 1);
  return Exists("/tmp/.X11-unix/X" + number);
}

// The application object for one dialog when the program has none.
class DialogApplication {
 public:
  // An existing application object of any kind is left alone, since Qt allows only one; own_ then
  // stays empty and nothing is removed afterwards.
  DialogApplication() {
    if (!QCoreApplication::instance()) own_ = std::make_unique<QApplication>(argc_, argv_);
  }

 private:
  // QApplication keeps references to argc and argv for its whole life, so they are static, not
  // locals of the constructor.
  inline static int argc_ = 1;
  inline static char name_[] = "varlen-mail";
  inline static char* argv_[] = {name_, nullptr};
  std::unique_ptr<QApplication> own_;
};

// The arrow while the user works in a dialog, whatever Send set.
class ArrowCursor {
 public:
  // Qt keeps override cursors on a stack. This one lies above a wait cursor set by SetBusyCursor,
  // which shows again when the destructor pops it; a copy would pop twice, hence the deleted copy
  // operations.
  ArrowCursor() { QApplication::setOverrideCursor(Qt::ArrowCursor); }
  ~ArrowCursor() { QApplication::restoreOverrideCursor(); }
  ArrowCursor(const ArrowCursor&) = delete;
  ArrowCursor& operator=(const ArrowCursor&) = delete;
};

QString Describe(const Mailbox& box) {
  return box.Name.empty() ? Q(box.Address) : Q(box.Name) + " <" + Q(box.Address) + ">";
}

}  // namespace

bool CanShowDialogs() {
  if (QCoreApplication* core = QCoreApplication::instance()) {
    // Widgets need a QApplication, not just a QCoreApplication, and may be used only on its
    // thread.
    return qobject_cast<QApplication*>(core) != nullptr && QThread::currentThread() == core->thread();
  }
  return DisplayReachable();
}

bool ReviewMail(Draft& D, const std::function<std::string(const Draft&)>& Check) {
  // Must come before the widgets: they need an application object to exist, and as the first local
  // it is destroyed last.
  DialogApplication app;
  ArrowCursor arrow;
  QDialog dialog(QApplication::activeWindow());
  dialog.setObjectName("varlenSendMail");
  dialog.setWindowTitle(QObject::tr("Send mail"));
  dialog.resize(560, 480);
  // Widgets placed in this layout become children of the dialog and are deleted with it, so they
  // need no delete here.
  auto* layout = new QVBoxLayout(&dialog);
  auto* form = new QFormLayout;
  layout->addLayout(form);
  auto* from = new QLabel(Q(D.From));
  from->setObjectName("from");
  form->addRow(QObject::tr("From:"), from);
  auto* to = new QLineEdit(Q(D.To));
  to->setObjectName("to");
  to->setPlaceholderText(QObject::tr("Names or addresses, separated by ;"));
  form->addRow(QObject::tr("&To:"), to);
  auto* cc = new QLineEdit(Q(D.Cc));
  cc->setObjectName("cc");
  form->addRow(QObject::tr("&Cc:"), cc);
  auto* subject = new QLineEdit(Q(D.Subject));
  subject->setObjectName("subject");
  form->addRow(QObject::tr("&Subject:"), subject);
  auto* files = new QListWidget;
  files->setObjectName("attachments");
  for (const std::string& f : D.Attachments) files->addItem(Q(f));
  // Fits the list to its rows: 3 rows of 20 pixels give 68.
  files->setMaximumHeight(files->sizeHintForRow(0) * std::max<int>(1, files->count()) + 8);
  files->setVisible(!D.Attachments.empty());
  if (!D.Attachments.empty()) form->addRow(QObject::tr("Attached:"), files);
  auto* text = new QPlainTextEdit(Q(D.Text));
  text->setObjectName("text");
  layout->addWidget(text, 1);
  auto* buttons = new QDialogButtonBox;
  QPushButton* send = buttons->addButton(QObject::tr("&Send"), QDialogButtonBox::AcceptRole);
  send->setObjectName("send");
  send->setDefault(true);
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  cancel->setObjectName("cancel");
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    // The edits go into a copy, which also carries From and Attachments along. D changes only
    // after Check has agreed, so cancelling leaves the caller's draft as it was.
    Draft edited = D;
    edited.To = S(to->text());
    edited.Cc = S(cc->text());
    edited.Subject = S(subject->text());
    edited.Text = S(text->toPlainText());
    const std::string problem = Check(edited);
    if (!problem.empty()) {
      QMessageBox::warning(&dialog, dialog.windowTitle(), Q(problem));
      // Returning without accept() keeps the dialog open with the user's input, so it can be
      // corrected and sent again.
      return;
    }
    D = std::move(edited);
    dialog.accept();
  });
  if (D.To.empty()) to->setFocus();
  else text->setFocus();
  // exec() runs its own event loop until the dialog closes, so the locals captured by reference
  // above are alive whenever the handler runs.
  return dialog.exec() == QDialog::Accepted;
}

int ChooseRecipient(const std::string& Text, const std::vector<Mailbox>& Candidates) {
  DialogApplication app;
  ArrowCursor arrow;
  // A modal dialog that is already up becomes the parent, so that this one opens above it rather
  // than above the window behind.
  QDialog dialog(QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow());
  dialog.setObjectName("varlenChooseRecipient");
  dialog.setWindowTitle(QObject::tr("Choose a recipient"));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QObject::tr("Several entries match \"%1\":").arg(Q(Text))));
  auto* list = new QListWidget;
  list->setObjectName("candidates");
  // Rows are added in the order of Candidates, so the row number returned below is the index into
  // it.
  for (const Mailbox& box : Candidates) list->addItem(Describe(box));
  list->setCurrentRow(0);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  // The row is -1 when Candidates is empty, so pressing OK then counts as cancelling.
  if (dialog.exec() != QDialog::Accepted || list->currentRow() < 0) return -1;
  return list->currentRow();
}

void SetBusyCursor(bool On) {
  QCoreApplication* core = QCoreApplication::instance();
  // The cast gives null both without an application object and with one that has no widgets, so
  // core is not used when it is null.
  if (!qobject_cast<QApplication*>(core) || QThread::currentThread() != core->thread()) return;
  // Each call with true pushes a cursor and needs one with false to pop it, which is how calls
  // nest.
  if (On) QApplication::setOverrideCursor(Qt::WaitCursor);
  else QApplication::restoreOverrideCursor();
}

}  // namespace varlen::mapi
