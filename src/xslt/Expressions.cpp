// Expressions.cpp - the select list's expressions as XPath, the rows of a
// grouped statement, and the note on what the row reader does.
//
// The functions have these XPath 1.0 counterparts:
//   a || b          concat(a, b)
//   LOWER, UPPER    translate() over the 26 ASCII letters
//   LENGTH          string-length()
//   SUBSTR(s, i, n) substring(s, i, n)
//   TRIM            the template "tarnwell-trim": leading and trailing
//                   blanks, tabs and line ends go, the ones inside stay
//   ROUND(x[, d])   round(x), or round(x * 10^d) div 10^d
//   FLOOR, CEILING  floor(), ceiling()
//   ABS             the number with its minus sign taken off its text
//   COALESCE        the first argument whose node is there (a column) or
//                   which is no column: concat() of substring()s that are
//                   whole for that argument and empty for the others
// A row of a grouped statement carries every value whose NULL the reader
// must see with a first character "1" when the node is there and "0"
// alone when it is not.
#include "xslt/Stylesheet.h"

using namespace xslt;

namespace {

void AppendLiteralText(CText& t, LPCOLESTR psz) { t.append(psz); }

// Whether a value is present, as an XPath boolean: a column's node is there;
// anything else always is.
void AppendPresent(const CBoundExpr& expr, const std::vector<CBoundColumn>& columns, LPCOLESTR pszCurrent,
                   CText& t) {
    if (expr.m_eKind == CBoundExpr::Column && !columns[expr.m_iColumn].IsRowid()) {
        t.append(OLESTR("boolean("));
        AppendColumnSelect(columns[expr.m_iColumn], pszCurrent, t);
        t.push_back(OLECHR(')'));
    } else {
        t.append(OLESTR("true()"));
    }
}

void AppendOperand(const CBoundExpr& expr, const std::vector<CBoundColumn>& columns, LPCOLESTR pszCurrent, CText& t) {
    AppendCondition(expr, columns, pszCurrent, t);
}

// A value with the presence mark the reader of a grouped row decodes.
void AppendMarked(const CBoundExpr& expr, const std::vector<CBoundColumn>& columns, LPCOLESTR pszCurrent, CText& t) {
    t.append(OLESTR("concat(number("));
    AppendPresent(expr, columns, pszCurrent, t);
    t.append(OLESTR("), "));
    AppendOperand(expr, columns, pszCurrent, t);
    t.push_back(OLECHR(')'));
}

bool HoldsTrim(const CBoundExpr& expr) {
    if (expr.m_eKind == CBoundExpr::Function && expr.m_eFunction == CBoundExpr::Trim) return true;
    for (const CBoundExpr& operand : expr.m_operands)
        if (HoldsTrim(operand)) return true;
    return false;
}

void AppendLine(LONG n, CText& t, const CText& strSelect) {
    t.append(OLESTR("  <c"));
    AppendNumber(t, n);
    t.append(OLESTR("><xsl:value-of select=\""));
    t.append(strSelect);
    t.append(OLESTR("\"/></c"));
    AppendNumber(t, n);
    t.append(OLESTR(">\n"));
}

// The value line of an expression; TRIM at its top calls the template.
void AppendExprLine(LONG n, const CBoundExpr& expr, const std::vector<CBoundColumn>& columns, LPCOLESTR pszCurrent,
                    CText& t) {
    if (expr.m_eKind == CBoundExpr::Function && expr.m_eFunction == CBoundExpr::Trim) {
        t.append(OLESTR("  <c"));
        AppendNumber(t, n);
        t.append(OLESTR("><xsl:call-template name=\"tarnwell-trim\"><xsl:with-param name=\"s\" select=\"string("));
        AppendOperand(expr.m_operands[0], columns, pszCurrent, t);
        t.append(OLESTR(")\"/></xsl:call-template></c"));
        AppendNumber(t, n);
        t.append(OLESTR(">\n"));
        return;
    }
    CText strSelect;
    AppendOperand(expr, columns, pszCurrent, strSelect);
    AppendLine(n, t, strSelect);
}

bool UsesAggregate(const CBoundExpr& expr) {
    if (expr.m_eKind == CBoundExpr::Aggregate) return true;
    for (const CBoundExpr& operand : expr.m_operands)
        if (UsesAggregate(operand)) return true;
    return false;
}

}  // namespace

