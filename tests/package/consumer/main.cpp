// An application of the installed library: loads a template and names its
// detail fields; with --mail PROFILE it logs on to the mail storage, which
// must find the mail layer of the installed package.
#include <cstdio>
#include <string>

#include <varlen/varlen.h>
#if __has_include(<varlen/mail/MapiStorage.h>)
#include <varlen/mail/MapiStorage.h>
#define HAVE_MAIL 1
#endif

int Mail([[maybe_unused]] const char* profile) {
#ifndef HAVE_MAIL
  std::printf("no mail storage in this package\n");
  return 1;
#else
  varlen::TrptMAPIStorage mail(nullptr);
  mail.ProfileName = profile;
  try {
    mail.Logon();
  } catch (const varlen::EMapiError& e) {
    std::printf("%s\n", e.Message().c_str());
    return 1;
  }
  const bool loaded = varlen::MapiLibraryHandle() != nullptr;
  mail.Logoff();
  std::printf("mail layer %s\n", loaded ? "loaded" : "missing");
  return loaded ? 0 : 1;
#endif
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (std::string(argv[1]) == "--mail") return argc == 3 ? Mail(argv[2]) : 2;
  varlen::TVarlen report(nullptr);
  report.SetClearFieldsList(false);
  std::string name = "*";
  if (!report.LoadFormat(argv[1], name, 1)) return 1;
  varlen::tRNAMEList& fields = report.FieldByNumber(varlen::rlDetail, 1);
  std::printf("%s: first detail field %s\n", name.c_str(), fields.GetAsName().c_str());
  return fields.GetAsName() == "*" ? 1 : 0;
}
