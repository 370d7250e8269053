// Consumer.cpp - registering the servers, and the consumer's side of the
// reliability suites.
#include "Consumer.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

void (*g_pfnProviderCall)(bool bEnter) = nullptr;

namespace {

std::string g_strDir;

void RemoveScratchDir() {
    std::error_code ec;
    if (!g_strDir.empty()) std::filesystem::remove_all(g_strDir, ec);
}

std::u16string Widen(const std::string& s) {
    std::u16string w(s.size() + 1, u'\0');
    int n = ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), static_cast<int>(w.size()));
    w.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
    return w;
}

}  // namespace

void RegisterServers() {
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        char szDir[] = "/tmp/reliability_tests_XXXXXX";
        if (!mkdtemp(szDir)) {
            std::perror("mkdtemp");
            std::abort();
        }
        g_strDir = szDir;
        std::atexit(RemoveScratchDir);
        setenv("COMRT_REGISTRY", (g_strDir + "/registry.reg").c_str(), 1);
        ::CoInitialize(nullptr);
        for (const char* pszPath : {XMLDOM_PATH, DATACONV_PATH, TARNWELL_PATH}) {
            void* hServer = dlopen(pszPath, RTLD_NOW | RTLD_LOCAL);  // kept loaded for the whole run
            auto pfnRegister =
                hServer ? reinterpret_cast<LPFNREGISTERSERVER>(dlsym(hServer, "DllRegisterServer")) : nullptr;
            if (!pfnRegister || pfnRegister() != S_OK) {
                std::fprintf(stderr, "cannot register %s: %s\n", pszPath, hServer ? "" : dlerror());
                std::abort();
            }
        }
    });
}

