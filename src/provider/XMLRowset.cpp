// XMLRowset.cpp - the query's rowset: column list, GetData, the site chain
// to the data source and the statement of OpenRowset.
#include "provider/XMLRowset.h"

#include <cstring>
#include <new>

namespace {

typedef IRowsetLocateImpl<CXMLRowset, IRowsetLocate, CSimpleRow> CLocateBase;

// Consumer buffers carry no alignment promise for lengths, statuses and
// pointers, so they are written byte by byte.
template <class V>
void WriteAt(void* pData, DBBYTEOFFSET ob, const V& value) {
    std::memcpy(static_cast<BYTE*>(pData) + ob, &value, sizeof(value));
}

// Provider-owned memory concerns pointer types only (DBTYPE_BYREF and
// DBTYPE_BSTR): a provider-owned binding of a plain type gets its value
// copied like any other. A provider-owned pointer points at the provider's
// own copy of the value, which for the column's own type is the value in
// the row store; the rowset keeps no copies in other types.
bool IsProviderOwnedPointer(const DBBINDING& binding) {
    return binding.dwMemOwner == DBMEMOWNER_PROVIDEROWNED &&
           ((binding.wType & DBTYPE_BYREF) != 0 || binding.wType == DBTYPE_BSTR);
}

}  // namespace

CXMLRowset::~CXMLRowset() {
    m_aColumnInfo.RemoveAll();
    m_aColumns.RemoveAll();
    m_aTables.RemoveAll();
    m_aNamespaces.RemoveAll();
}

ATLCOLUMNINFO* CXMLRowset::GetColumnInfo(CXMLRowset* pv, DBORDINAL* pcColumns) {
    *pcColumns = static_cast<DBORDINAL>(pv->m_aColumnInfo.GetCount());
    return pv->m_aColumnInfo.GetData();
}

HRESULT CXMLRowset::GetCommandFromID(DBID* pTableID, DBID* pIndexID) {
    if (pTableID == nullptr && pIndexID == nullptr) return E_INVALIDARG;
    if (pTableID && pTableID->eKind == DBKIND_NAME) {
        LPCOLESTR pszName = pTableID->uName.pwszName;
        if (pszName == nullptr) return DB_E_NOTABLE;
        // The name is one double-quoted identifier, so blanks, commas and
        // keywords in it stay part of the name. A double quote would end it
        // early, and no element name holds one.
        for (LPCOLESTR p = pszName; *p; ++p)
            if (*p == OLECHR('"')) return DB_E_NOTABLE;
        try {
            CStylesheetText strText(OLESTR("SELECT * FROM "));
            // An empty name is written as nothing: the statement then names
            // no table and the query refuses it.
            if (*pszName) {
                strText += OLECHR('"');
                strText += pszName;
                strText += OLESTR("\" ");
            }
            strText += OLESTR("WHERE 1 = 0");
            m_strCommandText = strText.c_str();
        } catch (const CAtlException& e) {
            return e.m_hr;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    if (pIndexID && pIndexID->eKind == DBKIND_NAME && pIndexID->uName.pwszName == nullptr) return DB_E_NOTABLE;
    return S_OK;
}

HRESULT CXMLRowset::GetPrivateData(IPrivateData** ppPrivateData) {
    if (ppPrivateData == nullptr) return E_INVALIDARG;
    *ppPrivateData = nullptr;

    // A creator that makes commands is a session; its site is the data
    // source.
    CComPtr<IDBCreateCommand> spCreateCommand;
    if (SUCCEEDED(GetSite(IID_IDBCreateCommand, reinterpret_cast<void**>(&spCreateCommand))) && spCreateCommand) {
        CComPtr<IObjectWithSite> spSessionSite;
        if (FAILED(spCreateCommand->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&spSessionSite))) ||
            !spSessionSite)
            return E_NOINTERFACE;
        CComPtr<IDBCreateSession> spDataSource;
        HRESULT hr = spSessionSite->GetSite(IID_IDBCreateSession, reinterpret_cast<void**>(&spDataSource));
        if (FAILED(hr)) return hr;
        if (!spDataSource) return E_NOINTERFACE;
        hr = spDataSource->QueryInterface(IID_IPrivateData, reinterpret_cast<void**>(ppPrivateData));
        if (FAILED(hr)) return hr;
        return *ppPrivateData ? S_OK : E_NOINTERFACE;
    }

    // Otherwise the creator is a command: its site is the session, and the
    // session hands out its data source.
    if (!m_spUnkSite) return E_NOINTERFACE;
    CComPtr<IObjectWithSite> spCommandSite;
    if (FAILED(m_spUnkSite->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&spCommandSite))) ||
        !spCommandSite)
        return E_NOINTERFACE;
    CComPtr<IGetDataSource> spSession;
    HRESULT hr = spCommandSite->GetSite(IID_IGetDataSource, reinterpret_cast<void**>(&spSession));
    if (FAILED(hr)) return hr;
    if (!spSession) return E_NOINTERFACE;
    CComPtr<IDBProperties> spDataSource;
    hr = spSession->GetDataSource(IID_IDBProperties, reinterpret_cast<IUnknown**>(&spDataSource));
    if (FAILED(hr)) return hr;
    if (!spDataSource) return E_NOINTERFACE;
    hr = spDataSource->QueryInterface(IID_IPrivateData, reinterpret_cast<void**>(ppPrivateData));
    if (FAILED(hr)) return hr;
    return *ppPrivateData ? S_OK : E_NOINTERFACE;
}

