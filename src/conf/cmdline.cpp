/*
 * Parses a command line against a tree of commands and their option groups, and writes the help
 * text from the same tree. Parser::Parse clears the is_set marks and runs a ParseState over the
 * words. The state steps down the tree as command names appear, rebuilding its table of known
 * names at each step, while options store their values as they are met. Defaults and the check for
 * required options wait until the words are used up, since both depend on is_set. A refusal is an
 * error that carries its kind and the command reached so far.
 */
#include "conf/cmdline.h"

#include <algorithm>
#include <map>

#include "conf/text.h"
#include "utils/utf8.h"

namespace pm::conf {
namespace {

constexpr std::size_t kHelpWidth = 80;

// A lone "-" is a plain word, so it can be an argument or an option's value.
bool IsOptionWord(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

utils::Error Refuse(ParseErrorKind kind, const Command* command, std::string message) {
  return utils::Error(std::move(message), ParseError(kind, command));
}

std::string Quoted(std::string_view s) { return "`" + std::string(s) + "'"; }

// "a, b or c"
std::string JoinNames(const std::vector<std::string>& names, std::string_view last = " or ") {
  // The list must not be empty, because back() is read. A single name would come out as " or x",
  // so the callers word that case themselves.
  std::string s;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    if (i > 0) s += ", ";
    s += names[i];
  }
  return s + std::string(last) + names.back();
}

std::vector<std::string> SortedNames(const Command& c) {
  std::vector<std::string> names;
  for (const auto& sub : c.commands()) names.push_back(sub->name());
  std::sort(names.begin(), names.end());
  return names;
}

// Goes through the groups of `c` and then down into its subcommands. The help options live apart
// in help_ and are not visited.
template <class F>
void EachOption(Command& c, F&& f) {
  for (auto& g : c.groups()) {
    for (auto& o : g.options()) f(o);
  }
  for (const auto& sub : c.commands()) EachOption(*sub, f);
}

// Words of `text` filled into lines of at most `width` characters.
std::vector<std::string> Wrap(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // For the last word find gives npos, which min turns into the end of the text; pos then lands
    // past the end and stops the loop.
    const std::size_t end = std::min(text.find(' ', pos), text.size());
    const std::string_view word = text.substr(pos, end - pos);
    pos = end + 1;
    if (word.empty()) continue;
    // The 1 is the joining space. A word longer than `width` is not cut: it gets a line to itself.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(std::move(line));
      // A moved-from string has an unspecified value, so it is emptied before it is filled again.
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// The left column of the help. The help option comes out as "  -h, -?, --help"; an option without
// a short name gets four spaces in place of "-x, ", so that the long names line up. A value is
// shown as "--name=VALUE", or as "-n VALUE" when there is no long name, and choices as "[a|b]".
std::string OptionColumn(const Option& o) {
  std::string s = "  ";
  if (o.spec().short_name != 0) {
    s += std::string("-") + o.spec().short_name;
    for (char c : o.more_short) s += std::string(", -") + c;
    if (!o.spec().long_name.empty()) s += ", ";
  } else {
    s += "    ";
  }
  if (!o.spec().long_name.empty()) s += "--" + std::string(o.spec().long_name);
  if (!o.value().IsFlag() && !o.is_help) {
    s += o.spec().long_name.empty() ? " " : "=";
    if (!o.spec().choices.empty()) {
      s += "[";
      for (std::size_t i = 0; i < o.spec().choices.size(); ++i) {
        if (i > 0) s += "|";
        s += o.spec().choices[i];
      }
      s += "]";
    } else {
      s += o.spec().value_name.empty() ? std::string("VALUE") : std::string(o.spec().value_name);
    }
  }
  return s;
}

std::string OptionText(const Option& o) {
  std::string s(o.spec().description);
  auto add = [&](const std::string& part) {
    if (!s.empty()) s += ' ';
    s += part;
  };
  if (!o.shown_default.empty()) add("(default: " + o.shown_default + ")");
  if (o.spec().required) add("(required)");
  return s;
}

using Rows = std::vector<std::pair<std::string, std::string>>;

// The widest left cell plus a gap of two spaces; 2 for no rows.
std::size_t Indent(const Rows& rows) {
  std::size_t indent = 0;
  for (const auto& row : rows) indent = std::max(indent, row.first.size());
  return indent + 2;
}

// Two columns: the left one padded to `indent`, the right one wrapped. An
// empty row is a blank line.
void WriteRows(std::string& out, const Rows& rows, std::size_t indent) {
  // The right column takes what is left of the 80, but at least 20: an indent of 30 leaves 50, and
  // one of 60 or more gives 20. Comparing before subtracting keeps the unsigned difference from
  // wrapping around.
  const std::size_t width = kHelpWidth > indent + 20 ? kHelpWidth - indent : 20;
  for (const auto& [left, right] : rows) {
    const auto lines = Wrap(right, width);
    out += left;
    if (lines.empty()) {
      out += '\n';
      continue;
    }
    // `indent` must be no less than the longest left cell, or this unsigned difference wraps
    // around. Help gets it from Indent over the same rows.
    out.append(indent - left.size(), ' ');
    out += lines[0] + '\n';
    for (std::size_t i = 1; i < lines.size(); ++i)
      out += std::string(indent, ' ') + lines[i] + '\n';
  }
}

// The names that can be used at the command reached. The pointers lead into the command tree,
// which must not change while a parse runs. std::less<> lets find take a string_view without
// building a string.
struct Lookup {
  std::map<std::string, Option*, std::less<>> short_names, long_names;
  std::map<std::string, Command*, std::less<>> commands;
};

void AddOption(Lookup& l, Option& o) {
  if (o.spec().short_name != 0) l.short_names[std::string(1, o.spec().short_name)] = &o;
  for (char c : o.more_short) l.short_names[std::string(1, c)] = &o;
  if (!o.spec().long_name.empty()) l.long_names[std::string(o.spec().long_name)] = &o;
}

}  // namespace

// The walk over one command line.
class ParseState {
 public:
  // `args` is kept by reference and must outlive the state.
  ParseState(Parser& parser, const std::vector<std::string>& args)
      : parser_(parser), args_(args), command_(&parser.root()) {
    Enter(command_);
  }

