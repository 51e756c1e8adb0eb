/*
 * Wraps the password cipher's DES key as the table map's SealKey, with the key file's path held in
 * the process-wide configuration.
 */
#include "model/des_key.h"

#include "conf/config.h"
#include "db/table_map.h"
#include "q37/cipher.h"

namespace pm::model {
namespace {

class DesSealKey final : public db::SealKey {
 public:
  explicit DesSealKey(q37::DesKey key) : key_(std::move(key)) {}
  std::string Seal(std::string_view clear) const override { return key_.Encrypt(clear); }
  utils::Result<std::string> Open(std::string_view stored) const override {
    return key_.Open(stored);
  }

 private:
  q37::DesKey key_;
};

}  // namespace

std::string DesKeyPath() { return conf::Global().Q37Conf.DesKey; }

void SetDesKeyPath(std::string path) { conf::Global().Q37Conf.DesKey = std::move(path); }

utils::Result<std::shared_ptr<const db::SealKey>> CurrentSealKey() {
  // A failed load returns its error here, so a successful result holds a key and not a null
  // pointer.
  PM_TRY_ASSIGN(q37::DesKey key, q37::NewDesKey(DesKeyPath()));
  return std::shared_ptr<const db::SealKey>(std::make_shared<DesSealKey>(std::move(key)));
}

}  // namespace pm::model
