/*
 * Puts font, size, style and charset controls into two tool bar rows and keeps them in step with
 * the editor. The first row sets the default fonts and charset of the preview viewer, and
 * FontNamePre and HTMLCHARSETBox also reformat SMemo1; the second row changes the attributes of
 * SMemoRTF. Data comes back through TakeFromPreview and FollowCaret, which load the controls from
 * the viewer or from the text at the caret. Loading a control can fire its change handler, so the
 * handlers check the shared flag UpdatingFontControls, and while it is set none of them refreshes
 * the preview or touches the text.
 */
#include "varlen/editor/qt/FontControls.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QFontComboBox>
#include <QSpinBox>

#include "varlen/editor/qt/VJUADOR.h"

namespace varlen {
namespace {

constexpr TCharsetItem kCharsets[] = {
    {"ANSI_CHARSET", 0},       {"DEFAULT_CHARSET", 1},   {"SYMBOL_CHARSET", 2},       {"MAC_CHARSET", 77},
    {"SHIFTJIS_CHARSET", 128}, {"HANGEUL_CHARSET", 129}, {"GB2312_CHARSET", 134},     {"CHINESEBIG5_CHARSET", 136},
    {"GREEK_CHARSET", 161},    {"TURKISH_CHARSET", 162}, {"HEBREW_CHARSET", 177},     {"ARABIC_CHARSET", 178},
    {"BALTIC_CHARSET", 186},   {"RUSSIAN_CHARSET", 204}, {"THAI_CHARSET", 222},       {"EASTEUROPE_CHARSET", 238},
    {"OEM_CHARSET", 255},
};

QComboBox* CharsetBox(QWidget* Parent, const char* Hint) {
  auto* b = new QComboBox(Parent);
  for (const TCharsetItem& i : kCharsets) b->addItem(QString::fromLatin1(i.Name), i.Number);
  b->setToolTip(QString::fromLatin1(Hint));
  return b;
}

QSpinBox* SizeBox(QWidget* Parent, int Value, const char* Hint) {
  auto* s = new QSpinBox(Parent);
  // The range comes before the value, because a new spin box ends at 99 and would cut a larger
  // value down.
  s->setRange(1, 1638);
  s->setValue(Value);
  s->setToolTip(QString::fromLatin1(Hint));
  return s;
}

// Before the row's closing stretch; a list box no wider than eight
// letters needs, so that the row's buttons keep their captions.
void Insert(QBoxLayout* Layout, QWidget* W) {
  if (auto* box = qobject_cast<QComboBox*>(W)) {
    box->setMinimumContentsLength(8);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  }
  // With three items, the last being the stretch, the widget gets index 2 and the stretch moves to
  // 3. In an empty layout the maximum keeps the index at 0.
  Layout->insertWidget(std::max(0, Layout->count() - 1), W);
}

// A number that no item carries gives -1 from findData, and the box then keeps its choice.
void SelectCharset(QComboBox* Box, int Number) {
  const int i = Box->findData(Number);
  if (i >= 0) Box->setCurrentIndex(i);
}

}  // namespace

const TCharsetItem* CharsetItems(int& Count) {
  Count = static_cast<int>(std::size(kCharsets));
  return kCharsets;
}

// The editor is the QObject parent and so deletes this object. Both layouts must already sit on a
// widget, which becomes the parent of the controls, and must end with a stretch, as Insert counts
// on it.
TFontControls::TFontControls(TVJUADOR& Editor, QBoxLayout* FontsLayout, QBoxLayout* RtfLayout)
    : QObject(&Editor), editor_(Editor) {
  QWidget* fonts = FontsLayout->parentWidget();
  FontName = new QFontComboBox(fonts);
  FontName->setObjectName(QStringLiteral("FontName"));
  FontName->setToolTip(QStringLiteral("Viewer's Default font"));
  FontSize = SizeBox(fonts, 10, "Font Size");
  FontSize->setObjectName(QStringLiteral("FontSize"));
  FontNamePre = new QFontComboBox(fonts);
  FontNamePre->setToolTip(QStringLiteral("Viewer's Default Preformat font"));
  FontNamePre->setFontFilters(QFontComboBox::MonospacedFonts);
  HTMLCHARSETBox = CharsetBox(fonts, "Viewer Char Set");
  FontNamePre->hide();
  HTMLCHARSETBox->hide();
  for (QWidget* w : std::initializer_list<QWidget*>{FontName, FontSize, FontNamePre, HTMLCHARSETBox}) Insert(FontsLayout, w);

  QWidget* rtf = RtfLayout->parentWidget();
  auto style = [&](const char* caption, const char* hint, int group) {
    auto* b = new TSpeedButton(rtf);
    b->SetCaption(caption);
    b->SetHint(hint);
    b->SetGroupIndex(group);
    b->AllowAllUp = true;
    b->setCheckable(true);
    Insert(RtfLayout, b);
    return b;
  };
  BBtn = style("B", "Bold", 11);
  IBtn = style("I", "Italic", 12);
  UBtn = style("U", "nderline", 13);
  QFont f = BBtn->font();
  f.setBold(true);
  BBtn->setFont(f);
  BBtn->OnClick = [this](TObject*) { BBtnClick(); };
  IBtn->OnClick = [this](TObject*) { IBtnClick(); };
  UBtn->OnClick = [this](TObject*) { UBtnClick(); };
  FontNameRTF = new QFontComboBox(rtf);
  FontNameRTF->setObjectName(QStringLiteral("FontNameRTF"));
  FontSizeRTF = SizeBox(rtf, 8, "Font Size");
  RTFCharSetBox = CharsetBox(rtf, "Font char Set");
  for (QWidget* w : std::initializer_list<QWidget*>{FontNameRTF, FontSizeRTF, RTFCharSetBox}) Insert(RtfLayout, w);
  FontNameRTF->installEventFilter(this);
  RTFCharSetBox->installEventFilter(this);

  // Connected last, so the starting values set above run no handler and change neither preview nor
  // text.
  connect(FontName, &QFontComboBox::currentFontChanged, this, [this] { FontNameChange(); });
  connect(FontSize, &QSpinBox::valueChanged, this, [this] { FontSizeChange(); });
  connect(FontNamePre, &QFontComboBox::currentFontChanged, this, [this] { FontNamePreChange(); });
  connect(HTMLCHARSETBox, &QComboBox::currentIndexChanged, this, [this] { FontNamePreChange(); });
  connect(FontNameRTF, &QFontComboBox::currentFontChanged, this, [this] { FontNameRTFChange(); });
  connect(FontSizeRTF, &QSpinBox::valueChanged, this, [this] { FontSizeRTFChange(); });
  connect(RTFCharSetBox, &QComboBox::currentIndexChanged, this, [this] { RTFCharSetBoxChange(); });
}

void TFontControls::TakeFromPreview() {
  // A TXT template has no preview to set fonts for.
  FontName->setVisible(!editor_.TXTMode);
  FontSize->setVisible(!editor_.TXTMode);
  THTMLViewer* p = editor_.PreviewViewer;
  // The former value is put back at the end, not false, so a caller that has already set the flag
  // does not lose it halfway.
  const bool kept = editor_.UpdatingFontControls;
  editor_.UpdatingFontControls = true;
  if (!p->GetDefFontName().empty()) FontName->setEditText(QString::fromStdString(p->GetDefFontName()));
  if (p->GetDefFontSize() >= 1) FontSize->setValue(p->GetDefFontSize());
  if (!p->GetDefPreFontName().empty())
    FontNamePre->setEditText(QString::fromStdString(p->GetDefPreFontName()));
  SelectCharset(HTMLCHARSETBox, p->GetCharset());
  editor_.UpdatingFontControls = kept;
}

void TFontControls::FontNameChange() {
  if (editor_.UpdatingFontControls) return;
  editor_.PreviewViewer->SetDefFontName(FontName->currentText().toStdString());
  editor_.UpdatePreview();
}

// The size goes to the viewer even while the controls are being loaded; only the refresh is held
// back then.
void TFontControls::FontSizeChange() {
  editor_.PreviewViewer->SetDefFontSize(FontSize->value());
  if (!editor_.UpdatingFontControls) editor_.UpdatePreview();
}

// Serves both FontNamePre and HTMLCHARSETBox, so a change of either applies name and charset
// together. The whole of SMemo1 and its default attributes also go to 8 points without styles.
void TFontControls::FontNamePreChange() {
  if (editor_.UpdatingFontControls) return;
  const std::string name = FontNamePre->currentText().toStdString();
  const auto charset = static_cast<TFontCharset>(HTMLCHARSETBox->currentData().toInt());
  editor_.PreviewViewer->SetDefPreFontName(name);
  editor_.PreviewViewer->SetCharset(charset);
  TCRRichEdit* e = editor_.SMemo1;
  const int caret = e->GetSelStart();
  // SelectAll takes in the level header lines too, so their protection is off until the attributes
  // are set. The caret is put back while Tag is still 1, so that the selection moves made here all
  // fall under it.
  editor_.ProtectHeaders = false;
  e->Tag = 1;
  e->SelectAll();
  for (TTextAttributes* a : {&e->SelAttributes(), &e->DefAttributes()}) {
    a->SetName(name);
    a->SetSize(8);
    a->SetStyle({});
    a->SetPitch(fpDefault);
    a->SetCharset(charset);
  }
  e->SetSelStart(caret);
  e->SetSelLength(0);
  e->Tag = 0;
  editor_.ProtectHeaders = true;
  editor_.UpdatePreview();
}

// With a selection a change goes to the selected text, otherwise to the edit's default attributes.
TTextAttributes& TFontControls::CurrText() {
  TCRRichEdit* e = editor_.SMemoRTF;
  return e->GetSelLength() > 0 ? e->SelAttributes() : e->DefAttributes();
}

// Changes one style in the set and writes the whole set back, so the others stay: italic text with
// B pressed becomes bold and italic. The button must already show its new state when this runs.
void TFontControls::styleClick(TSpeedButton* Button, int Style) {
  if (editor_.UpdatingFontControls) return;
  TTextAttributes& a = CurrText();
  TFontStyles s = a.GetStyle();
  if (Button->GetDown()) s.Include(static_cast<TFontStyle>(Style));
  else s.Exclude(static_cast<TFontStyle>(Style));
  a.SetStyle(s);
}

void TFontControls::BBtnClick() { styleClick(BBtn, fsBold); }
void TFontControls::IBtnClick() { styleClick(IBtn, fsItalic); }
void TFontControls::UBtnClick() { styleClick(UBtn, fsUnderline); }

void TFontControls::ToggleStyle(char Letter) {
  TSpeedButton* b = Letter == 'B' ? BBtn : Letter == 'I' ? IBtn : UBtn;
  b->SetDown(!b->GetDown());
  Letter == 'B' ? BBtnClick() : Letter == 'I' ? IBtnClick() : UBtnClick();
}

void TFontControls::FontNameRTFChange() {
  if (editor_.UpdatingFontControls) return;
  CurrText().SetName(FontNameRTF->currentText().toStdString());
}

void TFontControls::FontSizeRTFChange() {
  if (editor_.UpdatingFontControls) return;
  CurrText().SetSize(FontSizeRTF->value());
}

void TFontControls::RTFCharSetBoxChange() {
  if (editor_.UpdatingFontControls) return;
  CurrText().SetCharset(static_cast<TFontCharset>(RTFCharSetBox->currentData().toInt()));
}

// An edit other than SMemoRTF only brings HTMLCHARSETBox back to the viewer's charset.
// UpdatingFontControls is left as found: with it off, a changed size or charset goes on through
// its handler to the text.
void TFontControls::FollowCaret(TCRRichEdit& Edit) {
  if (&Edit != editor_.SMemoRTF) {
    SelectCharset(HTMLCHARSETBox, editor_.PreviewViewer->GetCharset());
    return;
  }
  TTextAttributes& a = Edit.SelAttributes();
  const TFontStyles s = a.GetStyle();
  BBtn->SetDown(s.Contains(fsBold));
  IBtn->SetDown(s.Contains(fsItalic));
  UBtn->SetDown(s.Contains(fsUnderline));
  // A size below 1 or an empty name leaves the control at its last value.
  if (a.GetSize() >= 1) FontSizeRTF->setValue(a.GetSize());
  if (!a.GetName().empty()) FontNameRTF->setEditText(QString::fromStdString(a.GetName()));
  SelectCharset(RTFCharSetBox, a.GetCharset());
}

std::string TFontControls::FontNameText() const { return FontName->currentText().trimmed().toStdString(); }
std::string TFontControls::FontSizeText() const { return std::to_string(FontSize->value()); }

bool TFontControls::eventFilter(QObject* Watched, QEvent* Event) {
  // While a box of the tool bar has the focus the RTF text shows what it changes.
  if (Event->type() == QEvent::FocusIn) editor_.SMemoRTF->SetHideSelection(false);
  else if (Event->type() == QEvent::FocusOut) editor_.SMemoRTF->SetHideSelection(true);
  return QObject::eventFilter(Watched, Event);
}

}  // namespace varlen
