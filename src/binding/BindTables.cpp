// BindTables.cpp - the FROM list: one table per name, with its row path.
//
// A table's path is "." unless a query hint sets it (HINT followed by a
// value) or an equality between qualified columns in the WHERE condition
// names the table on its right side, which makes it a joined table with
// the empty path: the stylesheet then looks for its rows in the whole
// document instead of below the current row of the table before it.
//
// Two FROM lists are refused before any entry is made. One that names more
// tables than the transformation can run (kMaxTables). And one that names a
// table twice: the stylesheet matches the rows of every table with a
// template of the table's name, so a second Book would add a second
// template for the same elements, only the last of which ever runs, and
// the query would answer the rows of one Book as if they were the pairs of
// two.
#include "binding/BoundSelect.h"

#include "binding/XmlName.h"
#include "datasource/ReportError.h"
#include "query/SqlCharClass.h"
#include "query/SqlNode.h"
#include "query/XMLQuery.h"

#include <string>
#include <string_view>


namespace {

// A parenthesised group stands for its inner expression.
const CSqlNode* SkipGroups(const CSqlNode* pNode) {
    while (pNode && pNode->m_nType == TOKEN_LPAREN) pNode = pNode->m_pChild;
    return pNode;
}

bool IsQualifiedColumn(const CSqlNode* pNode) {
    return pNode && pNode->m_nType == TOKEN_COLUMN && pNode->m_pChild;
}

// Names compare exactly, as FindTable compares them.
bool SameName(const CSqlNode* pA, const CSqlNode* pB) {
    return OleStringView(pA->m_szText) == OleStringView(pB->m_szText);
}

OleString Decimal(size_t n) {
    OleString text;
    do {
        text.insert(text.begin(), static_cast<OLECHAR>(OLECHR('0') + n % 10));
        n /= 10;
    } while (n);
    return text;
}

// DB_E_ERRORSINCOMMAND with the reason, or S_OK for a FROM list the query
// can run. The limit is checked first, so the pairwise search for a
// repeated name stays within kMaxTables squared.
HRESULT CheckFromList(const CSqlNode* pFirst) {
    size_t cTables = 0;
    for (const CSqlNode* pTable = pFirst; pTable; pTable = pTable->m_pNext) ++cTables;
    if (cTables > CXMLQuery::kMaxTables) {
        OleString reason = OLESTR("The FROM list names ") + Decimal(cTables) + OLESTR(" tables; a statement may name at most ") +
                                Decimal(CXMLQuery::kMaxTables) + OLESTR(".");
        return ReportCommandError(reason.c_str());
    }
    for (const CSqlNode* pTable = pFirst; pTable; pTable = pTable->m_pNext) {
        for (const CSqlNode* pEarlier = pFirst; pEarlier != pTable; pEarlier = pEarlier->m_pNext) {
            if (!SameName(pEarlier, pTable)) continue;
            OleString reason = OLESTR("The FROM list names the table ") + OleString(pTable->m_szText) +
                                    OLESTR(" twice; a table may appear in it only once.");
            return ReportCommandError(reason.c_str());
        }
    }
    return S_OK;
}

}  // namespace

namespace binder {

HRESULT BindTables(const CSqlNode* pRoot, std::vector<CBoundTable>& tables) {
    return RunStageStep([&]() -> HRESULT {
        const CSqlNode* pFrom = pRoot ? pRoot->m_pNext : nullptr;
        if (!pFrom) return S_OK;
        HRESULT hr = CheckFromList(pFrom->m_pChild);
        if (FAILED(hr)) return hr;
        for (const CSqlNode* pTable = pFrom->m_pChild; pTable; pTable = pTable->m_pNext) {
            CBoundTable entry;
            entry.m_bstrName = pTable->m_szText;
            entry.m_bstrPath = OLESTR(".");
            entry.m_bNoElementName = !IsXmlQualifiedName(entry.m_bstrName);
            // The words written after the name; the last HINT wins.
            for (const CSqlNode* pWord = pTable->m_pChild; pWord; pWord = pWord->m_pChild) {
                if (SqlWordEquals(pWord->m_szText, "HINT")) {
                    entry.m_bstrPath = pWord->m_pNext ? pWord->m_pNext->m_szText : OLESTR("");
                    entry.m_eAccess = TableAccess::Hint;
                }
            }
            tables.push_back(std::move(entry));
        }
        const CSqlNode* pWhere = pFrom->m_pNext;
        MarkJoinedTables(pWhere ? pWhere->m_pChild : nullptr, tables);
        return S_OK;
    });
}

// AND and OR chains run along m_pNext and may be as long as the statement,
// so the walk loops along them; it recurses only into the left operand,
// whose depth the parser bounds by its nesting limit.
void MarkJoinedTables(const CSqlNode* pCondition, std::vector<CBoundTable>& tables) {
    for (const CSqlNode* pNode = SkipGroups(pCondition); pNode;) {
        if (pNode->m_nType == TOKEN_AND || pNode->m_nType == TOKEN_OR) {
            MarkJoinedTables(pNode->m_pChild, tables);
            pNode = SkipGroups(pNode->m_pNext);
            continue;
        }
        if (pNode->m_nType == TOKEN_COMPARE && pNode->m_szText[0] == OLECHR('=') && pNode->m_szText[1] == 0) {
            const CSqlNode* pLeft = SkipGroups(pNode->m_pChild);
            const CSqlNode* pRight = SkipGroups(pNode->m_pNext);
            if (IsQualifiedColumn(pLeft) && IsQualifiedColumn(pRight)) {
                // The first child is the qualifier, or the first word of an
                // unqualified reference. The first table of that name is marked.
                for (CBoundTable& table : tables) {
                    if (!SameText(table.m_bstrName, pRight->m_pChild->m_szText)) continue;
                    if (SameText(table.m_bstrPath, OLESTR("."))) {
                        table.m_bstrPath = OLESTR("");
                        table.m_eAccess = TableAccess::Joined;
                    }
                    break;
                }
            }
        }
        return;
    }
}

}  // namespace binder
