// Option descriptions shared by the command line and the configuration file.
//
// A group of options is declared once, as a table of OptionDecl over the
// fields of a record; MakeGroup binds the table to one record. Both parsers
// build their own Group over the same record, so a value given on the
// command line and one read from the file land in the same field.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "utils/result.h"
#include "utils/time.h"

namespace pm::conf {

// An option that runs something with its value (-c FILE reads FILE).
using Action = std::function<utils::Status(const std::string&)>;

// How an option's field is read from and written as text.
class Value {
 public:
  virtual ~Value() = default;
  // Converts and stores; the error text is the conversion error.
  virtual utils::Status Set(const std::string& text) = 0;
  virtual std::string String() const = 0;
  virtual bool IsZero() const = 0;
  // The value type named in "invalid argument" messages; "" for an action.
  virtual std::string_view TypeName() const = 0;
  virtual bool IsFlag() const { return false; }
  // Takes values below zero.
  virtual bool IsSigned() const { return false; }
  // A negative number may be given as its value ("--timeout -5s"); an
  // unsigned one then refuses it in its conversion.
  virtual bool IsNumber() const { return false; }
  virtual bool IsAction() const { return false; }
  virtual bool IsText() const { return false; }
};

std::unique_ptr<Value> BindValue(std::string* field);
std::unique_ptr<Value> BindValue(std::int64_t* field);
std::unique_ptr<Value> BindValue(std::uint16_t* field);
std::unique_ptr<Value> BindValue(bool* field);
std::unique_ptr<Value> BindValue(utils::Duration* field);
std::unique_ptr<Value> BindValue(Action* field);

struct OptionSpec {
  std::string_view field = {};  // the field's name, also the file's key
  char short_name = 0;
  std::string_view long_name = {};
  std::string_view value_name = {};
  std::string_view description = {};
  std::string_view initial = {};        // what NewConfig puts in; "" leaves the zero
  std::string_view default_value = {};  // applied after the command line when not given
  std::vector<std::string_view> choices = {};
  bool required = false;
};

// The detail of Option::Set refusing a value outside the choices.
struct ChoiceError : utils::ErrorDetail {};

class Option {
 public:
  Option(OptionSpec spec, std::unique_ptr<Value> value);

  const OptionSpec& spec() const { return spec_; }
  Value& value() { return *value_; }
  const Value& value() const { return *value_; }
  // "-p, --port", "--name" or "-x", as messages show it.
  std::string DisplayName() const;
  // Checks the choices, then converts and stores.
  utils::Status Set(const std::string& text);

  bool is_set = false;        // given on the command line being parsed
  std::string ini_key;        // the key last read from a file, "" when none
  bool ini_quoted = false;    // that value was a quoted literal
  std::string shown_default;  // the default the help shows
  std::string more_short;     // further one-letter names ("?" for help)
  bool is_help = false;

 private:
  OptionSpec spec_;
  std::unique_ptr<Value> value_;
};

class Group {
 public:
  explicit Group(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  Option& Add(OptionSpec spec, std::unique_ptr<Value> value);
  std::vector<Option>& options() { return options_; }
  const std::vector<Option>& options() const { return options_; }
  // Puts every option's `initial` text into its field.
  utils::Status ApplyInitial();

 private:
  std::string name_;
  std::vector<Option> options_;
};

template <class R>
using FieldPtr = std::variant<std::string R::*, std::int64_t R::*, std::uint16_t R::*, bool R::*,
                              utils::Duration R::*, Action R::*>;

template <class R>
struct OptionDecl {
  FieldPtr<R> field;
  OptionSpec spec;
};

// The options of `decls` bound to the fields of `record`, which must stay
// in place while the group is in use.
template <class R>
Group MakeGroup(std::string name, R& record, const std::vector<OptionDecl<R>>& decls) {
  Group group(std::move(name));
  for (const auto& d : decls) {
    group.Add(d.spec,
              std::visit([&](auto member) { return BindValue(&(record.*member)); }, d.field));
  }
  return group;
}

}  // namespace pm::conf
