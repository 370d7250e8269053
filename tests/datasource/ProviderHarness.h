// ProviderHarness.h - reaching the provider as a consumer does.
//
// Each test gets a registry store of its own (COMRT_REGISTRY) and registers
// into it the servers it needs by loading them and calling their
// DllRegisterServer, as regsvr does. The data source is then made by ProgID
// through the runtime and driven through its OLE DB interfaces and the
// provider's IPrivateData. Nothing here links the provider itself.
#pragma once

#include <comrt.h>
#include <oledb.h>
#include <tarnwell.h>
#include <xmldom.h>

#include <support/Holders.h>
#include <support/Registry.h>
#include <support/Text.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "datasource/PrivateData.h"

namespace provtest {

inline std::u16string W(const std::string& s) { return testsupport::Utf16(s); }
inline std::string U8(const char16_t* p, size_t n) { return p ? testsupport::Utf8(std::u16string_view(p, n)) : std::string(); }
inline std::string U8(const std::u16string& s) { return testsupport::Utf8(s); }
inline std::string U8(BSTR b) { return b ? U8(b, SysStringLen(b)) : std::string(); }

// A COM reference and a BSTR owned by the test.
using testsupport::Bstr;
using testsupport::Ptr;

// The error record posted for the calling thread, taken off it.
struct ErrorRecord {
    bool present = false;
    GUID guid = GUID_NULL;
    std::string source;
    std::string description;
};
ErrorRecord TakeErrorInfo();
void ClearErrorInfo();

// Calls DllRegisterServer (or DllUnregisterServer) of the server at path,
// started as the runtime starts it.
HRESULT CallRegistration(const std::string& path, bool bUnregister = false);

std::string RealPath(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

// A private registry store and a directory for a test's files.
class CProviderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The data conversion library, the XML parser and the provider.
    void RegisterAll();
    // Everything but the XML parser.
    void RegisterWithoutParser();

    std::string File(const std::string& name) const { return m_dir + "/" + name; }
    // Writes a file of the test directory and returns its path.
    std::string Fixture(const std::string& name, const std::string& text) const;

    // A new data source by ProgID.
    Ptr<IDBInitialize> NewDataSource(const char* progId = "Tarnwell.XML");

    std::string m_dir;
    std::string m_store;

private:
    std::unique_ptr<testsupport::CScratchStore> m_spStore;
};

// Properties of DBPROPSET_DBINIT, one at a time.
HRESULT SetInitString(IUnknown* pDataSource, DBPROPID id, const std::string& value, DBPROPSTATUS* pStatus = nullptr);
HRESULT SetInitBool(IUnknown* pDataSource, DBPROPID id, bool value);
HRESULT SetInitI4(IUnknown* pDataSource, DBPROPID id, LONG value);
HRESULT GetInitProperty(IUnknown* pDataSource, DBPROPID id, VARIANT* pv);

// The data source's private interface and what it hands out.
Ptr<IPrivateData> PrivateData(IUnknown* pDataSource);
HRESULT FileNameOf(IUnknown* pDataSource, std::string* pName);
Ptr<IXMLDOMDocument> DocumentOf(IUnknown* pDataSource, HRESULT* phr = nullptr);

// Element count of an XPath query on a document; -1 when it fails.
long CountNodes(IXMLDOMDocument* pDoc, const std::string& xpath);
// A string property of IXMLDOMDocument2 ("SelectionNamespaces", ...).
std::string DocumentProperty(IXMLDOMDocument* pDoc, const char* name);

// Runs SQL through session and command; the number of rows, or -1 with
// *phr set when a step fails.
long QueryRowCount(IUnknown* pDataSource, const std::string& sql, HRESULT* phr = nullptr);

}  // namespace provtest
