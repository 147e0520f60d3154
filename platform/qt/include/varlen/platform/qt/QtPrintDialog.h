// The Qt print dialog as the platform's print-dialog service. Confirming
// makes the printer chosen in the dialog the platform's current printer and
// takes its orientation; the page choice comes back in the parameters.
#pragma once

#include "varlen/platform/PrintDialog.h"

namespace varlen {

class QtPrintDialogService : public PrintDialogService {
 public:
  bool Execute(PrintDialogParams& Params) override;
};

}  // namespace varlen
