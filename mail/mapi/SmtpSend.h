// Handing a built message to the profile's SMTP server with libcurl.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Profile.h"

namespace varlen::mapi {

// Whether the profile would send Password without TLS (smtp:// with
// STARTTLS off); such a profile must not be used with a password.
bool WouldSendInClear(const MailProfile& Profile, std::string_view Password);

// Sends Message from the profile's sender to Recipients (addr-specs). With a
// Password the user (the profile's, else the sender's address) logs in, and
// only after TLS is up. Certificates are always verified (against the
// profile's CA file when it names one). Returns a Simple MAPI result: 0
// sent, 6 authentication refused, 14 a recipient refused, 23 no connection
// or no secure one, 2 any other refusal. Nothing is printed.
// The transfer's words for the last failed SendSmtp of this thread; "" after a success.
const char* LastSendError();

uint32_t SendSmtp(const MailProfile& Profile, std::string_view Password, const std::vector<std::string>& Recipients,
                  std::string_view Message);

}  // namespace varlen::mapi
