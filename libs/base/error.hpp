// Error chains: an error value with a message and the causes behind it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::base {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, Error cause) : message_(std::move(message)) {
    causes_.push_back(cause.message_);
    causes_.insert(causes_.end(), cause.causes_.begin(), cause.causes_.end());
  }
  const std::string& message() const { return message_; }
  const std::vector<std::string>& causes() const { return causes_; }
  // The message followed by each cause, joined by ": ".
  std::string chain() const {
    std::string out = message_;
    for (const auto& c : causes_) out += ": " + c;
    return out;
  }

 private:
  std::string message_;
  std::vector<std::string> causes_;
};

}  // namespace tavrin::base
