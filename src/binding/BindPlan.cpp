// BindPlan.cpp - the bound plan from the query's table list, catalogue and
// namespaces, and the statement.
//
// PrepareTables and BindColumns leave the table list, the catalogue and the
// namespaces on the query; the plan takes its own copy of each, so that it
// owns every string it holds, and the binder adds the output columns, the
// condition and the sort keys.
#include "query/XMLQuery.h"


CBoundColumn CXMLQuery::BoundColumnOf(const CColumnEntry& column) {
    CBoundColumn bound;
    bound.m_bstrName = column.m_bstrName;
    bound.m_bstrTable = column.m_bstrTable;
    bound.m_bstrAlias = column.m_bstrAlias;
    bound.m_bstrNode = column.m_bstrNode;
    bound.m_bAttribute = column.m_bAttribute != 0;
    bound.m_wType = column.wType;
    bound.m_ulColumnSize = column.ulColumnSize;
    bound.m_bPrecision = column.bPrecision;
    bound.m_bScale = column.bScale;
    bound.m_dwFlags = column.dwFlags;
    return bound;
}

HRESULT CXMLQuery::PlanOf(IPrivateData* pPrivateData, const CSqlNode* pRoot, CBoundSelect& plan) {
    CBoundOptions options;
    HRESULT hr = ReadOptions(pPrivateData, options);
    if (FAILED(hr)) return hr;
    return BindPlan(options, pRoot, plan);
}

HRESULT CXMLQuery::BindPlan(const CBoundOptions& options, const CSqlNode* pRoot, CBoundSelect& plan) const {
    HRESULT hr = RunStageStep([&]() -> HRESULT {
        plan = CBoundSelect();
        plan.m_options = options;
        plan.m_tables = BoundTables();
        for (size_t i = 0; i < m_aColumns.GetCount(); ++i) plan.m_columns.push_back(BoundColumnOf(m_aColumns[i]));
        for (size_t i = 0; i < m_aNamespaces.GetCount(); ++i) {
            CBoundNamespace ns;
            ns.m_bstrPrefix = m_aNamespaces[i].m_bstrPrefix;
            ns.m_bstrUri = m_aNamespaces[i].m_bstrUri;
            ns.m_bDefault = m_aNamespaces[i].m_bDefault;
            plan.m_namespaces.push_back(std::move(ns));
        }
        return S_OK;
    });
    if (FAILED(hr)) return hr;
    return binder::BindStatement(pRoot, plan);
}
