#include "model/des_key.h"

#include "conf/config.h"

namespace pm::model {

std::string DesKeyPath() { return conf::Global().Q37Conf.DesKey; }

void SetDesKeyPath(std::string path) { conf::Global().Q37Conf.DesKey = std::move(path); }

}  // namespace pm::model
