// BindTables.cpp - the FROM list: one table per name, with its row path.
//
// A table's path is "." unless a query hint sets it (HINT followed by a
// value) or an equality between qualified columns in the WHERE condition
// names the table on its right side, which makes it a joined table with
// the empty path: the stylesheet then looks for its rows in the whole
// document instead of below the current row of the table before it.
#include "binding/BoundSelect.h"

#include "binding/XmlName.h"
#include "query/SqlCharClass.h"
#include "query/SqlNode.h"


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

namespace binder {

HRESULT BindTables(const CSqlNode* pRoot, std::vector<CBoundTable>& tables) {
    return RunStageStep([&]() -> HRESULT {
        const CSqlNode* pFrom = pRoot ? pRoot->m_pNext : nullptr;
        if (!pFrom) return S_OK;
        for (const CSqlNode* pTable = pFrom->m_pChild; pTable; pTable = pTable->m_pNext) {
            CBoundTable entry;
            entry.m_bstrName = pTable->m_szText;
            entry.m_bstrPath = u".";
            entry.m_bNoElementName = !IsXmlQualifiedName(entry.m_bstrName);
            // The words written after the name; the last HINT wins.
            for (const CSqlNode* pWord = pTable->m_pChild; pWord; pWord = pWord->m_pChild) {
                if (SqlWordEquals(pWord->m_szText, "HINT")) {
                    entry.m_bstrPath = pWord->m_pNext ? pWord->m_pNext->m_szText : u"";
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
        if (pNode->m_nType == TOKEN_COMPARE && pNode->m_szText[0] == u'=' && pNode->m_szText[1] == 0) {
            const CSqlNode* pLeft = SkipGroups(pNode->m_pChild);
            const CSqlNode* pRight = SkipGroups(pNode->m_pNext);
            if (IsQualifiedColumn(pLeft) && IsQualifiedColumn(pRight)) {
                // The first child is the qualifier, or the first word of an
                // unqualified reference. The first table of that name is marked.
                for (CBoundTable& table : tables) {
                    if (!SameText(table.m_bstrName, pRight->m_pChild->m_szText)) continue;
                    if (SameText(table.m_bstrPath, u".")) {
                        table.m_bstrPath = u"";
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
