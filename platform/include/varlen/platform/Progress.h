// The progress window of a report run: a small window with a label, the
// current page number beside it, a caption line and a Stop button.
//
// A run creates one through the installed service, hidden; shows it; sets
// the page text as pages go by; may change the caption; disables Stop once
// all output is written; and frees it (destroys the object) on every way
// out. Clicking Stop calls the callback given at creation, on the thread
// that serves the window's messages (inside ProcessMessages for a GUI
// window); the run sees it at its next check.
//
// The headless window draws nothing. While visible it writes the label and
// the page number to its descriptor (standard error) when, and only when,
// that descriptor is a terminal, rewriting one line with a carriage return.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace varlen {

class ProgressWindow {
 public:
  virtual ~ProgressWindow() = default;  // frees the window

  virtual void SetVisible(bool Visible) = 0;
  virtual bool GetVisible() const = 0;
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }

  // The page-number text beside the label.
  virtual void SetPageText(std::string_view Text) = 0;
  virtual std::string GetPageText() const = 0;
  // The caption line ("Generation of report", "Loading...").
  virtual void SetCaption(std::string_view Text) = 0;
  virtual std::string GetCaption() const = 0;
  // After this, Stop does nothing.
  virtual void DisableStop() = 0;
  virtual bool StopEnabled() const = 0;
};

class ProgressService {
 public:
  virtual ~ProgressService() = default;
  // A new hidden window. LabelText is the text before the page number (the
  // language's "Page Number"); Caption the line under it; OnStop is called
  // for each click of an enabled Stop button (may be empty).
  virtual std::unique_ptr<ProgressWindow> CreateProgressWindow(std::string_view LabelText, std::string_view Caption,
                                                               std::function<void()> OnStop) = 0;
};

class HeadlessProgressWindow;

// Headless windows. Also keeps a log of what was done to its windows, for
// tests: "create <label>|<caption>", "show", "hide", "page <text>",
// "caption <text>", "disable-stop", "stop", "free".
class HeadlessProgressService : public ProgressService {
 public:
  // Fd: where page numbers go when it is a terminal.
  explicit HeadlessProgressService(int Fd = 2) : fd_(Fd) {}

  std::unique_ptr<ProgressWindow> CreateProgressWindow(std::string_view LabelText, std::string_view Caption,
                                                       std::function<void()> OnStop) override;

  // Called with each new window before it is handed out (tests keep it to
  // click Stop); the window is valid until the run frees it.
  void SetOnCreated(std::function<void(HeadlessProgressWindow&)> OnCreated);
  std::vector<std::string> Log() const;
  void ClearLog();

 private:
  friend class HeadlessProgressWindow;
  void Record(std::string entry);

  int fd_;
  mutable std::mutex mutex_;
  std::function<void(HeadlessProgressWindow&)> onCreated_;
  std::vector<std::string> log_;
};

class HeadlessProgressWindow : public ProgressWindow {
 public:
  HeadlessProgressWindow(HeadlessProgressService& Owner, int Fd, std::string Label, std::string Caption,
                         std::function<void()> OnStop);
  ~HeadlessProgressWindow() override;

  void SetVisible(bool Visible) override;
  bool GetVisible() const override;
  void SetPageText(std::string_view Text) override;
  std::string GetPageText() const override;
  void SetCaption(std::string_view Text) override;
  std::string GetCaption() const override;
  void DisableStop() override;
  bool StopEnabled() const override;

  // A click on Stop: calls the callback when the button is enabled.
  void ClickStop();

 private:
  void Echo();  // mutex_ held

  HeadlessProgressService& owner_;
  const int fd_;
  const bool terminal_;
  const std::string label_;
  mutable std::mutex mutex_;
  std::string caption_;
  std::string page_;
  bool visible_ = false;
  bool stopEnabled_ = true;
  bool echoed_ = false;
  std::function<void()> onStop_;
};

// The service in use; the headless one until a program sets another.
ProgressService& ProgressWindows();
// Installs a service (nullptr: headless); returns the old one.
std::unique_ptr<ProgressService> SetProgressService(std::unique_ptr<ProgressService> service);
// A new hidden window from the installed service.
std::unique_ptr<ProgressWindow> CreateProgressWindow(std::string_view LabelText, std::string_view Caption,
                                                     std::function<void()> OnStop);

}  // namespace varlen
