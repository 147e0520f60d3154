// The mail layer as the storages of one program share it: the library
// handle and the entry points, loaded again at every Logon and released at
// every successful Logoff. Main thread only, like the storages.
#pragma once

#include "varlen/mail/SimpleMapi.h"

namespace varlen::mapilib {

struct EntryPoints {
  LPMAPILOGON Logon = nullptr;
  LPMAPILOGOFF Logoff = nullptr;
  LPMAPISENDMAIL SendMail = nullptr;
  LPMAPIFREEBUFFER FreeBuffer = nullptr;
  LPMAPIRESOLVENAME ResolveName = nullptr;
  LPVARLENMAPIBUSYCURSOR BusyCursor = nullptr;  // optional
  LPVARLENMAPILASTERROR LastError = nullptr;    // optional
};

// Loads the layer once more. False when it cannot be loaded or lacks one of
// the five functions (nothing stays loaded then).
bool Load();
// Gives back one load; the handle is forgotten when the last one goes.
void Release();
// The entry points of the loaded layer; all null while nothing is loaded.
const EntryPoints& Entries();
void* Handle();
int Loads();

}  // namespace varlen::mapilib
