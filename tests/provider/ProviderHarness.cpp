// ProviderHarness.cpp - registering the servers, and the consumer's side of
// the tests.
#include "ProviderHarness.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>

namespace {

class CServersEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char szDir[] = "/tmp/provider_tests_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(szDir));
        s_strDir = szDir;
        setenv("COMRT_REGISTRY", (s_strDir + "/registry.reg").c_str(), 1);
        ASSERT_EQ(S_OK, ::CoInitialize(nullptr));
        for (const char* pszPath : {XMLDOM_PATH, DATACONV_PATH, TARNWELL_PATH}) {
            void* hServer = dlopen(pszPath, RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(nullptr, hServer) << dlerror();
            auto pfnRegister = reinterpret_cast<LPFNREGISTERSERVER>(dlsym(hServer, "DllRegisterServer"));
            ASSERT_NE(nullptr, pfnRegister) << pszPath;
            ASSERT_EQ(S_OK, pfnRegister()) << pszPath;
            m_rgServers.push_back(hServer);  // kept loaded for the whole run
        }
    }
    void TearDown() override {
        ::CoFreeUnusedLibraries();
        ::CoUninitialize();
        std::error_code ec;
        if (!s_strDir.empty()) std::filesystem::remove_all(s_strDir, ec);
    }

    static std::string s_strDir;

private:
    std::vector<void*> m_rgServers;
};

std::string CServersEnvironment::s_strDir;

const auto* const g_pEnvironment = ::testing::AddGlobalTestEnvironment(new CServersEnvironment);

std::u16string Widen(const std::string& s) {
    std::u16string w(s.size() + 1, u'\0');
    int n = ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), static_cast<int>(w.size()));
    w.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
    return w;
}

}  // namespace

void PrintTo(const ColumnDesc& c, std::ostream* os) {
    std::string name;
    for (char16_t ch : c.name) name += ch < 128 ? static_cast<char>(ch) : '?';
    *os << "{" << name << ", ordinal " << c.ordinal << ", flags 0x" << std::hex << c.flags << std::dec << ", size "
        << c.size << ", type " << c.type << "}";
}

DBBINDING MakeBinding(DBORDINAL iOrdinal, DBTYPE wType, DBLENGTH cbMaxLen, DBBYTEOFFSET obValue,
                      DBBYTEOFFSET obLength, DBBYTEOFFSET obStatus, DBPART dwPart, DBMEMOWNER dwMemOwner) {
    DBBINDING b{};
    b.iOrdinal = iOrdinal;
    b.obValue = obValue;
    b.obLength = obLength;
    b.obStatus = obStatus;
    b.dwPart = dwPart;
    b.dwMemOwner = dwMemOwner;
    b.eParamIO = DBPARAMIO_NOTPARAM;
    b.cbMaxLen = cbMaxLen;
    b.wType = wType;
    b.bPrecision = 0;
    b.bScale = 0;
    return b;
}

DBPROP MakeInitBool(DBPROPID id, bool bValue) {
    DBPROP p{};
    p.dwPropertyID = id;
    p.dwOptions = DBPROPOPTIONS_REQUIRED;
    p.colid = DB_NULLID;
    p.vValue.vt = VT_BOOL;
    p.vValue.boolVal = bValue ? VARIANT_TRUE : VARIANT_FALSE;
    return p;
}

DBPROP MakeInitI4(DBPROPID id, LONG lValue) {
    DBPROP p{};
    p.dwPropertyID = id;
    p.dwOptions = DBPROPOPTIONS_REQUIRED;
    p.colid = DB_NULLID;
    p.vValue.vt = VT_I4;
    p.vValue.lVal = lValue;
    return p;
}

DBID NameId(const char16_t* pszName) {
    DBID id{};
    id.eKind = DBKIND_NAME;
    id.uName.pwszName = const_cast<LPOLESTR>(pszName);
    return id;
}

