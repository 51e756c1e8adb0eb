// A logging sink that keeps what a logger writes, for tests to read.
#pragma once

#include <memory>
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

// Makes a new BufferSink the only backend of the logger `name`, taking
// every level, and returns it.
inline std::shared_ptr<BufferSink> CaptureLogger(std::string_view name) {
  auto sink = std::make_shared<BufferSink>();
  logging::GetLogger(name).SetBackend({std::make_shared<logging::FileBackend>(sink)});
  return sink;
}

// The same with lines "<LEVEL> <message>\n" (no time stamp, no logger
// name), for tests that compare whole lines.
inline std::shared_ptr<BufferSink> CaptureMessages(std::string_view name) {
  auto sink = std::make_shared<BufferSink>();
  auto backend = std::make_shared<logging::FileBackend>(sink);
  backend->SetFormatter([](const logging::Record& r) {
    return std::string(logging::LevelName(r.level)) + " " + r.message + "\n";
  });
  logging::GetLogger(name).SetBackend({backend});
  return sink;
}

}  // namespace pm::testing
