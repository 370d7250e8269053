// Predicate.cpp - the WHERE condition as the XPath test of the row filter.
//
// The test is written in order, left operand, operator, right operand, as
// flat text: XPath's own precedence then reads comparisons before "and"
// before "or" and multiplication before addition, which is SQL's reading.
// Parentheses written in the statement come as grouping nodes and are
// written back, so a group keeps its meaning. Literals become XPath string
// literals; XPath compares them with node text as text for "=" and as
// numbers for the ordering operators and in arithmetic.
//
// A condition of many ANDs is a long spine of right operands, so the walk
// keeps its pending work on a stack of its own instead of recursing.
#include "xslt/XsltText.h"

#include "query/SqlNode.h"

#include <vector>

using namespace xslt;

namespace {

// The operator of a comparison, escaped for the attribute.
LPCOLESTR CompareOperator(LPCOLESTR psz) {
    if (SameText(psz, OLESTR("="))) return OLESTR(" = ");
    if (SameText(psz, OLESTR("<"))) return OLESTR(" &lt; ");
    if (SameText(psz, OLESTR(">"))) return OLESTR(" &gt; ");
    if (SameText(psz, OLESTR("<="))) return OLESTR(" &lt;= ");
    if (SameText(psz, OLESTR(">="))) return OLESTR(" &gt;= ");
    return nullptr;
}

// The operator of an arithmetic node, with a blank on each side; XPath
// would read a "-" right after a name as part of the name.
LPCOLESTR ArithOperator(LPCOLESTR psz) {
    if (SameText(psz, OLESTR("+"))) return OLESTR(" + ");
    if (SameText(psz, OLESTR("-"))) return OLESTR(" - ");
    if (SameText(psz, OLESTR("*"))) return OLESTR(" * ");
    if (SameText(psz, OLESTR("/"))) return OLESTR(" div ");
    return nullptr;
}

// Any other operator text is copied as it stands, between blanks.
void AppendOperator(CText& strText, LPCOLESTR pszMapped, LPCOLESTR pszOwn) {
    if (pszMapped) {
        strText.append(pszMapped);
        return;
    }
    strText.push_back(OLECHR(' '));
    AppendEscaped(strText, pszOwn, OLECHR('"'));
    strText.push_back(OLECHR(' '));
}

// A literal as an XPath string literal in apostrophes. XPath has no escape
// inside a literal, so a text that holds an apostrophe is written as a
// concat() of its pieces with each apostrophe in double quotes.
void AppendLiteral(CText& strText, LPCOLESTR psz) {
    bool bApostrophe = false;
    for (LPCOLESTR p = psz; *p; ++p) bApostrophe |= (*p == OLECHR('\''));
    if (!bApostrophe) {
        strText.push_back(OLECHR('\''));
        AppendEscaped(strText, psz, OLECHR('"'));
        strText.push_back(OLECHR('\''));
        return;
    }
    strText.append(OLESTR("concat(''"));
    CText strPiece;
    for (LPCOLESTR p = psz;; ++p) {
        if (*p == OLECHR('\'') || *p == 0) {
            if (!strPiece.empty()) {
                strText.append(OLESTR(", '"));
                AppendEscaped(strText, strPiece.c_str(), OLECHR('"'));
                strText.push_back(OLECHR('\''));
                strPiece.clear();
            }
            if (*p == 0) break;
            strText.append(OLESTR(", &quot;'&quot;"));
        } else {
            strPiece.push_back(*p);
        }
    }
    strText.push_back(OLECHR(')'));
}

// One piece of pending work: a node to translate, fixed text to write, or
// the own text of an operator that has no mapping of its own.
struct CWork {
    const CSqlNode* pNode;
    LPCOLESTR pszText;
    bool bOwnOperator;
};

}  // namespace

void CXMLQuery::TranslatePredicate(const CSqlNode* pNode, LPCOLESTR pszCurrent, CStylesheetText& strText) const {
    std::vector<CWork> stack;
    auto pushNode = [&](const CSqlNode* p) {
        if (p) stack.push_back({p, nullptr, false});
    };
    auto pushText = [&](LPCOLESTR psz) { stack.push_back({nullptr, psz, false}); };

    pushNode(pNode);
    while (!stack.empty()) {
        CWork work = stack.back();
        stack.pop_back();
        if (work.bOwnOperator) {
            AppendOperator(strText, nullptr, work.pNode->m_szText);
            continue;
        }
        if (!work.pNode) {
            strText.append(work.pszText);
            continue;
        }
        const CSqlNode* p = work.pNode;
        switch (p->m_nType) {
        case TOKEN_COLUMN:
        case TOKEN_IDENT: {
            LPCOLESTR pszQualifier = p->m_pChild ? p->m_pChild->m_szText : nullptr;
            LONG iColumn = FindColumn(p->m_szText, pszQualifier);
            if (iColumn < 0) AtlThrow(DB_E_ERRORSINCOMMAND);
            AppendColumnSelect(m_aColumns[iColumn], pszCurrent, strText);
            break;
        }
        case TOKEN_STRING:
        case TOKEN_NUMBER:
            AppendLiteral(strText, p->m_szText);
            break;
        case TOKEN_COMPARE:
        case TOKEN_AND:
        case TOKEN_OR:
        case TOKEN_ARITH: {
            // Pushed in reverse: the right operand, the operator, the left operand.
            pushNode(p->m_pNext);
            if (p->m_nType == TOKEN_AND) {
                pushText(OLESTR(" and "));
            } else if (p->m_nType == TOKEN_OR) {
                pushText(OLESTR(" or "));
            } else if (p->m_nType == TOKEN_ARITH && !p->m_pChild && SameText(p->m_szText, OLESTR("-"))) {
                pushText(OLESTR(" -"));  // unary minus
            } else {
                LPCOLESTR pszMapped =
                    p->m_nType == TOKEN_COMPARE ? CompareOperator(p->m_szText) : ArithOperator(p->m_szText);
                if (pszMapped) pushText(pszMapped);
                else stack.push_back({p, nullptr, true});
            }
            pushNode(p->m_pChild);
            break;
        }
        case TOKEN_LPAREN:
            // A group written in the statement keeps its parentheses.
            strText.push_back(OLECHR('('));
            pushText(OLESTR(")"));
            pushNode(p->m_pChild);
            break;
        default:
            // Nothing is written for other nodes, and their operands are not visited.
            break;
        }
    }
}
