/*
 * Binds options to the fields of configuration structs, so that setting an option from text writes
 * straight into the field. Each Value subclass holds a pointer to a field it does not own, and
 * that field has to outlive it; BindValue picks the subclass by the field's type. Option::Set
 * checks the allowed choices first and then passes the text to its value. Group::ApplyInitial
 * fills in starting values by going to the value directly.
 */
#include "conf/option.h"

#include <limits>
#include <type_traits>

#include "conf/text.h"

namespace pm::conf {
namespace {

utils::Error Syntax(const std::string& text) {
  return utils::Error("parsing " + Quote(text) + ": invalid syntax");
}

// Takes any text unchanged, so Set cannot fail.
class TextValue final : public Value {
 public:
  explicit TextValue(std::string* f) : f_(f) {}
  utils::Status Set(const std::string& text) override {
    *f_ = text;
    return {};
  }
  std::string String() const override { return *f_; }
  bool IsZero() const override { return f_->empty(); }
  std::string_view TypeName() const override { return "string"; }
  bool IsText() const override { return true; }

 private:
  std::string* f_;
};

// Decimal with an optional sign for signed types; the whole range of T.
template <class T>
class IntValue final : public Value {
 public:
  explicit IntValue(T* f) : f_(f) {}
  // The field is written at the very end, so a refused text leaves the old number in place.
  utils::Status Set(const std::string& text) override {
    std::string_view s = text;
    bool neg = false;
    // For an unsigned type the sign is left in the text, where the digit check refuses it.
    if (std::is_signed_v<T> && !s.empty() && (s[0] == '+' || s[0] == '-')) {
      neg = s[0] == '-';
      s.remove_prefix(1);
    }
    if (s.empty()) return Syntax(text);
    // The magnitude limit: max for positive, max + 1 for negative values.
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + (neg ? 1 : 0);
    std::uint64_t v = 0;
    bool overflow = false;
    for (char c : s) {
      if (c < '0' || c > '9') return Syntax(text);
      const auto d = static_cast<std::uint64_t>(c - '0');
      // Tests v * 10 + d > limit without computing it, as that could wrap. With limit 65535 and v
      // 6553, d = 5 passes (6553 > 6553 is false) and d = 6 overflows (6553 > 6552). The loop goes
      // on after an overflow, so "99999x" is a syntax error and not a range error.
      if (v > (limit - d) / 10) overflow = true;
      if (!overflow) v = v * 10 + d;
    }
    if (overflow) return utils::Error("parsing " + Quote(text) + ": value out of range");
    // The magnitude of the lowest int64 does not fit in int64, but v - 1 does; negating that and
    // taking 1 off reaches it. For "-0" v - 1 wraps, the cast gives -1, and the result is 0.
    if (neg) {
      *f_ = static_cast<T>(-static_cast<std::int64_t>(v - 1) - 1);
    } else {
      *f_ = static_cast<T>(v);
    }
    return {};
  }
  std::string String() const override { return std::to_string(*f_); }
  bool IsZero() const override { return *f_ == 0; }
  // Two integer types are bound below; a further one needs its own name here.
  std::string_view TypeName() const override {
    if constexpr (std::is_same_v<T, std::int64_t>)
      return "int64";
    else
      return "uint16";
  }
  bool IsSigned() const override { return std::is_signed_v<T>; }
  bool IsNumber() const override { return true; }

 private:
  T* f_;
};

class FlagValue final : public Value {
 public:
  explicit FlagValue(bool* f) : f_(f) {}
  utils::Status Set(const std::string& text) override {
    // An empty text means true, so a flag can be given without a value.
    if (text.empty() || text == "1" || text == "t" || text == "T" || text == "TRUE" ||
        text == "true" || text == "True") {
      *f_ = true;
    } else if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" ||
               text == "False") {
      *f_ = false;
    } else {
      return Syntax(text);
    }
    return {};
  }
  std::string String() const override { return *f_ ? "true" : "false"; }
  bool IsZero() const override { return !*f_; }
  std::string_view TypeName() const override { return "bool"; }
  bool IsFlag() const override { return true; }

