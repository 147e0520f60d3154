// The attribute dialogs of the tag tools (table, body, font tag, rule,
// paragraph, image, cell) and the font style dialog. Each dialog edits one
// attribute text: every control rewrites the line CELLATTR at once, which
// the user may also type into, and OK hands that text back made safe to
// write (see SafeAttributes).
#pragma once

#include <QColor>
#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace varlen {

// The platform colour value ($00BBGGRR) as a QColor; every colour of the
// tools goes through here.
QColor QColorOfPlatform(uint32_t Value);

// The width text of the table and rule dialogs and whether it is a
// percentage; they outlive a dialog (the table editor sets them).
extern std::string TBLWIDTH;
extern bool TBLPRC;

// What the dialogs ask of the platform, replaceable (tests answer here).
struct TAttrDialogHooks {
  // The colour dialog: nullopt when cancelled.
  std::function<std::optional<QColor>(QWidget* Parent, std::optional<QColor> Initial)> ChooseColor;
  // The image file and the font face: "" when cancelled.
  std::function<std::string(QWidget* Parent)> ChooseImage;
  std::function<std::string(QWidget* Parent)> ChooseFont;
  // Runs a built dialog in place of its modal loop: true for OK.
  std::function<bool(QDialog& Dialog)> Run;
};
TAttrDialogHooks& AttrDialogHooks();

class TAttrDialog : public QDialog {
  Q_OBJECT

 public:
  TAttrDialog(const std::string& Caption, int Width, int Height, QWidget* Parent);

  // The dialog state of the open dialog.
  QLineEdit* CELLATTR = nullptr;
  QLineEdit* EIMG = nullptr;
  QLabel* CLabels[5] = {};
  QCheckBox* COLORSOn[5] = {};

  std::string Attrs() const;
  void SetAttrs(const std::string& Text);

  // Controls, each named after what it writes (objectName).
  QLineEdit* AddTextEdit(const std::string& Label, const std::string& Attribute);
  QLineEdit* AddNumEdit(const std::string& Label, const std::string& Attribute);
  QLineEdit* AddWidthEdit(const std::string& Label, bool WithPercent);
  QCheckBox* AddFlag(const std::string& Label, const std::string& Word);
  QGroupBox* AddAlignGroup(const std::string& Caption, const std::vector<std::string>& Items);
  // A colour for bodyATTR[Tag] (or Attribute): a check box (when CheckLabel
  // is given), a swatch and a "color" button.
  void AddColor(int Tag, const std::string& CheckLabel, const std::string& Attribute = "");
  std::string ColorAttribute[5];
  QPushButton* AddChooser(bool Font);
  QLineEdit* AddPlainEdit(const std::string& Label, const std::string& Name);
  // The attribute line and OK / Cancel; called last.
  void Finish();
  // Runs the dialog (or the Run hook).
  bool Execute();

  // Shared control handlers.
  void TXTAttrChange(QLineEdit* Edit);
  void NUMAttrChange(QLineEdit* Edit);
  void TBLWidthChange(QLineEdit* Edit);
  void PercentBoxClick(QCheckBox* Box);
  void AlignBoxClick(QGroupBox* Group);
  void ColorBoxClick(int Tag);
  void ColorBoxClick0(int Tag);
  void IMGCheckClick(int Tag);
  void IMGChooseBtnClick();
  void FONTChooseBtnClick();
  void TranspIMGBoxClick(QCheckBox* Box) { flagClick(Box, "transp"); }
  void IsMAPBoxClick(QCheckBox* Box) { flagClick(Box, "ismap"); }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void flagClick(QCheckBox* Box, const char* Word);
  void putColor(int Tag, const QColor& Colour);
  QWidget* row(const std::string& Label, QWidget* Control);
  QVBoxLayout* body_ = nullptr;
  std::string initial_;
};

bool TableDialog(bool IsNew, const std::string& Caption, int& Columns, std::string& Attrs, int& Rows,
                 QWidget* Parent = nullptr);
bool BodyDialog(bool IsNew, const std::string& Caption, std::string& Attrs, QWidget* Parent = nullptr);
bool FontTagDialog(bool IsNew, const std::string& Caption, std::string& Attrs, QWidget* Parent = nullptr);
bool RuleDialog(bool IsNew, const std::string& Caption, std::string& Attrs, QWidget* Parent = nullptr);
bool ParagraphDialog(bool IsNew, const std::string& Caption, std::string& Attrs, QWidget* Parent = nullptr);
bool ImageDialog(bool IsNew, const std::string& Caption, std::string& Attrs, QWidget* Parent = nullptr);
bool CellDialog(bool IsRow, const std::string& Caption, std::string& Attrs, QWidget* Parent = nullptr);
// The chosen style tags ("<B><I>"), "" when none; false on Cancel.
bool FontStyleDialog(std::string& Tags, QWidget* Parent = nullptr);

}  // namespace varlen
