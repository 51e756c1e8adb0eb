// Errors as values: a Result<T> holds either a value or an Error.
//
// An Error is a message plus an optional typed detail, so callers can tell
// distinguished failures apart (no row, validation errors, a template that
// cannot generate rules, ...) without matching texts:
//
//   if (const auto* v = err.As<model::ValidationErrors>()) { ... }
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace pm::utils {

// Base of the typed details an Error may carry.
class ErrorDetail {
 public:
  virtual ~ErrorDetail() = default;
};

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // An error of a distinguished kind: `detail` is kept and can be read back
  // with As<D>().
  template <class D>
  requires std::is_base_of_v<ErrorDetail, std::decay_t<D>> Error(std::string message, D&& detail)
      : message_(std::move(message)),
        detail_(std::make_shared<const std::decay_t<D>>(std::forward<D>(detail))) {}

  const std::string& message() const { return message_; }

  template <class D>
  const D* As() const {
    return dynamic_cast<const D*>(detail_.get());
  }
  template <class D>
  bool Is() const {
    return As<D>() != nullptr;
  }

  // "<sentence>: <message>", keeping the detail: a layer that gives up adds
  // one sentence and the cause.
  Error Wrap(std::string_view sentence) const {
    Error e = *this;
    e.message_ = std::string(sentence) + ": " + message_;
    return e;
  }
  // The same error with a new text (for fixed texts such as "(%s)" forms).
  Error WithMessage(std::string message) const {
    Error e = *this;
    e.message_ = std::move(message);
    return e;
  }

 private:
  std::string message_;
  std::shared_ptr<const ErrorDetail> detail_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  Result(const T& value) : v_(std::in_place_index<0>, value) {}
  Result(T&& value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
           !std::is_same_v<std::decay_t<U>, Error> && !std::is_same_v<std::decay_t<U>, Result<T>>)
      Result(U&& value)
      : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  const Error& error() const& { return *error_; }
  Error&& error() && { return std::move(*error_); }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

inline Status Ok() { return {}; }

}  // namespace pm::utils

#define PM_CONCAT_INNER_(a, b) a##b
#define PM_CONCAT_(a, b) PM_CONCAT_INNER_(a, b)

// Returns the error of `expr` (a Result) from the enclosing function.
#define PM_TRY(expr)                            \
  do {                                          \
    auto&& pm_try_result_ = (expr);             \
    if (!pm_try_result_.ok()) {                 \
      return std::move(pm_try_result_).error(); \
    }                                           \
  } while (0)

// `PM_TRY_ASSIGN(auto x, Compute());` declares or assigns the value of a
// Result, or returns its error from the enclosing function.
#define PM_TRY_ASSIGN(lhs, expr) PM_TRY_ASSIGN_IMPL_(PM_CONCAT_(pm_try_, __LINE__), lhs, expr)
#define PM_TRY_ASSIGN_IMPL_(tmp, lhs, expr) \
  auto tmp = (expr);                        \
  if (!tmp.ok()) {                          \
    return std::move(tmp).error();          \
  }                                         \
  lhs = std::move(tmp).value()
