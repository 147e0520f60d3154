// The progress window of a report run on Qt, as the platform's progress
// service: a small dialog staying on top, with the page label and number,
// a caption line and a Stop button with the "VARLEN_Cancel" glyph.
//
// The window lives on the thread that owns the windows; a run reaches its
// Stop clicks through the message pump.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "varlen/platform/Progress.h"
#include "varlen/platform/qt/Form.h"

namespace varlen {

class TButton;
class TLabel;

class QtProgressWindow : public ProgressWindow {
 public:
  QtProgressWindow(std::string_view LabelText, std::string_view Caption, std::function<void()> OnStop);
  ~QtProgressWindow() override;

  void SetVisible(bool Visible) override;
  bool GetVisible() const override;
  void SetPageText(std::string_view Text) override;
  std::string GetPageText() const override;
  void SetCaption(std::string_view Text) override;
  std::string GetCaption() const override;
  void DisableStop() override;
  bool StopEnabled() const override;

  // The window and its Stop button, for programs and tests.
  TForm* Form() const { return form_.get(); }
  TButton* StopButton() const { return stop_; }

 private:
  std::unique_ptr<TForm> form_;
  TLabel* label_ = nullptr;
  TLabel* page_ = nullptr;
  TLabel* caption_ = nullptr;
  TButton* stop_ = nullptr;
  std::function<void()> onStop_;
};

class QtProgressService : public ProgressService {
 public:
  std::unique_ptr<ProgressWindow> CreateProgressWindow(std::string_view LabelText, std::string_view Caption,
                                                       std::function<void()> OnStop) override;
  // Called with each new window (tests keep it to click Stop).
  std::function<void(QtProgressWindow&)> OnCreated;
};

}  // namespace varlen