  utils::Result<Invocation> Run();

 private:
  // Every option known once `c` is reached: those of the commands above it,
  // then its own, later ones taking the name.
  void Enter(Command* c) {
    command_ = c;
    lookup_ = Lookup{};
    std::vector<Command*> chain;
    for (Command* p = c; p != nullptr; p = p->parent_) chain.push_back(p);
    // Runs from the root down to `c`. AddOption overwrites, so this order lets a command's own
    // option hide one of the same name from above.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      for (auto& g : (*it)->groups_) {
        for (auto& o : g.options()) AddOption(lookup_, o);
      }
      // Added after the command's groups, so -h, -? and --help at this level win over a group
      // option with the same name.
      for (auto& o : (*it)->help_.options()) AddOption(lookup_, o);
    }
    // Only the direct subcommands: once a command is entered, the names beside it are plain words.
    for (const auto& sub : c->commands()) lookup_.commands[sub->name()] = sub.get();
  }

  bool Eof() const { return next_ >= args_.size(); }

  utils::Status ParseLong(std::string_view name, const std::string* argument);
  utils::Status ParseShort(std::string_view name, const std::string* argument);
  utils::Status ParseOption(Option& o, bool can_take_next, const std::string* argument);
  utils::Status CheckRequired() const;
  utils::Error EstimateCommand() const;

  Parser& parser_;
  const std::vector<std::string>& args_;
  std::size_t next_ = 0;
  Command* command_;
  Lookup lookup_;
  std::vector<std::string> rest_;
};

// For `sub --out=f a`, Enter moves to sub, ParseLong gets "out" with the argument "f", and "a"
// ends up in rest_ as an argument for sub. The first refusal ends the walk, before any default is
// applied.
utils::Result<Invocation> ParseState::Run() {
  while (!Eof()) {
    const std::string& arg = args_[next_++];
    if (arg == "--") {
      // next_ is already past the "--", so all that follows is taken as plain words, even those
      // that begin with a dash.
      rest_.insert(rest_.end(), args_.begin() + static_cast<std::ptrdiff_t>(next_), args_.end());
      break;
    }
    if (!IsOptionWord(arg)) {
      // A command with subcommands expects one of their names here; one without them collects the
      // words as arguments. An unknown name stops the walk, so the options after it are not
      // refused first.
      if (!command_->commands().empty() && rest_.empty()) {
        if (auto it = lookup_.commands.find(arg); it != lookup_.commands.end()) {
          Enter(it->second);
          continue;
        }
        rest_.push_back(arg);  // names no command: said below
        break;
      }
      rest_.push_back(arg);
      continue;
    }
    const bool is_long = arg.compare(0, 2, "--") == 0;
    std::string_view name = std::string_view(arg).substr(is_long ? 2 : 1);
    std::string argument;
    bool has_argument = false;
    // Splits at the first "=", so --name=a=b has the value "a=b". A short option splits only when
    // "=" follows its one letter: -o=x gives "x", while in -oa=b the "=" stays in the value joined
    // to the letter.
    if (const auto eq = name.find('='); eq != std::string_view::npos && (is_long || eq == 1)) {
      argument = std::string(name.substr(eq + 1));
      has_argument = true;
      name = name.substr(0, eq);
    }
    // The pointer tells --name= with an empty value from --name with none, which may take the next
    // word.
    const std::string* a = has_argument ? &argument : nullptr;
    PM_TRY(is_long ? ParseLong(name, a) : ParseShort(name, a));
  }

  // Fills in defaults over the whole tree, including commands not reached. is_set is left as it
  // is, so a default does not satisfy the check for required options.
  EachOption(parser_.root(), [](Option& o) {
    if (!o.is_set && !o.spec().default_value.empty()) {
      (void)o.value().Set(std::string(o.spec().default_value));
    }
  });
  PM_TRY(CheckRequired());
  // A command with subcommands cannot be run itself. The walk ends on one when no name was given,
  // when the name is unknown, or when "--" came before it.
  if (!command_->commands().empty()) return EstimateCommand();
  return Invocation{command_, std::move(rest_)};
}

