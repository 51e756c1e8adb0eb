// The DES key file of the password cipher, as the configuration names it
// (q37-deskey): partner secrets and LDAP reader passwords are sealed and
// opened with it. The program sets it at start-up, before any thread uses
// it; the file itself is read again at each use.
#pragma once

#include <string>

namespace pm::model {

std::string DesKeyPath();
void SetDesKeyPath(std::string path);

}  // namespace pm::model
