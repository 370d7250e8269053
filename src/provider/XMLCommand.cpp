// XMLCommand.cpp - executing a command, its column description and its
// stylesheet.
#include "provider/XMLCommand.h"

#include "provider/XMLRowset.h"

#include <utility>

// Runs the command's text through a new rowset and keeps reports of that run for later questions.
// A successful Execute takes the stylesheet from the rowset and formats its strategy, dropped
// names and plan into members. The four report getters hand out copies of these, and a new text
// empties them. The stylesheet member doubles as the mark that a run has succeeded: while it is
// empty, each getter answers DB_E_NOTPREPARED. The column methods answer without running anything.
STDMETHODIMP CXMLCommand::Execute(IUnknown* pUnkOuter, REFIID riid, DBPARAMS* pParams, DBROWCOUNT* pcRowsAffected,
                                  IUnknown** ppRowset) {
    ::SetErrorInfo(0, nullptr);
    CXMLRowset* pRowset = nullptr;
    HRESULT hr = CreateRowset<CXMLRowset>(pUnkOuter, riid, pParams, pcRowsAffected, ppRowset, pRowset);
    // Only a rowset that reached the consumer leaves its stylesheet behind;
    // the rowset's own copy goes with the rowset.
    if (SUCCEEDED(hr) && pRowset) {
        // Moved ahead of the formatting below, so an exception there still leaves the stylesheet
        // in place and the getters answering.
        m_bstrStylesheet = std::move(pRowset->m_bstrStylesheet);
        try {
            m_bstrStrategy = CComBSTR(static_cast<int>(pRowset->m_strStrategy.size()), pRowset->m_strStrategy.c_str());
            CPlanText dropped = binder::FormatDropped(pRowset->m_plan);
            m_bstrDropped = CComBSTR(static_cast<int>(dropped.size()), dropped.c_str());
            CPlanText plan = FormatPlan(pRowset->m_plan);
            m_bstrPlan = CComBSTR(static_cast<int>(plan.size()), plan.c_str());
        } catch (...) {
            // The rowset stands; only the report of what it left out is lost.
            m_bstrDropped.Empty();
        }
    }
    return hr;
}

STDMETHODIMP CXMLCommand::SetCommandText(REFGUID rguidDialect, LPCOLESTR pwszCommand) {
    HRESULT hr = ICommandTextImpl<CXMLCommand>::SetCommandText(rguidDialect, pwszCommand);
    // A refused text leaves the reports alone, since they still describe the text that stays set.
    if (SUCCEEDED(hr)) {
        m_bstrStylesheet.Empty();
        m_bstrDropped.Empty();
        m_bstrStrategy.Empty();
        m_bstrPlan.Empty();
    }
    return hr;
}

STDMETHODIMP CXMLCommand::GetColumnInfo(DBORDINAL* pcColumns, DBCOLUMNINFO** prgInfo, OLECHAR** ppStringsBuffer) {
    // Each output given is cleared before the null check, so a call refused for one null pointer
    // still leaves the others zeroed.
    if (pcColumns) *pcColumns = 0;
    if (prgInfo) *prgInfo = nullptr;
    if (ppStringsBuffer) *ppStringsBuffer = nullptr;
    if (pcColumns == nullptr || prgInfo == nullptr || ppStringsBuffer == nullptr) return E_INVALIDARG;
    // The text is checked the way GetCommandText reports it.
    LPOLESTR pszText = nullptr;
    // Only the result code matters here; the text copy is freed at once.
    HRESULT hr = GetCommandText(nullptr, &pszText);
    ::CoTaskMemFree(pszText);
    if (hr == DB_E_NOCOMMAND) return hr;
    return S_OK;
}