HRESULT CXMLRowset::GetRowsetProperty(REFGUID guidPropSet, DBPROPID dwPropId, VARIANT* pVar) {
    return GetPropValue(&guidPropSet, dwPropId, pVar);
}

STDMETHODIMP CXMLRowset::GetData(HROW hRow, HACCESSOR hAccessor, void* pData) {
    if (hRow == DB_NULL_HROW) return DB_E_BADROWHANDLE;
    if (pData == nullptr) return E_INVALIDARG;
    CSimpleRow* pRow = FindRow(hRow);
    if (pRow == nullptr) return DB_E_BADROWHANDLE;
    if (pRow->m_iRowset >= m_rgRowData.GetRowCount() || (pRow->m_status & DBPENDINGSTATUS_INVALIDROW))
        return DB_E_DELETEDROW;
    ATLBINDINGS* pAccessor = FindAccessor(hAccessor);
    if (pAccessor == nullptr) return DB_E_BADACCESSORHANDLE;

    const size_t cColumns = m_aColumnInfo.GetCount();
    HRESULT hrLast = S_OK;
    for (DBCOUNTITEM i = 0; i < pAccessor->cBindings; ++i) {
        const DBBINDING& binding = pAccessor->pBindings[i];
        const ATLCOLUMNINFO* pColumn = nullptr;
        for (size_t j = 0; j < cColumns && !pColumn; ++j)
            if (m_aColumnInfo[j].iOrdinal == binding.iOrdinal) pColumn = &m_aColumnInfo[j];
        // An accessor made on the command may name a column this rowset
        // lacks; what was written for earlier bindings stays.
        if (pColumn == nullptr) return DB_E_BADORDINAL;

        DBSTATUS dbStatus = DBSTATUS_S_OK;
        DBLENGTH cbLength = binding.cbMaxLen;
        const ATLCOLUMNVALUE value = m_rgRowData.GetValue(pRow->m_iRowset, *pColumn);
        BYTE* pSrc = const_cast<BYTE*>(value.pData);
        const DBLENGTH cbSrc = value.cbLength;

        HRESULT hr = S_OK;
        bool bConverted = false;
        if (value.dbStatus == DBSTATUS_S_ISNULL) {
            // A NULL has no value to write; a provider-owned pointer reads null.
            dbStatus = DBSTATUS_S_ISNULL;
            if ((binding.dwPart & DBPART_VALUE) && IsProviderOwnedPointer(binding))
                WriteAt(pData, binding.obValue, static_cast<void*>(nullptr));
        } else if (binding.dwPart & DBPART_VALUE) {
            if (IsProviderOwnedPointer(binding) && binding.wType == (pColumn->wType | DBTYPE_BYREF)) {
                // The consumer reads the value where it lies in the row
                // store, which lives as long as the rowset.
                WriteAt(pData, binding.obValue, static_cast<void*>(pSrc));
                cbLength = cbSrc;
            } else if (IsProviderOwnedPointer(binding)) {
                // A copy in another type would be memory the consumer never
                // frees; there is no such copy.
                WriteAt(pData, binding.obValue, static_cast<void*>(nullptr));
                dbStatus = DBSTATUS_E_CANTCONVERTVALUE;
                hr = DB_E_UNSUPPORTEDCONVERSION;
            } else if (!m_spConvert) {
                dbStatus = DBSTATUS_E_CANTCONVERTVALUE;
                hr = E_FAIL;
            } else {
                hr = m_spConvert->DataConvert(pColumn->wType, binding.wType, cbSrc, &cbLength, pSrc,
                                              static_cast<BYTE*>(pData) + binding.obValue, binding.cbMaxLen,
                                              value.dbStatus, &dbStatus, binding.bPrecision, binding.bScale,
                                              DBDATACONVERT_DEFAULT);
                bConverted = true;
            }
        } else {
            cbLength = cbSrc;
        }
        if (binding.dwPart & DBPART_LENGTH)
            WriteAt(pData, binding.obLength, dbStatus == DBSTATUS_S_ISNULL ? DBLENGTH(0) : cbLength);
        if (binding.dwPart & DBPART_STATUS) WriteAt(pData, binding.obStatus, dbStatus);
        if (FAILED(hr)) return hr;
        if (bConverted) hrLast = hr;
    }
    return hrLast;
}

