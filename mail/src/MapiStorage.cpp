// TrptMAPIStorage: log-on, send and log-off through the mail layer's Simple
// MAPI functions, and the texts of their result codes.
#include "varlen/mail/MapiStorage.h"

#include <string.h>  // explicit_bzero

#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "MapiLibrary.h"
#include "varlen/platform/Registry.h"

namespace varlen {
namespace {

constexpr FLAGS kLogonUiDialog = MAPI_LOGON_UI | MAPI_DIALOG;  // 9

// The copies of a password handed to the layer do not outlive the call.
class SecretCopy {
 public:
  // Takes its own writable copy, since the layer's functions want a char*. The destructor wipes it
  // with explicit_bzero, which the compiler may not drop as a dead store, also when an exception
  // leaves the scope.
  explicit SecretCopy(const std::string& value) : text_(value) {}
  ~SecretCopy() { ::explicit_bzero(text_.data(), text_.size()); }
  SecretCopy(const SecretCopy&) = delete;
  SecretCopy& operator=(const SecretCopy&) = delete;
  char* data() { return text_.data(); }

 private:
  std::string text_;
};

// Pairs the hook's 1 and 0 calls, so the cursor is restored even when MapiCheck throws in the
// middle of Send. A layer without the hook gives null, and nothing happens.
class BusyCursor {
 public:
  explicit BusyCursor(LPVARLENMAPIBUSYCURSOR hook) : hook_(hook) {
    if (hook_) hook_(1);
  }
  ~BusyCursor() {
    if (hook_) hook_(0);
  }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  LPVARLENMAPIBUSYCURSOR hook_;
};

// The descriptors the layer allocated while resolving; freed on every way out.
class ResolvedRecipients {
 public:
  explicit ResolvedRecipients(LPMAPIFREEBUFFER freeBuffer) : free_(freeBuffer) {}
  ~ResolvedRecipients() {
    for (MapiRecipDesc* d : descs_) free_(d);
  }
  ResolvedRecipients(const ResolvedRecipients&) = delete;
  ResolvedRecipients& operator=(const ResolvedRecipients&) = delete;
  // Takes over a descriptor. Send calls this right after each successful resolve, so a later name
  // that fails still gets the earlier ones freed.
  void Keep(MapiRecipDesc* d) { descs_.push_back(d); }

 private:
  LPMAPIFREEBUFFER free_;
  std::vector<MapiRecipDesc*> descs_;
};

// Works on the text alone: the file need not exist and symbolic links are not followed. In
// /home/jane, "a/../b.txt" becomes /home/jane/b.txt. If the current directory cannot be found, the
// name is returned as given.
std::string FullPath(const std::string& name) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(name, ec);
  return ec ? name : p.lexically_normal().string();
}

}  // namespace

const char* SMapiError(uint32_t Code) {
  static const char* const kTexts[] = {
      "User Abort",          "General Failure",         "Login Failure",           "Disk Full",
      "Insufficient Memory", "Access Denied",           nullptr,                   "Too Many Sessions",
      "Too Many Files",      "Too Many Recipients",     "Attachment Not Found",    "Attachment Open Failure",
      "Attachment Write Failure", "Unknown Recipient",  "Bad Recipient Type",      "No Messages",
      "Invalid Message",     "Text Too Large",          "Invalid Session",         "Type Not Supported",
      "Ambiguous Recipient", "Message In Use",          "Network Failure",         "Invalid Edit Fields",
      "Invalid Recipients",  "Feature Not Supported"};
  // Codes start at 1 and the table at 0: code 14 reads kTexts[13], "Unknown Recipient". Code 7 has
  // a null entry and, like 0 or anything above 26, gives "Unknown Error".
  if (Code >= 1 && Code <= std::size(kTexts) && kTexts[Code - 1]) return kTexts[Code - 1];
  return "Unknown Error";
}

void MapiCheck(uint32_t Code) {
  if (Code == SUCCESS_SUCCESS) return;
  // A user's abort has an exception type of its own, so callers can tell it from a failure.
  if (Code == MAPI_USER_ABORT) throw EMapiUserAbort();
  EMapiError e(fmt::format("MAPI: {}. ErrorCode = {}", SMapiError(Code), Code), static_cast<int>(Code));
  // LastError is null when the layer lacks it or nothing is loaded; Cause is then left as
  // constructed.
  if (const auto last = mapilib::Entries().LastError)
    if (const char* cause = last()) e.Cause = cause;
  throw e;
}

void* MapiLibraryHandle() { return mapilib::Handle(); }
int MapiLibraryLoads() { return mapilib::Loads(); }

