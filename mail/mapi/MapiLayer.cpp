// The five Simple MAPI functions of our mail layer: sessions on mail
// profiles, names resolved against the profile's address book, messages
// built as MIME and sent over SMTP. Nothing is printed or logged; a
// password lives only in its session and is wiped at log-off.
#include <iconv.h>
#include <string.h>  // explicit_bzero
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

#include "Address.h"
#include "MailDialogs.h"
#include "MimeMessage.h"
#include "Profile.h"
#include "SmtpSend.h"
#include "varlen/mail/SimpleMapi.h"

// A client logs on for a handle, passes it to resolve names or send mail, and logs off; State()
// holds the sessions and the returned recipient buffers behind one lock. The exported functions
// check pointers and handles, then run the work inside Guarded, which turns exceptions into result
// codes. Sending gathers recipients and attachments into an OutgoingMail, optionally lets the user
// edit it as a Draft in UTF-8, then passes BuildMessage's text and a separate envelope list to
// SendSmtp. Names from both the caller and the dialog go through Resolve, so the same matching
// rules hold for each.
#define VARLEN_MAPI_EXPORT extern "C" __attribute__((visibility("default")))

namespace varlen::mapi {
namespace {

// Shared ownership decides when the destructor runs: a send in progress holds its own reference,
// so the passwords are wiped when the last holder lets go, which may be after the log-off.
// explicit_bzero is used because a plain memset on memory about to be freed may be optimized away.
struct Session {
  MailProfile Profile;
  std::string Password;
  ~Session() {
    ::explicit_bzero(Password.data(), Password.size());
    ::explicit_bzero(Profile.Password.data(), Profile.Password.size());
  }
};

// Desc points into Name and Address, so the three live and die together. The object must stay at
// one heap address, and the strings must not change once the pointers are set.
struct RecipBuffer {
  MapiRecipDesc Desc{};
  std::string Name;
  std::string Address;
};

// Lock guards the two maps and Next. Buffers is keyed by the address of the Desc handed to the
// caller, which is how MAPIFreeBuffer finds the owner again.
struct Layer {
  std::mutex Lock;
  std::map<LHANDLE, std::shared_ptr<Session>> Sessions;
  std::map<void*, std::unique_ptr<RecipBuffer>> Buffers;
  LHANDLE Next = 1;
};

Layer& State() {
  static Layer* layer = new Layer;  // outlives every static destructor that might still call in
  return *layer;
}

// Returns a counted reference rather than a pointer into the map: the lock is released on return,
// and a log-off on another thread may erase the entry while the caller still works with the
// session.
std::shared_ptr<Session> FindSession(LHANDLE handle) {
  Layer& l = State();
  std::lock_guard<std::mutex> guard(l.Lock);
  auto it = l.Sessions.find(handle);
  return it == l.Sessions.end() ? nullptr : it->second;
}

std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

// Bytes in the profile's code page shown as UTF-8 in a dialog.
std::string ToUtf8(const std::string& text, const std::string& charset) {
  // Plain ASCII is valid UTF-8 too, so it takes this exit along with text that is already
  // converted.
  if (IsUtf8(text)) return text;
  std::string out;
  iconv_t cd = ::iconv_open("UTF-8", charset.c_str());
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    std::string in = text;
    char* src = in.data();
    size_t left = in.size();
    // Four output bytes for each input byte leave ample room for a single-byte code page, where a
    // character needs at most three in UTF-8.
    std::string buffer(in.size() * 4 + 4, '\0');
    char* dst = buffer.data();
    size_t room = buffer.size();
    const size_t r = ::iconv(cd, &src, &left, &dst, &room);
    ::iconv_close(cd);
    // A failed conversion drops the partial output and falls through to the byte-by-byte reading
    // below, as an unknown charset name does.
    if (r != static_cast<size_t>(-1)) return buffer.substr(0, buffer.size() - room);
  }
  for (char ch : text) {  // unknown code page: read as Latin-1
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // The top two bits go into the lead byte and the low six into the second: 0xE9 gives 0xC0 |
      // 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

enum class Found { One, Several, None };

// A recipient line against the address book: an entry of exactly that name,
// else an address as written, else the entries whose name contains it.
Found Lookup(const MailProfile& p, std::string_view line, std::vector<Mailbox>& out) {
  out.clear();
  const std::string_view text = Trim(line);
  // The control character test looks at the untrimmed line, so one that Trim might drop from an
  // end still counts.
  if (text.empty() || HasControlChars(line)) return Found::None;
  for (const Mailbox& entry : p.AddressBook)
    if (SameText(entry.Name, text)) out.push_back(entry);
  // Exact name matches end the search even when there are several; the address and substring steps
  // run only when there are none.
  if (out.empty()) {
    if (auto box = ParseMailbox(text)) {
      // A bare address borrows the name of the first book entry with that address. Without such an
      // entry it is still accepted, just nameless.
      if (box->Name.empty())
        for (const Mailbox& entry : p.AddressBook)
          if (SameText(entry.Address, box->Address)) {
            box->Name = entry.Name;
            break;
          }
      out.push_back(*box);
      return Found::One;
    }
    for (const Mailbox& entry : p.AddressBook)
      if (ContainsText(entry.Name, text)) out.push_back(entry);
  }
  if (out.empty()) return Found::None;
  return out.size() == 1 ? Found::One : Found::Several;
}

// Resolves one line to one mailbox; asks the user among several matches
// when allowed. A Simple MAPI result.
uint32_t Resolve(const MailProfile& p, std::string_view line, bool mayAsk, Mailbox& out) {
  std::vector<Mailbox> candidates;
  switch (Lookup(p, line, candidates)) {
    case Found::One:
      out = candidates.front();
      return SUCCESS_SUCCESS;
    case Found::None:
      return MAPI_E_UNKNOWN_RECIPIENT;
    case Found::Several:
      break;
  }
  // Without permission or a way to show dialogs, an ambiguous name is an error; no candidate is
  // picked silently.
  if (!mayAsk || !CanShowDialogs()) return MAPI_E_AMBIGUOUS_RECIPIENT;
  const int chosen = ChooseRecipient(ToUtf8(std::string(Trim(line)), p.Charset), candidates);
  // A negative choice means the user cancelled; any other value is used as an index into
  // candidates, which must therefore stay in the order shown.
  if (chosen < 0) return MAPI_USER_ABORT;
  out = candidates[static_cast<size_t>(chosen)];
  return SUCCESS_SUCCESS;
}

// Recipients as the send dialog lists them: split at ";", "," outside
// quotes, and line breaks.
std::vector<std::string> SplitRecipients(std::string_view text) {
  std::vector<std::string> parts;
  std::string current;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Inside quotes a backslash takes the next character with it, so an escaped quote does not end
    // the quoted name. Both characters are kept, leaving the unescaping to the address parser.
    if (c == '\\' && quoted && i + 1 < text.size()) {
      current += c;
      current += text[++i];
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == ';' || c == ',' || c == '\n' || c == '\r')) {
      if (!Trim(current).empty()) parts.emplace_back(Trim(current));
      current.clear();
      continue;
    }
    current += c;
  }
  if (!Trim(current).empty()) parts.emplace_back(Trim(current));
  return parts;
}

// The note text with LF line ends, as the dialog's editor keeps lines.
std::string UnixLines(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // CR LF and a lone CR each become one LF: "a\r\nb\rc" turns into "a\nb\nc".
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A mailbox as the user reads and edits it; a name that holds a separator
// is quoted so that it comes back whole.
std::string ShowMailbox(const Mailbox& b) {
  if (b.Name.empty() || b.Name == b.Address) return b.Address;
  if (b.Name.find_first_of(",;\"<>\\") == std::string::npos) return b.Name + " <" + b.Address + ">";
  std::string quoted = "\"";
  for (char c : b.Name) {
    // Quotes and backslashes get a backslash, the escape that SplitRecipients steps over: A "B"
    // becomes "A \"B\"" before the address is added.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\" <" + b.Address + ">";
}

std::string JoinRecipients(const std::vector<Mailbox>& boxes, const std::string& charset) {
  std::string out;
  for (const Mailbox& b : boxes) {
    if (!out.empty()) out += "; ";
    // Each mailbox is converted by itself, so one already in UTF-8 is left alone even if its
    // neighbour is in the profile's code page.
    out += ToUtf8(ShowMailbox(b), charset);
  }
  return out;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

uint32_t ReadAttachment(const MapiFileDesc& f, Attachment& out) {
  const std::string path = Text(f.lpszPathName);
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return MAPI_E_ATTACHMENT_NOT_FOUND;
  // Directories, pipes and devices are refused before opening; opening or reading a pipe could
  // block the calling program.
  if (!S_ISREG(st.st_mode)) return MAPI_E_ATTACHMENT_OPEN_FAILURE;
  std::ifstream in(path, std::ios::binary);
  if (!in) return MAPI_E_ATTACHMENT_OPEN_FAILURE;
  std::ostringstream data;
  // An empty file inserts nothing and sets failbit on data, not on in; str() is then empty and the
  // file goes out as an empty attachment.
  data << in.rdbuf();
  if (in.bad()) return MAPI_E_ATTACHMENT_OPEN_FAILURE;
  out.Data = std::move(data).str();
  // The caller's display name wins over the path, and the content type follows that name: a
  // temporary file x1.tmp sent as report.pdf is labelled application/pdf.
  out.FileName = f.lpszFileName && *f.lpszFileName ? std::string(f.lpszFileName) : BaseName(path);
  out.ContentType = ContentTypeFor(out.FileName);
  return SUCCESS_SUCCESS;
}

// A recipient record of the caller: its address when it has one, else its
// name resolved as MAPIResolveName would.
uint32_t TakeRecipient(const MailProfile& p, const MapiRecipDesc& r, bool mayAsk, Mailbox& out) {
  std::string name = Text(r.lpszName);
  std::string address = Text(r.lpszAddress);
  if (HasControlChars(name) || HasControlChars(address)) return MAPI_E_INVALID_RECIPS;
  // The prefix is cut only when something follows it. A bare "SMTP:" stays and is judged as an
  // address, instead of becoming empty and falling back to the name.
  if (address.size() > 5 && SameText(address.substr(0, 5), "SMTP:")) address.erase(0, 5);
  if (address.empty()) return Resolve(p, name, mayAsk, out);
  if (!IsAddrSpec(address)) return MAPI_E_INVALID_RECIPS;
  out = Mailbox{name, address};
  return SUCCESS_SUCCESS;
}

uint32_t SendMessage(Session& s, const MapiMessage& m, FLAGS flags) {
  const MailProfile& p = s.Profile;
  OutgoingMail mail;
  mail.From = p.From;
  mail.Charset = p.Charset;
  mail.Subject = Text(m.lpszSubject);
  mail.Text = Text(m.lpszNoteText);
  // A line break in the subject would start a new header line in the finished message, so it is
  // refused before any recipient or file is looked at.
  if (HasControlChars(mail.Subject)) return MAPI_E_INVALID_MESSAGE;
  const bool dialog = (flags & MAPI_DIALOG) != 0 && CanShowDialogs();

  // Blind copies stay outside mail, which has no field for them, so BuildMessage cannot write them
  // into a header; they reach the envelope only.
  std::vector<Mailbox> bcc;
  for (ULONG i = 0; i < m.nRecipCount; ++i) {
    const MapiRecipDesc& r = m.lpRecips[i];
    Mailbox box;
    // The raw flag is passed on because Resolve tests CanShowDialogs itself. The first bad
    // recipient ends the whole send.
    if (uint32_t rc = TakeRecipient(p, r, (flags & MAPI_DIALOG) != 0, box)) return rc;
    switch (r.ulRecipClass) {
      case MAPI_TO: mail.To.push_back(box); break;
      case MAPI_CC: mail.Cc.push_back(box); break;
      case MAPI_BCC: bcc.push_back(box); break;
      default: return MAPI_E_BAD_RECIPTYPE;
    }
  }
  for (ULONG i = 0; i < m.nFileCount; ++i) {
    Attachment a;
    if (uint32_t rc = ReadAttachment(m.lpFiles[i], a)) return rc;
    mail.Files.push_back(std::move(a));
  }

  if (dialog) {
    Draft d;
    d.From = ToUtf8(ShowMailbox(p.From), p.Charset);
    d.To = JoinRecipients(mail.To, p.Charset);
    d.Cc = JoinRecipients(mail.Cc, p.Charset);
    d.Subject = ToUtf8(mail.Subject, p.Charset);
    d.Text = UnixLines(ToUtf8(mail.Text, p.Charset));
    for (const Attachment& a : mail.Files) d.Attachments.push_back(ToUtf8(a.FileName, p.Charset));
    // These outlive the check callback: it fills them from the draft, and they replace mail.To and
    // mail.Cc afterwards. That requires ReviewMail to have run check on the final draft before it
    // returns true.
    std::vector<Mailbox> to, cc;
    auto check = [&](const Draft& e) -> std::string {
      if (HasControlChars(e.Subject)) return "The subject must be a single line.";
      for (auto [text, list] : {std::pair{&e.To, &to}, std::pair{&e.Cc, &cc}}) {
        // Every check starts from empty lists; otherwise a second run after a correction would add
        // the recipients of the first again.
        list->clear();
        for (const std::string& part : SplitRecipients(*text)) {
          Mailbox box;
          const uint32_t rc = Resolve(p, part, true, box);
          // Cancelling the choice of one name yields a message about that recipient here and does
          // not by itself abort the send.
          if (rc == MAPI_USER_ABORT) return "Choose one of the entries for \"" + part + "\".";
          if (rc != SUCCESS_SUCCESS) return "Unknown recipient: " + part;
          list->push_back(box);
        }
      }
      // Blind recipients count although the draft does not show them, so a message with only those
      // can pass.
      if (to.empty() && cc.empty() && bcc.empty()) return "Name at least one recipient.";
      return {};
    };
    if (!ReviewMail(d, check)) return MAPI_USER_ABORT;
    mail.To = std::move(to);
    mail.Cc = std::move(cc);
    // The edited texts are UTF-8 whatever the profile's charset is; BuildMessage tests each text
    // itself and labels it accordingly.
    mail.Subject = d.Subject;
    mail.Text = d.Text;
  }

  // The callback has this test for the dialog; this one covers messages sent without it.
  if (mail.To.empty() && mail.Cc.empty() && bcc.empty()) return MAPI_E_INVALID_RECIPS;
  std::vector<std::string> envelope;
  for (const auto* list : {&mail.To, &mail.Cc, &bcc})
    for (const Mailbox& b : *list) envelope.push_back(b.Address);
  const std::string message = BuildMessage(mail, std::time(nullptr));
  return SendSmtp(p, s.Password, envelope, message);
}

// Nothing may cross the C boundary.
template <class F>
ULONG Guarded(F&& f) {
  // bad_alloc is caught first to keep its own result code; the catch-all would otherwise report it
  // as a general failure.
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return MAPI_E_INSUFFICIENT_MEMORY;
  } catch (...) {
    return MAPI_E_FAILURE;
  }
}

ULONG Logon(const char* profileName, const char* password, LHANDLE* session) {
  *session = 0;
  auto s = std::make_shared<Session>();
  if (uint32_t rc = LoadProfile(ProfileFileName(), Text(profileName), s->Profile)) return rc;
  // A null or empty password from the caller means the one stored in the profile.
  s->Password = password && *password ? std::string(password) : s->Profile.Password;
  if (HasControlChars(s->Password)) return MAPI_E_LOGIN_FAILURE;
  if (WouldSendInClear(s->Profile, s->Password)) return MAPI_E_LOGIN_FAILURE;  // never in the clear
  Layer& l = State();
  // The lock is taken after the profile has been loaded and checked, so slow file access does not
  // hold up other calls.
  std::lock_guard<std::mutex> guard(l.Lock);
  // 0 is what a failed log-on leaves in *session, so it is skipped when the counter wraps.
  if (l.Next == 0) l.Next = 1;
  const LHANDLE handle = l.Next++;
  l.Sessions[handle] = std::move(s);
  *session = handle;
  return SUCCESS_SUCCESS;
}

ULONG ResolveName(LHANDLE session, const char* name, FLAGS flags, MapiRecipDesc** out) {
  *out = nullptr;
  std::shared_ptr<Session> s = FindSession(session);
  if (!s) return MAPI_E_INVALID_SESSION;
  Mailbox box;
  if (uint32_t rc = Resolve(s->Profile, Text(name), (flags & MAPI_DIALOG) != 0, box)) return rc;
  auto buffer = std::make_unique<RecipBuffer>();
  // The caller gets a non-empty display name even for a nameless mailbox: the address stands in.
  buffer->Name = box.Name.empty() ? box.Address : box.Name;
  buffer->Address = box.Address;
  buffer->Desc.ulRecipClass = MAPI_TO;
  // Taken after both strings have their final text, since a later assignment could move their
  // storage and leave these pointers dangling.
  buffer->Desc.lpszName = buffer->Name.data();
  buffer->Desc.lpszAddress = buffer->Address.data();
  MapiRecipDesc* desc = &buffer->Desc;
  Layer& l = State();
  std::lock_guard<std::mutex> guard(l.Lock);
  // Moving the unique_ptr does not move the RecipBuffer, so desc stays valid. The buffer belongs
  // to no session: it lasts past log-off until MAPIFreeBuffer. *out is set after the insertion, so
  // it stays null if that throws.
  l.Buffers[desc] = std::move(buffer);
  *out = desc;
  return SUCCESS_SUCCESS;
}

}  // namespace
}  // namespace varlen::mapi

using namespace varlen::mapi;

VARLEN_MAPI_EXPORT ULONG MAPILogon(ULONG_PTR, LPSTR lpszProfileName, LPSTR lpszPassword, FLAGS, ULONG,
                                   LHANDLE* lplhSession) {
  // Tested ahead of Logon, whose first step writes through this pointer.
  if (!lplhSession) return MAPI_E_FAILURE;
  return Guarded([&] { return Logon(lpszProfileName, lpszPassword, lplhSession); });
}

VARLEN_MAPI_EXPORT ULONG MAPILogoff(LHANDLE lhSession, ULONG_PTR, FLAGS, ULONG) {
  Layer& l = State();
  std::lock_guard<std::mutex> guard(l.Lock);
  // An unknown handle, or one already logged off, is reported as invalid.
  return l.Sessions.erase(lhSession) == 1 ? SUCCESS_SUCCESS : MAPI_E_INVALID_SESSION;
}

VARLEN_MAPI_EXPORT ULONG MAPIResolveName(LHANDLE lhSession, ULONG_PTR, LPSTR lpszName, FLAGS flFlags, ULONG,
                                         MapiRecipDesc** lppRecip) {
  if (!lppRecip) return MAPI_E_FAILURE;
  return Guarded([&] { return ResolveName(lhSession, lpszName, flFlags, lppRecip); });
}

VARLEN_MAPI_EXPORT ULONG MAPIFreeBuffer(void* pv) {
  if (!pv) return SUCCESS_SUCCESS;
  Layer& l = State();
  std::lock_guard<std::mutex> guard(l.Lock);
  // The pointer serves only as a map key and is not dereferenced, so a foreign pointer or a second
  // free returns a failure.
  return l.Buffers.erase(pv) == 1 ? SUCCESS_SUCCESS : MAPI_E_FAILURE;
}

VARLEN_MAPI_EXPORT ULONG MAPISendMail(LHANDLE lhSession, ULONG_PTR, MapiMessage* lpMessage, FLAGS flFlags, ULONG) {
  std::shared_ptr<Session> s = FindSession(lhSession);
  if (!s) return MAPI_E_INVALID_SESSION;
  // SendMessage indexes both arrays by their counts, so a count without an array is refused; a
  // null array with a count of zero is fine.
  if (!lpMessage || (lpMessage->nRecipCount && !lpMessage->lpRecips) || (lpMessage->nFileCount && !lpMessage->lpFiles))
    return MAPI_E_INVALID_MESSAGE;
  return Guarded([&] { return SendMessage(*s, *lpMessage, flFlags); });
}

VARLEN_MAPI_EXPORT void VarlenMapiBusyCursor(int busy) { SetBusyCursor(busy != 0); }

VARLEN_MAPI_EXPORT const char* VarlenMapiLastError() { return LastSendError(); }
