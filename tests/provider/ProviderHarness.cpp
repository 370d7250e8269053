// ProviderHarness.cpp - registering the servers, and the consumer's side of
// the tests.
#include "ProviderHarness.h"

#include <support/Consumer.h>
#include <support/Props.h>
#include <support/RegistryTest.h>

#include <cstdio>
#include <ostream>

namespace {

// Builds the consumer's side of the provider tests on the testsupport helpers. The global
// environment is created during static initialization and handed to gtest, which owns it from then
// on, and Open places its fixture files in that environment's directory. Open fills the file name,
// data source and session members; NewCommand needs that session, Execute turns a command into a
// rowset, and ReadAll, Columns and RowsetProperty read what comes back. TearDown takes apart what
// Open set up.
testsupport::CServersEnvironment* const g_pServers = static_cast<testsupport::CServersEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new testsupport::CServersEnvironment(
        "provider_tests", {XMLDOM_PATH, DATACONV_PATH, TARNWELL_PATH})));

}  // namespace

void PrintTo(const ColumnDesc& c, std::ostream* os) {
    std::string name;
    for (char16_t ch : c.name) name += ch < 128 ? static_cast<char>(ch) : '?';
    *os << "{" << name << ", ordinal " << c.ordinal << ", flags 0x" << std::hex << c.flags << std::dec << ", size "
        << c.size << ", type " << c.type << "}";
}

DBBINDING MakeBinding(DBORDINAL iOrdinal, DBTYPE wType, DBLENGTH cbMaxLen, DBBYTEOFFSET obValue,
                      DBBYTEOFFSET obLength, DBBYTEOFFSET obStatus, DBPART dwPart, DBMEMOWNER dwMemOwner) {
    return testsupport::MakeBinding(iOrdinal, wType, cbMaxLen, obValue, obLength, obStatus, dwPart, dwMemOwner);
}

DBPROP MakeInitBool(DBPROPID id, bool bValue) { return testsupport::PropBool(id, bValue); }

DBPROP MakeInitI4(DBPROPID id, LONG lValue) { return testsupport::PropI4(id, lValue); }

DBID NameId(const char16_t* pszName) {
    DBID id{};
    id.eKind = DBKIND_NAME;
    // The cast is needed because the DBID field is not const. The id borrows pszName, so the
    // string has to outlive it.
    id.uName.pwszName = const_cast<LPOLESTR>(pszName);
    return id;
}

void ProviderTest::TearDown() {
    // OLE DB refuses Uninitialize while a session is open, so the session reference goes first.
    // The null and empty checks let this run after an Open that failed early, or a second time
    // when a test has called it between two documents.
    m_spSession.Release();
    if (m_spInitialize) m_spInitialize->Uninitialize();
    m_spInitialize.Release();
    if (!m_strFile.empty()) std::remove(m_strFile.c_str());
}

void ProviderTest::Open(const std::string& xml, const std::vector<DBPROP>& extraInit) {
    static int s_nFile = 0;
    // The counter is static, so documents opened one after another in the same process get
    // different names: doc1.xml, doc2.xml and so on.
    m_strFile = g_pServers->dir() + "/doc" + std::to_string(++s_nFile) + ".xml";
    ASSERT_TRUE(testsupport::WriteFile(m_strFile, xml));
    // A failed ASSERT returns from Open alone; the calling test goes on without a session.
    ASSERT_EQ(S_OK, testsupport::OpenDataSource(m_strFile, extraInit, &m_spInitialize, &m_spSession));
}

