// Fuzzes the JSON form reader: any bytes as a form file of a report with
// its viewer parameters, a calculator and a storage; what was read is
// written again and must read back to the same form.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "varlen/calc/RptCalculator.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/Registry.h"
#include "varlen/platform/Streaming.h"

using namespace varlen;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    RegisterClass("TVarlen", [](TComponent* owner) { return new TVarlen(owner); });
    RegisterClass("TrptCalculator", [](TComponent* owner) { return new TrptCalculator(owner); });
    return true;
  }();
  (void)registered;
  nlohmann::json form = nlohmann::json::parse(data, data + size, nullptr, false);
  if (form.is_discarded()) return 0;
  TComponent root;
  try {
    ReadComponent(root, form);
  } catch (const EReadError&) {
    return 0;
  } catch (const Exception&) {
    return 0;  // a setter's own refusal
  }
  const nlohmann::json written = WriteComponent(root);
  TComponent again;
  try {
    ReadComponent(again, written);
  } catch (const Exception&) {
    Check(false);  // what the reader wrote, it must read
  }
  Check(WriteComponent(again) == written);
  return 0;
}
