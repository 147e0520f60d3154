// The report's view of the printer service.
#include "PrinterAccess.h"

#include "varlen/platform/Printers.h"
#include "varlen/platform/PrintDialog.h"

namespace varlen::detail {

// Turns the printer service's answers into plain ints and bools, with 0 for an unknown height. No
// settings are cached between calls, so an OrientationGuard must be built before ApplyOrientation
// runs, or it would save the orientation already changed.
int PrinterCount() { return static_cast<int>(Printers().GetPrinters().size()); }

int PrinterPageHeightMM() { return Printers().PageHeightMm().value_or(0); }

int PrinterPageHeightMM(bool Landscape) {
  return Printers().PageHeightMm(Landscape ? poLandscape : poPortrait).value_or(0);
}

void ApplyOrientation(TPageOrientation Orientation) {
  if (Orientation == orLandscape) Printers().SetOrientation(poLandscape);
  if (Orientation == orPortrait) Printers().SetOrientation(poPortrait);
}

bool PrinterIsLandscape() { return Printers().GetOrientation() == poLandscape; }

bool RunPrintDialog(int& From, int& To) {
  PrintDialogParams p;
  p.PageNumbersEnabled = true;
  p.PrintToFileEnabled = false;
  p.MinPage = 1;
  p.MaxPage = 9999;
  p.FromPage = From;
  p.ToPage = To;
  p.AllPages = true;
  // On cancel From and To keep the caller's values, since they are written only below.
  if (!ExecutePrintDialog(p)) return false;
  if (p.AllPages) {
    From = 1;
    To = 9999;
  } else {
    From = p.FromPage;
    To = p.ToPage;
  }
  return true;
}

OrientationGuard::OrientationGuard(bool active) : active_(active) {
  // An inactive guard never asks the printer service, here or in the destructor.
  if (active_) landscape_ = PrinterIsLandscape();
}

OrientationGuard::~OrientationGuard() {
  if (active_)
    Printers().SetOrientation(landscape_ ? poLandscape : poPortrait);
}

}  // namespace varlen::detail
