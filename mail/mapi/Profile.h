// Mail profiles: named mail accounts in the layer's configuration file, each
// with its SMTP server, sender, optional credentials and address book.
//
//   [Profiles]
//   Default=Office            ; the profile an empty profile name means
//   [Profile Office]
//   Server=smtp://mail.example.org:587   ; smtp:// or smtps://
//   StartTLS=yes              ; smtp:// only; yes (the default) or no
//   User=jane                 ; default: the sender's address
//   Password=...              ; optional; the application's one wins
//   From=Jane Doe <jane@example.org>
//   CAFile=/path/ca.pem       ; certificates to trust instead of the system's
//   Timeout=60                ; seconds for the whole SMTP exchange
//   Charset=windows-1257      ; label of texts that are not UTF-8
//   [Addresses Office]
//   Bob Smith=bob@example.org
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Address.h"

namespace varlen::mapi {

inline constexpr const char* kProfilesVariable = "VARLEN_MAIL_PROFILES";

struct MailProfile {
  std::string Name;
  std::string Server;
  bool ImplicitTls = false;  // smtps://
  bool StartTls = true;
  std::string User;
  std::string Password;
  Mailbox From;
  std::string CaFile;
  long TimeoutSeconds = 60;
  std::string Charset = "windows-1252";
  std::vector<Mailbox> AddressBook;  // in file order
};

// $VARLEN_MAIL_PROFILES when set and not empty; otherwise the per-user file
// ($XDG_CONFIG_HOME or ~/.config, then varlen/mail.ini) when it exists;
// otherwise /etc/varlen/mail.ini.
std::string ProfileFileName();

// Reads profile Name (an empty name: the default one, or the only one) from
// FileName. 0 and Out filled, or MAPI_E_LOGIN_FAILURE for a missing file or
// profile, a server that is not an smtp:// or smtps:// URL or that carries
// credentials, a sender that is no address, an unreadable CA file, an
// address-book entry that is no address, or a password in a file that
// others may read (said on standard error).
uint32_t LoadProfile(const std::string& FileName, std::string_view Name, MailProfile& Out);

// Whether Url is smtp:// or smtps:// with a host and nothing secret or
// unexpected in it (no user, password, query or fragment).
bool IsServerUrl(std::string_view Url, bool* ImplicitTls);

}  // namespace varlen::mapi
