// A system library opened on first need rather than linked: a run to a
// file never maps the print system's or a database client's libraries
// (with theirs, some thirty), which would cost every start of the program
// several milliseconds.
//
// The functions of a library are a struct of pointers, one per name of an
// X-macro list, typed by the library's own header:
//
//   #define CUPS_FUNCTIONS(X) X(cupsServer) X(httpClose)
//   struct CupsFunctions { CUPS_FUNCTIONS(VARLEN_LIBRARY_POINTER) };
//   const CupsFunctions* Cups() {
//     static const LoadedLibrary<CupsFunctions> lib("libcups.so.2", [](void* h, CupsFunctions& f) {
//       return CUPS_FUNCTIONS(VARLEN_LIBRARY_BIND) true; });
//     return lib.Get();
//   }
//
// A library once opened stays for the process (a helper thread may still
// be inside it).
#pragma once

#include <string>

namespace varlen {

// Opens Soname; nullptr with Error set when it cannot be loaded.
void* OpenSharedLibrary(const char* Soname, std::string& Error);
// The address of Name in Handle; nullptr when it is missing.
void* FindLibrarySymbol(void* Handle, const char* Name);

template <class Functions>
class LoadedLibrary {
 public:
  // Bind fills the pointers from a handle and says whether all were found.
  template <class BindAll>
  LoadedLibrary(const char* Soname, BindAll Bind) {
    void* handle = OpenSharedLibrary(Soname, error_);
    if (!handle) return;
    if (Bind(handle, functions_)) ok_ = true;
    else error_ = std::string(Soname) + " lacks a function this program uses";
  }
  // The functions, or nullptr when the library is missing or incomplete.
  const Functions* Get() const { return ok_ ? &functions_ : nullptr; }
  const std::string& Error() const { return error_; }

 private:
  Functions functions_{};
  bool ok_ = false;
  std::string error_;
};

template <class Pointer>
bool BindLibrarySymbol(void* Handle, const char* Name, Pointer& Out) {
  Out = reinterpret_cast<Pointer>(FindLibrarySymbol(Handle, Name));
  return Out != nullptr;
}

}  // namespace varlen

#define VARLEN_LIBRARY_POINTER(name) decltype(&::name) name;
#define VARLEN_LIBRARY_BIND(name) ::varlen::BindLibrarySymbol(h, #name, f.name) &&
