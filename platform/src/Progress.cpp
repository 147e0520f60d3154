// The installed progress-window service and the headless windows.
#include "varlen/platform/Progress.h"

#include <unistd.h>

#include "ServiceSlot.h"

namespace varlen {
namespace {

// Shows progress without a graphical window: each headless window draws its label and page text on
// one terminal line and logs its changes in the service that made it. A window takes its own
// mutex_ first, and under it the service's lock in Record or g_terminalMutex in WriteTerminal. The
// handlers for creation and stop run with none of these held. Windows keep a reference to their
// service, so it must outlive them.
ServiceSlot<ProgressService, HeadlessProgressService>& Slot() {
  static ServiceSlot<ProgressService, HeadlessProgressService> slot;
  return slot;
}

// Two runs in two threads share the terminal: one line at a time.
std::mutex g_terminalMutex;

void WriteTerminal(int fd, const std::string& text) {
  std::lock_guard lock(g_terminalMutex);
  size_t done = 0;
  while (done < text.size()) {
    // write may accept part of the text, so the loop goes on from what is done.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;  // a progress line is not worth an error
    done += static_cast<size_t>(n);
  }
}

}  // namespace

std::unique_ptr<ProgressWindow> HeadlessProgressService::CreateProgressWindow(std::string_view LabelText,
                                                                              std::string_view Caption,
                                                                              std::function<void()> OnStop) {
  // Logged before the window is built, so this entry precedes those the creation handler may
  // cause.
  Record("create " + std::string(LabelText) + "|" + std::string(Caption));
  auto window = std::make_unique<HeadlessProgressWindow>(*this, fd_, std::string(LabelText), std::string(Caption),
                                                         std::move(OnStop));
  std::function<void(HeadlessProgressWindow&)> created;
  {
    std::lock_guard lock(mutex_);
    // Copied out so that the handler can call Log or SetOnCreated without locking mutex_ twice.
    created = onCreated_;
  }
  if (created) created(*window);
  return window;
}

void HeadlessProgressService::SetOnCreated(std::function<void(HeadlessProgressWindow&)> OnCreated) {
  std::lock_guard lock(mutex_);
  onCreated_ = std::move(OnCreated);
}

std::vector<std::string> HeadlessProgressService::Log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void HeadlessProgressService::ClearLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

// Windows call this with their own mutex_ held, so it must not call back into a window.
void HeadlessProgressService::Record(std::string entry) {
  std::lock_guard lock(mutex_);
  log_.push_back(std::move(entry));
}

// The terminal test is made once. With output sent to a file nothing is drawn, but the log is
// still kept.
HeadlessProgressWindow::HeadlessProgressWindow(HeadlessProgressService& Owner, int Fd, std::string Label,
                                               std::string Caption, std::function<void()> OnStop)
    : owner_(Owner),
      fd_(Fd),
      terminal_(::isatty(Fd) == 1),
      label_(std::move(Label)),
      caption_(std::move(Caption)),
      onStop_(std::move(OnStop)) {}

HeadlessProgressWindow::~HeadlessProgressWindow() {
  {
    std::lock_guard lock(mutex_);
    // Returns to the start of the line and erases it, if this window has drawn there.
    if (echoed_) WriteTerminal(fd_, "\r\033[K");
  }
  owner_.Record("free");
}

void HeadlessProgressWindow::SetVisible(bool Visible) {
  std::lock_guard lock(mutex_);
  // Setting the same state again neither logs nor draws.
  if (visible_ == Visible) return;
  visible_ = Visible;
  owner_.Record(Visible ? "show" : "hide");
  if (Visible) {
    Echo();
  } else if (echoed_) {
    WriteTerminal(fd_, "\r\033[K");
    // The line is no longer this window's, so the destructor must not erase it.
    echoed_ = false;
  }
}

bool HeadlessProgressWindow::GetVisible() const {
  std::lock_guard lock(mutex_);
  return visible_;
}

// Text set while hidden is stored and logged, and SetVisible draws the latest one.
void HeadlessProgressWindow::SetPageText(std::string_view Text) {
  std::lock_guard lock(mutex_);
  page_ = Text;
  owner_.Record("page " + page_);
  Echo();
}

std::string HeadlessProgressWindow::GetPageText() const {
  std::lock_guard lock(mutex_);
  return page_;
}

// The caption goes to the log but is not drawn on the terminal.
void HeadlessProgressWindow::SetCaption(std::string_view Text) {
  std::lock_guard lock(mutex_);
  caption_ = Text;
  owner_.Record("caption " + caption_);
}

std::string HeadlessProgressWindow::GetCaption() const {
  std::lock_guard lock(mutex_);
  return caption_;
}

// After this ClickStop returns early, with no log entry and no handler call.
void HeadlessProgressWindow::DisableStop() {
  std::lock_guard lock(mutex_);
  stopEnabled_ = false;
  owner_.Record("disable-stop");
}

bool HeadlessProgressWindow::StopEnabled() const {
  std::lock_guard lock(mutex_);
  return stopEnabled_;
}

void HeadlessProgressWindow::ClickStop() {
  std::function<void()> onStop;
  {
    std::lock_guard lock(mutex_);
    if (!stopEnabled_) return;
    owner_.Record("stop");
    // Past this copy, a DisableStop from another thread no longer holds the handler back.
    onStop = onStop_;
  }
  if (onStop) onStop();  // unlocked: the handler may use the window
}

// The caller holds mutex_. The erase code at the end removes what a longer text left behind, as
// when "page 10" is followed by "page 9".
void HeadlessProgressWindow::Echo() {
  if (!terminal_ || !visible_ || page_.empty()) return;
  WriteTerminal(fd_, "\r" + label_ + " " + page_ + "\033[K");
  echoed_ = true;
}

ProgressService& ProgressWindows() { return Slot().Get(); }

std::unique_ptr<ProgressService> SetProgressService(std::unique_ptr<ProgressService> service) {
  return Slot().Set(std::move(service));
}

std::unique_ptr<ProgressWindow> CreateProgressWindow(std::string_view LabelText, std::string_view Caption,
                                                     std::function<void()> OnStop) {
  return ProgressWindows().CreateProgressWindow(LabelText, Caption, std::move(OnStop));
}

}  // namespace varlen