void ProviderTest::TearDown() {
    m_spSession.Release();
    if (m_spInitialize) m_spInitialize->Uninitialize();
    m_spInitialize.Release();
    if (!m_strFile.empty()) std::remove(m_strFile.c_str());
}

void ProviderTest::Open(const std::string& xml, const std::vector<DBPROP>& extraInit) {
    static int s_nFile = 0;
    m_strFile = CServersEnvironment::s_strDir + "/doc" + std::to_string(++s_nFile) + ".xml";
    {
        std::ofstream out(m_strFile, std::ios::binary);
        out << xml;
    }
    CLSID clsid;
    ASSERT_EQ(S_OK, ::CLSIDFromProgID(u"Tarnwell.XML", &clsid));
    ASSERT_EQ(S_OK, ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDBInitialize,
                                       reinterpret_cast<void**>(&m_spInitialize)));
    CComQIPtr<IDBProperties> spProps(m_spInitialize, IID_IDBProperties);
    ASSERT_TRUE(spProps);

    std::vector<DBPROP> props = extraInit;
    DBPROP location{};
    location.dwPropertyID = DBPROP_INIT_LOCATION;
    location.dwOptions = DBPROPOPTIONS_REQUIRED;
    location.colid = DB_NULLID;
    CComBSTR bstrFile(Widen(m_strFile).c_str());
    location.vValue.vt = VT_BSTR;
    location.vValue.bstrVal = bstrFile;
    props.push_back(location);
    DBPROPSET set{props.data(), static_cast<ULONG>(props.size()), DBPROPSET_DBINIT};
    ASSERT_EQ(S_OK, spProps->SetProperties(1, &set));
    ASSERT_EQ(S_OK, m_spInitialize->Initialize());

    CComQIPtr<IDBCreateSession> spCreate(m_spInitialize, IID_IDBCreateSession);
    ASSERT_TRUE(spCreate);
    ASSERT_EQ(S_OK, spCreate->CreateSession(nullptr, IID_IUnknown, &m_spSession));
}

CComPtr<ICommandText> ProviderTest::NewCommand(const char16_t* pszText) {
    CComPtr<ICommandText> spCommand;
    CComQIPtr<IDBCreateCommand> spCreate(m_spSession, IID_IDBCreateCommand);
    EXPECT_TRUE(spCreate);
    if (!spCreate) return spCommand;
    EXPECT_EQ(S_OK, spCreate->CreateCommand(nullptr, IID_ICommandText, reinterpret_cast<IUnknown**>(&spCommand)));
    if (spCommand && pszText) {
        EXPECT_EQ(S_OK, spCommand->SetCommandText(DBGUID_DEFAULT, pszText));
    }
    return spCommand;
}

HRESULT ProviderTest::Execute(ICommandText* pCommand, REFIID riid, IUnknown** ppRowset, DBROWCOUNT* pcRows) {
    DBROWCOUNT cRows = -1;
    HRESULT hr = pCommand->Execute(nullptr, riid, nullptr, pcRows ? pcRows : &cRows, ppRowset);
    return hr;
}

std::vector<ColumnDesc> ProviderTest::Columns(IUnknown* pUnk) {
    std::vector<ColumnDesc> columns;
    CComQIPtr<IColumnsInfo> spInfo(pUnk, IID_IColumnsInfo);
    EXPECT_TRUE(spInfo);
    if (!spInfo) return columns;
    DBORDINAL cColumns = 0;
    DBCOLUMNINFO* rgInfo = nullptr;
    OLECHAR* pStrings = nullptr;
    EXPECT_EQ(S_OK, spInfo->GetColumnInfo(&cColumns, &rgInfo, &pStrings));
    for (DBORDINAL i = 0; i < cColumns; ++i) {
        const DBCOLUMNINFO& c = rgInfo[i];
        columns.push_back({c.pwszName ? std::u16string(c.pwszName) : std::u16string(), c.iOrdinal, c.dwFlags,
                           c.ulColumnSize, c.wType});
    }
    ::CoTaskMemFree(rgInfo);
    ::CoTaskMemFree(pStrings);
    return columns;
}