utils::Status ParseState::ParseLong(std::string_view name, const std::string* argument) {
  // Only the full name matches; an abbreviation is an unknown flag.
  auto it = lookup_.long_names.find(name);
  if (it == lookup_.long_names.end()) {
    return Refuse(ParseErrorKind::kUnknownFlag, command_, "unknown flag " + Quoted(name));
  }
  return ParseOption(*it->second, true, argument);
}

// Handles a cluster of letters. If the first one takes a value, the rest of the word is that
// value: -ofile gives "file" to o. Otherwise each letter is an option of its own, so with a flag
// v, `-vo file` sets v and then gives "file" to o, but -vofile is refused because o is not the
// last letter.
utils::Status ParseState::ParseShort(std::string_view name, const std::string* argument) {
  std::string joined;
  if (argument == nullptr && !name.empty()) {
    const utils::DecodedRune first = utils::DecodeUtf8(name);
    // With nothing after the letter there is no joined value, and the option looks to the next
    // word instead.
    if (first.size < name.size()) {
      auto it = lookup_.short_names.find(name.substr(0, first.size));
      if (it != lookup_.short_names.end() && !it->second->value().IsFlag()) {
        joined = std::string(name.substr(first.size));
        argument = &joined;
        name = name.substr(0, first.size);
      }
    }
  }
  while (!name.empty()) {
    // Going by whole UTF-8 characters keeps a letter of several bytes in one piece in the message.
    // The table's short names are single bytes, so such a letter is always unknown.
    const utils::DecodedRune r = utils::DecodeUtf8(name);
    std::string letter;
    if (!r.valid) {
      AppendRune(letter, kRuneError);
    } else {
      letter = std::string(name.substr(0, r.size));
    }
    name.remove_prefix(r.size);
    auto it = lookup_.short_names.find(letter);
    if (it == lookup_.short_names.end()) {
      return Refuse(ParseErrorKind::kUnknownFlag, command_, "unknown flag " + Quoted(letter));
    }
    // Only the last letter may take the next word as its value.
    PM_TRY(ParseOption(*it->second, name.empty(), argument));
    argument = nullptr;
  }
  return {};
}

