// One process-wide service chosen at program start: made on first use with
// the default implementation, replaceable by a setter.
//
// The getter hands out a reference: replace a service only while no other
// thread uses it (at start, or in a test between cases).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace varlen {

template <class Service, class Default>
class ServiceSlot {
 public:
  // Without the lock once made: reports on several threads ask for the
  // message pump at every record.
  Service& Get() {
    if (Service* s = current_.load(std::memory_order_acquire)) return *s;
    std::lock_guard lock(mutex_);
    if (!service_) service_ = std::make_unique<Default>();
    current_.store(service_.get(), std::memory_order_release);
    return *service_;
  }
  // Installs service (nullptr: a new default); returns the one replaced.
  std::unique_ptr<Service> Set(std::unique_ptr<Service> service) {
    std::lock_guard lock(mutex_);
    if (!service) service = std::make_unique<Default>();
    std::swap(service, service_);
    current_.store(service_.get(), std::memory_order_release);
    return service;
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<Service> service_;
  std::atomic<Service*> current_{nullptr};
};

}  // namespace varlen
