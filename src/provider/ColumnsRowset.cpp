// ColumnsRowset.cpp - the COLUMNS schema rowset object: the table opened
// through the session's IOpenRowset, its column information turned into
// rows.
#include "binding/ColumnsRowset.h"

#include <string>

namespace {

constexpr ULONG TABLE_NAME_RESTRICTION = 2;  // zero-based position of TABLE_NAME

// Frees what IColumnsInfo::GetColumnInfo handed out, on every path.
struct CColumnInfoHolder {
    DBORDINAL cColumns = 0;
    DBCOLUMNINFO* rgInfo = nullptr;
    OLECHAR* pStrings = nullptr;
    CColumnInfoHolder() = default;
    CColumnInfoHolder(const CColumnInfoHolder&) = delete;
    CColumnInfoHolder& operator=(const CColumnInfoHolder&) = delete;
    ~CColumnInfoHolder() {
        ::CoTaskMemFree(rgInfo);
        ::CoTaskMemFree(pStrings);
    }
};

}  // namespace

HRESULT CXMLSessionColSchemaRowset::Execute(DBROWCOUNT* pcRowsAffected, ULONG cRestrictions,
                                            const VARIANT* rgRestrictions) {
    if (cRestrictions <= TABLE_NAME_RESTRICTION || rgRestrictions == nullptr) return E_INVALIDARG;

    // The table id names the table by a copy of the restriction. Any value
    // but a string is an empty name, which names no table, so that the
    // session's query fails.
    OleString table;
    try {
        const VARIANT& restriction = rgRestrictions[TABLE_NAME_RESTRICTION];
        if (restriction.vt == VT_BSTR && restriction.bstrVal)
            table.assign(restriction.bstrVal, ::SysStringLen(restriction.bstrVal));
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    DBID tableId = {};
    tableId.uGuid.guid = GUID_NULL;
    tableId.eKind = DBKIND_NAME;
    tableId.uName.pwszName = table.data();

    CComPtr<IOpenRowset> spOpenRowset;
    if (!m_spUnkSite ||
        FAILED(m_spUnkSite->QueryInterface(IID_IOpenRowset, reinterpret_cast<void**>(&spOpenRowset))) ||
        !spOpenRowset)
        return E_FAIL;

    CComPtr<IUnknown> spRowset;
    HRESULT hr = spOpenRowset->OpenRowset(nullptr, &tableId, nullptr, IID_IColumnsInfo, 0, nullptr, &spRowset);
    if (FAILED(hr)) return hr;
    CComQIPtr<IColumnsInfo> spColumnsInfo(spRowset, IID_IColumnsInfo);
    if (!spColumnsInfo) return E_NOINTERFACE;

    CColumnInfoHolder columns;
    hr = spColumnsInfo->GetColumnInfo(&columns.cColumns, &columns.rgInfo, &columns.pStrings);
    if (FAILED(hr)) return hr;
    hr = AddColumnRows(table.c_str(), columns.cColumns, columns.rgInfo, m_rgRowData);
    if (FAILED(hr)) return hr;
    if (pcRowsAffected) *pcRowsAffected = static_cast<DBROWCOUNT>(m_rgRowData.GetCount());
    return S_OK;
}