std::vector<std::vector<std::u16string>> ProviderTest::ReadAll(IUnknown* pRowset) {
    std::vector<std::vector<std::u16string>> rows;
    std::vector<ColumnDesc> columns = Columns(pRowset);
    CComQIPtr<IAccessor> spAccessor(pRowset, IID_IAccessor);
    CComQIPtr<IRowset> spRowset(pRowset, IID_IRowset);
    EXPECT_TRUE(spAccessor && spRowset);
    if (!spAccessor || !spRowset) return rows;

    constexpr DBLENGTH cbText = 256 * sizeof(char16_t);
    constexpr DBLENGTH cbSlot = cbText + sizeof(DBLENGTH) + sizeof(DBSTATUS) + 4;
    std::vector<DBBINDING> bindings;
    for (const ColumnDesc& c : columns) {
        if (c.flags & DBCOLUMNFLAGS_ISBOOKMARK) continue;
        DBBYTEOFFSET ob = bindings.size() * cbSlot;
        bindings.push_back(
            MakeBinding(c.ordinal, DBTYPE_WSTR, cbText, ob, ob + cbText, ob + cbText + sizeof(DBLENGTH)));
    }
    if (bindings.empty()) return rows;
    HACCESSOR hAccessor = DB_NULL_HACCESSOR;
    EXPECT_EQ(S_OK, spAccessor->CreateAccessor(DBACCESSOR_ROWDATA, bindings.size(), bindings.data(), 0, &hAccessor,
                                               nullptr));
    std::vector<BYTE> buffer(bindings.size() * cbSlot);
    for (;;) {
        DBCOUNTITEM cObtained = 0;
        HROW hRow[1];
        HROW* phRows = hRow;
        HRESULT hr = spRowset->GetNextRows(DB_NULL_HCHAPTER, 0, 1, &cObtained, &phRows);
        if (FAILED(hr) || cObtained == 0) {
            EXPECT_EQ(DB_S_ENDOFROWSET, hr);
            break;
        }
        EXPECT_EQ(S_OK, spRowset->GetData(hRow[0], hAccessor, buffer.data()));
        std::vector<std::u16string> row;
        for (const DBBINDING& b : bindings) {
            DBSTATUS status;
            std::memcpy(&status, buffer.data() + b.obStatus, sizeof(status));
            EXPECT_EQ(DBSTATUS_S_OK, status);
            row.emplace_back(reinterpret_cast<const char16_t*>(buffer.data() + b.obValue));
        }
        rows.push_back(row);
        spRowset->ReleaseRows(1, hRow, nullptr, nullptr, nullptr);
    }
    spAccessor->ReleaseAccessor(hAccessor, nullptr);
    return rows;
}

HRESULT ProviderTest::SetCommandBool(ICommandText* pCommand, DBPROPID id, bool bValue, DBPROPSTATUS* pStatus) {
    CComQIPtr<ICommandProperties> spProps(pCommand, IID_ICommandProperties);
    if (!spProps) return E_NOINTERFACE;
    DBPROP prop = MakeInitBool(id, bValue);
    DBPROPSET set{&prop, 1, DBPROPSET_ROWSET};
    HRESULT hr = spProps->SetProperties(1, &set);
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
    if (cSets == 1 && rgSets[0].cProperties == 1) var = rgSets[0].rgProperties[0].vValue;
    for (ULONG i = 0; i < cSets; ++i) {
        for (ULONG j = 0; j < rgSets[i].cProperties; ++j) ::VariantClear(&rgSets[i].rgProperties[j].vValue);
        ::CoTaskMemFree(rgSets[i].rgProperties);
    }
    ::CoTaskMemFree(rgSets);
    return var;
}
