// The one form of the tests' data files of cases (expressions, the
// configuration file, command lines, the JSON readers):
//
//   # comments and blank lines stand between cases
//   <header line>            what to do, named as the test file says
//   <input lines>            any number, blank and "#" lines included
//   ----
//   <expected lines>         up to a blank line or the end of the file
#pragma once

#include <string>
#include <vector>

#include "utils/result.h"

namespace pm::testing {

struct Case {
  std::string where;  // "<file name>:<line of the header>", for messages
  std::string header;
  std::vector<std::string> input;
  std::vector<std::string> expected;

  // The input lines joined with line feeds ("" when there are none).
  std::string Input() const;
  // The header split at blanks.
  std::vector<std::string> HeaderWords() const;
};

// The cases of `path`, in file order; an error naming the file and line
// when it cannot be read or a case has no "----" line.
utils::Result<std::vector<Case>> ReadCases(const std::string& path);

// The same for a file of testdata/ under `folder` (relative to the source
// tree, e.g. "src/conf").
utils::Result<std::vector<Case>> ReadSourceCases(const std::string& folder,
                                                 const std::string& name);

}  // namespace pm::testing
