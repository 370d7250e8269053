// Consumer.cpp - registering the servers, and the consumer's side of the
// reliability suites.
#include "Consumer.h"

#include <support/Props.h>
#include <support/Registry.h>
#include <support/Text.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

namespace {

// Filled once by RegisterServers and emptied at exit. Other code reaches it through ScratchDir,
// which registers first so the pointer is never null there.
std::unique_ptr<testsupport::CScratchStore> g_spStore;

void RemoveScratchDir() { g_spStore.reset(); }

}  // namespace

// Threads that arrive during the first call wait in call_once until it finishes, and a failure
// aborts the process, so returning means the servers are registered. CoInitialize runs just on the
// thread that gets here first; other threads have to initialize COM themselves.
void RegisterServers() {
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        g_spStore = std::make_unique<testsupport::CScratchStore>("reliability_tests");
        if (!g_spStore->ok()) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit(RemoveScratchDir);
        ::CoInitialize(nullptr);
        std::string error;
        if (testsupport::RegisterServers({XMLDOM_PATH, DATACONV_PATH, TARNWELL_PATH}, &error) != S_OK) {
            std::fprintf(stderr, "cannot register %s\n", error.c_str());
            std::abort();
        }
    });
}

// RTLD_NOLOAD finds the library only if it is already in the process, so asking does not load it.
// When it is absent the answer is true.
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
    // A missing xmlGcMemGet or a nonzero result counts as the default. The atomic and strdup
    // pointers are fetched because the call takes five outputs, but they do not affect the answer.
    bool bDefault = !pfnGet || pfnGet(&pfnFree, &pfnMalloc, &pfnAtomic, &pfnRealloc, &pfnStrdup) != 0 ||
                    (pfnFree == &std::free && pfnMalloc == &std::malloc && pfnRealloc == &std::realloc);
    dlclose(hXml);
    return bDefault;
}

const std::string& ScratchDir() {
    RegisterServers();
    return g_spStore->dir();
}

std::string WriteDocument(const std::string& name, const std::string& bytes) {
    std::string path = ScratchDir() + "/" + name;
    testsupport::WriteFile(path, bytes);
    return path;
}

DBPROP InitBool(DBPROPID id, bool bValue) { return testsupport::PropBool(id, bValue); }
DBPROP InitI4(DBPROPID id, LONG lValue) { return testsupport::PropI4(id, lValue); }
DBPROP InitBstr(DBPROPID id, BSTR bstr) { return testsupport::PropBstr(id, bstr); }

// Cells that were read before a failure are still converted, so pRows can hold rows even when the
// HRESULT is an error.
HRESULT ReadRows(IUnknown* pRowset, CRows* pRows) {
    pRows->clear();
    testsupport::CCellRows cells;
    HRESULT hr = testsupport::ReadCells(pRowset, &cells);
    for (const auto& cellRow : cells) {
        std::vector<std::u16string> row;
        for (const testsupport::CCell& cell : cellRow) {
            // Truncated text is kept as it came, without a mark. Any other status is spelled out,
            // so status 2 reads as "<status 2>" and a difference in status shows up when rows are
            // compared as text.
            if (cell.status == DBSTATUS_S_ISNULL)
                row.emplace_back(u"<null>");
            else if (cell.status == DBSTATUS_S_OK || cell.status == DBSTATUS_S_TRUNCATED)
                row.push_back(cell.text);
            else
                row.emplace_back(u"<status " + testsupport::Utf16(std::to_string(cell.status)) + u">");
        }
        pRows->push_back(std::move(row));
    }
    return hr;
}

HRESULT CConsumer::Open(const std::string& path, const std::vector<DBPROP>& extra) {
    // Lets one consumer be opened repeatedly: the old session and data source go before the new
    // ones are stored.
    Close();
    RegisterServers();
    return testsupport::OpenDataSource(path, extra, &m_spInitialize, &m_spSession);
}

HRESULT CConsumer::Query(const char16_t* pszText, CRows* pRows, bool bBookmarks) {
    pRows->clear();
    if (!m_spSession) return E_UNEXPECTED;
    CComPtr<IUnknown> spRowset;
    HRESULT hr = testsupport::RunStatement(m_spSession, pszText, bBookmarks, &spRowset);
    if (FAILED(hr)) return hr;
    return ReadRows(spRowset, pRows);
}

HRESULT CConsumer::Schema(REFGUID guidSchema, const std::vector<CComVariant>& restrictions, CRows* pRows) {
    pRows->clear();
    if (!m_spSession) return E_UNEXPECTED;
    CComPtr<IDBSchemaRowset> spSchema;
    HRESULT hr = ProviderCall([&] { return m_spSession->QueryInterface(IID_IDBSchemaRowset, reinterpret_cast<void**>(&spSchema)); });
    if (FAILED(hr)) return hr;
    std::vector<VARIANT> rgRestrictions;
    // This copies the bare VARIANT, not what it points to. Strings still belong to restrictions,
    // so these copies must not be cleared and are good only while the caller's vector lives.
    for (const CComVariant& v : restrictions) rgRestrictions.push_back(v);
    CComPtr<IUnknown> spRowset;
    hr = ProviderCall([&] {
        return spSchema->GetRowset(nullptr, guidSchema, static_cast<ULONG>(rgRestrictions.size()),
                                   rgRestrictions.empty() ? nullptr : rgRestrictions.data(), IID_IRowset, 0, nullptr,
                                   &spRowset);
    });
    if (FAILED(hr)) return hr;
    // A success code alone does not prove there is a rowset to read, so the pointer is checked
    // separately.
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
    // The name is borrowed from the caller for the length of the call; the cast is there because
    // DBID has no const form.
    id.uName.pwszName = const_cast<LPOLESTR>(pszTable);
    CComPtr<IUnknown> spRowset;
    hr = ProviderCall([&] { return spOpen->OpenRowset(nullptr, &id, nullptr, IID_IRowset, 0, nullptr, &spRowset); });
    if (FAILED(hr)) return hr;
    if (!spRowset) return E_POINTER;
    return ReadRows(spRowset, pRows);
}

// The session goes first because OLE DB can refuse Uninitialize with DB_E_OBJECTOPEN while one is
// open. Its result is dropped. Both pointers end up null, so a second Close, such as the
// destructor's, finds nothing to release.
void CConsumer::Close() {
    ProviderCall([&] {
        m_spSession.Release();
        if (m_spInitialize) m_spInitialize->Uninitialize();
        m_spInitialize.Release();
        return 0;
    });
}

// Cells {"Oslo", "é"} give "Oslo | ?" and a newline. Each UTF-16 unit from 0x80 up becomes one
// '?', so texts that differ only in such characters compare equal.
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
