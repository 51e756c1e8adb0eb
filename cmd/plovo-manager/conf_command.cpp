#include <cstdio>

#include "commands.h"

namespace pm::cmd {

utils::Status ConfCommand::Execute(const Args&) {
  if (!Outfile.empty()) return file->Update(Outfile);
  const std::string text = file->Dump();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return {};
}

}  // namespace pm::cmd