STDMETHODIMP CXMLCommand::MapColumnIDs(DBORDINAL cColumnIDs, const DBID rgColumnIDs[], DBORDINAL rgColumns[]) {
    if (rgColumns == nullptr || (cColumnIDs != 0 && rgColumnIDs == nullptr)) return E_INVALIDARG;
    if (m_strCommandText.Length() == 0) return DB_E_NOCOMMAND;
    // No id can match before execution: three ids give three DB_INVALIDCOLUMN entries and
    // DB_E_ERRORSOCCURRED, while zero ids write nothing and give S_OK.
    for (DBORDINAL i = 0; i < cColumnIDs; ++i) rgColumns[i] = DB_INVALIDCOLUMN;
    return cColumnIDs != 0 ? DB_E_ERRORSOCCURRED : S_OK;
}

STDMETHODIMP CXMLCommand::GetStylesheet(BSTR* pbstrStylesheet) {
    if (pbstrStylesheet == nullptr) return E_INVALIDARG;
    *pbstrStylesheet = nullptr;
    if (m_strCommandText.Length() == 0) return DB_E_NOCOMMAND;
    if (!m_bstrStylesheet) return DB_E_NOTPREPARED;
    // The caller owns and frees this copy, so the member survives for further calls. The explicit
    // length keeps any embedded zero characters.
    BSTR bstrCopy = ::SysAllocStringLen(m_bstrStylesheet.m_str, m_bstrStylesheet.Length());
    if (bstrCopy == nullptr) return E_OUTOFMEMORY;
    *pbstrStylesheet = bstrCopy;
    return S_OK;
}

STDMETHODIMP CXMLCommand::InterfaceSupportsErrorInfo(REFIID riid) {
    return IsEqualIID(riid, IID_ICommand) ? S_OK : S_FALSE;
}

STDMETHODIMP CXMLCommand::GetDroppedNames(BSTR* pbstrDropped) {
    if (pbstrDropped == nullptr) return E_INVALIDARG;
    *pbstrDropped = nullptr;
    if (m_strCommandText.Length() == 0) return DB_E_NOCOMMAND;
    // Tests the stylesheet, not the dropped names, because an empty list is a valid outcome of a
    // successful run.
    if (!m_bstrStylesheet) return DB_E_NOTPREPARED;
    BSTR bstrCopy = ::SysAllocStringLen(m_bstrDropped.m_str, m_bstrDropped.Length());
    if (bstrCopy == nullptr) return E_OUTOFMEMORY;
    *pbstrDropped = bstrCopy;
    // An empty report still yields a non-null, zero-length BSTR, which gives S_FALSE and which the
    // caller must free too.
    return ::SysStringLen(bstrCopy) ? S_OK : S_FALSE;
}

STDMETHODIMP CXMLCommand::GetPlan(BSTR* pbstrPlan) {
    if (pbstrPlan == nullptr) return E_INVALIDARG;
    *pbstrPlan = nullptr;
    if (m_strCommandText.Length() == 0) return DB_E_NOCOMMAND;
    if (!m_bstrStylesheet) return DB_E_NOTPREPARED;
    BSTR bstrCopy = ::SysAllocStringLen(m_bstrPlan.m_str, m_bstrPlan.Length());
    if (bstrCopy == nullptr) return E_OUTOFMEMORY;
    *pbstrPlan = bstrCopy;
    return S_OK;
}

STDMETHODIMP CXMLCommand::GetStrategy(BSTR* pbstrStrategy) {
    if (pbstrStrategy == nullptr) return E_INVALIDARG;
    *pbstrStrategy = nullptr;
    if (m_strCommandText.Length() == 0) return DB_E_NOCOMMAND;
    // The stylesheet decides readiness here too, so an empty strategy text after a successful run
    // comes back as S_OK.
    if (!m_bstrStylesheet) return DB_E_NOTPREPARED;
    BSTR bstrCopy = ::SysAllocStringLen(m_bstrStrategy.m_str, m_bstrStrategy.Length());
    if (bstrCopy == nullptr) return E_OUTOFMEMORY;
    *pbstrStrategy = bstrCopy;
    return S_OK;
}
