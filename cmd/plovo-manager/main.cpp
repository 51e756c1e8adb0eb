#include <string>
#include <vector>

#include "app.h"

int main(int argc, char** argv) {
  std::string program = argc > 0 ? argv[0] : "plovo-manager";
  if (const auto slash = program.rfind('/'); slash != std::string::npos) program.erase(0, slash + 1);
  pm::cmd::App app(program);
  return app.Run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
