// TrptMAPIStorage: the mail storage component. It sends a finished report as
// an attachment through the Simple MAPI functions of our mail layer, a
// shared library loaded at every Logon and released at a successful Logoff.
//
// The layer is found by the name kMapiLibraryName through the library
// search path, unless the environment variable VARLEN_MAPI_LIBRARY names
// another file (a path or a library name); as a last resort the copy
// installed with Varlen is tried. The layer's mail profiles and address
// books are described in mail/README.md.
#pragma once

#include <cstdint>
#include <string>

#include "varlen/engine/Contracts.h"
#include "varlen/platform/Exception.h"

namespace varlen {

inline constexpr const char* kMapiLibraryName = "libvarlen-mapi.so.1";
inline constexpr const char* kMapiLibraryVariable = "VARLEN_MAPI_LIBRARY";

// A failure of the mail system: Message() is "MAPI: <text>. ErrorCode = <c>".
class EMapiError : public Exception {
 public:
  EMapiError(std::string Message, int Code) : Exception(std::move(Message)), ErrorCode(Code) {}
  int ErrorCode;
  // What the transfer met, in its own words ("Failed to connect to ...",
  // "STARTTLS not supported."); empty when the layer says nothing.
  std::string Cause;
  std::string Detail() const override { return Cause; }
};

// The user cancelled a mail dialog; Message() is "User Abort". Callers end
// the command without telling the user (there is nothing to tell).
class EMapiUserAbort : public Exception {
 public:
  EMapiUserAbort() : Exception("User Abort") {}
};

// The text of a Simple MAPI result code: the SMapiError entry for 1..26
// (7 is undefined there), "Unknown Error" for 7 and codes beyond 26.
const char* SMapiError(uint32_t Code);
// Raises the exception of result code Code; returns when Code is 0.
// 1 raises EMapiUserAbort, every other code EMapiError.
void MapiCheck(uint32_t Code);

class TrptMAPIStorage : public TrptStorage {
 public:
  // The four lists are empty, Review is True and there is no session.
  explicit TrptMAPIStorage(TComponent* AOwner = nullptr);
  // Does not log off: an open session stays open in the mail layer.
  ~TrptMAPIStorage() override;
  std::string ClassName() const override { return "TrptMAPIStorage"; }

  // Each setter keeps a copy of the lines; each getter gives a copy.
  void SetAttachments(const TStringList& Value) override { attachments_ = Value; }
  TStringList GetAttachments() override { return attachments_; }
  void SetToRecipients(const TStringList& Value) override { toRecipients_ = Value; }
  TStringList GetToRecipients() override { return toRecipients_; }
  void SetCcRecipients(const TStringList& Value) override { ccRecipients_ = Value; }
  TStringList GetCcRecipients() override { return ccRecipients_; }
  void SetMailMessage(const TStringList& Value) override { mailMessage_ = Value; }
  TStringList GetMailMessage() override { return mailMessage_; }

  // Loads the mail layer and logs on with ProfileName and Password. Raises
  // EMapiError 3 when the layer cannot be loaded or lacks a function, and
  // the error of the layer's result otherwise; the load is then released
  // again. A session still open from an earlier failed command is logged
  // off first.
  void Logon() override;
  // Closes the session and releases the layer. On a failure of the layer
  // the session and the load stay and EMapiError is raised. Without a
  // session it does nothing.
  void Logoff() override;
  // Resolves the To lines, then the Cc lines, and sends MessageText with
  // the attachments (a line of one blank per attachment is appended to
  // MessageText first). With Review, or without a To line, the layer may
  // show its send dialog. A line that does not resolve stops the send
  // before anything goes. Without a session: EMapiError 19.
  void Send() override;

  // The session handle of the mail layer; 0 when there is none.
  uint32_t Session() const { return session_; }

 private:
  TStringList attachments_;
  TStringList toRecipients_;
  TStringList ccRecipients_;
  TStringList mailMessage_;
  uint32_t session_ = 0;
};

// The handle of the loaded mail layer (MAPILIB), shared by every storage of
// the program; nullptr while no session holds a load.
void* MapiLibraryHandle();
// How many loads the open sessions hold.
int MapiLibraryLoads();

// Records TrptMAPIStorage on the palette page "Varlen".
void RPTMapiRegister();

}  // namespace varlen
