// Compiles the input and evaluates it against a hop context: no crash, no
// hang, no sanitizer report, and the promises of Compile and Eval hold.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rtpl/expr/expr.h"
#include "tests/support/hop_fixture.h"

namespace {

using pm::rtpl::expr::Context;
using pm::rtpl::expr::Expr;

const pm::model::TemplateData& SampleHop() {
  static const auto hop = pm::rtpl::expr::testing::SampleHop();
  return hop;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Context context(SampleHop());

  Expr e;
  (void)e.Compile("default");
  const bool compiled = e.Compile(text).ok();
  if (e.String() != text) __builtin_trap();
  auto first = e.Eval(context);
  if (!compiled) {
    // The previous compiled form stays.
    if (!first.ok() || first->AsBool() == nullptr || !*first->AsBool()) __builtin_trap();
  } else if (first.ok()) {
    // Expressions compute booleans, integers, texts and integer lists only.
    if (first->AsList() != nullptr) __builtin_trap();
    auto again = e.Eval(context);
    if (!again.ok() || !(*again == *first)) __builtin_trap();
  }
  // The input as a name: Resolve never fails otherwise than not found.
  (void)pm::rtpl::expr::Resolve(context, text);
  return 0;
}
