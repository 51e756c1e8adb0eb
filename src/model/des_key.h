// The DES key file of the password cipher, as the process-wide
// configuration names it (q37-deskey): partner secrets and LDAP reader
// passwords are sealed and opened with it; the file itself is read again at
// each use.
#pragma once

#include <memory>
#include <string>

#include "utils/result.h"

namespace pm::db {
class SealKey;
}

namespace pm::model {

std::string DesKeyPath();
// Sets it in the process-wide configuration (tests and tools; the program
// fills it from its command line and configuration file).
void SetDesKeyPath(std::string path);

// The key of the table map's sealed fields: the password cipher under the
// key file of DesKeyPath(), read now (its errors unchanged).
utils::Result<std::shared_ptr<const db::SealKey>> CurrentSealKey();

}  // namespace pm::model
