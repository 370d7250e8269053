// BindPredicate.h - binding NOT, LIKE, IN, BETWEEN and IS NULL, for BindCondition.cpp.
#pragma once

#include "binding/BoundSelect.h"

namespace binder {

// Binds an operand of a predicate; BindCondition.cpp's node binder.
using BindOperandFn = CBoundExpr (*)(const CSqlNode* pNode, const std::vector<CBoundColumn>& columns);

// The predicate node pNode (TOKEN_NOT, TOKEN_LIKE, TOKEN_IN, TOKEN_BETWEEN
// or TOKEN_IS) as its plan node, its operands bound by pfnBind.
CBoundExpr BindPredicate(const CSqlNode* pNode, const std::vector<CBoundColumn>& columns, BindOperandFn pfnBind);

}  // namespace binder
