// Consumer.cpp - a data source, a statement and its rows, as a consumer
// reaches them.
#include "Consumer.h"

#include "Props.h"
#include "Text.h"

#include <cstring>

namespace testsupport {

void (*g_pfnProviderCall)(bool bEnter) = nullptr;

namespace {

template <class T>
HRESULT Query(IUnknown* pUnk, REFIID riid, T** pp) {
    return ProviderCall([&] { return pUnk->QueryInterface(riid, reinterpret_cast<void**>(pp)); });
}

}  // namespace

// The list is emptied first, so a failed call leaves no old columns in it. Bookmark columns are
// included, and callers tell them apart by their flags.
HRESULT ReadColumns(IUnknown* pRowset, std::vector<CColumnInfo>* pColumns) {
    pColumns->clear();
    CComPtr<IColumnsInfo> spInfo;
    HRESULT hr = Query(pRowset, IID_IColumnsInfo, &spInfo);
    if (FAILED(hr)) return hr;
    DBORDINAL cColumns = 0;
    // The provider allocates two blocks that the caller frees: the column array and the string
    // block its names point into. The names are therefore copied before either is freed, and a
    // column without a name gets an empty string.
    DBCOLUMNINFO* rgInfo = nullptr;
    OLECHAR* pStrings = nullptr;
    hr = ProviderCall([&] { return spInfo->GetColumnInfo(&cColumns, &rgInfo, &pStrings); });
    if (FAILED(hr)) return hr;
    for (DBORDINAL i = 0; i < cColumns; ++i) {
        const DBCOLUMNINFO& c = rgInfo[i];
        pColumns->push_back({c.pwszName ? std::u16string(c.pwszName) : std::u16string(), c.iOrdinal, c.dwFlags,
                             c.ulColumnSize, c.wType});
    }
    ::CoTaskMemFree(rgInfo);
    ::CoTaskMemFree(pStrings);
    return S_OK;
}

// Fetches every column but bookmarks as text, leaving the conversion to the provider. On a failure
// part way through, the rows already read stay in pRows.
HRESULT ReadCells(IUnknown* pRowset, CCellRows* pRows, DBLENGTH cbText) {
    pRows->clear();
    std::vector<CColumnInfo> columns;
    HRESULT hr = ReadColumns(pRowset, &columns);
    CComPtr<IAccessor> spAccessor;
    CComPtr<IRowset> spRowset;
    if (SUCCEEDED(hr)) hr = Query(pRowset, IID_IAccessor, &spAccessor);
    if (SUCCEEDED(hr)) hr = Query(pRowset, IID_IRowset, &spRowset);
    if (FAILED(hr)) return hr;

    // One slot holds the text, its length, its status and 4 spare bytes. With cbText 200, an
    // 8-byte length and a 4-byte status, a slot is 216 bytes: the second column has its text at
    // 216, its length at 416 and its status at 424. The spare bytes keep slots on multiples of 8
    // whenever cbText is one.
    const DBLENGTH cbSlot = cbText + sizeof(DBLENGTH) + sizeof(DBSTATUS) + 4;
    std::vector<DBBINDING> bindings;
    for (const CColumnInfo& c : columns) {
        if (c.flags & DBCOLUMNFLAGS_ISBOOKMARK) continue;
        // Counts the bindings made so far, not the columns, so a skipped bookmark leaves no gap in
        // the buffer.
        DBBYTEOFFSET ob = bindings.size() * cbSlot;
        bindings.push_back(MakeBinding(c.ordinal, DBTYPE_WSTR, cbText, ob, ob + cbText, ob + cbText + sizeof(DBLENGTH)));
    }
    // With no column to bind there is nothing to fetch, and the result is success with no rows.
    if (bindings.empty()) return S_OK;

    HACCESSOR hAccessor = DB_NULL_HACCESSOR;
    hr = ProviderCall([&] {
        return spAccessor->CreateAccessor(DBACCESSOR_ROWDATA, bindings.size(), bindings.data(), 0, &hAccessor, nullptr);
    });
    if (FAILED(hr)) return hr;
    std::vector<BYTE> buffer(bindings.size() * cbSlot);
    for (;;) {
        DBCOUNTITEM cObtained = 0;
        HROW rghRows[kRowsPerFetch];
        // A non-null pointer makes the provider fill this array instead of allocating one that
        // would have to be freed.
        HROW* phRows = rghRows;
        hr = ProviderCall([&] { return spRowset->GetNextRows(DB_NULL_HCHAPTER, 0, kRowsPerFetch, &cObtained, &phRows); });
        // The last batch may arrive together with DB_S_ENDOFROWSET, which is a success code, so
        // its rows are still read. The loop ends on the following fetch, which obtains none.
        if (FAILED(hr) || cObtained == 0) break;
        for (DBCOUNTITEM r = 0; r < cObtained && SUCCEEDED(hr); ++r) {
            hr = ProviderCall([&] { return spRowset->GetData(rghRows[r], hAccessor, buffer.data()); });
            if (FAILED(hr)) break;
            std::vector<CCell> row;
            for (const DBBINDING& b : bindings) {
                CCell cell;
                // Copied bytewise because an odd cbText may leave the status unaligned.
                std::memcpy(&cell.status, buffer.data() + b.obStatus, sizeof cell.status);
                // For any other status, such as a null, the value bytes mean nothing or are left
                // from the previous row, so the text stays empty and only the status is kept.
                if (cell.status == DBSTATUS_S_OK || cell.status == DBSTATUS_S_TRUNCATED)
                    cell.text = reinterpret_cast<const char16_t*>(buffer.data() + b.obValue);
                row.push_back(std::move(cell));
            }
            pRows->push_back(std::move(row));
        }
        // The rows are released even when reading one of them failed. An error from reading takes
        // precedence over one from the release.
        HRESULT hrRelease =
            ProviderCall([&] { return spRowset->ReleaseRows(cObtained, rghRows, nullptr, nullptr, nullptr); });
        if (SUCCEEDED(hr) && FAILED(hrRelease)) hr = hrRelease;
        if (FAILED(hr)) break;
    }
    // Reached by every way out of the loop. The result is ignored so that it cannot hide hr.
    ProviderCall([&] { return spAccessor->ReleaseAccessor(hAccessor, nullptr); });
    return hr == DB_S_ENDOFROWSET ? S_OK : hr;
}

// Creates the data source, sets its properties, initializes it and opens a session. If a step
// after the creation fails, *ppInitialize still holds the object, and the caller releases it.
HRESULT OpenDataSource(const std::string& path, const std::vector<DBPROP>& extra, IDBInitialize** ppInitialize,
                       IUnknown** ppSession, const char16_t* progId) {
    CLSID clsid;
    HRESULT hr = ProviderCall([&] { return ::CLSIDFromProgID(progId, &clsid); });
    if (FAILED(hr)) return hr;
    hr = ProviderCall([&] {
        return ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDBInitialize,
                                  reinterpret_cast<void**>(ppInitialize));
    });
    if (FAILED(hr)) return hr;
    CComPtr<IDBProperties> spProps;
    hr = Query(*ppInitialize, IID_IDBProperties, &spProps);
    if (FAILED(hr)) return hr;

