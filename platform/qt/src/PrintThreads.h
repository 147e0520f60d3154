// Printing laid out ahead: documents of the pages to come are laid out on
// threads of their own while the GUI thread paints the printer's pages in
// order.
#pragma once

#include <QPaintDevice>
#include <QTextDocument>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace varlen {

// The printer's metrics, for documents laid out on other threads while the
// printer paints on its own.
class PrinterMetrics : public QPaintDevice {
 public:
  explicit PrinterMetrics(const QPaintDevice& d) : type_(d.devType()) {
    values_[PdmWidth] = d.width();
    values_[PdmHeight] = d.height();
    values_[PdmWidthMM] = d.widthMM();
    values_[PdmHeightMM] = d.heightMM();
    values_[PdmNumColors] = d.colorCount();
    values_[PdmDepth] = d.depth();
    values_[PdmDpiX] = d.logicalDpiX();
    values_[PdmDpiY] = d.logicalDpiY();
    values_[PdmPhysicalDpiX] = d.physicalDpiX();
    values_[PdmPhysicalDpiY] = d.physicalDpiY();
    values_[PdmDevicePixelRatio] = static_cast<int>(d.devicePixelRatio());
    values_[PdmDevicePixelRatioScaled] = static_cast<int>(d.devicePixelRatio() * devicePixelRatioFScale());
  }
  int devType() const override { return type_; }
  QPaintEngine* paintEngine() const override { return nullptr; }

 protected:
  int metric(PaintDeviceMetric m) const override {
    return m >= 0 && m < kCount ? values_[m] : QPaintDevice::metric(m);
  }

 private:
  static constexpr int kCount = PdmDevicePixelRatioScaled + 1;
  int type_;
  int values_[kCount] = {};
};

// Threads, each running its own tasks in the order given. A document made
// on one of them is deleted there too: its layout's timers belong to it.
// QThreads, since a text layout starts timers.
class LayoutThreads {
 public:
  explicit LayoutThreads(int count) : queues_(static_cast<size_t>(count)) {
    for (Queue& q : queues_) {
      q.thread.reset(QThread::create([&q] { Work(q); }));
      q.thread->start();
    }
  }
  ~LayoutThreads() {  // after every task given
    for (Queue& q : queues_) {
      {
        std::lock_guard lock(q.mutex);
        q.done = true;
      }
      q.wake.notify_one();
    }
    for (Queue& q : queues_) q.thread->wait();
  }
  int Count() const { return static_cast<int>(queues_.size()); }
  void Run(int thread, std::function<void()> task) {
    Queue& q = queues_[static_cast<size_t>(thread)];
    {
      std::lock_guard lock(q.mutex);
      q.tasks.push_back(std::move(task));
    }
    q.wake.notify_one();
  }

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool done = false;
    std::unique_ptr<QThread> thread;
  };
  static void Work(Queue& q) {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(q.mutex);
        q.wake.wait(lock, [&q] { return q.done || !q.tasks.empty(); });
        if (q.tasks.empty()) return;
        task = std::move(q.tasks.front());
        q.tasks.pop_front();
      }
      task();
    }
  }

  std::vector<Queue> queues_;
};

// Deletes a document on the thread that made it.
struct PrintDocumentDelete {
  LayoutThreads* threads = nullptr;  // null: made on this thread
  int thread = 0;
  void operator()(QTextDocument* doc) const {
    if (!threads) delete doc;
    else threads->Run(thread, [doc] { delete doc; });
  }
};

}  // namespace varlen
