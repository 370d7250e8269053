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
// The XPath of "||", a function or an aggregate of the select list
// (Expressions.cpp), escaped for a double-quoted attribute.
void AppendComputed(const CBoundExpr& expr, const std::vector<CBoundColumn>& columns, LPCOLESTR pszCurrent,
                    CText& strText);
// The value line of output number n of the plan, a column or an expression.
void AppendOutputValue(LONG n, const CBoundSelect& plan, const CBoundOutput& output, LPCOLESTR pszCurrent,
                       CText& strText);
// The rows of a grouped statement as the row reader takes them
// (Expressions.cpp): GROUP BY values, aggregate arguments, the other outputs.
void AppendGroupedRow(const CBoundSelect& plan, LPCOLESTR pszCurrent, CText& strText);
// Whether the stylesheet reaches the rows of a limited statement one after
// the other and stops at the limit (Limit.cpp): one table, unsorted, no
// condition, and at most kMaxLimitWalk rows up to the limit.
constexpr uint64_t kMaxLimitWalk = 1000;
bool WalksToTheLimit(const CBoundSelect& plan);
// The call that starts the walk, and the template that walks.
void AppendLimitWalkStart(const CBoundSelect& plan, CText& strText);
void AppendLimitWalkTemplate(const CBoundSelect& plan, CText& strText);
// The comment that says what the row reader does after the transformation,
// and the templates some expressions call; nothing for a plain statement.
void AppendReaderNote(const CBoundSelect& plan, CText& strText);
void AppendHelperTemplates(const CBoundSelect& plan, CText& strText);
// The comparison operator with a blank on each side, escaped for the attribute.
LPCOLESTR CompareOperatorText(CompareOp eCompare);
// A comparison of a date column with a date literal, written as numbers
// (DateCompare.cpp); false, with nothing written, for any other expression.
bool AppendDateComparison(const CBoundExpr& compare, const std::vector<CBoundColumn>& columns, LPCOLESTR pszCurrent,
                          CText& strText);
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
