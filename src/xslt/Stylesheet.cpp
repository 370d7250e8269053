// Stylesheet.cpp - the XSLT stylesheet that answers one bound SELECT.
//
// The stylesheet has one template for the "XML Root" node, which opens the
// Results element and applies the first table's template to every row of
// that table below it (sorted when the plan has sort keys), and one
// template per table. The template of each table but the last hands its row
// on as a parameter to the template of the next table; the last table's
// template writes one Result element per combination of rows that passes the
// condition, with one element c0, c1, ... per output column of the plan, in
// the plan's order. Each part of the condition is tested in the template of
// the last table it reads, and a joined table is found through a key where
// an equality allows it (JoinKeys.cpp).
#include "xslt/Stylesheet.h"

#include "xslt/JoinKeys.h"

using namespace xslt;

namespace {

// The namespace name that XSLT 1.0 fixes for its own elements.
constexpr const OLECHAR* kXslNamespace = OLESTR("http://www.w3.org/1999/XSL/Transform");

void WriteSortKeys(const CBoundSelect& plan, CText& t) {
    for (const CBoundSortKey& key : plan.m_sortKeys) {
        const CBoundColumn& column = plan.m_columns[key.m_iColumn];
        t.append(OLESTR("  <xsl:sort select=\""));
        if (column.m_bAttribute) t.push_back(OLECHR('@'));
        AppendEscaped(t, column.NodeName(), OLECHR('"'));
        t.push_back(OLECHR('"'));
        if (key.m_bNumeric) t.append(OLESTR(" data-type=\"number\""));
        t.append(OLESTR(" order=\""));
        t.append(key.m_bDescending ? OLESTR("descending") : OLESTR("ascending"));
        t.append(OLESTR("\"/>\n"));
    }
}

// The rows of the one table from the offset to the limit, the condition
// tested in the selection so that positions count the rows that pass it:
// unsorted and without a condition, a walk from row to row that ends at
// the limit (Limit.cpp); unsorted, a position test on the selection;
// sorted, a position test after the sort.
void WriteLimitedSelection(const CBoundSelect& plan, CText& t) {
    const CBoundTable& table = plan.m_tables[0];
    CText strSelect(OLESTR("descendant::"));
    AppendEscaped(strSelect, table.NodeName(), OLECHR('"'));
    if (plan.m_bHasCondition) {
        CText strTest;
        AppendCondition(plan.m_condition, plan.m_columns, table.m_bstrName, strTest);
        if (!strTest.empty()) {
            strSelect.push_back(OLECHR('['));
            strSelect.append(strTest);
            strSelect.push_back(OLECHR(']'));
        }
    }
    CText strPosition;
    if (plan.m_nOffset > 0) {
        strPosition.append(OLESTR("position() &gt; "));
        AppendDecimal(strPosition, plan.m_nOffset);
        strPosition.append(OLESTR(" and "));
    }
    strPosition.append(OLESTR("position() &lt;= "));
    AppendDecimal(strPosition, plan.m_nOffset + plan.m_nLimit);
    if (WalksToTheLimit(plan)) {
        AppendLimitWalkStart(plan, t);
        return;
    }
    if (!plan.m_bSorted) {
        t.append(OLESTR("<xsl:apply-templates select=\""));
        t.append(strSelect);
        t.push_back(OLECHR('['));
        t.append(strPosition);
        t.append(OLESTR("]\"/>\n"));
        return;
    }
    t.append(OLESTR("<xsl:for-each select=\""));
    t.append(strSelect);
    t.append(OLESTR("\">\n"));
    WriteSortKeys(plan, t);
    t.append(OLESTR("  <xsl:if test=\""));
    t.append(strPosition);
    t.append(OLESTR("\"><xsl:apply-templates select=\".\"/></xsl:if>\n"));
    t.append(OLESTR("</xsl:for-each>\n"));
}

// Opens the xsl:if of a test, when there is one; says whether it did.
bool OpenTest(const CText& strTest, CText& t) {
    if (strTest.empty()) return false;
    t.append(OLESTR("<xsl:if test=\""));
    t.append(strTest);  // already escaped for the attribute
    t.append(OLESTR("\">\n"));
    return true;
}

void WriteRow(const CBoundSelect& plan, LPCOLESTR pszTable, const CText& strTest, CText& t) {
    // With the limit in the stylesheet the condition is the row selection's.
    bool bFilter = !plan.StylesheetLimits() && OpenTest(strTest, t);
    t.append(OLESTR("<Result>\n"));
    LONG n = 0;
    if (plan.m_bGrouped) AppendGroupedRow(plan, pszTable, t);
    else for (const CBoundOutput& output : plan.m_outputs) AppendOutputValue(n++, plan, output, pszTable, t);
    t.append(OLESTR("</Result>\n"));
    if (bFilter) t.append(OLESTR("</xsl:if>\n"));
}

}  // namespace

