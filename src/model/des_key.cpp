#include "model/des_key.h"

#include <mutex>

namespace pm::model {
namespace {

struct KeyPath {
  std::mutex mu;
  std::string path;
};

KeyPath& Setting() {
  static auto* k = new KeyPath();
  return *k;
}

}  // namespace

std::string DesKeyPath() {
  KeyPath& k = Setting();
  std::lock_guard lock(k.mu);
  return k.path;
}

void SetDesKeyPath(std::string path) {
  KeyPath& k = Setting();
  std::lock_guard lock(k.mu);
  k.path = std::move(path);
}

}  // namespace pm::model
