// The command-line parser: a tree of commands, each with groups of options.
//
// Syntax: --name, --name VALUE, --name=VALUE; -x, -x VALUE, -x=VALUE, -xVALUE;
// several one-letter flags in one word (-ab). "--" ends the options. A value
// may not look like an option unless it is a negative number given to a
// numeric option; a value written as a double-quoted literal is unquoted.
// The first word that is not an option selects a command, the next one a
// sub-command; an option is known only from the command that owns it on
// (and the help options everywhere). Values are stored in the order they
// stand; declared defaults are applied after the whole line.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "conf/option.h"
#include "utils/result.h"

namespace pm::conf {

class Command {
 public:
  using Execute = std::function<utils::Status(const std::vector<std::string>& args)>;

  Command(std::string name, std::string short_description, std::string long_description,
          Execute execute, Command* parent);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // A sub-command; one without `execute` only groups its own sub-commands.
  Command& AddCommand(std::string name, std::string short_description, std::string long_description,
                      Execute execute = {});
  // The group's options become options of this command, listed in the
  // order the groups were added. The reference holds until the next call.
  Group& AddGroup(Group group);

  const std::string& name() const { return name_; }
  const std::string& short_description() const { return short_description_; }
  const std::string& long_description() const { return long_description_; }
  const Command* parent() const { return parent_; }
  const std::vector<std::unique_ptr<Command>>& commands() const { return commands_; }
  const std::vector<Group>& groups() const { return groups_; }
  std::vector<Group>& groups() { return groups_; }
  bool runnable() const { return static_cast<bool>(execute_); }
  utils::Status Run(const std::vector<std::string>& args) const { return execute_(args); }
  // Names from the top level down, joined by blanks ("db dump"); "" at the top.
  std::string Path() const;

 private:
  friend class Parser;
  friend class ParseState;
  std::string name_, short_description_, long_description_;
  Execute execute_;
  Command* parent_;
  bool help_flag_ = false;
  std::vector<Group> groups_;
  std::vector<std::unique_ptr<Command>> commands_;
  Group help_{"Help Options"};
};

// What Parse hands back besides a command to run.
enum class ParseErrorKind {
  kUnknownFlag,
  kExpectedArgument,
  kNoArgumentForBool,
  kMarshal,  // a value its type refuses
  kInvalidChoice,
  kRequired,
  kCommandRequired,
  kUnknownCommand,
};

// The line was refused; `command` is the command reached, whose help
// follows the message.
struct ParseError : utils::ErrorDetail {
  ParseErrorKind kind;
  const Command* command;
  ParseError(ParseErrorKind k, const Command* c) : kind(k), command(c) {}
};

// A help option was met; the error's text is the help of `command`.
struct HelpRequested : utils::ErrorDetail {
  const Command* command;
  explicit HelpRequested(const Command* c) : command(c) {}
};

struct Invocation {
  const Command* command = nullptr;
  std::vector<std::string> args;  // the positional arguments left
};

class Parser {
 public:
  // `program` is the name the usage lines show.
  explicit Parser(std::string program);

  Command& root() { return root_; }
  const std::string& program() const { return program_; }

  // Reads the whole line. Errors: ParseError, HelpRequested, or the error
  // of an option's action unchanged when it carries a detail of its own
  // (a configuration error from -c stops the line at once).
  utils::Result<Invocation> Parse(const std::vector<std::string>& args);

  std::string Help(const Command& command) const;

 private:
  Command root_;
  std::string program_;
};

// Levenshtein distance over bytes.
std::size_t EditDistance(std::string_view a, std::string_view b);

}  // namespace pm::conf
