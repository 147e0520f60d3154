// Loading the mail layer with dlopen. Each Logon takes a load of its own and
// each successful Logoff gives one back, so the handle stays valid while any
// storage of the program still has a session.
#include "MapiLibrary.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "varlen/mail/MapiStorage.h"

namespace varlen::mapilib {
namespace {

struct Shared {
  void* handle = nullptr;  // MAPILIB
  std::string name;        // the file it was loaded from
  int loads = 0;
  EntryPoints entries;
};

Shared& State() {
  static Shared s;
  return s;
}

// Where the layer is looked for, in order.
std::vector<std::string> Candidates() {
  std::vector<std::string> names;
  if (const char* env = std::getenv(kMapiLibraryVariable); env && *env) {
    names.emplace_back(env);  // a setting means exactly that file
    return names;
  }
  std::error_code ec;
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
#ifdef VARLEN_MAPI_BUILD_DIR
  // A program of the build tree (tests, the varlen command before it is
  // installed) takes the layer of its own build.
  if (!ec && exe.rfind(VARLEN_MAPI_BUILD_DIR "/", 0) == 0) names.emplace_back(VARLEN_MAPI_BUILD_PATH);
#endif
  names.emplace_back(kMapiLibraryName);
#ifdef VARLEN_MAPI_RELATIVE_LIBDIR
  // A program installed with Varlen under another prefix: bin/../lib.
  if (!ec) {
    const std::filesystem::path prefix = std::filesystem::path(exe).parent_path().parent_path();
    names.push_back((prefix / VARLEN_MAPI_RELATIVE_LIBDIR / kMapiLibraryName).string());
  }
#endif
#ifdef VARLEN_MAPI_INSTALLED_PATH
  names.emplace_back(VARLEN_MAPI_INSTALLED_PATH);
#endif
  return names;
}

template <class F>
bool Take(void* handle, const char* name, F& out) {
  out = reinterpret_cast<F>(::dlsym(handle, name));
  return out != nullptr;
}

}  // namespace

bool Load() {
  Shared& s = State();
  void* handle = nullptr;
  if (s.loads > 0) {
    // The open sessions belong to the file already loaded: take it again,
    // whatever the setting says now.
    handle = ::dlopen(s.name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    ++s.loads;
    return true;
  }
  std::string name;
  for (const std::string& candidate : Candidates()) {
    if ((handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) != nullptr) {
      name = candidate;
      break;
    }
  }
  if (!handle) return false;
  EntryPoints e;
  if (!Take(handle, "MAPILogon", e.Logon) || !Take(handle, "MAPILogoff", e.Logoff) ||
      !Take(handle, "MAPISendMail", e.SendMail) || !Take(handle, "MAPIFreeBuffer", e.FreeBuffer) ||
      !Take(handle, "MAPIResolveName", e.ResolveName)) {
    ::dlclose(handle);
    return false;
  }
  Take(handle, "VarlenMapiBusyCursor", e.BusyCursor);
  Take(handle, "VarlenMapiLastError", e.LastError);
  s.handle = handle;
  s.name = name;
  s.entries = e;
  s.loads = 1;
  return true;
}

void Release() {
  Shared& s = State();
  if (s.loads == 0) return;
  ::dlclose(s.handle);  // one dlclose for every dlopen
  if (--s.loads == 0) {
    s.handle = nullptr;
    s.name.clear();
    s.entries = {};
  }
}

const EntryPoints& Entries() { return State().entries; }
void* Handle() { return State().handle; }
int Loads() { return State().loads; }

}  // namespace varlen::mapilib
