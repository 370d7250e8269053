// TablesRowset.cpp - the TABLES schema rowset object: the document of the
// session's data source, walked from its document element.
#include "binding/TablesRowset.h"

#include "datasource/PrivateData.h"

#include <xmldom.h>

namespace {

constexpr ULONG TABLE_NAME_RESTRICTION = 2;  // zero-based position of TABLE_NAME

}  // namespace

DBSTATUS CXMLSessionTRSchemaRowset::GetDBStatus(CSimpleRow*, ATLCOLUMNINFO* pColumn) {
    return (pColumn->iOrdinal == 1 || pColumn->iOrdinal == 2) ? DBSTATUS_S_ISNULL : DBSTATUS_S_OK;
}

HRESULT CXMLSessionTRSchemaRowset::Execute(DBROWCOUNT* pcRowsAffected, ULONG cRestrictions,
                                           const VARIANT* rgRestrictions) {
    // Session, data source, the data source's private interface.
    CComPtr<IGetDataSource> spGetDataSource;
    HRESULT hr = GetSite(IID_IGetDataSource, reinterpret_cast<void**>(&spGetDataSource));
    if (FAILED(hr)) return hr;
    CComPtr<IUnknown> spDataSource;
    hr = spGetDataSource->GetDataSource(IID_IDBProperties, &spDataSource);
    if (FAILED(hr)) return hr;
    CComPtr<IPrivateData> spPrivate;
    if (!spDataSource ||
        FAILED(spDataSource->QueryInterface(IID_IPrivateData, reinterpret_cast<void**>(&spPrivate))) ||
        !spPrivate)
        return E_NOINTERFACE;

    LPCOLESTR pszFilter = nullptr;
    if (cRestrictions > TABLE_NAME_RESTRICTION && rgRestrictions != nullptr &&
        rgRestrictions[TABLE_NAME_RESTRICTION].vt == VT_BSTR)
        pszFilter = rgRestrictions[TABLE_NAME_RESTRICTION].bstrVal;

    CComPtr<IXMLDOMDocument> spDoc;
    hr = spPrivate->GetDocument(&spDoc);
    if (FAILED(hr)) return hr;
    if (!spDoc) return E_FAIL;

    // The walk starts at the document element: what comes before it (a
    // DOCTYPE, comments, processing instructions) is never a table, and a
    // comment or processing instruction after it is visited as its sibling
    // without hiding it.
    CComPtr<IXMLDOMElement> spRoot;
    hr = spDoc->get_documentElement(&spRoot);
    if (FAILED(hr)) return hr;
    hr = AddTableRows(spRoot, pszFilter, m_rgRowData);
    if (FAILED(hr)) return hr;
    if (pcRowsAffected) *pcRowsAffected = static_cast<DBROWCOUNT>(m_rgRowData.GetCount());
    return S_OK;
}
