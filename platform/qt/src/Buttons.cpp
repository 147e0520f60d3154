// Speed buttons with glyph pairs and group states; push buttons with
// modal results.
#include "varlen/platform/qt/Buttons.h"

#include "varlen/platform/MessageDialog.h"
#include "varlen/platform/qt/Form.h"

namespace varlen {

// Cuts button icons out of bitmap strips and runs the click logic of tool buttons and push
// buttons. A strip is divided into NumGlyphs equal widths: the first picture serves the normal
// state, the second the disabled one, so a 32 by 16 strip of two gives two 16 by 16 pictures.
// Speed buttons with the same group index under one parent act as a radio group. A push button
// runs its handler and then hands its modal result to the form around it. Click handlers run
// inside GuardedCall, which stops their exceptions.
QIcon GlyphIcon(const QPixmap& Bitmap, int NumGlyphs) {
  QIcon icon;
  if (Bitmap.isNull()) return icon;
  if (NumGlyphs < 2) {
    icon.addPixmap(Bitmap, QIcon::Normal);
    return icon;
  }
  const int w = Bitmap.width() / NumGlyphs;
  icon.addPixmap(Bitmap.copy(0, 0, w, Bitmap.height()), QIcon::Normal);
  icon.addPixmap(Bitmap.copy(w, 0, w, Bitmap.height()), QIcon::Disabled);
  return icon;
}

TSpeedButton::TSpeedButton(QWidget* Parent) : QToolButton(Parent) {
  resize(23, 22);
  setFocusPolicy(Qt::NoFocus);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  connect(this, &QToolButton::clicked, this, [this] {
    if (OnClick) GuardedCall([this] { OnClick(this); });
  });
}

void TSpeedButton::SetGlyph(const QPixmap& Bitmap, int NumGlyphs) {
  hasGlyph_ = !Bitmap.isNull();
  setIcon(GlyphIcon(Bitmap, NumGlyphs));
  if (hasGlyph_) setIconSize(QSize(Bitmap.width() / std::max(1, NumGlyphs), Bitmap.height()));
  setToolButtonStyle(hasGlyph_ ? (text().isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon)
                               : Qt::ToolButtonTextOnly);
}

std::string TSpeedButton::GetCaption() const { return text().toStdString(); }

void TSpeedButton::SetCaption(std::string_view Utf8) {
  setText(QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size())));
  if (hasGlyph_) setToolButtonStyle(text().isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
}

void TSpeedButton::SetGroupIndex(int Value) {
  groupIndex_ = Value;
  setCheckable(Value > 0);
  if (Value == 0) setChecked(false);
}

void TSpeedButton::SetDown(bool Value) {
  if (groupIndex_ == 0) return;
  // Without AllowAllUp a pressed button stays down until another one of its group is pressed.
  if (!Value) {
    if (AllowAllUp) setChecked(false);
    return;
  }
  setChecked(true);
  RaiseOthers();
}

// Qt calls this on a click before it emits clicked, so OnClick already sees the new state.
void TSpeedButton::nextCheckState() {
  if (groupIndex_ == 0) return;
  if (isChecked()) {
    if (AllowAllUp) setChecked(false);
    return;
  }
  setChecked(true);
  RaiseOthers();
}

// Unchecks the siblings directly, past the AllowAllUp test, which would otherwise keep the old
// button down.
void TSpeedButton::RaiseOthers() {
  if (!parentWidget()) return;
  for (TSpeedButton* b : parentWidget()->findChildren<TSpeedButton*>(Qt::FindDirectChildrenOnly))
    if (b != this && b->groupIndex_ == groupIndex_) b->setChecked(false);
}

TButton::TButton(QWidget* Parent) : QPushButton(Parent) {
  resize(75, 25);
  connect(this, &QPushButton::clicked, this, [this] {
    GuardedCall([this] {
      if (OnClick) OnClick(this);
      // Read after the handler, which may set it to 0 to keep the form open; an exception in the
      // handler skips this step.
      if (ModalResult != 0)
        if (auto* form = dynamic_cast<TForm*>(window())) form->SetModalResult(ModalResult);
    });
  });
}

std::string TButton::GetCaption() const { return text().toStdString(); }

void TButton::SetCaption(std::string_view Utf8) {
  setText(QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size())));
}

// A caption set earlier is kept. TForm's key handling looks for the Cancel flag and the default
// state set here.
void TButton::SetKind(TBitBtnKind Value) {
  kind_ = Value;
  switch (Value) {
    case bkOK:
      ModalResult = mrOk;
      setDefault(true);
      setAutoDefault(true);
      if (text().isEmpty()) setText(QStringLiteral("OK"));
      break;
    case bkCancel:
      ModalResult = mrCancel;
      Cancel = true;
      if (text().isEmpty()) setText(QStringLiteral("Cancel"));
      break;
    case bkCustom:
      break;
  }
}

void TButton::SetGlyph(const QPixmap& Bitmap, int NumGlyphs) {
  setIcon(GlyphIcon(Bitmap, NumGlyphs));
  if (!Bitmap.isNull()) setIconSize(QSize(Bitmap.width() / std::max(1, NumGlyphs), Bitmap.height()));
}

}  // namespace varlen
