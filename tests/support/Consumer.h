// Consumer.h - the provider reached as a consumer reaches it.
//
// A data source made by ProgID through the COM runtime, "Location" and any
// extra initialization properties set, initialized, a session opened; a
// statement run on a new command; a rowset's columns and every row read as
// text through one DBTYPE_WSTR accessor. Nothing here asserts: every step
// hands back its HRESULT, so the same code serves gtest cases, threads,
// allocation-failure loops and the case-file runner. Only the COM runtime,
// the OLE DB declarations and the framework's header-only holders are used.
#pragma once

#include <atlbase.h>
#include <comrt.h>
#include <oledb.h>

#include <string>
#include <vector>

namespace testsupport {

// Set by a suite that watches the provider's allocations: called with true
// before and false after every call into the provider that these helpers
// make, on the calling thread.
extern void (*g_pfnProviderCall)(bool bEnter);

template <class F>
auto ProviderCall(F f) {
    if (g_pfnProviderCall) g_pfnProviderCall(true);
    auto result = f();
    if (g_pfnProviderCall) g_pfnProviderCall(false);
    return result;
}

// One column as IColumnsInfo::GetColumnInfo reports it.
struct CColumnInfo {
    std::u16string name;
    DBORDINAL ordinal = 0;
    DBCOLUMNFLAGS flags = 0;
    DBLENGTH size = 0;
    DBTYPE type = DBTYPE_EMPTY;
};

// One value as GetData hands it out: its status, and its text when the
// status carries one (DBSTATUS_S_OK, DBSTATUS_S_TRUNCATED).
struct CCell {
    DBSTATUS status = DBSTATUS_S_OK;
    std::u16string text;
};
using CCellRows = std::vector<std::vector<CCell>>;

HRESULT ReadColumns(IUnknown* pRowset, std::vector<CColumnInfo>* pColumns);

// Every row of the rowset, each column but the bookmark read as text of at
// most cbText bytes (terminator included), kRowsPerFetch rows a fetch. Any
// failing call ends the read with its HRESULT; the end of the rowset is S_OK.
inline constexpr DBCOUNTITEM kRowsPerFetch = 16;
HRESULT ReadCells(IUnknown* pRowset, CCellRows* pRows, DBLENGTH cbText = 512);

// Creates the data source of progId, sets Location (path) after the extra
// DBPROPSET_DBINIT properties, initializes it and opens a session.
// *ppInitialize and *ppSession are the caller's references, set as far as
// the steps got (pass a CComPtr's address).
HRESULT OpenDataSource(const std::string& path, const std::vector<DBPROP>& extra, IDBInitialize** ppInitialize,
                       IUnknown** ppSession, const char16_t* progId = u"Tarnwell.XML");

// Runs the text on a new command of the session (DBPROP_BOOKMARKS set
// first when asked) and hands out the rowset for IID_IRowset.
HRESULT RunStatement(IUnknown* pSession, const char16_t* pszText, bool bBookmarks, IUnknown** ppRowset);

// The description of the error information posted on this thread, taken
// (and so cleared); empty when there is none.
std::u16string TakeErrorDescription();

}  // namespace testsupport
