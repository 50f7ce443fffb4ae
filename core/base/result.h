#pragma once
// Early-return helpers for std::expected chains: errors are values, and these keep the happy path flat.

#include <expected>
#include <utility>

// NOLINTBEGIN(bugprone-macro-parentheses): `temp` is a name and `lhs` a declaration ("auto value"); parentheses
// would break both.
#define ORVANE_CONCAT_INNER(a, b) a##b
#define ORVANE_CONCAT(a, b) ORVANE_CONCAT_INNER(a, b)

#define ORVANE_TRY_ASSIGN_IMPL(temp, lhs, expr)               \
  auto temp = (expr);                                         \
  if (!temp) return std::unexpected(std::move(temp).error()); \
  lhs = std::move(*temp)
// NOLINTEND(bugprone-macro-parentheses)

// TRY_ASSIGN(auto value, compute()); assigns the value or returns the error to the caller.
#define TRY_ASSIGN(lhs, expr) ORVANE_TRY_ASSIGN_IMPL(ORVANE_CONCAT(try_result_, __LINE__), lhs, expr)

// TRY(check()); for std::expected<void, E>: returns the error to the caller.
#define TRY(expr)                                                                                     \
  do {                                                                                                \
    if (auto try_status = (expr); !try_status) return std::unexpected(std::move(try_status).error()); \
  } while (false)
