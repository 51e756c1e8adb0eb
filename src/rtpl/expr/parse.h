// The two compilation steps, exposed for tests: the lexer with the token
// level rules, and the conversion to postfix order by operator priority.
#pragma once

#include <string_view>
#include <vector>

#include "rtpl/expr/token.h"
#include "utils/result.h"

namespace pm::rtpl::expr::internal {

// The tokens of `text` in order; the error is the refusal message alone.
utils::Result<std::vector<Token>> Parse(std::string_view text);
utils::Result<std::vector<Token>> ToPostfix(std::vector<Token> tokens);

}  // namespace pm::rtpl::expr::internal
