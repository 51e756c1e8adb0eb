/*
 * Updates the file named by Outfile, or else prints the configuration.
 */
#include "commands.h"

namespace pm::cmd {

utils::Status ConfCommand::Execute(const Args&) {
  if (!Outfile.empty()) return file->Update(Outfile);
  return WriteStdout(file->Dump(), "the configuration");
}

}  // namespace pm::cmd