namespace xslt {

void AppendComputed(const CBoundExpr& expr, const std::vector<CBoundColumn>& columns, LPCOLESTR pszCurrent,
                    CText& t) {
    const std::vector<CBoundExpr>& ops = expr.m_operands;
    if (expr.m_eKind == CBoundExpr::Concat) {
        t.append(OLESTR("concat("));
        for (size_t i = 0; i < ops.size(); ++i) {
            if (i) t.append(OLESTR(", "));
            AppendOperand(ops[i], columns, pszCurrent, t);
        }
        t.push_back(OLECHR(')'));
        return;
    }
    if (expr.m_eKind != CBoundExpr::Function) {
        // An aggregate's value is the reader's; the stylesheet never reads it.
        t.append(OLESTR("''"));
        return;
    }
    switch (expr.m_eFunction) {
    case CBoundExpr::Lower:
    case CBoundExpr::Upper: {
        LPCOLESTR pszUpper = OLESTR("'ABCDEFGHIJKLMNOPQRSTUVWXYZ'");
        LPCOLESTR pszLower = OLESTR("'abcdefghijklmnopqrstuvwxyz'");
        bool bLower = expr.m_eFunction == CBoundExpr::Lower;
        t.append(OLESTR("translate("));
        AppendOperand(ops[0], columns, pszCurrent, t);
        t.append(OLESTR(", "));
        AppendLiteralText(t, bLower ? pszUpper : pszLower);
        t.append(OLESTR(", "));
        AppendLiteralText(t, bLower ? pszLower : pszUpper);
        t.push_back(OLECHR(')'));
        return;
    }
    case CBoundExpr::Length:
    case CBoundExpr::Substr:
    case CBoundExpr::Floor:
    case CBoundExpr::Ceiling: {
        switch (expr.m_eFunction) {
        case CBoundExpr::Length: t.append(OLESTR("string-length(")); break;
        case CBoundExpr::Substr: t.append(OLESTR("substring(")); break;
        case CBoundExpr::Floor: t.append(OLESTR("floor(")); break;
        default: t.append(OLESTR("ceiling(")); break;
        }
        for (size_t i = 0; i < ops.size(); ++i) {
            if (i) t.append(OLESTR(", "));
            AppendOperand(ops[i], columns, pszCurrent, t);
        }
        t.push_back(OLECHR(')'));
        return;
    }
    case CBoundExpr::Round: {
        if (ops.size() == 1) {
            t.append(OLESTR("round("));
            AppendOperand(ops[0], columns, pszCurrent, t);
            t.push_back(OLECHR(')'));
            return;
        }
        // The binder admits places of at most two digits.
        CText strScale(OLESTR("1"));
        uint64_t nPlaces = 0;
        for (LPCOLESTR p = ops[1].m_bstrText; p && *p; ++p) nPlaces = nPlaces * 10 + static_cast<uint64_t>(*p - OLECHR('0'));
        for (uint64_t i = 0; i < nPlaces; ++i) strScale.push_back(OLECHR('0'));
        t.append(OLESTR("round(("));
        AppendOperand(ops[0], columns, pszCurrent, t);
        t.append(OLESTR(") * "));
        t.append(strScale);
        t.append(OLESTR(") div "));
        t.append(strScale);
        return;
    }
    case CBoundExpr::Abs:
        t.append(OLESTR("number(translate(string(number("));
        AppendOperand(ops[0], columns, pszCurrent, t);
        t.append(OLESTR(")), '-', ''))"));
        return;
    case CBoundExpr::Coalesce:
        t.append(OLESTR("concat("));
        for (size_t i = 0; i < ops.size(); ++i) {
            if (i) t.append(OLESTR(", "));
            t.append(OLESTR("substring(string("));
            AppendOperand(ops[i], columns, pszCurrent, t);
            t.append(OLESTR("), 1 div ("));
            AppendPresent(ops[i], columns, pszCurrent, t);
            for (size_t k = 0; k < i; ++k) {
                t.append(OLESTR(" and not("));
                AppendPresent(ops[k], columns, pszCurrent, t);
                t.push_back(OLECHR(')'));
            }
            t.append(OLESTR("))"));
        }
        if (ops.size() == 1) t.append(OLESTR(", ''"));
        t.push_back(OLECHR(')'));
        return;
    case CBoundExpr::Trim:
        // Inside another expression TRIM is refused by the writer's caller;
        // the text of its argument stands in so the XPath stays whole.
        t.append(OLESTR("string("));
        AppendOperand(ops[0], columns, pszCurrent, t);
        t.push_back(OLECHR(')'));
        return;
    }
}

void AppendOutputValue(LONG n, const CBoundSelect& plan, const CBoundOutput& output, LPCOLESTR pszCurrent,
                       CText& t) {
    if (output.m_iComputed < 0) {
        AppendValueOf(n, plan.m_columns[output.m_iColumn], pszCurrent, t);
        return;
    }
    AppendExprLine(n, plan.m_computed[static_cast<size_t>(output.m_iComputed)].m_expr, plan.m_columns, pszCurrent, t);
}

void AppendGroupedRow(const CBoundSelect& plan, LPCOLESTR pszCurrent, CText& t) {
    LONG n = 0;
    for (size_t iColumn : plan.m_groupBy) {
        CBoundExpr column;
        column.m_eKind = CBoundExpr::Column;
        column.m_iColumn = iColumn;
        CText strSelect;
        AppendMarked(column, plan.m_columns, pszCurrent, strSelect);
        AppendLine(n++, t, strSelect);
    }
    for (const CBoundAggregate& aggregate : plan.m_aggregates) {
        if (aggregate.m_bStar) continue;
        CText strSelect;
        AppendMarked(aggregate.m_argument, plan.m_columns, pszCurrent, strSelect);
        AppendLine(n++, t, strSelect);
    }
    for (const CBoundOutput& output : plan.m_outputs) {
        CBoundExpr value;
        if (output.m_iComputed >= 0) {
            const CBoundExpr& expr = plan.m_computed[static_cast<size_t>(output.m_iComputed)].m_expr;
            if (UsesAggregate(expr)) continue;
            CText strSelect;
            AppendMarked(expr, plan.m_columns, pszCurrent, strSelect);
            AppendLine(n++, t, strSelect);
            continue;
        }
        value.m_eKind = CBoundExpr::Column;
        value.m_iColumn = output.m_iColumn;
        CText strSelect;
        AppendMarked(value, plan.m_columns, pszCurrent, strSelect);
        AppendLine(n++, t, strSelect);
    }
}

void AppendReaderNote(const CBoundSelect& plan, CText& t) {
    if (!plan.ReaderShapesRows()) return;
    t.append(OLESTR("<!-- The row reader, after this transformation:"));
    if (plan.m_bGrouped) {
        t.append(plan.m_groupBy.empty() ? OLESTR(" takes every row as one group;")
                                        : OLESTR(" groups the rows by the first values of each Result;"));
        t.append(OLESTR(" works out the aggregates"));
        if (plan.m_bHasHaving) t.append(OLESTR(", tests HAVING"));
        if (!plan.m_sortKeys.empty()) t.append(OLESTR(", sorts the groups"));
        t.push_back(OLECHR(';'));
    }
    if (plan.m_bDistinct) t.append(OLESTR(" keeps the first of equal rows (DISTINCT);"));
    if (plan.m_bLimited) {
        t.append(OLESTR(" skips "));
        AppendDecimal(t, plan.m_nOffset);
        t.append(OLESTR(" rows and keeps at most "));
        AppendDecimal(t, plan.m_nLimit);
        t.append(OLESTR(" (LIMIT);"));
    }
    t.append(OLESTR(" -->\n"));
}

void AppendHelperTemplates(const CBoundSelect& plan, CText& t) {
    AppendLimitWalkTemplate(plan, t);
    bool bTrim = false;
    for (const CBoundComputed& computed : plan.m_computed) bTrim = bTrim || HoldsTrim(computed.m_expr);
    if (!bTrim) return;
    // Leading blanks go at once (the first character of the normalized text
    // is where the kept text starts); trailing ones by halves, so the
    // template calls itself about log2 of the length deep.
    t.append(OLESTR(
        "<xsl:template name=\"tarnwell-trim\">\n"
        "<xsl:param name=\"s\"/>\n"
        "<xsl:variable name=\"n\" select=\"normalize-space($s)\"/>\n"
        "<xsl:if test=\"$n != ''\">\n"
        "<xsl:call-template name=\"tarnwell-trim-end\">\n"
        "  <xsl:with-param name=\"s\" select=\"substring($s, string-length(substring-before($s, substring($n, 1, 1))) + 1)\"/>\n"
        "</xsl:call-template>\n"
        "</xsl:if>\n"
        "</xsl:template>\n"
        "<xsl:template name=\"tarnwell-trim-end\">\n"
        "<xsl:param name=\"s\"/>\n"
        "<xsl:variable name=\"h\" select=\"floor(string-length($s) div 2)\"/>\n"
        "<xsl:choose>\n"
        "<xsl:when test=\"string-length($s) &lt; 2\"><xsl:if test=\"normalize-space($s) != ''\"><xsl:value-of select=\"$s\"/></xsl:if></xsl:when>\n"
        "<xsl:when test=\"normalize-space(substring($s, $h + 1)) = ''\">\n"
        "<xsl:call-template name=\"tarnwell-trim-end\"><xsl:with-param name=\"s\" select=\"substring($s, 1, $h)\"/></xsl:call-template>\n"
        "</xsl:when>\n"
        "<xsl:otherwise>\n"
        "<xsl:value-of select=\"substring($s, 1, $h)\"/>\n"
        "<xsl:call-template name=\"tarnwell-trim-end\"><xsl:with-param name=\"s\" select=\"substring($s, $h + 1)\"/></xsl:call-template>\n"
        "</xsl:otherwise>\n"
        "</xsl:choose>\n"
        "</xsl:template>\n"));
}

}  // namespace xslt
