// TVarlen::SetFieldFormat: the number formats of fields by name.
#include "FileNames.h"
#include "NumberMask.h"
#include "ReportState.h"
#include "varlen/engine/StrUtils.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/Exception.h"

namespace varlen {

// Names are matched trimmed and in upper case, the same form Prepare gives a field's name before
// it looks for a mask.
void TVarlen::SetFieldFormat(const std::string& Name, const std::string& Mask) {
  const std::string name = detail::UpperCase(std::string(trimBlanks(Name)));
  auto& list = d_->fieldFormats;
  // Dropping the old entry first keeps one mask per name, and makes an empty Mask simply remove
  // the format.
  std::erase_if(list, [&](const auto& f) { return f.first == name; });
  if (!Mask.empty()) {
    std::string error;
    std::optional<detail::NumberMask> mask = detail::ParseNumberMask(Mask, error);
    if (!mask) throw Exception("The number format \"" + Mask + "\" of " + Name + ": " + error);
    list.emplace_back(name, std::move(*mask));
  }
  ++d_->fieldFormatsEpoch;
  // Zero makes the next evaluation run Prepare again, so a 0-decimal field whose mask writes 2 is
  // computed to 2.
  for (auto& slot : d_->slots) slot.preparedEpoch = 0;  // expression decimals follow the masks
}

}  // namespace varlen
