/*
 * Gives token types and operators their printed names, priorities and operand counts, using the
 * enumerator's number as a table index. Rows must therefore stand in enumerator order, and at()
 * throws std::out_of_range for a number beyond the table.
 */
#include "rtpl/expr/token.h"

#include <array>

namespace pm::rtpl::expr {
namespace {

constexpr std::array<std::string_view, 7> kTypeNames = {
    "UNKNOWN", "OPERATOR", "STRING", "INTEGER", "IDENT", "BOOL", "INTEGER ARRAY"};

struct OperatorInfo {
  std::string_view name;
  int prio;
  int operands;
};
// Row order follows Operator, from kNot at 0 to kIn at 8.
constexpr std::array<OperatorInfo, 9> kOperators = {{
    {"NOT", 2, 1},
    {"ADD", 5, 2},
    {"SUB", 5, 2},
    {"MUL", 6, 2},
    {"EQ", 3, 2},
    {"NEQ", 3, 2},
    {"AND", 1, 2},
    {"OR", 1, 2},
    {"IN", 4, 2},
}};

}  // namespace

std::string_view String(TokenType type) { return kTypeNames.at(static_cast<std::size_t>(type)); }
std::string_view String(Operator op) { return kOperators.at(static_cast<std::size_t>(op)).name; }
int Prio(Operator op) { return kOperators.at(static_cast<std::size_t>(op)).prio; }
int NOperands(Operator op) { return kOperators.at(static_cast<std::size_t>(op)).operands; }

}  // namespace pm::rtpl::expr
