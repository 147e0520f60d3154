#include "varlen/platform/SharedLibrary.h"

#include <dlfcn.h>

namespace varlen {

void* OpenSharedLibrary(const char* Soname, std::string& Error) {
  // Local: its symbols must not stand in for the program's own.
  void* handle = ::dlopen(Soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    const char* why = ::dlerror();
    Error = why ? why : std::string("cannot load ") + Soname;
  }
  return handle;
}

void* FindLibrarySymbol(void* Handle, const char* Name) { return ::dlsym(Handle, Name); }

}  // namespace varlen
