// XMLSession.cpp - opening tables, the schema restrictions and the
// session's creation.
#include "provider/XMLSession.h"

#include "datasource/XMLSource.h"
#include "provider/XMLRowset.h"

void CXMLSession::SetRestrictions(ULONG cRestrictions, GUID* rguidSchema, ULONG* rgRestrictions) {
    for (ULONG i = 0; i < cRestrictions; ++i) {
        // Bit n stands for restriction n + 1; TABLE_NAME is the third.
        if (IsEqualGUID(rguidSchema[i], DBSCHEMA_TABLES) || IsEqualGUID(rguidSchema[i], DBSCHEMA_COLUMNS))
            rgRestrictions[i] = 0x4;
        else
            rgRestrictions[i] = 0;
    }
}

STDMETHODIMP CXMLSession::OpenRowset(IUnknown* pUnkOuter, DBID* pTableID, DBID* pIndexID, REFIID riid,
                                     ULONG cPropertySets, DBPROPSET rgPropertySets[], IUnknown** ppRowset) {
    CXMLRowset* pRowset = nullptr;
    return CreateRowset<CXMLRowset>(pUnkOuter, pTableID, pIndexID, riid, cPropertySets, rgPropertySets, ppRowset,
                                    pRowset);
}

HRESULT CreateXMLSession(IUnknown* pUnkOuter, IUnknown* pDataSource, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_INVALIDARG;
    *ppv = nullptr;
    if (pUnkOuter != nullptr && !IsEqualIID(riid, IID_IUnknown)) return DB_E_NOAGGREGATION;
    CComPolyObject<CXMLSession>* pSession = nullptr;
    HRESULT hr = CComPolyObject<CXMLSession>::CreateInstance(pUnkOuter, &pSession);
    if (FAILED(hr)) return hr;
    // Held while the site is set, so a failure releases the new session.
    CComPtr<IUnknown> spHold;
    pSession->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&spHold));
    hr = pSession->m_contained.SetSite(pDataSource);
    if (FAILED(hr)) return hr;
    return pSession->QueryInterface(riid, ppv);
}
