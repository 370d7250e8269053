// Stylesheet.h - the stylesheet writer: a bound plan in, the text of one
// XSLT 1.0 stylesheet out.
//
// The writer reads only the plan. Every name and literal it copies goes
// through AppendEscaped (XsltText.h).
#pragma once

#include "binding/BoundSelect.h"
#include "xslt/XsltText.h"

namespace xslt {

// The whole stylesheet of the plan. DB_E_ERRORSOCCURRED when the plan has
// no table (the text then holds the head written so far); running out of
// memory raises std::bad_alloc or CAtlException(E_OUTOFMEMORY).
HRESULT WriteStylesheet(const CBoundSelect& plan, CText& strText);

// The select expression of a column read from the row of pszCurrent (the
// last table), else through the parameter that carries its table's row.
void AppendColumnSelect(const CBoundColumn& column, LPCOLESTR pszCurrent, CText& strText);
// The value line of output number n.
void AppendValueOf(LONG n, const CBoundColumn& column, LPCOLESTR pszCurrent, CText& strText);
// The XPath test of a condition, escaped for a double-quoted attribute.
void AppendCondition(const CBoundExpr& expr, const std::vector<CBoundColumn>& columns, LPCOLESTR pszCurrent,
                     CText& strText);
// The test of a predicate (NOT, LIKE, IN, BETWEEN, IS NULL), or with
// bNegated of its negation, as one XPath term (PredicateForms.cpp). The
// negation of any condition is written by the same function: NOT over a
// comparison, an AND, an OR or a group is pushed inwards.
void AppendPredicate(const CBoundExpr& expr, const std::vector<CBoundColumn>& columns, LPCOLESTR pszCurrent,
                     bool bNegated, CText& strText);

}  // namespace xslt