namespace xslt {

void AppendColumnSelect(const CBoundColumn& column, LPCOLESTR pszCurrent, CText& strText) {
    bool bCurrent = SameText(column.m_bstrTable, pszCurrent);
    if (column.IsRowid()) {
        if (bCurrent) {
            strText.append(OLESTR("generate-id(.)"));
        } else {
            strText.append(OLESTR("generate-id($"));
            AppendEscaped(strText, column.m_bstrTable, OLECHR('"'));
            strText.push_back(OLECHR(')'));
        }
        return;
    }
    if (!bCurrent) {
        strText.push_back(OLECHR('$'));
        AppendEscaped(strText, column.m_bstrTable, OLECHR('"'));
        strText.push_back(OLECHR('/'));
    }
    if (column.m_bAttribute) strText.push_back(OLECHR('@'));
    AppendEscaped(strText, column.NodeName(), OLECHR('"'));
}

void AppendValueOf(LONG n, const CBoundColumn& column, LPCOLESTR pszCurrent, CText& strText) {
    strText.append(OLESTR("  <c"));
    AppendNumber(strText, n);
    strText.append(OLESTR("><xsl:value-of select=\""));
    AppendColumnSelect(column, pszCurrent, strText);
    strText.append(OLESTR("\"/></c"));
    AppendNumber(strText, n);
    strText.append(OLESTR(">\n"));
}

HRESULT WriteStylesheet(const CBoundSelect& plan, CText& t) {
    t.assign(OLESTR("<?xml version='1.0'?>\n"));
    t.append(OLESTR("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\""));
    t.append(kXslNamespace);
    t.append(OLESTR("\" "));
    for (const CBoundNamespace& ns : plan.m_namespaces) {
        t.append(OLESTR("xmlns:"));
        AppendEscaped(t, ns.m_bstrPrefix, OLECHR('\''));
        t.append(OLESTR("='"));
        AppendEscaped(t, ns.m_bstrUri, OLECHR('\''));
        t.append(OLESTR("' "));
    }
    t.append(OLESTR(">\n"));
    t.append(OLESTR("<xsl:output method=\"xml\"/>\n"));
    AppendReaderNote(plan, t);

    size_t cTables = plan.m_tables.size();
    if (cTables == 0) return DB_E_ERRORSOCCURRED;
    const CConditionLayout layout = LayOutCondition(plan);
    AppendJoinKeys(plan, layout, t);

    t.append(OLESTR("<xsl:template match=\""));
    AppendEscaped(t, plan.m_options.m_bstrXmlRoot, OLECHR('"'));
    t.append(OLESTR("\">\n"));
    t.append(OLESTR("<Results>\n"));

    if (plan.StylesheetLimits()) {
        WriteLimitedSelection(plan, t);
    } else {
    t.append(OLESTR("<xsl:apply-templates select=\".//"));
    AppendEscaped(t, plan.m_tables[0].NodeName(), OLECHR('"'));
    // An ORDER BY whose every item was left out still opens the element.
    if (plan.m_bSorted) {
        t.append(OLESTR("\">\n"));
        WriteSortKeys(plan, t);
        t.append(OLESTR("</xsl:apply-templates>\n"));
    } else {
        t.append(OLESTR("\"/>\n"));
    }
    }
    t.append(OLESTR("</Results>\n"));
    t.append(OLESTR("</xsl:template>\n"));

    for (size_t j = 0; j < cTables; ++j) {
        LPCOLESTR pszTable = plan.m_tables[j].m_bstrName;
        t.append(OLESTR("<xsl:template match=\""));
        AppendEscaped(t, plan.m_tables[j].NodeName(), OLECHR('"'));
        t.append(OLESTR("\">\n"));
        for (size_t k = 0; k < j; ++k) {
            t.append(OLESTR("<xsl:param name=\""));
            AppendEscaped(t, plan.m_tables[k].m_bstrName, OLECHR('"'));
            t.append(OLESTR("\"/>\n"));
        }
        if (j + 1 == cTables) {
            WriteRow(plan, pszTable, layout.m_tests[j], t);
        } else {
            const CBoundTable& next = plan.m_tables[j + 1];
            bool bFilter = OpenTest(layout.m_tests[j], t);
            t.append(OLESTR("<xsl:apply-templates select=\""));
            if (layout.m_keys[j + 1].m_bUsed) {
                AppendKeyLookup(plan, layout, j + 1, t);
            } else {
                AppendEscaped(t, next.m_bstrPath, OLECHR('"'));
            }
            if (!layout.m_keys[j + 1].m_bUsed && next.m_bstrPath.Length() < 2) {
                t.append(OLESTR("//"));
                AppendEscaped(t, next.NodeName(), OLECHR('"'));
            }
            t.append(OLESTR("\">\n"));
            for (size_t k = 0; k < j; ++k) {
                t.append(OLESTR("  <xsl:with-param name=\""));
                AppendEscaped(t, plan.m_tables[k].m_bstrName, OLECHR('"'));
                t.append(OLESTR("\" select=\"$"));
                AppendEscaped(t, plan.m_tables[k].m_bstrName, OLECHR('"'));
                t.append(OLESTR("\"/>\n"));
            }
            t.append(OLESTR("  <xsl:with-param name=\""));
            AppendEscaped(t, pszTable, OLECHR('"'));
            t.append(OLESTR("\" select=\".\"/>\n"));
            t.append(OLESTR("</xsl:apply-templates>\n"));
            if (bFilter) t.append(OLESTR("</xsl:if>\n"));
        }
        t.append(OLESTR("</xsl:template>\n"));
    }
    AppendHelperTemplates(plan, t);
    t.append(OLESTR("</xsl:stylesheet>\n"));
    return S_OK;
}

}  // namespace xslt