// The value is the attached argument if there is one, else the next word where that is allowed;
// without either the option is refused. A flag takes no value and leaves the next word alone.
utils::Status ParseState::ParseOption(Option& o, bool can_take_next, const std::string* argument) {
  const std::string shown = o.DisplayName();
  if (o.value().IsFlag()) {
    if (argument != nullptr) {
      return Refuse(ParseErrorKind::kNoArgumentForBool, command_,
                    "bool flag " + Quoted(shown) + " cannot have an argument");
    }
    if (o.is_help) {
      // Help travels as an error, which ends the walk at once: later words and missing required
      // options no longer matter. The text is for the command reached so far, so `--help push`
      // shows the help of the root, not of push.
      return utils::Error(parser_.Help(*command_), HelpRequested(command_));
    }
    o.is_set = true;
    return o.value().Set("");
  }
  std::string value;
  if (argument != nullptr) {
    value = *argument;
  } else if (can_take_next && !Eof()) {
    value = args_[next_++];
    if (value == "--") {
      return Refuse(ParseErrorKind::kExpectedArgument, command_,
                    "expected argument for flag " + Quoted(shown) + ", but got double dash `--'");
    }
    // Lets a numeric option take "-5" from the next word, while "-x" is refused as an option. The
    // test covers the next word only: --name=-x passes any value that starts with a dash.
    const bool negative_number = o.value().IsNumber() && value.size() > 1 && value[0] == '-' &&
                                 value[1] >= '0' && value[1] <= '9';
    if (IsOptionWord(value) && !negative_number) {
      return Refuse(
          ParseErrorKind::kExpectedArgument, command_,
          "expected argument for flag " + Quoted(shown) + ", but got option " + Quoted(value));
    }
  } else {
    return Refuse(ParseErrorKind::kExpectedArgument, command_,
                  "expected argument for flag " + Quoted(shown));
  }

  // Puts the flag, and the expected type if it has a name, in front of the cause.
  auto marshal = [&](const utils::Error& cause) {
    std::string text = "invalid argument for flag " + Quoted(shown);
    if (!o.value().TypeName().empty())
      text += " (expected " + std::string(o.value().TypeName()) + ")";
    return Refuse(ParseErrorKind::kMarshal, command_, text + ": " + cause.message());
  };
  // Applies to attached and separate values alike; a value without a leading double quote is used
  // as it stands.
  if (!value.empty() && value[0] == '"') {
    auto unquoted = Unquote(value);
    if (!unquoted.ok()) return marshal(unquoted.error());
    value = std::move(*unquoted);
  }
  o.is_set = true;
  auto set = o.Set(value);
  if (set.ok()) return {};
  const utils::Error& err = set.error();
  // Tested ahead of the general case, so the message of a wrong choice goes out without the
  // "invalid argument" prefix.
  if (err.Is<ChoiceError>()) {
    return Refuse(ParseErrorKind::kInvalidChoice, command_, err.message());
  }
  // An action's own distinguished failure (a configuration file that
  // cannot be read) ends the line as it is.
  if (o.value().IsAction() && err.As<utils::ErrorDetail>() != nullptr) return err;
  return marshal(err);
}

// Looks at the command reached and those above it; what other branches require does not matter.
// All missing options are named in one message, sorted so that it does not depend on the order of
// the groups.
utils::Status ParseState::CheckRequired() const {
  std::vector<std::string> names;
  for (const Command* c = command_; c != nullptr; c = c->parent()) {
    for (const auto& g : c->groups()) {
      for (const auto& o : g.options()) {
        if (o.spec().required && !o.is_set) names.push_back(Quoted(o.DisplayName()));
      }
    }
  }
  if (names.empty()) return {};
  std::sort(names.begin(), names.end());
  if (names.size() == 1) {
    return Refuse(ParseErrorKind::kRequired, command_,
                  "the required flag " + names[0] + " was not specified");
  }
  return Refuse(ParseErrorKind::kRequired, command_,
                "the required flags " + JoinNames(names, " and ") + " were not specified");
}

// Words the refusal for a line that ends on a command with subcommands. Run calls it only when
// there are some, so `names` is not empty.
utils::Error ParseState::EstimateCommand() const {
  const auto names = SortedNames(*command_);
  if (rest_.empty()) {
    const std::string text = names.size() == 1
                                 ? "Please specify the " + names[0] + " command"
                                 : "Please specify one command of: " + JoinNames(names);
    return Refuse(ParseErrorKind::kCommandRequired, command_, text);
  }
  const std::string& word = rest_[0];
  std::string closest;
  std::size_t distance = 0;
  for (const auto& n : names) {
    const std::size_t d = EditDistance(word, n);
    // The first name is taken whatever its distance. After that only a smaller one wins, so on a
    // tie the alphabetically first name stays.
    if (closest.empty() || d < distance) closest = n, distance = d;
  }
  std::string text = "Unknown command " + Quoted(word);
  // The word typed is never its own suggestion (a command name after "--").
  if (distance > 0 && static_cast<double>(distance) / static_cast<double>(closest.size()) < 0.5) {
    // Suggests a name when less than half of its length has to change: "pusk" is 1 from "push",
    // and 1/4 is below 0.5. A distance of 2 gives exactly 0.5 and no suggestion.
    text += ", did you mean " + Quoted(closest) + "?";
  } else if (names.size() == 1) {
    text += ". You should use the " + names[0] + " command";
  } else {
    text += ". Please specify one command of: " + JoinNames(names);
  }
  return Refuse(ParseErrorKind::kUnknownCommand, command_, text);
}

