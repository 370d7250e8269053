// Consumer.h - the provider reached as a consumer reaches it, for the
// reliability suites.
//
// Before any test runs, the XML parser, the conversion library and the
// provider register into a private registry store. A CConsumer then makes a
// data source by ProgID, points "Location" at a file, initializes it, opens
// a session, and runs statements and schema rowsets, reading every row as
// text. Nothing here asserts: every step hands back its HRESULT, so the
// same code serves threads, allocation-failure loops and bad input.
#pragma once

#include <atlbase.h>
#include <comrt.h>
#include <oledb.h>
#include <tarnwell.h>

#include <support/Consumer.h>

#include <string>
#include <vector>

// The provider's own initialization properties, by the names the suites use.
inline constexpr DBPROPID kPropXmlRoot = DBPROP_XMLROOT;
inline constexpr DBPROPID kPropMaxStringLength = DBPROP_MAXSTRINGLENGTH;
inline constexpr DBPROPID kPropResolveExternals = DBPROP_RESOLVEEXTERNALS;
inline constexpr DBPROPID kPropValidateOnParse = DBPROP_VALIDATEONPARSE;
inline constexpr DBPROPID kPropProtectMissingTables = DBPROP_PROTECTMISSINGTABLES;
inline constexpr DBPROPID kPropUseNewParser = DBPROP_USENEWPARSER;

// Registers the three servers into a private store once per process (a
// test environment calls it; threads may call it too) and keeps them loaded.
void RegisterServers();
// The directory of the private store, where documents may be written too.
const std::string& ScratchDir();
// Whether libxml2 allocates from the C library, as it does unless the XML
// parser server gave it its own heap (it does so when it makes its first
// document, if the build has the heap and nobody set an allocator before).
bool XmlAllocatesFromTheCLibrary();
// Writes bytes to ScratchDir()/name and returns the path.
std::string WriteDocument(const std::string& name, const std::string& bytes);

// Rows read as text; a NULL value reads as "<null>".
using CRows = std::vector<std::vector<std::u16string>>;

// Set by a suite that watches the provider's allocations: called with true
// before and false after every call into the provider that the harness
// makes, on the calling thread.
using testsupport::g_pfnProviderCall;
using testsupport::ProviderCall;

// Every row of a rowset, each column but the bookmark read through one
// DBTYPE_WSTR accessor. Any failing call ends the read with its HRESULT.
HRESULT ReadRows(IUnknown* pRowset, CRows* pRows);

// DBPROPSET_DBINIT properties.
DBPROP InitBool(DBPROPID id, bool bValue);
DBPROP InitI4(DBPROPID id, LONG lValue);
DBPROP InitBstr(DBPROPID id, BSTR bstr);  // the caller keeps bstr alive and frees it

class CConsumer {
public:
    CConsumer() = default;
    ~CConsumer() { Close(); }
    CConsumer(const CConsumer&) = delete;
    CConsumer& operator=(const CConsumer&) = delete;

    // Creates the data source by ProgID, sets Location and the extra
    // properties, initializes it and opens a session.
    HRESULT Open(const std::string& path, const std::vector<DBPROP>& extra = {});
    // Executes the text on a new command and reads every row.
    HRESULT Query(const char16_t* pszText, CRows* pRows, bool bBookmarks = false);
    // The schema rowset with the given restrictions, every row read.
    HRESULT Schema(REFGUID guidSchema, const std::vector<CComVariant>& restrictions, CRows* pRows);
    // IOpenRowset::OpenRowset of a table, every row read.
    HRESULT OpenTable(const char16_t* pszTable, CRows* pRows);
    void Close();

    CComPtr<IDBInitialize> m_spInitialize;
    CComPtr<IUnknown> m_spSession;
};

// The description of the error information posted on this thread, taken
// (and so cleared); empty when there is none.
using testsupport::TakeErrorDescription;

// Narrow text of rows for messages.
std::string Describe(const CRows& rows);
