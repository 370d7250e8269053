// Binder.cpp - the binder's steps in order: the FROM list, the catalogue,
// then the select list, condition and ORDER BY over it.
#include "binding/BoundSelect.h"

#include "query/SqlNode.h"

namespace binder {

HRESULT Bind(const CSqlNode* pRoot, IXMLDOMDocument* pDoc, const CBoundOptions& options, CBoundSelect& plan) {
    if (!pRoot || !pDoc) return E_INVALIDARG;
    HRESULT hr = RunStageStep([&]() -> HRESULT {
        plan = CBoundSelect();
        plan.m_options = options;
        return S_OK;
    });
    if (FAILED(hr)) return hr;
    hr = BindTables(pRoot, plan.m_tables);
    if (FAILED(hr)) return hr;
    hr = BindCatalogue(pDoc, pRoot->m_pChild, plan);
    if (FAILED(hr)) return hr;
    return BindStatement(pRoot, plan);
}

}  // namespace binder
