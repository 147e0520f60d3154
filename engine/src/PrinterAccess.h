// What the report asks of the printer service: whether printers exist, the
// current printer's page height and orientation, the print dialog.
#pragma once

#include "varlen/engine/Types.h"

namespace varlen::detail {

int PrinterCount();
// The current printer's page height in mm; 0 when it cannot be asked.
int PrinterPageHeightMM();
int PrinterPageHeightMM(bool Landscape);
// Sets the printer to landscape or portrait; orDefault leaves it.
void ApplyOrientation(TPageOrientation Orientation);
bool PrinterIsLandscape();
// The print dialog with pages 1..9999, From and To preset and the whole range
// selected; false when cancelled. The whole range gives 1 and 9999.
bool RunPrintDialog(int& From, int& To);

// Remembers the printer's orientation and restores it when it goes.
class OrientationGuard {
 public:
  explicit OrientationGuard(bool active);
  ~OrientationGuard();
  OrientationGuard(const OrientationGuard&) = delete;
  OrientationGuard& operator=(const OrientationGuard&) = delete;

 private:
  bool active_;
  bool landscape_ = false;
};

}  // namespace varlen::detail