STDMETHODIMP CXMLRowset::GetRowsByBookmark(HCHAPTER hReserved, DBCOUNTITEM cRows, const DBBKMARK rgcbBookmarks[],
                                           const BYTE* rgpBookmarks[], HROW rghRows[], DBROWSTATUS rgRowStatus[]) {
    if (cRows != 0 && rgcbBookmarks && rgpBookmarks && rghRows && hReserved == DB_NULL_HCHAPTER && !HasBookmarks()) {
        for (DBCOUNTITEM i = 0; i < cRows; ++i) {
            rghRows[i] = DB_NULL_HROW;
            if (rgRowStatus) rgRowStatus[i] = DBROWSTATUS_E_INVALID;
        }
        return DB_E_BADBOOKMARK;
    }
    return CLocateBase::GetRowsByBookmark(hReserved, cRows, rgcbBookmarks, rgpBookmarks, rghRows, rgRowStatus);
}

STDMETHODIMP CXMLRowset::Hash(HCHAPTER hReserved, DBBKMARK cBookmarks, const DBBKMARK rgcbBookmarks[],
                              const BYTE* rgpBookmarks[], DBHASHVALUE rgHashedValues[],
                              DBROWSTATUS rgBookmarkStatus[]) {
    if (cBookmarks != 0 && rgcbBookmarks && rgpBookmarks && rgHashedValues && hReserved == DB_NULL_HCHAPTER &&
        !HasBookmarks()) {
        for (DBBKMARK i = 0; i < cBookmarks; ++i) {
            rgHashedValues[i] = 0;
            if (rgBookmarkStatus) rgBookmarkStatus[i] = DBROWSTATUS_E_INVALID;
        }
        return DB_E_BADBOOKMARK;
    }
    return CLocateBase::Hash(hReserved, cBookmarks, rgcbBookmarks, rgpBookmarks, rgHashedValues, rgBookmarkStatus);
}
