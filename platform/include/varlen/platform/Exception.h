// The one root of the exceptions that the system raises.
#pragma once

#include <exception>
#include <string>

namespace varlen {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  // More about the failure, for a line of its own under the message (the
  // cause a lower layer gave); empty by default.
  virtual std::string Detail() const { return {}; }

 private:
  std::string message_;
};

// A text that does not read as a number where one is required.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace varlen
