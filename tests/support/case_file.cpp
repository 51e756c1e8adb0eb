/*
 * Reads test cases from a text file, each a header line, input lines up to "----" and expected
 * lines up to an empty line or the end of the file.
 */
#include "tests/support/case_file.h"

#include <fstream>
#include <sstream>

namespace pm::testing {

std::string Case::Input() const {
  std::string text;
  for (std::size_t i = 0; i < input.size(); ++i) text += (i ? "\n" : "") + input[i];
  return text;
}

std::vector<std::string> Case::HeaderWords() const {
  std::istringstream in(header);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

utils::Result<std::vector<Case>> ReadCases(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return utils::Error("cannot read " + path);
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
  const std::string name = path.substr(path.rfind('/') + 1);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  std::vector<Case> cases;
  std::size_t i = 0;
  while (i < lines.size()) {
    // Blank and # lines are skipped only between cases: before "----" they are input, and after it
    // a # line is expected text while a blank one ends the case.
    if (lines[i].empty() || lines[i][0] == '#') {
      ++i;
      continue;
    }
    Case c;
    c.where = name + ":" + std::to_string(i + 1);
    c.header = lines[i++];
    while (i < lines.size() && lines[i] != "----") c.input.push_back(lines[i++]);
    if (i == lines.size()) return utils::Error(c.where + ": a case without its \"----\" line");
    ++i;
    while (i < lines.size() && !lines[i].empty()) c.expected.push_back(lines[i++]);
    cases.push_back(std::move(c));
  }
  return cases;
}

utils::Result<std::vector<Case>> ReadSourceCases(const std::string& folder,
                                                 const std::string& name) {
  return ReadCases(std::string(PM_SOURCE_DIR) + "/" + folder + "/testdata/" + name);
}

}  // namespace pm::testing
