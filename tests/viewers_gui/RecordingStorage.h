// A storage that records what the viewers' Send asks of it, and a stand-in
// for the mail layer's silent abort (the GUI tests do not link the mail
// layer; the viewers know the abort by its name).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "varlen/engine/Contracts.h"
#include "varlen/platform/Exception.h"

namespace varlen {
namespace {

class RecordingStorage : public TrptStorage {
 public:
  RecordingStorage() : TrptStorage(nullptr) {}
  std::vector<std::string> Log;
  std::function<void()> OnSend;
  TStringList attachments;
  void SetAttachments(const TStringList& Value) override {
    attachments = Value;
    Log.push_back("attach " + (Value.empty() ? std::string() : Value.front()) + " of " + std::to_string(Value.size()));
  }
  TStringList GetAttachments() override { return attachments; }
  void SetToRecipients(const TStringList&) override {}
  TStringList GetToRecipients() override { return {}; }
  void SetCcRecipients(const TStringList&) override {}
  TStringList GetCcRecipients() override { return {}; }
  void SetMailMessage(const TStringList&) override {}
  TStringList GetMailMessage() override { return {}; }
  void Logon() override { Log.push_back("Logon"); }
  void Logoff() override { Log.push_back("Logoff"); }
  void Send() override {
    Log.push_back("Send");
    if (OnSend) OnSend();
  }
};

class EMapiUserAbort : public Exception {
 public:
  EMapiUserAbort() : Exception("Aborted by the user") {}
};

}  // namespace
}  // namespace varlen
