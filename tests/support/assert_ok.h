// GoogleTest assertions on utils::Result and utils::Status that print the
// error's text when they fail; every test program links them (pm_test).
//
//   PM_ASSERT_OK(map.Insert(p)) << p.HostId;   // more context may follow
//   PM_EXPECT_OK(tx->Commit());
//   PM_ASSERT_OK_AND_ASSIGN(auto rows, ReadRows());
//
// The checked expression is evaluated once.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "utils/result.h"

namespace pm::testing {

// The predicate formatter behind PM_ASSERT_OK and PM_EXPECT_OK: success
// when `r` holds a value, else "<expression>: <error message>".
template <class R>
::testing::AssertionResult IsOkFormat(const char* expression, const R& r) {
  if (r.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << expression << ": " << r.error().message();
}

// The same for PM_ASSERT_OK_AND_ASSIGN, naming the expression it was
// given rather than its temporary.
struct IsOkNamed {
  const char* expression;
  template <class R>
  ::testing::AssertionResult operator()(const char*, const R& r) const {
    return IsOkFormat(expression, r);
  }
};

}  // namespace pm::testing

#define PM_ASSERT_OK(expr) ASSERT_PRED_FORMAT1(::pm::testing::IsOkFormat, expr)
#define PM_EXPECT_OK(expr) EXPECT_PRED_FORMAT1(::pm::testing::IsOkFormat, expr)

// `PM_ASSERT_OK_AND_ASSIGN(auto x, Compute());` declares or assigns the
// value of a Result, or fails the test with its error (a fatal failure:
// returns from the enclosing void function).
#define PM_ASSERT_OK_AND_ASSIGN(lhs, expr) \
  PM_ASSERT_OK_AND_ASSIGN_IMPL_(PM_CONCAT_(pm_assert_ok_, __LINE__), lhs, expr)
#define PM_ASSERT_OK_AND_ASSIGN_IMPL_(tmp, lhs, expr)        \
  auto tmp = (expr);                                         \
  ASSERT_PRED_FORMAT1(::pm::testing::IsOkNamed{#expr}, tmp); \
  lhs = std::move(tmp).value()
