// The recording stand-in of the mail layer (see RecordingMapi.h).
#include "RecordingMapi.h"

#include <memory>

#include "varlen/mail/SimpleMapi.h"

using varlen::recording::State;

namespace {

// Built on first use and kept for as long as the library is loaded, so every function here and the
// test share one record.
State& S() {
  static State s;
  return s;
}

std::string Text(const char* s) { return s ? s : ""; }

// Keeps the strings next to the descriptor whose pointers lead into them, so both live and die
// together.
struct Desc {
  MapiRecipDesc d{};
  std::string name, address;
};

// The key is the very pointer handed to the caller, which lets MAPIFreeBuffer find the owner.
std::map<void*, std::unique_ptr<Desc>>& Live() {
  static std::map<void*, std::unique_ptr<Desc>> live;
  return live;
}

}  // namespace

extern "C" {

// Exported with a C name so that a test can find it with dlsym.
State* RecordingMapiState() { return &S(); }

ULONG MAPILogon(ULONG_PTR, LPSTR profile, LPSTR password, FLAGS flags, ULONG, LHANDLE* session) {
  S().Calls.push_back("Logon");
  S().LastProfile = Text(profile);
  S().LastPassword = Text(password);
  S().LogonFlags.push_back(flags);
  // A forced failure leaves the caller's session untouched and uses up no number.
  if (S().LogonResult) return S().LogonResult;
  *session = S().NextSession++;
  return 0;
}

ULONG MAPILogoff(LHANDLE, ULONG_PTR, FLAGS, ULONG) {
  S().Calls.push_back("Logoff");
  return S().LogoffResult;
}

ULONG MAPIResolveName(LHANDLE, ULONG_PTR, LPSTR name, FLAGS flags, ULONG, MapiRecipDesc** out) {
  const std::string text = Text(name);
  S().Calls.push_back("Resolve " + text);
  S().ResolveFlags.push_back(flags);
  // Only a nonzero entry forces a result, and then nothing is allocated that would need freeing.
  if (auto it = S().ResolveResults.find(text); it != S().ResolveResults.end() && it->second) return it->second;
  auto owned = std::make_unique<Desc>();
  Desc* d = owned.get();
  Live()[&d->d] = std::move(owned);
  d->name = "Name of " + text;
  d->address = text + "@example.org";
  // The pointers are taken after the strings have their final text, since an assignment may move
  // the buffer.
  d->d.lpszName = d->name.data();
  d->d.lpszAddress = d->address.data();
  ++S().Allocated;
  *out = &d->d;
  return 0;
}

ULONG MAPIFreeBuffer(void* p) {
  S().Calls.push_back("Free");
  // An unknown pointer, or one freed before, erases nothing and is not counted in Freed, though
  // the call is still recorded.
  if (Live().erase(p) != 1) return MAPI_E_FAILURE;
  ++S().Freed;
  return 0;
}

// Copies every text, because the caller frees its descriptors after the call while the test reads
// the record later.
ULONG MAPISendMail(LHANDLE session, ULONG_PTR, MapiMessage* m, FLAGS flags, ULONG) {
  S().Calls.push_back("Send");
  varlen::recording::Send s;
  s.Session = session;
  s.Flags = flags;
  s.Subject = Text(m->lpszSubject);
  s.NoteText = Text(m->lpszNoteText);
  s.OtherFieldsZero = m->ulReserved == 0 && !m->lpszMessageType && !m->lpszDateReceived && !m->lpszConversationID &&
                      m->flFlags == 0 && !m->lpOriginator;
  for (ULONG i = 0; i < m->nRecipCount; ++i) {
    const MapiRecipDesc& r = m->lpRecips[i];
    s.Recips.push_back({r.ulRecipClass, Text(r.lpszName), Text(r.lpszAddress), r.ulEIDSize, r.lpEntryID == nullptr});
  }
  for (ULONG i = 0; i < m->nFileCount; ++i) {
    const MapiFileDesc& f = m->lpFiles[i];
    s.Files.push_back({f.ulReserved, f.flFlags, f.nPosition, Text(f.lpszPathName), f.lpszFileName == nullptr,
                       f.lpFileType == nullptr});
  }
  S().Sends.push_back(std::move(s));
  return S().SendResult;
}

void VarlenMapiBusyCursor(int busy) { S().Calls.push_back(busy ? "Busy" : "Idle"); }

}  // extern "C"
