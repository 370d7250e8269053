// DateCompare.cpp - a comparison of a date column with a date literal, as
// numbers.
//
// XPath 1.0 compares text only for equality; its ordering operators turn
// both sides into numbers, and "2013-09-01" is no number. A column of type
// DBDATE or DBTIMESTAMP compared with a literal written as an ISO date (or,
// for a DBTIMESTAMP column, an ISO date-time) is written as the number of
// its digits, year first: normalize-space(d) becomes YYYYMMDD, or
// YYYYMMDDhhmmss, and the literal the same number, so that every operator
// compares them as dates. A date literal against a date-time column is its
// midnight. Fractions of seconds and time zones are not part of the number:
// values compare as the clock times they show. A value that is not a date
// gives NaN, which no comparison but != matches.
#include "xslt/Stylesheet.h"

#include "common/ValueShape.h"

#include <utility>

namespace {

bool IsDateType(DBTYPE wType) { return wType == DBTYPE_DBDATE || wType == DBTYPE_DBTIMESTAMP; }

// The column's value as the number of its date's digits.
void AppendColumnDigits(const CBoundColumn& column, LPCOLESTR pszCurrent, xslt::CText& t) {
    static const LPCOLESTR kDateParts[] = {OLESTR("1,4"), OLESTR("6,2"), OLESTR("9,2")};
    static const LPCOLESTR kTimeParts[] = {OLESTR("12,2"), OLESTR("15,2"), OLESTR("18,2")};
    t.append(OLESTR("number(concat("));
    bool bFirst = true;
    auto part = [&](LPCOLESTR pszPart) {
        if (!bFirst) t.push_back(OLECHR(','));
        bFirst = false;
        t.append(OLESTR("substring(normalize-space("));
        xslt::AppendColumnSelect(column, pszCurrent, t);
        t.append(OLESTR("),"));
        t.append(pszPart);
        t.push_back(OLECHR(')'));
    };
    for (LPCOLESTR pszPart : kDateParts) part(pszPart);
    if (column.m_wType == DBTYPE_DBTIMESTAMP)
        for (LPCOLESTR pszPart : kTimeParts) part(pszPart);
    t.append(OLESTR("))"));
}

// The literal's digits for a column of type wType, or empty when the
// literal is no date that column compares with.
OleString LiteralDigits(const CBoundExpr& literal, DBTYPE wType) {
    if (literal.m_eKind != CBoundExpr::Literal || literal.m_bNumber || !literal.m_bstrText) return OleString();
    OleStringView text(literal.m_bstrText.m_str, literal.m_bstrText.Length());
    OleString digits = DateDigits(text);
    if (wType == DBTYPE_DBDATE && digits.size() != 8) return OleString();
    if (wType == DBTYPE_DBTIMESTAMP && digits.size() == 8) digits += OLESTR("000000");
    return digits;
}

}  // namespace

namespace xslt {

bool AppendDateComparison(const CBoundExpr& compare, const std::vector<CBoundColumn>& columns, LPCOLESTR pszCurrent,
                          CText& strText) {
    if (compare.m_eKind != CBoundExpr::Compare || compare.m_operands.size() != 2) return false;
    const CBoundExpr* pColumn = &compare.m_operands[0];
    const CBoundExpr* pLiteral = &compare.m_operands[1];
    const bool bColumnFirst = pColumn->m_eKind == CBoundExpr::Column;
    if (!bColumnFirst) std::swap(pColumn, pLiteral);
    if (pColumn->m_eKind != CBoundExpr::Column) return false;
    const CBoundColumn& column = columns[pColumn->m_iColumn];
    if (!IsDateType(column.m_wType)) return false;
    const OleString digits = LiteralDigits(*pLiteral, column.m_wType);
    if (digits.empty()) return false;

    if (bColumnFirst) AppendColumnDigits(column, pszCurrent, strText);
    else strText.append(digits);
    strText.append(CompareOperatorText(compare.m_eCompare));
    if (bColumnFirst) strText.append(digits);
    else AppendColumnDigits(column, pszCurrent, strText);
    return true;
}

}  // namespace xslt
