// The editor's font controls: on the first page the preview's default
// fonts and character set (FontName, FontSize, FontNamePre,
// HTMLCHARSETBox), on the RTF page's tool bar bold, italic, underline,
// font name, size and character set of the RTF text, which follow the
// caret. Sizes are spin boxes: only whole numbers of at least 1.
#pragma once

#include <QObject>

#include <string>

class QBoxLayout;
class QComboBox;
class QFontComboBox;
class QSpinBox;

namespace varlen {

class TCRRichEdit;
class TSpeedButton;
class TTextAttributes;
class TVJUADOR;

class TFontControls : public QObject {
  Q_OBJECT

 public:
  // The preview controls go into FontsLayout, the RTF ones into RtfLayout
  // (each before its last item, the stretch).
  TFontControls(TVJUADOR& Editor, QBoxLayout* FontsLayout, QBoxLayout* RtfLayout);

  QFontComboBox* FontName = nullptr;
  QSpinBox* FontSize = nullptr;
  QFontComboBox* FontNamePre = nullptr;
  QComboBox* HTMLCHARSETBox = nullptr;
  TSpeedButton *BBtn = nullptr, *IBtn = nullptr, *UBtn = nullptr;
  QFontComboBox* FontNameRTF = nullptr;
  QSpinBox* FontSizeRTF = nullptr;
  QComboBox* RTFCharSetBox = nullptr;

  void FontNameChange();
  void FontSizeChange();
  void FontNamePreChange();
  void BBtnClick();
  void IBtnClick();
  void UBtnClick();
  void FontNameRTFChange();
  void FontSizeRTFChange();
  void RTFCharSetBoxChange();
  // Flips the button of B, I or U and runs its click (Ctrl+B/I/U on the RTF page).
  void ToggleStyle(char Letter);
  // The attributes the RTF tools change: the selection's, else the default ones.
  TTextAttributes& CurrText();
  // Sets the controls from the text at the caret (while UpdatingFontControls).
  void FollowCaret(TCRRichEdit& Edit);
  // What the preview boxes hold, as the report's viewer settings take them.
  std::string FontNameText() const;
  std::string FontSizeText() const;
  // Takes the preview's settings into the boxes.
  void TakeFromPreview();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void styleClick(TSpeedButton* Button, int Style);
  TVJUADOR& editor_;
};

// The character sets offered: name and number.
struct TCharsetItem {
  const char* Name;
  int Number;
};
const TCharsetItem* CharsetItems(int& Count);

}  // namespace varlen
