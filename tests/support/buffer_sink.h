// A logging sink that keeps what a logger writes, for tests to read.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "logging/logging.h"

namespace pm::testing {

class BufferSink final : public logging::Sink {
 public:
  utils::Status Write(std::string_view text) override {
    std::lock_guard lock(mu_);
    text_ += text;
    return {};
  }
  // What was written since the last call.
  std::string Take() {
    std::lock_guard lock(mu_);
    return std::exchange(text_, {});
  }

 private:
  std::mutex mu_;
  std::string text_;
};

}  // namespace pm::testing
