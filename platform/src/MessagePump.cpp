// The installed message-queue pump.
#include "varlen/platform/MessagePump.h"

#include "ServiceSlot.h"

namespace varlen {
namespace {

// Holds the process-wide message pump in a slot built on first use; SetMessagePump replaces the
// pump, and ProcessMessages runs the one the slot returns.
ServiceSlot<MessagePump, HeadlessMessagePump>& Slot() {
  static ServiceSlot<MessagePump, HeadlessMessagePump> slot;
  return slot;
}

}  // namespace

MessagePump& MessagePumpService() { return Slot().Get(); }

std::unique_ptr<MessagePump> SetMessagePump(std::unique_ptr<MessagePump> pump) { return Slot().Set(std::move(pump)); }

void ProcessMessages() { MessagePumpService().ProcessMessages(); }

}  // namespace varlen
