// XsltHarness.cpp - the hand-made catalogue and the fake data source.
#include "XsltHarness.h"

#include <gtest/gtest.h>

// Builds a query's catalogue by hand and answers its two hooks from test fields, so that code
// working on a query can run without a bound document. Tables, columns and namespaces go straight
// into the arrays inherited from CXMLQuery, Parse turns SQL text into a statement tree, and
// ConditionOf picks the condition out of such a tree. The private data handed out here is a member
// of the query, so the query must outlive the pointers it gives out.
HRESULT CTestQuery::GetPrivateData(IPrivateData** ppPrivateData) {
    if (!ppPrivateData) return E_INVALIDARG;
    *ppPrivateData = &m_privateData;
    m_privateData.AddRef();
    return S_OK;
}

HRESULT CTestQuery::GetRowsetProperty(REFGUID guidPropSet, DBPROPID dwPropId, VARIANT* pVar) {
    if (!pVar) return E_INVALIDARG;
    if (guidPropSet != DBPROPSET_ROWSET || dwPropId != DBPROP_BOOKMARKS) return DB_E_ERRORSOCCURRED;
    // Returns before pVar is touched, so a failing read leaves the caller's VARIANT as it was.
    if (m_hrBookmarks != S_OK) return m_hrBookmarks;
    ::VariantInit(pVar);
    pVar->vt = VT_BOOL;
    pVar->boolVal = m_bBookmarks;
    return S_OK;
}

void CTestQuery::AddTable(const std::string& name, const std::string& path) {
    CTableEntry table;
    table.m_bstrName = Wide(name).c_str();
    table.m_bstrPath = Wide(path).c_str();
    m_aTables.Add(table);
}

void CTestQuery::AddColumn(const std::string& table, const std::string& name, bool bAttribute, DBTYPE wType) {
    CColumnEntry column;
    column.m_bstrName = Wide(name).c_str();
    column.m_bstrTable = Wide(table).c_str();
    column.m_bAttribute = bAttribute ? 1 : 0;
    column.wType = wType;
    column.dwFlags = name == "rowid" ? DBCOLUMNFLAGS_ISROWID : DBCOLUMNFLAGS_WRITE;
    switch (wType) {
    case DBTYPE_I4: case DBTYPE_R4: column.ulColumnSize = 4; break;
    case DBTYPE_I8: case DBTYPE_R8: column.ulColumnSize = 8; break;
    case DBTYPE_BOOL: column.ulColumnSize = 2; break;
    case DBTYPE_DBDATE: column.ulColumnSize = 6; break;
    case DBTYPE_DBTIMESTAMP: column.ulColumnSize = 16; break;
    // Strings and types not listed take the query's maximum string length, or 120 when that is
    // zero or negative. The size is fixed here, so a test sets the maximum before it adds columns.
    default: column.ulColumnSize = static_cast<DBLENGTH>(m_lMaxStringLength > 0 ? m_lMaxStringLength : 120); break;
    }
    column.bPrecision = 255;
    column.bScale = 255;
    column.columnid.eKind = DBKIND_NAME;
    column.FixNamePointers();
    m_aColumns.Add(column);
}

void CTestQuery::AddNamespace(const std::string& prefix, const std::string& uri) {
    CNamespaceEntry ns;
    ns.m_bstrPrefix = Wide(prefix).c_str();
    ns.m_bstrUri = Wide(uri).c_str();
    m_aNamespaces.Add(ns);
}

CSqlNodePtr Parse(const std::string& sql) {
    std::u16string text = Wide(sql);
    try {
        CSqlParser parser(text.c_str());
        return parser.ParseStatement();
    } catch (const std::exception& e) {
        // ADD_FAILURE records the failure but lets the test run on, so the caller still receives
        // null.
        ADD_FAILURE() << "the statement does not parse: " << sql << " (" << e.what() << ")";
    }
    return nullptr;
}

const CSqlNode* ConditionOf(const CSqlNode* pRoot) {
    // The condition hangs below the third node of the root's chain, so a shorter chain gives null.
    if (!pRoot || !pRoot->m_pNext || !pRoot->m_pNext->m_pNext) return nullptr;
    return pRoot->m_pNext->m_pNext->m_pChild;
}
