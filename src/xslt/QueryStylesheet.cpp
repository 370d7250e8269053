// QueryStylesheet.cpp - the query's stylesheet members over the writer.
//
// Each member makes what the writer needs from the query's state (a plan,
// a catalogue entry as the plan holds it) and calls it.
#include "xslt/Stylesheet.h"

LONG CXMLQuery::FindColumn(LPCOLESTR pszName, LPCOLESTR pszTable) const {
    std::vector<CBoundColumn> columns;
    for (size_t i = 0; i < m_aColumns.GetCount(); ++i) columns.push_back(BoundColumnOf(m_aColumns[i]));
    return FindCatalogueColumn(columns, pszName, pszTable);
}

void CXMLQuery::AppendColumnSelect(const CColumnEntry& column, LPCOLESTR pszCurrent, CStylesheetText& strText) const {
    xslt::AppendColumnSelect(BoundColumnOf(column), pszCurrent, strText);
}

void CXMLQuery::FormatValueOf(LONG n, const CColumnEntry& column, LPCOLESTR pszCurrent, CStylesheetText& strText) const {
    xslt::AppendValueOf(n, BoundColumnOf(column), pszCurrent, strText);
}

void CXMLQuery::TranslatePredicate(const CSqlNode* pNode, LPCOLESTR pszCurrent, CStylesheetText& strText) const {
    std::vector<CBoundColumn> columns;
    for (size_t i = 0; i < m_aColumns.GetCount(); ++i) columns.push_back(BoundColumnOf(m_aColumns[i]));
    CBoundExpr expr;
    HRESULT hr = binder::BindCondition(pNode, columns, expr);
    if (FAILED(hr)) AtlThrow(hr);
    xslt::AppendCondition(expr, columns, pszCurrent, strText);
}

HRESULT CXMLQuery::BuildStylesheet(IPrivateData* pPrivateData, CSqlNode* pRoot, CComBSTR& bstrText) {
    if (!pRoot) return E_INVALIDARG;
    CBoundSelect plan;
    HRESULT hr = PlanOf(pPrivateData, pRoot, plan);
    if (FAILED(hr)) return hr;
    CStylesheetText strText;
    hr = RunStageStep([&]() { return xslt::WriteStylesheet(plan, strText); });
    // Whatever was written stays in the caller's string, also after a failure.
    BSTR bstr = ::SysAllocStringLen(strText.data(), static_cast<UINT>(strText.size()));
    if (!bstr) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    bstrText.Attach(bstr);
    if (FAILED(hr)) return hr;
    m_plan = std::move(plan);
    return AppendOutputColumns(m_plan, m_aColumnInfo);
}