Command::Command(std::string name, std::string short_description, std::string long_description,
                 Execute execute, Command* parent)
    : name_(std::move(name)),
      short_description_(std::move(short_description)),
      long_description_(std::move(long_description)),
      execute_(std::move(execute)),
      parent_(parent) {
  Option& help = help_.Add({.field = "Help",
                            .short_name = 'h',
                            .long_name = "help",
                            .description = "Show this help message"},
                           BindValue(&help_flag_));
  help.more_short = "?";
  // This mark is what makes ParseOption answer with the help text instead of storing a value.
  help.is_help = true;
}

Command& Command::AddCommand(std::string name, std::string short_description,
                             std::string long_description, Execute execute) {
  // The child keeps `this` as its parent, so a command must stay at its address once it has
  // children. Each child is allocated on its own, so the returned reference stays valid as
  // commands_ grows.
  commands_.push_back(std::make_unique<Command>(std::move(name), std::move(short_description),
                                                std::move(long_description), std::move(execute),
                                                this));
  return *commands_.back();
}

// Fixes the default shown in the help: the declared one, else what the bound value holds now if it
// is not zero. Starting values must therefore be in place before the group is added. Flags and
// actions show none.
Group& Command::AddGroup(Group group) {
  for (auto& o : group.options()) {
    if (o.value().IsFlag() || o.value().IsAction()) continue;
    if (!o.spec().default_value.empty()) {
      o.shown_default = std::string(o.spec().default_value);
    } else if (!o.value().IsZero()) {
      o.shown_default = o.value().String();
    }
  }
  return groups_.emplace_back(std::move(group));
}

// The names from below the root down to this command, such as "db dump". The root gives "", and
// Help puts the program name in front.
std::string Command::Path() const {
  if (parent_ == nullptr) return "";
  const std::string up = parent_->Path();
  return up.empty() ? name_ : up + " " + name_;
}

// The root has no name and no parent; the null parent ends each walk up the tree.
Parser::Parser(std::string program)
    : root_("", "", "", {}, nullptr), program_(std::move(program)) {}

utils::Result<Invocation> Parser::Parse(const std::vector<std::string>& args) {
  // Marks left from an earlier line would satisfy the check for required options and hold back
  // defaults.
  EachOption(root_, [](Option& o) { o.is_set = false; });
  return ParseState(*this, args).Run();
}

// Lists only the options of `c` itself, though the parser also accepts those of the commands above
// it there.
std::string Parser::Help(const Command& c) const {
  std::string out = "Usage:\n  " + program_;
  const std::string path = c.Path();
  if (!path.empty()) out += " " + path;
  out += " [OPTIONS]";
  if (!c.commands().empty()) out += " <command>";
  out += "\n";

  const std::string& description =
      c.long_description().empty() ? c.short_description() : c.long_description();
  if (!description.empty()) {
    out += "\n";
    for (const auto& line : Wrap(description, kHelpWidth)) out += line + "\n";
  }

  Rows options, help;
  for (const auto& g : c.groups()) {
    if (g.options().empty()) continue;
    // An empty row separates two groups. Groups without options are skipped above, so they leave
    // no extra blank line.
    if (!options.empty()) options.emplace_back();
    for (const auto& o : g.options()) options.emplace_back(OptionColumn(o), OptionText(o));
  }
  for (const auto& o : c.help_.options()) help.emplace_back(OptionColumn(o), OptionText(o));
  // Both lists share one column so they line up.
  const std::size_t indent = std::max(Indent(options), Indent(help));
  if (!options.empty()) {
    out += "\nOptions:\n";
    WriteRows(out, options, indent);
  }
  out += "\nHelp Options:\n";
  WriteRows(out, help, indent);

  if (!c.commands().empty()) {
    // Sorts pointers, so the tree keeps the order in which the commands were added.
    std::vector<const Command*> subs;
    for (const auto& s : c.commands()) subs.push_back(s.get());
    std::sort(subs.begin(), subs.end(),
              [](const Command* a, const Command* b) { return a->name() < b->name(); });
    Rows rows;
    for (const Command* s : subs) rows.emplace_back("  " + s->name(), s->short_description());
    out += "\nAvailable commands:\n";
    WriteRows(out, rows, Indent(rows));
  }
  return out;
}

// Counts the fewest single-byte insertions, deletions and replacements that turn `a` into `b`,
// keeping one row of the table. After round i, row[j] is the distance from the first i bytes of
// `a` to the first j of `b`. If one text is empty, the result is the length of the other.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The old row[j] is the diagonal neighbour of the next column, so it is saved before being
      // overwritten. For "ab" and "b" the row goes from 0 1 to 1 1 to 2 1, and the result is 1.
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

}  // namespace pm::conf
