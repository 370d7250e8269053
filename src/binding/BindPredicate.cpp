// BindPredicate.cpp - the predicates of a condition as plan nodes.
//
// The parser has checked each form (SqlPredicates.cpp): a LIKE pattern is a
// literal with a good escape, IN and BETWEEN have their values, IS follows a
// column. Here each becomes its plan node, the operands bound as any
// operand of the condition is.
#include "binding/BindPredicate.h"

#include "query/SqlCharClass.h"
#include "query/SqlNode.h"

namespace binder {

CBoundExpr BindPredicate(const CSqlNode* pNode, const std::vector<CBoundColumn>& columns, BindOperandFn pfnBind) {
    CBoundExpr expr;
    expr.m_bNegated = SqlWordEquals(pNode->m_szText, "NOT");
    expr.m_operands.push_back(pfnBind(pNode->m_pChild, columns));
    switch (pNode->m_nType) {
    case TOKEN_NOT:
        expr.m_eKind = CBoundExpr::Not;
        break;
    case TOKEN_LIKE:
        expr.m_eKind = CBoundExpr::Like;
        expr.m_bstrText = pNode->m_pNext->m_szText;
        if (pNode->m_pNext->m_pNext) expr.m_chEscape = pNode->m_pNext->m_pNext->m_szText[0];
        break;
    case TOKEN_IN:
    case TOKEN_BETWEEN:
        expr.m_eKind = pNode->m_nType == TOKEN_IN ? CBoundExpr::In : CBoundExpr::Between;
        for (const CSqlNode* pItem = pNode->m_pNext; pItem; pItem = pItem->m_pNext)
            expr.m_operands.push_back(pfnBind(pItem->m_pChild, columns));
        break;
    default:
        expr.m_eKind = CBoundExpr::IsNull;
        break;
    }
    return expr;
}

}  // namespace binder
