// Predicate.cpp - the bound condition as the XPath test of the row filter.
//
// The condition is written flat, operands and operators in statement
// order; the plan already holds it as XPath's precedence reads that text
// (comparisons before "and" before "or", multiplication before addition),
// so writing it back needs no parentheses beyond those the statement had.
// Literals become XPath string literals; XPath compares them with node text
// as text for "=" and as numbers for the ordering operators and in
// arithmetic.
//
// AND and OR lists may be as long as the statement; they are written in a
// loop. Only groups nest, and the parser bounds their depth.
#include "xslt/Stylesheet.h"

#include "common/XPathLiteral.h"

using namespace xslt;

namespace {

// The operators by their enumerators' values, escaped for the attribute;
// the arithmetic ones with a blank on each side, because XPath would read a
// "-" right after a name as part of the name.
constexpr LPCOLESTR kCompareOperators[] = {OLESTR(" = "),     OLESTR(" &lt; "),  OLESTR(" &gt; "),
                                           OLESTR(" &lt;= "), OLESTR(" &gt;= "), OLESTR(" != ")};
constexpr LPCOLESTR kArithOperators[] = {OLESTR(" + "), OLESTR(" - "), OLESTR(" * "), OLESTR(" div ")};

// A literal as an XPath string literal, escaped for the attribute it is
// written into.
void AppendLiteral(CText& strText, LPCOLESTR psz) { AppendEscaped(strText, XPathLiteral(psz).c_str(), OLECHR('"')); }

void AppendExpr(const CBoundExpr& expr, const std::vector<CBoundColumn>& columns, LPCOLESTR pszCurrent,
                CText& strText) {
    switch (expr.m_eKind) {
    case CBoundExpr::Empty:
        break;
    case CBoundExpr::Column:
        AppendColumnSelect(columns[expr.m_iColumn], pszCurrent, strText);
        break;
    case CBoundExpr::Literal:
        AppendLiteral(strText, expr.m_bstrText);
        break;
    case CBoundExpr::Compare:
        if (AppendDateComparison(expr, columns, pszCurrent, strText)) break;
        AppendExpr(expr.m_operands[0], columns, pszCurrent, strText);
        strText.append(kCompareOperators[static_cast<int>(expr.m_eCompare)]);
        AppendExpr(expr.m_operands[1], columns, pszCurrent, strText);
        break;
    case CBoundExpr::And:
    case CBoundExpr::Or:
        for (size_t i = 0; i < expr.m_operands.size(); ++i) {
            if (i) strText.append(expr.m_eKind == CBoundExpr::And ? OLESTR(" and ") : OLESTR(" or "));
            AppendExpr(expr.m_operands[i], columns, pszCurrent, strText);
        }
        break;
    case CBoundExpr::Arith:
        for (size_t i = 0; i < expr.m_operands.size(); ++i) {
            if (i) strText.append(kArithOperators[static_cast<int>(expr.m_arith[i - 1])]);
            AppendExpr(expr.m_operands[i], columns, pszCurrent, strText);
        }
        break;
    case CBoundExpr::Negate:
        for (uint32_t i = 0; i < expr.m_nNegations; ++i) strText.append(OLESTR(" -"));
        AppendExpr(expr.m_operands[0], columns, pszCurrent, strText);
        break;
    case CBoundExpr::Group:
        strText.push_back(OLECHR('('));
        AppendExpr(expr.m_operands[0], columns, pszCurrent, strText);
        strText.push_back(OLECHR(')'));
        break;
    case CBoundExpr::Concat:
    case CBoundExpr::Function:
    case CBoundExpr::Aggregate:
        AppendComputed(expr, columns, pszCurrent, strText);
        break;
    case CBoundExpr::Not:
    case CBoundExpr::Like:
    case CBoundExpr::In:
    case CBoundExpr::Between:
    case CBoundExpr::IsNull:
        AppendPredicate(expr, columns, pszCurrent, false, strText);
        break;
    }
}

}  // namespace

namespace xslt {

LPCOLESTR CompareOperatorText(CompareOp eCompare) { return kCompareOperators[static_cast<int>(eCompare)]; }

void AppendCondition(const CBoundExpr& expr, const std::vector<CBoundColumn>& columns, LPCOLESTR pszCurrent,
                     CText& strText) {
    AppendExpr(expr, columns, pszCurrent, strText);
}

}  // namespace xslt