CComPtr<ICommandText> ProviderTest::NewCommand(const char16_t* pszText) {
    CComPtr<ICommandText> spCommand;
    CComQIPtr<IDBCreateCommand> spCreate(m_spSession, IID_IDBCreateCommand);
    EXPECT_TRUE(spCreate);
    // EXPECT records the failure but does not stop, so a missing session has to end here with a
    // null command.
    if (!spCreate) return spCommand;
    EXPECT_EQ(S_OK, spCreate->CreateCommand(nullptr, IID_ICommandText, reinterpret_cast<IUnknown**>(&spCommand)));
    if (spCommand && pszText) {
        EXPECT_EQ(S_OK, spCommand->SetCommandText(DBGUID_DEFAULT, pszText));
    }
    return spCommand;
}

HRESULT ProviderTest::Execute(ICommandText* pCommand, REFIID riid, IUnknown** ppRowset, DBROWCOUNT* pcRows) {
    DBROWCOUNT cRows = -1;
    // The HRESULT is returned unchecked, so that a test can expect a refusal as well as a success.
    HRESULT hr = pCommand->Execute(nullptr, riid, nullptr, pcRows ? pcRows : &cRows, ppRowset);
    return hr;
}

std::vector<ColumnDesc> ProviderTest::Columns(IUnknown* pUnk) {
    std::vector<testsupport::CColumnInfo> info;
    EXPECT_EQ(S_OK, testsupport::ReadColumns(pUnk, &info));
    std::vector<ColumnDesc> columns;
    for (const testsupport::CColumnInfo& c : info) columns.push_back({c.name, c.ordinal, c.flags, c.size, c.type});
    return columns;
}

std::vector<std::vector<std::u16string>> ProviderTest::ReadAll(IUnknown* pRowset) {
    testsupport::CCellRows cells;
    EXPECT_EQ(S_OK, testsupport::ReadCells(pRowset, &cells));
    std::vector<std::vector<std::u16string>> rows;
    for (const auto& cellRow : cells) {
        std::vector<std::u16string> row;
        for (const testsupport::CCell& cell : cellRow) {
            // A null or truncated cell fails the test here, yet its text is still added, which
            // keeps the row at its full width.
            EXPECT_EQ(DBSTATUS_S_OK, cell.status);
            row.push_back(cell.text);
        }
        rows.push_back(row);
    }
    return rows;
}

HRESULT ProviderTest::SetCommandBool(ICommandText* pCommand, DBPROPID id, bool bValue, DBPROPSTATUS* pStatus) {
    CComQIPtr<ICommandProperties> spProps(pCommand, IID_ICommandProperties);
    if (!spProps) return E_NOINTERFACE;
    DBPROP prop = MakeInitBool(id, bValue);
    DBPROPSET set{&prop, 1, DBPROPSET_ROWSET};
    HRESULT hr = spProps->SetProperties(1, &set);
    // The set points at the local prop, so the provider's status for it can be read here after the
    // call.
    if (pStatus) *pStatus = prop.dwStatus;
    return hr;
}

CComVariant ProviderTest::RowsetProperty(IUnknown* pRowset, DBPROPID id) {
    CComVariant var;
    CComQIPtr<IRowsetInfo> spInfo(pRowset, IID_IRowsetInfo);
    EXPECT_TRUE(spInfo);
    if (!spInfo) return var;
    DBPROPIDSET idSet{&id, 1, DBPROPSET_ROWSET};
    ULONG cSets = 0;
    DBPROPSET* rgSets = nullptr;
    EXPECT_EQ(S_OK, spInfo->GetProperties(1, &idSet, &cSets, &rgSets));
    // The assignment copies the value, so it has to come before the loop that clears the
    // originals. The consumer frees what GetProperties returned: the values, each property array,
    // then the array of sets.
    if (cSets == 1 && rgSets[0].cProperties == 1) var = rgSets[0].rgProperties[0].vValue;
    for (ULONG i = 0; i < cSets; ++i) {
        for (ULONG j = 0; j < rgSets[i].cProperties; ++j) ::VariantClear(&rgSets[i].rgProperties[j].vValue);
        ::CoTaskMemFree(rgSets[i].rgProperties);
    }
    ::CoTaskMemFree(rgSets);
    return var;
}