bool XmlAllocatesFromTheCLibrary() {
    // libxml2 is the servers' library, loaded privately with them.
    void* hXml = dlopen("libxml2.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (!hXml) return true;
    using PFNGCMEMGET = int (*)(void (**)(void*), void* (**)(size_t), void* (**)(size_t), void* (**)(void*, size_t),
                                char* (**)(const char*));
    auto pfnGet = reinterpret_cast<PFNGCMEMGET>(dlsym(hXml, "xmlGcMemGet"));
    void (*pfnFree)(void*) = nullptr;
    void* (*pfnMalloc)(size_t) = nullptr;
    void* (*pfnAtomic)(size_t) = nullptr;
    void* (*pfnRealloc)(void*, size_t) = nullptr;
    char* (*pfnStrdup)(const char*) = nullptr;
    bool bDefault = !pfnGet || pfnGet(&pfnFree, &pfnMalloc, &pfnAtomic, &pfnRealloc, &pfnStrdup) != 0 ||
                    (pfnFree == &std::free && pfnMalloc == &std::malloc && pfnRealloc == &std::realloc);
    dlclose(hXml);
    return bDefault;
}

const std::string& ScratchDir() {
    RegisterServers();
    return g_strDir;
}

std::string WriteDocument(const std::string& name, const std::string& bytes) {
    std::string path = ScratchDir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

DBPROP InitBool(DBPROPID id, bool bValue) {
    DBPROP p{};
    p.dwPropertyID = id;
    p.dwOptions = DBPROPOPTIONS_REQUIRED;
    p.colid = DB_NULLID;
    p.vValue.vt = VT_BOOL;
    p.vValue.boolVal = bValue ? VARIANT_TRUE : VARIANT_FALSE;
    return p;
}

DBPROP InitI4(DBPROPID id, LONG lValue) {
    DBPROP p{};
    p.dwPropertyID = id;
    p.dwOptions = DBPROPOPTIONS_REQUIRED;
    p.colid = DB_NULLID;
    p.vValue.vt = VT_I4;
    p.vValue.lVal = lValue;
    return p;
}

DBPROP InitBstr(DBPROPID id, BSTR bstr) {
    DBPROP p{};
    p.dwPropertyID = id;
    p.dwOptions = DBPROPOPTIONS_REQUIRED;
    p.colid = DB_NULLID;
    p.vValue.vt = VT_BSTR;
    p.vValue.bstrVal = bstr;  // read only by SetProperties, which copies
    return p;
}

HRESULT ReadRows(IUnknown* pRowset, CRows* pRows) {
    pRows->clear();
    CComPtr<IColumnsInfo> spInfo;
    CComPtr<IAccessor> spAccessor;
    CComPtr<IRowset> spRowset;
    HRESULT hr = ProviderCall([&] { return pRowset->QueryInterface(IID_IColumnsInfo, reinterpret_cast<void**>(&spInfo)); });
    if (SUCCEEDED(hr))
        hr = ProviderCall([&] { return pRowset->QueryInterface(IID_IAccessor, reinterpret_cast<void**>(&spAccessor)); });
    if (SUCCEEDED(hr))
        hr = ProviderCall([&] { return pRowset->QueryInterface(IID_IRowset, reinterpret_cast<void**>(&spRowset)); });
    if (FAILED(hr)) return hr;

    DBORDINAL cColumns = 0;
    DBCOLUMNINFO* rgInfo = nullptr;
    OLECHAR* pStrings = nullptr;
    hr = ProviderCall([&] { return spInfo->GetColumnInfo(&cColumns, &rgInfo, &pStrings); });
    if (FAILED(hr)) return hr;

    constexpr DBLENGTH cbText = 512;
    constexpr DBLENGTH cbSlot = cbText + sizeof(DBLENGTH) + sizeof(DBSTATUS) + 4;
    std::vector<DBBINDING> bindings;
    for (DBORDINAL i = 0; i < cColumns; ++i) {
        if (rgInfo[i].dwFlags & DBCOLUMNFLAGS_ISBOOKMARK) continue;
        DBBINDING b{};
        b.iOrdinal = rgInfo[i].iOrdinal;
        b.obValue = bindings.size() * cbSlot;
        b.obLength = b.obValue + cbText;
        b.obStatus = b.obLength + sizeof(DBLENGTH);
        b.dwPart = DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS;
        b.dwMemOwner = DBMEMOWNER_CLIENTOWNED;
        b.eParamIO = DBPARAMIO_NOTPARAM;
        b.cbMaxLen = cbText;
        b.wType = DBTYPE_WSTR;
        bindings.push_back(b);
    }
    ::CoTaskMemFree(rgInfo);
    ::CoTaskMemFree(pStrings);
    if (bindings.empty()) return S_OK;

    HACCESSOR hAccessor = DB_NULL_HACCESSOR;
    hr = ProviderCall([&] {
        return spAccessor->CreateAccessor(DBACCESSOR_ROWDATA, bindings.size(), bindings.data(), 0, &hAccessor, nullptr);
    });
    if (FAILED(hr)) return hr;
    std::vector<BYTE> buffer(bindings.size() * cbSlot);
    for (;;) {
        DBCOUNTITEM cObtained = 0;
        HROW rghRows[16];
        HROW* phRows = rghRows;
        hr = ProviderCall([&] { return spRowset->GetNextRows(DB_NULL_HCHAPTER, 0, 16, &cObtained, &phRows); });
        if (FAILED(hr) || cObtained == 0) break;
        for (DBCOUNTITEM r = 0; r < cObtained && SUCCEEDED(hr); ++r) {
            hr = ProviderCall([&] { return spRowset->GetData(rghRows[r], hAccessor, buffer.data()); });
            if (FAILED(hr)) break;
            std::vector<std::u16string> row;
            for (const DBBINDING& b : bindings) {
                DBSTATUS status;
                std::memcpy(&status, buffer.data() + b.obStatus, sizeof status);
                if (status == DBSTATUS_S_ISNULL)
                    row.emplace_back(u"<null>");
                else if (status == DBSTATUS_S_OK || status == DBSTATUS_S_TRUNCATED)
                    row.emplace_back(reinterpret_cast<const char16_t*>(buffer.data() + b.obValue));
                else
                    row.emplace_back(u"<status " + Widen(std::to_string(status)) + u">");
            }
            pRows->push_back(std::move(row));
        }
        HRESULT hrRelease = ProviderCall([&] { return spRowset->ReleaseRows(cObtained, rghRows, nullptr, nullptr, nullptr); });
        if (SUCCEEDED(hr) && FAILED(hrRelease)) hr = hrRelease;
        if (FAILED(hr)) break;
    }
    ProviderCall([&] { return spAccessor->ReleaseAccessor(hAccessor, nullptr); });
    return hr == DB_S_ENDOFROWSET ? S_OK : hr;
}

HRESULT CConsumer::Open(const std::string& path, const std::vector<DBPROP>& extra) {
    Close();
    RegisterServers();
    CLSID clsid;
    HRESULT hr = ProviderCall([&] { return ::CLSIDFromProgID(u"Tarnwell.XML", &clsid); });
    if (FAILED(hr)) return hr;
    hr = ProviderCall([&] {
        return ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDBInitialize,
                                  reinterpret_cast<void**>(&m_spInitialize));
    });
    if (FAILED(hr)) return hr;
    CComPtr<IDBProperties> spProps;
    hr = ProviderCall([&] { return m_spInitialize->QueryInterface(IID_IDBProperties, reinterpret_cast<void**>(&spProps)); });
    if (FAILED(hr)) return hr;

    std::vector<DBPROP> props = extra;
    CComBSTR bstrFile(Widen(path).c_str());
    props.push_back(InitBstr(DBPROP_INIT_LOCATION, bstrFile));
    DBPROPSET set{props.data(), static_cast<ULONG>(props.size()), DBPROPSET_DBINIT};
    hr = ProviderCall([&] { return spProps->SetProperties(1, &set); });
    if (FAILED(hr)) return hr;
    hr = ProviderCall([&] { return m_spInitialize->Initialize(); });
    if (FAILED(hr)) return hr;

    CComPtr<IDBCreateSession> spCreate;
    hr = ProviderCall([&] { return m_spInitialize->QueryInterface(IID_IDBCreateSession, reinterpret_cast<void**>(&spCreate)); });
    if (FAILED(hr)) return hr;
    return ProviderCall([&] { return spCreate->CreateSession(nullptr, IID_IUnknown, &m_spSession); });
}

HRESULT CConsumer::Query(const char16_t* pszText, CRows* pRows, bool bBookmarks) {
    pRows->clear();
    if (!m_spSession) return E_UNEXPECTED;
    CComPtr<IDBCreateCommand> spCreate;
    HRESULT hr = ProviderCall([&] { return m_spSession->QueryInterface(IID_IDBCreateCommand, reinterpret_cast<void**>(&spCreate)); });
    if (FAILED(hr)) return hr;
    CComPtr<ICommandText> spCommand;
    hr = ProviderCall([&] { return spCreate->CreateCommand(nullptr, IID_ICommandText, reinterpret_cast<IUnknown**>(&spCommand)); });
    if (FAILED(hr)) return hr;
    hr = ProviderCall([&] { return spCommand->SetCommandText(DBGUID_DEFAULT, pszText); });
    if (FAILED(hr)) return hr;
    if (bBookmarks) {
        CComPtr<ICommandProperties> spProps;
        hr = ProviderCall([&] { return spCommand->QueryInterface(IID_ICommandProperties, reinterpret_cast<void**>(&spProps)); });
        if (FAILED(hr)) return hr;
        DBPROP prop = InitBool(DBPROP_BOOKMARKS, true);
        DBPROPSET set{&prop, 1, DBPROPSET_ROWSET};
        hr = ProviderCall([&] { return spProps->SetProperties(1, &set); });
        if (FAILED(hr)) return hr;
    }
    CComPtr<IUnknown> spRowset;
    DBROWCOUNT cRows = -1;
    hr = ProviderCall([&] { return spCommand->Execute(nullptr, IID_IRowset, nullptr, &cRows, &spRowset); });
    if (FAILED(hr)) return hr;
    if (!spRowset) return E_POINTER;
    return ReadRows(spRowset, pRows);
}

HRESULT CConsumer::Schema(REFGUID guidSchema, const std::vector<CComVariant>& restrictions, CRows* pRows) {
    pRows->clear();
    if (!m_spSession) return E_UNEXPECTED;
    CComPtr<IDBSchemaRowset> spSchema;
    HRESULT hr = ProviderCall([&] { return m_spSession->QueryInterface(IID_IDBSchemaRowset, reinterpret_cast<void**>(&spSchema)); });
    if (FAILED(hr)) return hr;
    std::vector<VARIANT> rgRestrictions;
    for (const CComVariant& v : restrictions) rgRestrictions.push_back(v);
    CComPtr<IUnknown> spRowset;
    hr = ProviderCall([&] {
        return spSchema->GetRowset(nullptr, guidSchema, static_cast<ULONG>(rgRestrictions.size()),
                                   rgRestrictions.empty() ? nullptr : rgRestrictions.data(), IID_IRowset, 0, nullptr,
                                   &spRowset);
    });
    if (FAILED(hr)) return hr;
    if (!spRowset) return E_POINTER;
    return ReadRows(spRowset, pRows);
}

HRESULT CConsumer::OpenTable(const char16_t* pszTable, CRows* pRows) {
    pRows->clear();
    if (!m_spSession) return E_UNEXPECTED;
    CComPtr<IOpenRowset> spOpen;
    HRESULT hr = ProviderCall([&] { return m_spSession->QueryInterface(IID_IOpenRowset, reinterpret_cast<void**>(&spOpen)); });
    if (FAILED(hr)) return hr;
    DBID id{};
    id.eKind = DBKIND_NAME;
    id.uName.pwszName = const_cast<LPOLESTR>(pszTable);
    CComPtr<IUnknown> spRowset;
    hr = ProviderCall([&] { return spOpen->OpenRowset(nullptr, &id, nullptr, IID_IRowset, 0, nullptr, &spRowset); });
    if (FAILED(hr)) return hr;
    if (!spRowset) return E_POINTER;
    return ReadRows(spRowset, pRows);
}

void CConsumer::Close() {
    ProviderCall([&] {
        m_spSession.Release();
        if (m_spInitialize) m_spInitialize->Uninitialize();
        m_spInitialize.Release();
        return 0;
    });
}

std::u16string TakeErrorDescription() {
    CComPtr<IErrorInfo> spInfo;
    if (::GetErrorInfo(0, &spInfo) != S_OK || !spInfo) return std::u16string();
    CComBSTR bstr;
    spInfo->GetDescription(&bstr);
    return bstr.m_str ? std::u16string(bstr.m_str, ::SysStringLen(bstr.m_str)) : std::u16string();
}

std::string Describe(const CRows& rows) {
    std::string s;
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            if (i) s += " | ";
            for (char16_t ch : row[i]) s += ch < 0x80 ? static_cast<char>(ch) : '?';
        }
        s += "\n";
    }
    return s;
}
