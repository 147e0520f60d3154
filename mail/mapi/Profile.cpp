// Reading mail profiles with the platform's ini reader: the same file rules
// as VARLEN.INI, so that one format serves both.
#include "Profile.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "varlen/mail/SimpleMapi.h"
#include "varlen/platform/IniFile.h"

namespace varlen::mapi {
namespace {

// Keeps "left empty" and "not understood" apart: an empty value gives fallback with *ok true,
// while "maybe" gives fallback with *ok false. LoadProfile rejects the second, so a misspelt
// StartTLS setting does not quietly act as the default.
bool ReadFlag(const std::string& value, bool fallback, bool* ok) {
  *ok = true;
  if (value.empty()) return fallback;
  for (const char* yes : {"yes", "true", "on", "1"})
    if (SameText(value, yes)) return true;
  for (const char* no : {"no", "false", "off", "0"})
    if (SameText(value, no)) return false;
  *ok = false;
  return fallback;
}

// The profile an empty name stands for.
std::string DefaultProfile(const TIniFile& ini) {
  std::string name = ini.ReadString("Profiles", "Default", "");
  if (!name.empty()) return name;
  std::string only;
  for (const std::string& section : ini.ReadSections()) {
    // The prefix is 8 characters with its blank, so "Profile Office" yields "Office". The size
    // test skips a section that has nothing after the prefix.
    if (section.size() > 8 && SameText(section.substr(0, 8), "Profile ")) {
      if (!only.empty()) return {};  // several: none is the default
      only = section.substr(8);
    }
  }
  return only;
}

// A file that holds a password must not be open to others, as ssh and libpq
// demand of their key and password files: only its owner may read it (root's
// may be read by its group, for a system-wide file). Says so when it is not.
bool PrivateEnough(const std::string& fileName) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) return false;
  // The mask holds the bits that must be off. With mode 0640 a root-owned file passes, because
  // group read is not in its mask, but a user's file fails; 0600 passes for both.
  const mode_t open = st.st_uid == 0 ? (S_IWGRP | S_IXGRP | S_IRWXO) : (S_IRWXG | S_IRWXO);
  if ((st.st_mode & open) == 0) return true;
  std::fprintf(stderr,
               "varlen: the mail profile file %s holds a password and can be read by others (mode %04o); "
               "it is not used. Make it private: chmod 600 %s\n",
               fileName.c_str(), static_cast<unsigned>(st.st_mode & 07777), fileName.c_str());
  return false;
}

}  // namespace

std::string ProfileFileName() {
  // A path from the variable is returned without looking whether the file exists. LoadProfile then
  // fails on a wrong path, and no other file is tried in its place.
  if (const char* env = std::getenv(kProfilesVariable); env && *env) return env;
  std::filesystem::path dir;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) dir = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home) dir = std::filesystem::path(home) / ".config";
  if (!dir.empty()) {
    std::filesystem::path user = dir / "varlen" / "mail.ini";
    std::error_code ec;
    // The error_code overload does not throw, so a directory that cannot be searched counts as
    // having no user file and the system-wide path is returned.
    if (std::filesystem::is_regular_file(user, ec)) return user.string();
  }
  return "/etc/varlen/mail.ini";
}

bool IsServerUrl(std::string_view Url, bool* ImplicitTls) {
  if (HasControlChars(Url)) return false;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(Url).c_str(), 0) != CURLUE_OK) return false;
  // A component the URL lacks comes back as an empty string, so the checks below treat absent and
  // empty alike. The text belongs to curl and is copied before curl_free.
  auto part = [&](CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(u.get(), which, &text, 0) != CURLUE_OK || !text) return std::string();
    std::string s = text;
    curl_free(text);
    return s;
  };
  const std::string scheme = part(CURLUPART_SCHEME);
  if (scheme != "smtp" && scheme != "smtps") return false;
  if (part(CURLUPART_HOST).empty()) return false;
  // The path is left out of this list on purpose of the protocol: in an SMTP URL curl takes it as
  // the client name for its greeting.
  for (CURLUPart secret : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY, CURLUPART_FRAGMENT})
    if (!part(secret).empty()) return false;
  // Written only on success; a caller that gets false finds its variable unchanged, and null is
  // allowed.
  if (ImplicitTls) *ImplicitTls = scheme == "smtps";
  return true;
}

// Checks run in file order of need and stop at the first failure. Everything is gathered in a
// local profile and moved to Out at the end, so Out is untouched by a failed load.
uint32_t LoadProfile(const std::string& FileName, std::string_view Name, MailProfile& Out) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(FileName, ec)) return MAPI_E_LOGIN_FAILURE;
  const TIniFile ini(FileName);
  // Only a Name that is empty before trimming asks for the default. DefaultProfile may itself
  // return an empty name, which the next line rejects.
  std::string name = Name.empty() ? DefaultProfile(ini) : std::string(Trim(Name));
  if (name.empty() || HasControlChars(name)) return MAPI_E_LOGIN_FAILURE;
  const std::string section = "Profile " + name;
  if (!ini.SectionExists(section)) return MAPI_E_LOGIN_FAILURE;

  MailProfile p;
  p.Name = name;
  p.Server = ini.ReadString(section, "Server", "");
  if (!IsServerUrl(p.Server, &p.ImplicitTls)) return MAPI_E_LOGIN_FAILURE;
  bool ok = true;
  p.StartTls = ReadFlag(ini.ReadString(section, "StartTLS", ""), true, &ok);
  if (!ok) return MAPI_E_LOGIN_FAILURE;
  auto from = ParseMailbox(ini.ReadString(section, "From", ""));
  if (!from) return MAPI_E_LOGIN_FAILURE;
  p.From = *from;
  p.User = ini.ReadString(section, "User", "");
  p.Password = ini.ReadString(section, "Password", "");
  if (HasControlChars(p.User) || HasControlChars(p.Password)) return MAPI_E_LOGIN_FAILURE;
  // The permission test depends on a password being present, so a profile file without one may be
  // readable by everybody.
  if (!p.Password.empty() && !PrivateEnough(FileName)) return MAPI_E_LOGIN_FAILURE;
  p.CaFile = ini.ReadString(section, "CAFile", "");
  if (!p.CaFile.empty() && ::access(p.CaFile.c_str(), R_OK) != 0) return MAPI_E_LOGIN_FAILURE;
  const int timeout = ini.ReadInteger(section, "Timeout", 60);
  // Zero must not get through: curl reads a timeout of 0 as no limit at all.
  if (timeout < 1 || timeout > 3600) return MAPI_E_LOGIN_FAILURE;
  p.TimeoutSeconds = timeout;
  const std::string charset = ini.ReadString(section, "Charset", "");
  if (!charset.empty()) {
    if (charset.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_:.") !=
        std::string::npos)
      return MAPI_E_LOGIN_FAILURE;
    p.Charset = charset;
  }
  const std::string book = "Addresses " + name;
  const TStringList keys = ini.ReadSection(book);
  const TStringList entries = ini.ReadSectionValues(book);
  // Keys and entries are two readings of one section, paired by index; the bound on both sizes
  // keeps the loop inside the shorter list.
  for (size_t i = 0; i < keys.size() && i < entries.size(); ++i) {
    const std::string address(Trim(std::string_view(entries[i]).substr(entries[i].find('=') + 1)));
    if (!IsAddrSpec(address) || HasControlChars(keys[i])) return MAPI_E_LOGIN_FAILURE;
    p.AddressBook.push_back({keys[i], address});
  }
  Out = std::move(p);
  return SUCCESS_SUCCESS;
}

}  // namespace varlen::mapi
