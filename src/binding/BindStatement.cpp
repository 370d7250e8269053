// BindStatement.cpp - the select list, aliases and ORDER BY against the catalogue.
//
// The statement tree says what a word means only by its position and its
// text; this file and BindCondition.cpp are the only readers of those
// positions after the FROM list:
//   - a select item is a column name, its first child the qualifier when it
//     is a table node; "*" alone is every column, "*" followed by a word
//     every column of the table of that name; an item the catalogue lacks
//     is left out;
//   - the word after AS in the words below an item is its column's alias;
//   - an ORDER BY item names a column of the first table by its XML name
//     (a qualifier is not read), the last word below it decides the
//     direction (DESC, in any case, sorts descending), and an item the first
//     table lacks is left out.
// Every item left out is kept in the plan's dropped names, for the consumer.
#include "binding/BoundSelect.h"

#include "query/SqlCharClass.h"
#include "query/SqlNode.h"


namespace {

bool IsNumericType(DBTYPE wType) {
    return wType == DBTYPE_I4 || wType == DBTYPE_I8 || wType == DBTYPE_R4 || wType == DBTYPE_R8;
}

// Whether the catalogue holds the table's columns: a protected missing table
// has none, and a name looked for there is not known to be wrong.
bool HasCatalogue(const CBoundSelect& plan, LPCOLESTR pszTable) {
    for (const CBoundColumn& column : plan.m_columns)
        if (SameText(column.m_bstrTable, pszTable)) return true;
    return false;
}

bool IsTableOf(const CBoundSelect& plan, LPCOLESTR pszName) {
    for (const CBoundTable& table : plan.m_tables)
        if (SameText(table.m_bstrName, pszName)) return true;
    return false;
}

bool EveryTableHasCatalogue(const CBoundSelect& plan) {
    for (const CBoundTable& table : plan.m_tables)
        if (!HasCatalogue(plan, table.m_bstrName)) return false;
    return true;
}

void BindOutputs(const CSqlNode* pSelectList, CBoundSelect& plan) {
    for (const CSqlNode* pItem = pSelectList; pItem; pItem = pItem->m_pNext) {
        if (pItem->m_nType == TOKEN_ITEM) {
            // An expression: BindSelectForms fills the place.
            plan.m_outputs.push_back({0, -2});
        } else if (!SameText(pItem->m_szText, OLESTR("*"))) {
            LPCOLESTR pszQualifier = nullptr;
            if (pItem->m_pChild && pItem->m_pChild->m_nType == TOKEN_TABLE) pszQualifier = pItem->m_pChild->m_szText;
            LONG iColumn = plan.FindColumn(pItem->m_szText, pszQualifier);
            if (iColumn >= 0) {
                plan.m_outputs.push_back({static_cast<size_t>(iColumn)});
            } else if (pszQualifier ? HasCatalogue(plan, pszQualifier) || !IsTableOf(plan, pszQualifier)
                                    : EveryTableHasCatalogue(plan)) {
                CBoundDropped dropped;
                dropped.m_eClause = CBoundDropped::Select;
                dropped.m_bstrName = pItem->m_szText;
                if (pszQualifier) dropped.m_bstrTable = pszQualifier;
                else if (plan.m_tables.size() == 1) dropped.m_bstrTable = plan.m_tables[0].m_bstrName;
                plan.m_dropped.push_back(std::move(dropped));
            }
        } else {
            for (size_t i = 0; i < plan.m_columns.size(); ++i) {
                if (!pItem->m_pChild || SameText(plan.m_columns[i].m_bstrTable, pItem->m_pChild->m_szText))
                    plan.m_outputs.push_back({i});
            }
        }
    }
}

void BindSortKeys(const CSqlNode* pOrder, CBoundSelect& plan) {
    LPCOLESTR pszFirst = plan.m_tables[0].m_bstrName;
    for (const CSqlNode* pItem = pOrder->m_pChild; pItem; pItem = pItem->m_pNext) {
        if (pItem->m_nType == TOKEN_ITEM) continue;  // an aggregate: BindSelectForms
        LONG iColumn = plan.FindColumn(pItem->m_szText, pszFirst);
        if (iColumn < 0) {
            if (!HasCatalogue(plan, pszFirst)) continue;
            CBoundDropped dropped;
            dropped.m_eClause = CBoundDropped::OrderBy;
            dropped.m_bstrName = pItem->m_szText;
            dropped.m_bstrTable = pszFirst;
            plan.m_dropped.push_back(std::move(dropped));
            continue;
        }
        CBoundSortKey key;
        key.m_iColumn = static_cast<size_t>(iColumn);
        key.m_bNumeric = IsNumericType(plan.m_columns[key.m_iColumn].m_wType);
        const CSqlNode* pLast = pItem->m_pChild;
        if (pLast) {
            while (pLast->m_pChild) pLast = pLast->m_pChild;
            key.m_bDescending = SqlWordEquals(pLast->m_szText, "DESC");
        }
        plan.m_sortKeys.push_back(key);
    }
}

}  // namespace

bool CBoundColumn::IsRowid() const { return SameText(m_bstrName, OLESTR("rowid")); }

