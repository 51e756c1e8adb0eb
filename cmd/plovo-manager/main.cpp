/*
 * Sets up libcurl, then passes the words after the program name to App, whose result is the exit
 * status; a failed set-up exits with 100.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "app.h"
#include "q37/rest/client.h"

int main(int argc, char** argv) {
  std::string program = argc > 0 ? argv[0] : "plovo-manager";
  if (const auto slash = program.rfind('/'); slash != std::string::npos)
    program.erase(0, slash + 1);
  // libcurl's global set-up must run before any thread exists.
  if (auto s = pm::q37::rest::GlobalInit(); !s.ok()) {
    std::fprintf(stderr, "%s\n", s.error().message().c_str());
    return 100;
  }
  pm::cmd::App app(program);
  // With argc 0 the range is empty.
  return app.Run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
