// Limit.cpp - a limited statement's rows reached one after the other.
//
// A position test on the row selection (descendant::book[position() <= 10])
// writes only the rows up to the limit, but the XPath engine still gathers
// every row of the document before it tests their positions. Where the
// limit is small and nothing else decides which rows come (one table, no
// sort, no condition) the stylesheet instead takes the first row and hands
// each next one on to a template that calls itself, once per row up to the
// limit: "descendant::book[1]" and "following::book[1]" stop at the first
// node they meet, so the walk reads as far into the document as the rows it
// gives. The next row in document order is the current row's first
// descendant row, else the first row after it, and it must lie below the
// XML Root. Each step is a level of template calls, which is why the walk
// is bounded (kMaxLimitWalk levels, far below the XSLT processor's own
// limits of depth and of bound variables).
#include "xslt/Stylesheet.h"

using namespace xslt;

namespace {

void AppendRowStep(const CBoundSelect& plan, LPCOLESTR pszAxis, CText& t) {
    t.append(pszAxis);
    AppendEscaped(t, plan.m_tables[0].NodeName(), OLECHR('"'));
    t.append(OLESTR("[1]"));
}

}  // namespace

namespace xslt {

bool WalksToTheLimit(const CBoundSelect& plan) {
    return plan.StylesheetLimits() && !plan.m_bSorted && !plan.m_bHasCondition &&
           plan.m_nOffset + plan.m_nLimit <= kMaxLimitWalk;
}

void AppendLimitWalkStart(const CBoundSelect& plan, CText& t) {
    if (plan.m_nLimit == 0) return;
    t.append(OLESTR("<xsl:call-template name=\"tarnwell-limit\">\n"));
    t.append(OLESTR("  <xsl:with-param name=\"row\" select=\""));
    AppendRowStep(plan, OLESTR("descendant::"), t);
    t.append(OLESTR("\"/>\n"));
    t.append(OLESTR("  <xsl:with-param name=\"root\" select=\".\"/>\n"));
    t.append(OLESTR("</xsl:call-template>\n"));
}

void AppendLimitWalkTemplate(const CBoundSelect& plan, CText& t) {
    if (!WalksToTheLimit(plan) || plan.m_nLimit == 0) return;
    t.append(OLESTR("<xsl:template name=\"tarnwell-limit\">\n"
                    "<xsl:param name=\"row\"/>\n"
                    "<xsl:param name=\"root\"/>\n"
                    "<xsl:param name=\"n\" select=\"1\"/>\n"
                    "<xsl:if test=\"$row\">\n"));
    if (plan.m_nOffset > 0) {
        t.append(OLESTR("<xsl:if test=\"$n &gt; "));
        AppendDecimal(t, plan.m_nOffset);
        t.append(OLESTR("\"><xsl:apply-templates select=\"$row\"/></xsl:if>\n"));
    } else {
        t.append(OLESTR("<xsl:apply-templates select=\"$row\"/>\n"));
    }
    t.append(OLESTR("<xsl:if test=\"$n &lt; "));
    AppendDecimal(t, plan.m_nOffset + plan.m_nLimit);
    t.append(OLESTR("\">\n<xsl:variable name=\"next\" select=\"($row/"));
    AppendRowStep(plan, OLESTR("descendant::"), t);
    t.append(OLESTR(" | $row/"));
    AppendRowStep(plan, OLESTR("following::"), t);
    t.append(OLESTR(")[1]\"/>\n"
                    "<xsl:call-template name=\"tarnwell-limit\">\n"
                    "  <xsl:with-param name=\"row\" select=\"$next[ancestor::node()[count(. | $root) = 1]]\"/>\n"
                    "  <xsl:with-param name=\"root\" select=\"$root\"/>\n"
                    "  <xsl:with-param name=\"n\" select=\"$n + 1\"/>\n"
                    "</xsl:call-template>\n"
                    "</xsl:if>\n"
                    "</xsl:if>\n"
                    "</xsl:template>\n"));
}

}  // namespace xslt
