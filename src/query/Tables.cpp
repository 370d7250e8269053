// Tables.cpp - the table list kept on the query, for the stages' callers.
//
// The binder (binding/BindTables.cpp) reads the FROM list; these members
// store what it returns in m_aTables and hand the list back to it.
#include "binding/BoundSelect.h"
#include "binding/XmlName.h"
#include "query/XMLQuery.h"


namespace {

// Converts the query's table entries to the binder's form and back around each binder call. An
// entry stores only name, path and node; the access kind and the element-name flag are derived
// afresh from these whenever the list is handed out. PrepareTables replaces the whole list,
// MarkJoinedTables only the paths.
void StoreTables(const std::vector<CBoundTable>& tables, CAtlArray<CTableEntry>& aTables) {
    CAtlArray<CTableEntry> aNew;
    for (const CBoundTable& table : tables) {
        CTableEntry entry;
        entry.m_bstrName = table.m_bstrName;
        entry.m_bstrPath = table.m_bstrPath;
        entry.m_bstrNode = table.m_bstrNode;
        aNew.Add(entry);
    }
    aTables.RemoveAll();
    for (size_t i = 0; i < aNew.GetCount(); ++i) aTables.Add(aNew[i]);
}

}  // namespace

std::vector<CBoundTable> CXMLQuery::BoundTables() const {
    std::vector<CBoundTable> tables;
    for (size_t i = 0; i < m_aTables.GetCount(); ++i) {
        CBoundTable table;
        table.m_bstrName = m_aTables[i].m_bstrName;
        table.m_bstrPath = m_aTables[i].m_bstrPath;
        table.m_bstrNode = m_aTables[i].m_bstrNode;
        table.m_bNoElementName = !IsXmlQualifiedName(table.m_bstrName);
        // Empty is tested first, since an empty path also differs from "." and would pass for a
        // hint. A path of "." keeps the default access.
        if (table.m_bstrPath.Length() == 0) table.m_eAccess = TableAccess::Joined;
        else if (!SameText(table.m_bstrPath, OLESTR("."))) table.m_eAccess = TableAccess::Hint;
        tables.push_back(std::move(table));
    }
    return tables;
}

HRESULT CXMLQuery::PrepareTables(CSqlNode* pRoot) {
    return RunStageStep([&]() -> HRESULT {
        std::vector<CBoundTable> tables = BoundTables();
        HRESULT hr = binder::BindTables(pRoot, tables);
        // The binder worked on a copy, so m_aTables still holds its earlier entries here.
        if (FAILED(hr)) return hr;
        StoreTables(tables, m_aTables);
        return S_OK;
    });
}

void CXMLQuery::MarkJoinedTables(CSqlNode* pCondition) {
    std::vector<CBoundTable> tables = BoundTables();
    binder::MarkJoinedTables(pCondition, tables);
    // Paths return by index, so the binder must keep the tables' number and order.
    for (size_t i = 0; i < tables.size(); ++i) m_aTables[i].m_bstrPath = tables[i].m_bstrPath;
}

// Gives the first match's index, which also fits the BoundTables list, or -1.
LONG CXMLQuery::FindTable(LPCOLESTR pszName) const {
    for (size_t i = 0; i < m_aTables.GetCount(); ++i) {
        if (m_aTables[i].m_bstrName == pszName) return static_cast<LONG>(i);
    }
    return -1;
}
