// The progress dialog: laid out in code, 200 pixels wide.
#include "varlen/platform/qt/QtProgress.h"

#include "varlen/platform/qt/Buttons.h"
#include "varlen/platform/qt/Glyphs.h"
#include "varlen/platform/qt/StdCtrls.h"

namespace varlen {

// Shows a small window with a label, a page text, a caption and a Stop button, and reports a click
// on Stop through the callback it was given. The constructor places each control from the measured
// size of the one before, so captions are set before positions are read. The form owns the
// controls, and this object owns the form.
QtProgressWindow::QtProgressWindow(std::string_view LabelText, std::string_view Caption,
                                   std::function<void()> OnStop)
    : form_(std::make_unique<TForm>()), onStop_(std::move(OnStop)) {
  TForm& f = *form_;
  f.setObjectName(QStringLiteral("ProgressWindow"));
  f.SetBorderStyle(bsDialog);
  f.SetBorderIcons(false);
  f.SetStayOnTop(true);
  f.SetClientSize(200, 100);
  label_ = new TLabel(&f);
  label_->SetCaption(LabelText);
  label_->move(5, 5);
  page_ = new TLabel(&f);
  page_->setObjectName(QStringLiteral("PageNumber"));
  // Starts behind the label's text and fills the row up to 5 pixels from the right edge. A label
  // 60 wide puts it at 70 with a width of 125.
  page_->move(label_->x() + label_->width() + 5, label_->y());
  page_->resize(200 - page_->x() - 5, label_->height());
  caption_ = new TLabel(&f);
  caption_->setObjectName(QStringLiteral("Caption"));
  caption_->SetCaption(Caption);
  caption_->move(label_->x(), label_->y() + label_->height() + 5);
  caption_->resize(190, caption_->height());
  stop_ = new TButton(&f);
  stop_->setObjectName(QStringLiteral("Stop"));
  stop_->SetCaption("Stop");
  stop_->SetGlyph(LoadGlyph("VARLEN_Cancel"), GlyphImageCount("VARLEN_Cancel"));
  // Centres the button: one 75 wide starts at 100 - 37 = 63.
  stop_->move(200 / 2 - stop_->width() / 2, caption_->y() + caption_->height() + 5);
  stop_->OnClick = [this](TObject*) {
    // The enabled test also covers OnClick being called from code after DisableStop.
    if (onStop_ && stop_->isEnabled()) onStop_();
  };
  // The run's window has a title bar of its own; the client ends below Stop.
  f.SetClientSize(200, stop_->y() + stop_->height() + 10);
  f.CenterOnScreen();
}

QtProgressWindow::~QtProgressWindow() = default;

void QtProgressWindow::SetVisible(bool Visible) {
  form_->setVisible(Visible);
  // Raised only once it is shown, as a hidden window has no place in the stacking order.
  if (Visible) BringToFront(form_.get());
}

bool QtProgressWindow::GetVisible() const { return form_->isVisible(); }

void QtProgressWindow::SetPageText(std::string_view Text) { page_->SetCaption(Text); }
std::string QtProgressWindow::GetPageText() const { return page_->GetCaption(); }
void QtProgressWindow::SetCaption(std::string_view Text) { caption_->SetCaption(Text); }
std::string QtProgressWindow::GetCaption() const { return caption_->GetCaption(); }
// Nothing here enables the button again, so one stop request can be made final for this window.
void QtProgressWindow::DisableStop() { stop_->setEnabled(false); }
bool QtProgressWindow::StopEnabled() const { return stop_->isEnabled(); }

std::unique_ptr<ProgressWindow> QtProgressService::CreateProgressWindow(std::string_view LabelText,
                                                                        std::string_view Caption,
                                                                        std::function<void()> OnStop) {
  auto window = std::make_unique<QtProgressWindow>(LabelText, Caption, std::move(OnStop));
  // The hook gets the window before the caller does; its reference lasts only as long as the
  // caller keeps the window.
  if (OnCreated) OnCreated(*window);
  return window;
}

}  // namespace varlen
