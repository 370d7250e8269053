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

using namespace xslt;

namespace {

// The operators by their enumerators' values, escaped for the attribute;
// the arithmetic ones with a blank on each side, because XPath would read a
// "-" right after a name as part of the name.
constexpr LPCOLESTR kCompareOperators[] = {u" = ", u" &lt; ", u" &gt; ", u" &lt;= ", u" &gt;= "};
constexpr LPCOLESTR kArithOperators[] = {u" + ", u" - ", u" * ", u" div "};

// A literal as an XPath string literal in apostrophes. XPath has no escape
// inside a literal, so a text that holds an apostrophe is written as a
// concat() of its pieces with each apostrophe in double quotes.
void AppendLiteral(CText& strText, LPCOLESTR psz) {
    bool bApostrophe = false;
    for (LPCOLESTR p = psz; *p; ++p) bApostrophe |= (*p == u'\'');
    if (!bApostrophe) {
        strText.push_back(u'\'');
        AppendEscaped(strText, psz, u'"');
        strText.push_back(u'\'');
        return;
    }
    strText.append(u"concat(''");
    CText strPiece;
    for (LPCOLESTR p = psz;; ++p) {
        if (*p == u'\'' || *p == 0) {
            if (!strPiece.empty()) {
                strText.append(u", '");
                AppendEscaped(strText, strPiece.c_str(), u'"');
                strText.push_back(u'\'');
                strPiece.clear();
            }
            if (*p == 0) break;
            strText.append(u", &quot;'&quot;");
        } else {
            strPiece.push_back(*p);
        }
    }
    strText.push_back(u')');
}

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
        AppendExpr(expr.m_operands[0], columns, pszCurrent, strText);
        strText.append(kCompareOperators[static_cast<int>(expr.m_eCompare)]);
        AppendExpr(expr.m_operands[1], columns, pszCurrent, strText);
        break;
    case CBoundExpr::And:
    case CBoundExpr::Or:
        for (size_t i = 0; i < expr.m_operands.size(); ++i) {
            if (i) strText.append(expr.m_eKind == CBoundExpr::And ? u" and " : u" or ");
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
        for (uint32_t i = 0; i < expr.m_nNegations; ++i) strText.append(u" -");
        AppendExpr(expr.m_operands[0], columns, pszCurrent, strText);
        break;
    case CBoundExpr::Group:
        strText.push_back(u'(');
        AppendExpr(expr.m_operands[0], columns, pszCurrent, strText);
        strText.push_back(u')');
        break;
    }
}

}  // namespace

namespace xslt {

void AppendCondition(const CBoundExpr& expr, const std::vector<CBoundColumn>& columns, LPCOLESTR pszCurrent,
                     CText& strText) {
    AppendExpr(expr, columns, pszCurrent, strText);
}

}  // namespace xslt