TrptMAPIStorage::TrptMAPIStorage(TComponent* AOwner) : TrptStorage(AOwner) {}

TrptMAPIStorage::~TrptMAPIStorage() = default;

void TrptMAPIStorage::Logon() {
  if (session_ != 0) {
    // A command that failed after its Logon left this session open; it will
    // never be used again.
    if (mapilib::Entries().Logoff(session_, 0, 0, 0) == SUCCESS_SUCCESS) mapilib::Release();
    session_ = 0;
  }
  if (!mapilib::Load()) MapiCheck(MAPI_E_LOGIN_FAILURE);
  std::string profile = ProfileName;
  SecretCopy password(Password);
  LHANDLE session = 0;
  // The layer writes to a local handle; session_ is set only after success, so it stays 0 when the
  // log-on fails.
  const ULONG result = mapilib::Entries().Logon(0, profile.data(), password.data(), kLogonUiDialog, 0, &session);
  if (result != SUCCESS_SUCCESS) {
    mapilib::Release();  // no session will ever give this load back
    MapiCheck(result);
  }
  session_ = session;
}

void TrptMAPIStorage::Logoff() {
  if (session_ == 0) return;
  // Throws on failure before the next two lines, so the session and its load are kept and Logoff
  // can be tried again.
  MapiCheck(mapilib::Entries().Logoff(session_, 0, 0, 0));
  session_ = 0;
  mapilib::Release();
}

void TrptMAPIStorage::Send() {
  if (session_ == 0 || !mapilib::Handle()) MapiCheck(MAPI_E_INVALID_SESSION);
  const mapilib::EntryPoints& api = mapilib::Entries();
  BusyCursor busy(api.BusyCursor);

  // One blank per attachment: the places the mail system puts them at.
  const size_t fileCount = attachments_.size();
  // The blanks form the last line of the text, and each is the position of one attachment in the
  // message.
  if (fileCount >= 1) mailMessage_.push_back(std::string(fileCount, ' '));
  std::string note;
  for (const std::string& line : mailMessage_) note += line + "\r\n";
  const size_t noteLength = note.size();

  // The recipient entries below borrow name and address pointers from these descriptors, so they
  // must not be freed before SendMail returns.
  ResolvedRecipients resolved(api.FreeBuffer);
  std::vector<MapiRecipDesc> recips;
  auto resolve = [&](const TStringList& lines, ULONG recipClass) {
    for (const std::string& line : lines) {
      std::string text = line;
      MapiRecipDesc* desc = nullptr;
      MapiCheck(api.ResolveName(session_, 0, text.data(), kLogonUiDialog, 0, &desc));
      resolved.Keep(desc);
      recips.push_back(MapiRecipDesc{0, recipClass, desc->lpszName, desc->lpszAddress, 0, nullptr});
    }
  };
  resolve(toRecipients_, MAPI_TO);
  resolve(ccRecipients_, MAPI_CC);

  std::vector<std::string> paths;
  paths.reserve(fileCount);
  // All paths are stored before any pointer to them is taken; growing the vector later could move
  // the strings and leave the file entries dangling.
  for (const std::string& name : attachments_) paths.push_back(FullPath(name));
  std::vector<MapiFileDesc> files(fileCount);
  for (size_t i = 0; i < fileCount; ++i)
    files[i] = MapiFileDesc{0, 0, static_cast<ULONG>(noteLength - 3 - i), paths[i].data(), nullptr, nullptr};

  std::string subject = Subject;
  // The message holds only pointers to locals of this method, which all last until SendMail
  // returns.
  MapiMessage message{};
  message.lpszSubject = subject.data();
  message.lpszNoteText = note.data();
  message.nRecipCount = static_cast<ULONG>(recips.size());
  message.lpRecips = recips.empty() ? nullptr : recips.data();
  message.nFileCount = static_cast<ULONG>(files.size());
  message.lpFiles = files.empty() ? nullptr : files.data();

  // Without a To recipient the dialog is asked for even when Review is off, so that the user can
  // supply one; otherwise only a log-on prompt is allowed.
  const FLAGS flags = (Review || toRecipients_.empty()) ? kLogonUiDialog : MAPI_LOGON_UI;
  MapiCheck(api.SendMail(session_, 0, &message, flags, 0));
}

void RPTMapiRegister() {
  // The factory lets a component be created from its class name; the owner passed in destroys it.
  RegisterClass("TrptMAPIStorage", [](TComponent* owner) { return new TrptMAPIStorage(owner); });
  RegisterComponents("Varlen", {"TrptMAPIStorage"});
}

}  // namespace varlen
