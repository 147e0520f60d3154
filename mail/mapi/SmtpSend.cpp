// SMTP through libcurl: STARTTLS required when asked for, peer and host
// checked, no verbose output (it would show the AUTH exchange), no .netrc.
#include "SmtpSend.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <string.h>  // explicit_bzero

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "varlen/mail/SimpleMapi.h"

namespace varlen::mapi {
namespace {

// The part of the message not yet handed to curl. It only views the caller's bytes, so they must
// stay in place until curl_easy_perform returns.
struct Reader {
  std::string_view rest;
};

// Fills curl's buffer from the front of rest and drops what was copied. With a 65536-byte buffer,
// a 100000-byte message goes as 65536, then 34464, then 0 bytes, and 0 tells curl the upload is
// complete.
size_t ReadMessage(char* buffer, size_t size, size_t count, void* user) {
  auto* r = static_cast<Reader*>(user);
  const size_t n = std::min(size * count, r->rest.size());
  std::memcpy(buffer, r->rest.data(), n);
  r->rest.remove_prefix(n);
  return n;
}

// The profile's Timeout for the whole call: the answer after the message
// and the goodbye that ends the session included, which neither of the
// transfer library's own limits covers.
// Past it the connection is shut, so that no goodbye waits either.
struct Deadline {
  // Taken from the steady clock, so setting the system time neither shortens nor extends the wait.
  std::chrono::steady_clock::time_point at;
  curl_socket_t socket = CURL_SOCKET_BAD;
  bool passed = false;
};

// curl's progress callback: 0 lets the transfer go on, any other value aborts it.
int CheckDeadline(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* d = static_cast<Deadline*>(user);
  if (std::chrono::steady_clock::now() < d->at) return 0;
  d->passed = true;
  // Only shut down, not closed: the descriptor still belongs to curl, which closes it itself.
  // There is no socket yet while the host name is being resolved.
  if (d->socket != CURL_SOCKET_BAD) ::shutdown(d->socket, SHUT_RDWR);
  return 1;
}

// curl calls this once the socket exists but before it connects, so CheckDeadline can also cut off
// a connection attempt.
int KeepSocket(void* user, curl_socket_t socket, curlsocktype) {
  static_cast<Deadline*>(user)->socket = socket;
  return CURL_SOCKOPT_OK;
}

// Turns curl's result into a Simple MAPI code. The error text is needed because CURLE_SEND_ERROR
// stands both for a command the server refused and for a broken connection.
uint32_t ResultOf(CURLcode code, long smtpCode, const char* error) {
  switch (code) {
    case CURLE_OK:
      return SUCCESS_SUCCESS;
    case CURLE_LOGIN_DENIED:
    case CURLE_REMOTE_ACCESS_DENIED:
      return MAPI_E_ACCESS_DENIED;
    case CURLE_OUT_OF_MEMORY:
      return MAPI_E_INSUFFICIENT_MEMORY;
    case CURLE_SEND_ERROR:
      // curl names the refused command: "RCPT failed: 550", "MAIL failed: 530".
      if (std::strncmp(error, "RCPT failed", 11) == 0) return MAPI_E_UNKNOWN_RECIPIENT;
      // SMTP reply 530 means the server wants authentication first.
      if (std::strncmp(error, "MAIL failed", 11) == 0) return smtpCode == 530 ? MAPI_E_ACCESS_DENIED : MAPI_E_FAILURE;
      if (std::strncmp(error, "DATA failed", 11) == 0) return MAPI_E_FAILURE;
      return MAPI_E_NETWORK_FAILURE;
    case CURLE_WEIRD_SERVER_REPLY:
      if (smtpCode == 552) return MAPI_E_TEXT_TOO_LARGE;
      // A reply of 400 or more is a refusal by the server; anything lower, including 0 for no
      // reply, counts as a failed conversation.
      return smtpCode >= 400 ? MAPI_E_FAILURE : MAPI_E_NETWORK_FAILURE;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return MAPI_E_NETWORK_FAILURE;
    default:
      return MAPI_E_FAILURE;
  }
}

}  // namespace

// One text per thread, so parallel sends don't overwrite each other's. The pointer LastSendError
// returns holds only until the same thread sends again.
thread_local std::string t_lastError;

const char* LastSendError() { return t_lastError.c_str(); }

bool WouldSendInClear(const MailProfile& Profile, std::string_view Password) {
  return !Password.empty() && !Profile.ImplicitTls && !Profile.StartTls;
}

// Returns a Simple MAPI code and leaves the wording in t_lastError, which stays empty on the early
// returns before the transfer.
uint32_t SendSmtp(const MailProfile& Profile, std::string_view Password, const std::vector<std::string>& Recipients,
                  std::string_view Message) {
  t_lastError.clear();
  if (WouldSendInClear(Profile, Password)) return MAPI_E_ACCESS_DENIED;
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return MAPI_E_INSUFFICIENT_MEMORY;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> rcpts(nullptr, &curl_slist_free_all);
  for (const std::string& r : Recipients) {
    curl_slist* more = curl_slist_append(rcpts.get(), ("<" + r + ">").c_str());
    if (!more) return MAPI_E_INSUFFICIENT_MEMORY;
    // For a list that isn't empty, append returns the same head. Without the release, reset would
    // free the very list it is about to keep.
    rcpts.release();
    rcpts.reset(more);
  }
  const std::string from = "<" + Profile.From.Address + ">";
  std::string user = Profile.User.empty() ? Profile.From.Address : Profile.User;
  // A string_view need not end in a zero, which curl requires, and an own copy can be wiped
  // afterwards.
  std::string password(Password);
  char error[CURL_ERROR_SIZE] = {};
  Reader reader{Message};

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_URL, Profile.Server.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  // CURLUSESSL_ALL makes the transfer fail when TLS can't be had, instead of going on in plain
  // text.
  curl_easy_setopt(c, CURLOPT_USE_SSL,
                   static_cast<long>(Profile.ImplicitTls || Profile.StartTls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!Profile.CaFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, Profile.CaFile.c_str());
  if (!password.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
  }
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpts.get());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadMessage);
  curl_easy_setopt(c, CURLOPT_READDATA, &reader);
  // A Timeout of 60 gives 30 seconds to connect, a Timeout of 10 gives 10.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, std::min(Profile.TimeoutSeconds, 30L));
  // The library's limits stay as a backstop behind the deadline, which it
  // asks about at least every second while it waits.
  curl_easy_setopt(c, CURLOPT_TIMEOUT, Profile.TimeoutSeconds + 2);
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, Profile.TimeoutSeconds + 2);
  Deadline deadline{std::chrono::steady_clock::now() + std::chrono::seconds(Profile.TimeoutSeconds)};
  // curl calls the progress function only while NOPROGRESS is off, so the deadline depends on this
  // line.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, CheckDeadline);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &deadline);
  curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, KeepSocket);
  curl_easy_setopt(c, CURLOPT_SOCKOPTDATA, &deadline);

  CURLcode code = curl_easy_perform(c);
  // The abort or the shut socket can surface as various curl errors, so they are all made one
  // timeout, which ResultOf reports as a network failure. A transfer that still succeeded keeps
  // its success.
  if (deadline.passed && code != CURLE_OK) {
    code = CURLE_OPERATION_TIMEDOUT;
    std::snprintf(error, sizeof error, "no answer from the server within the profile's Timeout of %ld s",
                  Profile.TimeoutSeconds);
  }
  long smtpCode = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &smtpCode);
  // curl keeps its own copy of the password until cleanup; ours goes now.
  ::explicit_bzero(password.data(), password.size());
  t_lastError = code == CURLE_OK ? std::string() : *error ? std::string(error) : curl_easy_strerror(code);
  return ResultOf(code, smtpCode, error);
}

}  // namespace varlen::mapi