LONG FindCatalogueColumn(const std::vector<CBoundColumn>& columns, LPCOLESTR pszName, LPCOLESTR pszTable) {
    // "url" in FROM component, url is the url row's text, not the
    // component's first url child.
    if (!pszTable) {
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].IsOwnText() && SameText(columns[i].m_bstrName, pszName)) return static_cast<LONG>(i);
    }
    for (size_t i = 0; i < columns.size(); ++i) {
        const CBoundColumn& column = columns[i];
        if (!SameText(column.m_bstrName, pszName)) continue;
        if (pszTable && !SameText(column.m_bstrTable, pszTable)) continue;
        return static_cast<LONG>(i);
    }
    return -1;
}

LONG CBoundSelect::FindColumn(LPCOLESTR pszName, LPCOLESTR pszTable) const {
    return FindCatalogueColumn(m_columns, pszName, pszTable);
}

HRESULT AppendOutputColumns(const CBoundSelect& plan, CAtlArray<ATLCOLUMNINFO>& aInfo) {
    bool bBookmark = aInfo.GetCount() > 0 && (aInfo[0].dwFlags & DBCOLUMNFLAGS_ISBOOKMARK);
    DBORDINAL iOrdinal = static_cast<DBORDINAL>(aInfo.GetCount()) + (bBookmark ? 0 : 1);
    return RunStageStep([&]() -> HRESULT {
        for (const CBoundOutput& output : plan.m_outputs) {
            const CBoundColumn& column = plan.OutputColumn(output);
            ATLCOLUMNINFO info = {};
            info.pwszName = column.ReportedName();
            info.pTypeInfo = nullptr;
            info.iOrdinal = iOrdinal++;
            info.dwFlags = column.m_dwFlags;
            info.ulColumnSize = column.m_ulColumnSize;
            info.wType = column.m_wType;
            info.bPrecision = column.m_bPrecision;
            info.bScale = column.m_bScale;
            info.columnid.uGuid.guid = GUID_NULL;
            info.columnid.eKind = DBKIND_NAME;
            info.columnid.uName.pwszName = column.ReportedName();
            info.cbOffset = 0;
            aInfo.Add(info);
        }
        return S_OK;
    });
}

namespace binder {

CComBSTR FindAlias(const CSqlNode* pSelectList, LPCOLESTR pszTable, LPCOLESTR pszName) {
    CComBSTR bstrAlias;
    for (const CSqlNode* pItem = pSelectList; pItem; pItem = pItem->m_pNext) {
        const CSqlNode* pFirst = pItem->m_pChild;
        if (pFirst == nullptr || pItem->m_nType == TOKEN_ITEM) continue;
        if (!SameText(pItem->m_szText, pszName)) continue;
        if (pFirst->m_nType == TOKEN_TABLE && !SameText(pFirst->m_szText, pszTable)) continue;
        for (const CSqlNode* pWord = pFirst; pWord; pWord = pWord->m_pChild) {
            if (pWord->m_nType == TOKEN_IDENT && SqlWordEquals(pWord->m_szText, "AS") && pWord->m_pChild)
                bstrAlias = pWord->m_pChild->m_szText;
        }
    }
    return bstrAlias;
}

CPlanText FormatDropped(const CBoundSelect& plan) {
    CPlanText text;
    for (const CBoundDropped& dropped : plan.m_dropped) {
        text += dropped.m_eClause == CBoundDropped::OrderBy ? OLESTR("order by") : OLESTR("select");
        text += OLECHR('\t');
        if (dropped.m_bstrName) text += dropped.m_bstrName.m_str;
        text += OLECHR('\t');
        if (dropped.m_bstrTable) text += dropped.m_bstrTable.m_str;
        text += OLECHR('\t');
        // The columns the name was looked for among, each name once.
        bool bFirst = true;
        for (size_t i = 0; i < plan.m_columns.size(); ++i) {
            const CBoundColumn& column = plan.m_columns[i];
            if (dropped.m_bstrTable.Length() && !SameText(column.m_bstrTable, dropped.m_bstrTable)) continue;
            if (plan.FindColumn(column.m_bstrName, dropped.m_bstrTable.Length() ? dropped.m_bstrTable.m_str : nullptr) !=
                static_cast<LONG>(i))
                continue;
            if (!bFirst) text += OLECHR(' ');
            text += column.m_bstrName.m_str;
            bFirst = false;
        }
        text += OLECHR('\n');
    }
    return text;
}

HRESULT BindStatement(const CSqlNode* pRoot, CBoundSelect& plan) {
    if (!pRoot) return E_INVALIDARG;
    if (plan.m_tables.empty()) return S_OK;
    const CSqlNode* pFrom = pRoot->m_pNext;
    const CSqlNode* pWhere = pFrom ? pFrom->m_pNext : nullptr;
    const CSqlNode* pOrder = pWhere ? pWhere->m_pNext : nullptr;
    if (pOrder && pOrder->m_nType != TOKEN_ORDER) pOrder = nullptr;
    const CSqlNode* pCondition = pWhere ? pWhere->m_pChild : nullptr;
    if (pCondition) {
        HRESULT hr = BindCondition(pCondition, plan.m_columns, plan.m_condition);
        if (FAILED(hr)) return hr;
        plan.m_bHasCondition = true;
    }
    return RunStageStep([&]() -> HRESULT {
        BindOutputs(pRoot->m_pChild, plan);
        if (pOrder) {
            plan.m_bSorted = true;
            BindSortKeys(pOrder, plan);
        }
        return BindSelectForms(pRoot, plan);
    });
}

}  // namespace binder
