// The message-queue pump: a run calls ProcessMessages once per record and
// around its start and end, so that a window's Stop button and repaints are
// served while the run holds the thread.
//
// The headless pump has no queue and returns at once. A GUI pump serves its
// toolkit's queue and does nothing when called from a thread other than the
// one that owns the windows, so a report run in a worker thread may call it
// freely.
#pragma once

#include <memory>

namespace varlen {

class MessagePump {
 public:
  virtual ~MessagePump() = default;
  // Handles the events waiting now, then returns; never waits for new ones.
  virtual void ProcessMessages() = 0;
};

class HeadlessMessagePump : public MessagePump {
 public:
  void ProcessMessages() override {}
};

// The pump in use; the headless one until a program sets another.
MessagePump& MessagePumpService();
// Installs a pump for the process (nullptr: headless); returns the old one.
std::unique_ptr<MessagePump> SetMessagePump(std::unique_ptr<MessagePump> pump);

// Processes the waiting messages through the installed pump.
void ProcessMessages();

}  // namespace varlen