 private:
  bool* f_;
};

class DurationValue final : public Value {
 public:
  explicit DurationValue(utils::Duration* f) : f_(f) {}
  utils::Status Set(const std::string& text) override {
    PM_TRY_ASSIGN(*f_, utils::ParseDuration(text));
    return {};
  }
  std::string String() const override { return utils::FormatDuration(*f_); }
  bool IsZero() const override { return f_->count() == 0; }
  std::string_view TypeName() const override { return "time.Duration"; }
  bool IsSigned() const override { return true; }
  bool IsNumber() const override { return true; }

 private:
  utils::Duration* f_;
};

// Keeps a pointer to the function, not a copy, so the one called is whatever the field holds at
// that time. There is no value to show, so String is empty and IsZero is true.
class ActionValue final : public Value {
 public:
  explicit ActionValue(Action* f) : f_(f) {}
  utils::Status Set(const std::string& text) override {
    // An empty function would throw when called; here it accepts the text and does nothing.
    if (!*f_) return {};
    return (*f_)(text);
  }
  std::string String() const override { return ""; }
  bool IsZero() const override { return true; }
  std::string_view TypeName() const override { return ""; }
  bool IsAction() const override { return true; }

 private:
  Action* f_;
};

}  // namespace

std::unique_ptr<Value> BindValue(std::string* f) { return std::make_unique<TextValue>(f); }
std::unique_ptr<Value> BindValue(std::int64_t* f) {
  return std::make_unique<IntValue<std::int64_t>>(f);
}
std::unique_ptr<Value> BindValue(std::uint16_t* f) {
  return std::make_unique<IntValue<std::uint16_t>>(f);
}
std::unique_ptr<Value> BindValue(bool* f) { return std::make_unique<FlagValue>(f); }
std::unique_ptr<Value> BindValue(utils::Duration* f) { return std::make_unique<DurationValue>(f); }
std::unique_ptr<Value> BindValue(Action* f) { return std::make_unique<ActionValue>(f); }

Option::Option(OptionSpec spec, std::unique_ptr<Value> value)
    : spec_(std::move(spec)), value_(std::move(value)) {}

// Gives "-e, --engine" with both names, "--engine" or "-e" with one, and an empty text with
// neither.
std::string Option::DisplayName() const {
  std::string s;
  if (spec_.short_name != 0) {
    s = std::string("-") + spec_.short_name;
    if (!spec_.long_name.empty()) s += ", ";
  }
  if (!spec_.long_name.empty()) s += "--" + std::string(spec_.long_name);
  return s;
}

// Choices are compared exactly, case included, and a refused text does not reach the field.
utils::Status Option::Set(const std::string& text) {
  if (!spec_.choices.empty()) {
    bool found = false;
    for (auto c : spec_.choices) found = found || c == text;
    if (!found) {
      std::string allowed;
      // Joins all but the last choice with commas: overwrite, error and ignore become "overwrite,
      // error or ignore". A single choice stands alone.
      for (std::size_t i = 0; i + 1 < spec_.choices.size(); ++i) {
        if (i > 0) allowed += ", ";
        allowed += spec_.choices[i];
      }
      if (spec_.choices.size() > 1) allowed += " or ";
      allowed += spec_.choices.back();
      return utils::Error("Invalid value `" + text + "' for option `" + DisplayName() +
                              "'. Allowed values are: " + allowed,
                          ChoiceError{});
    }
  }
  return value_->Set(text);
}

Option& Group::Add(OptionSpec spec, std::unique_ptr<Value> value) {
  return options_.emplace_back(std::move(spec), std::move(value));
}

// Sets the value directly, past the choices check in Option::Set, so an initial text outside the
// choices is accepted. The first failure stops the loop, with earlier options already set.
utils::Status Group::ApplyInitial() {
  for (auto& o : options_) {
    if (!o.spec().initial.empty()) PM_TRY(o.value().Set(std::string(o.spec().initial)));
  }
  return {};
}

}  // namespace pm::conf
