// Tables.cpp - the table list: one entry per table of FROM, with its row path.
//
// A table's path is "." unless a query hint sets it (HINT followed by a
// value) or an equality between qualified columns in the WHERE condition
// names the table on its right side, which makes it a joined table with
// the empty path: the stylesheet then looks for its rows in the whole
// document instead of below the current row of the table before it.
#include "query/SqlCharClass.h"
#include "query/SqlNode.h"
#include "query/XMLQuery.h"

#include <new>

namespace {

// A parenthesised group stands for its inner expression.
const CSqlNode* SkipGroups(const CSqlNode* pNode) {
    while (pNode && pNode->m_nType == TOKEN_LPAREN) pNode = pNode->m_pChild;
    return pNode;
}

bool IsQualifiedColumn(const CSqlNode* pNode) {
    return pNode && pNode->m_nType == TOKEN_COLUMN && pNode->m_pChild;
}

}  // namespace

HRESULT CXMLQuery::PrepareTables(CSqlNode* pRoot) {
    try {
        const CSqlNode* pFrom = pRoot ? pRoot->m_pNext : nullptr;
        if (!pFrom) return S_OK;
        for (const CSqlNode* pTable = pFrom->m_pChild; pTable; pTable = pTable->m_pNext) {
            CTableEntry entry;
            entry.m_bstrName = pTable->m_szText;
            entry.m_bstrPath = OLESTR(".");
            // The words written after the name; the last HINT wins.
            for (const CSqlNode* pWord = pTable->m_pChild; pWord; pWord = pWord->m_pChild) {
                if (SqlWordEquals(pWord->m_szText, "HINT"))
                    entry.m_bstrPath = pWord->m_pNext ? pWord->m_pNext->m_szText : OLESTR("");
            }
            m_aTables.Add(entry);
        }
        const CSqlNode* pWhere = pFrom->m_pNext;
        MarkJoinedTables(pWhere ? pWhere->m_pChild : nullptr);
    } catch (const CAtlException&) {
        return E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// AND and OR chains run along m_pNext and may be as long as the statement,
// so the walk loops along them; it recurses only into the left operand,
// whose depth the parser bounds by its nesting limit.
void CXMLQuery::MarkJoinedTables(CSqlNode* pCondition) {
    for (const CSqlNode* pNode = SkipGroups(pCondition); pNode;) {
        if (pNode->m_nType == TOKEN_AND || pNode->m_nType == TOKEN_OR) {
            MarkJoinedTables(pNode->m_pChild);
            pNode = SkipGroups(pNode->m_pNext);
            continue;
        }
        if (pNode->m_nType == TOKEN_COMPARE && pNode->m_szText[0] == OLECHR('=') && pNode->m_szText[1] == 0) {
            const CSqlNode* pLeft = SkipGroups(pNode->m_pChild);
            const CSqlNode* pRight = SkipGroups(pNode->m_pNext);
            if (IsQualifiedColumn(pLeft) && IsQualifiedColumn(pRight)) {
                // The first child is the qualifier, or the first word of an
                // unqualified reference.
                LONG iTable = FindTable(pRight->m_pChild->m_szText);
                if (iTable >= 0 && m_aTables[iTable].m_bstrPath == OLESTR("."))
                    m_aTables[iTable].m_bstrPath = OLESTR("");
            }
        }
        return;
    }
}

LONG CXMLQuery::FindTable(LPCOLESTR pszName) const {
    for (size_t i = 0; i < m_aTables.GetCount(); ++i) {
        if (m_aTables[i].m_bstrName == pszName) return static_cast<LONG>(i);
    }
    return -1;
}