    // Works on a copy, so the caller's list does not gain the location.
    std::vector<DBPROP> props = extra;
    std::u16string location = Utf16(path);
    CComBSTR bstrFile(static_cast<int>(location.size()), location.data());
    props.push_back(PropBstr(DBPROP_INIT_LOCATION, bstrFile));
    DBPROPSET set{props.data(), static_cast<ULONG>(props.size()), DBPROPSET_DBINIT};
    hr = ProviderCall([&] { return spProps->SetProperties(1, &set); });
    if (FAILED(hr)) return hr;
    // Comes after SetProperties because the location has to be in place before the data source is
    // initialized.
    hr = ProviderCall([&] { return (*ppInitialize)->Initialize(); });
    if (FAILED(hr)) return hr;

    CComPtr<IDBCreateSession> spCreate;
    hr = Query(*ppInitialize, IID_IDBCreateSession, &spCreate);
    if (FAILED(hr)) return hr;
    return ProviderCall([&] { return spCreate->CreateSession(nullptr, IID_IUnknown, ppSession); });
}

HRESULT RunStatement(IUnknown* pSession, const char16_t* pszText, bool bBookmarks, IUnknown** ppRowset) {
    CComPtr<IDBCreateCommand> spCreate;
    HRESULT hr = Query(pSession, IID_IDBCreateCommand, &spCreate);
    if (FAILED(hr)) return hr;
    CComPtr<ICommandText> spCommand;
    hr = ProviderCall(
        [&] { return spCreate->CreateCommand(nullptr, IID_ICommandText, reinterpret_cast<IUnknown**>(&spCommand)); });
    if (FAILED(hr)) return hr;
    hr = ProviderCall([&] { return spCommand->SetCommandText(DBGUID_DEFAULT, pszText); });
    if (FAILED(hr)) return hr;
    // Bookmarks are requested before Execute, since the property shapes the rowset that Execute
    // creates.
    if (bBookmarks) {
        CComPtr<ICommandProperties> spProps;
        hr = Query(spCommand, IID_ICommandProperties, &spProps);
        if (FAILED(hr)) return hr;
        DBPROP prop = PropBool(DBPROP_BOOKMARKS, true);
        DBPROPSET set{&prop, 1, DBPROPSET_ROWSET};
        hr = ProviderCall([&] { return spProps->SetProperties(1, &set); });
        if (FAILED(hr)) return hr;
    }
    DBROWCOUNT cRows = -1;
    hr = ProviderCall([&] { return spCommand->Execute(nullptr, IID_IRowset, nullptr, &cRows, ppRowset); });
    if (FAILED(hr)) return hr;
    // Execute can succeed without producing a rowset. That becomes an error here, so callers may
    // use *ppRowset whenever the result is a success.
    return *ppRowset ? S_OK : E_POINTER;
}

// Fetching the error object also removes it from the thread, so a second call returns an empty
// string. It has to run on the thread that saw the failure, before another call replaces the
// error.
std::u16string TakeErrorDescription() {
    CComPtr<IErrorInfo> spInfo;
    // Having no error object is reported as S_FALSE, which a FAILED check would let through.
    if (::GetErrorInfo(0, &spInfo) != S_OK || !spInfo) return std::u16string();
    CComBSTR bstr;
    spInfo->GetDescription(&bstr);
    // The stored length is used, so a description with embedded nulls is kept whole; a null string
    // becomes an empty one.
    return bstr.m_str ? std::u16string(bstr.m_str, ::SysStringLen(bstr.m_str)) : std::u16string();
}

}  // namespace testsupport
