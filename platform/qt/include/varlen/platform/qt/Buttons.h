// Buttons of forms built in code: flat speed buttons with glyphs and
// grouped down states, and push buttons that close their form with a modal
// result.
//
// Speed button groups: GroupIndex 0 is a plain button. Buttons of the same
// parent with the same GroupIndex above 0 stay down when clicked and push
// the others of the group up; with AllowAllUp a click on the down button
// raises it, so a group of one is a toggle.
#pragma once

#include <QPixmap>
#include <QPushButton>
#include <QToolButton>

#include <functional>
#include <string>
#include <string_view>

#include "varlen/platform/qt/Control.h"

namespace varlen {

// Splits a glyph bitmap holding NumGlyphs images side by side into an icon:
// the first image is the normal one, the second (when present) the disabled
// one. An empty bitmap gives an empty icon.
QIcon GlyphIcon(const QPixmap& Bitmap, int NumGlyphs);

class TSpeedButton : public QToolButton, public TQtControl {
  Q_OBJECT

 public:
  explicit TSpeedButton(QWidget* Parent = nullptr);
  std::string ClassName() const override { return "TSpeedButton"; }
  QWidget* Widget() override { return this; }

  void SetGlyph(const QPixmap& Bitmap, int NumGlyphs = 1);
  bool HasGlyph() const { return hasGlyph_; }
  std::string GetCaption() const;
  void SetCaption(std::string_view Utf8);
  void SetFlat(bool Value) { setAutoRaise(Value); }
  bool GetFlat() const { return autoRaise(); }

  int GetGroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int Value);
  bool AllowAllUp = false;
  bool GetDown() const { return isChecked(); }
  // Sets the down state as the group allows; pushes the others up.
  void SetDown(bool Value);

  // Called for each click (mouse, keyboard or Click), after the down state
  // changed, with the button as sender. Exceptions are shown, not thrown.
  std::function<void(TObject* Sender)> OnClick;
  // A click as the user makes it (nothing when disabled).
  void Click() { click(); }

 protected:
  void nextCheckState() override;

 private:
  void RaiseOthers();

  int groupIndex_ = 0;
  bool hasGlyph_ = false;
};

enum TBitBtnKind : uint8_t { bkCustom = 0, bkOK, bkCancel };

// A push button; with a modal result it closes its form with that result.
// Kind OK makes it the default button (Enter) with result OK, Kind Cancel
// the one Escape presses, with result Cancel.
class TButton : public QPushButton, public TQtControl {
  Q_OBJECT

 public:
  explicit TButton(QWidget* Parent = nullptr);
  std::string ClassName() const override { return "TButton"; }
  QWidget* Widget() override { return this; }

  std::string GetCaption() const;
  void SetCaption(std::string_view Utf8);
  void SetKind(TBitBtnKind Value);
  TBitBtnKind GetKind() const { return kind_; }
  int ModalResult = 0;
  bool Cancel = false;  // pressed by Escape in its form
  void SetGlyph(const QPixmap& Bitmap, int NumGlyphs = 1);

  std::function<void(TObject* Sender)> OnClick;
  void Click() { click(); }

 private:
  TBitBtnKind kind_ = bkCustom;
};

}  // namespace varlen
