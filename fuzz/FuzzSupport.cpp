// FuzzSupport.cpp - the fuzz targets' process setup, documents, data
// source stand-in and checked statement run.
#include "FuzzSupport.h"

#include "datasource/DomDocument.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Empty until FuzzInitialize has made the directory; the exit handler and FuzzScratchFile both
// depend on it.
std::string g_strRegistryDir;

void RemoveRegistryDir() {
    // The error_code overload keeps a failed removal from throwing inside an exit handler, which
    // would end in std::terminate.
    std::error_code ec;
    if (!g_strRegistryDir.empty()) std::filesystem::remove_all(g_strRegistryDir, ec);
}

void* OpenServer(const char* pszPath) {
    void* hModule = dlopen(pszPath, RTLD_NOW | RTLD_LOCAL);
    if (!hModule) {
        std::fprintf(stderr, "cannot load %s: %s\n", pszPath, dlerror());
        std::abort();
    }
    // dlopen does not call DllMain by itself, so the process attach is sent by hand. A module that
    // exports no DllMain is accepted.
    if (auto pfnMain = reinterpret_cast<LPFNDLLMAIN>(dlsym(hModule, "DllMain")))
        pfnMain(hModule, DLL_PROCESS_ATTACH, nullptr);
    return hModule;
}

// The object's reference count, read without changing it.
ULONG RefCount(IUnknown* p) {
    // AddRef returns the count including the reference just added, so one is taken off: an object
    // held once gives 2 here and 1 as the result.
    ULONG c = p->AddRef();
    p->Release();
    return c - 1;
}

// The query object of the engine with the stand-in behind it.
class CFuzzQuery : public CXMLQuery {
public:
    CFuzzQuery(IPrivateData* pData, const CRunOptions& options) : m_pData(pData), m_options(options) {}

    HRESULT GetPrivateData(IPrivateData** ppPrivateData) override {
        *ppPrivateData = nullptr;
        // QueryInterface adds a reference that the caller must release. RunStatement later checks
        // that each of these has been given back.
        return m_pData->QueryInterface(IID_IPrivateData, reinterpret_cast<void**>(ppPrivateData));
    }
    HRESULT GetRowsetProperty(REFGUID guidPropSet, DBPROPID dwPropId, VARIANT* pVar) override {
        // Bookmarks are the one property answered. A request for another one fails and leaves the
        // caller's VARIANT untouched.
        if (guidPropSet != DBPROPSET_ROWSET || dwPropId != DBPROP_BOOKMARKS) return DB_E_ERRORSOCCURRED;
        ::VariantClear(pVar);
        pVar->vt = VT_BOOL;
        pVar->boolVal = m_options.bBookmarks ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

private:
    // Borrowed without AddRef, so the data object must outlive the query.
    IPrivateData* m_pData;
    CRunOptions m_options;
};

// Being volatile, it forces the compiler to keep the loop in RunStatement that reads the values.
volatile uint8_t g_bSink;

}  // namespace

[[noreturn]] void FuzzFail(const char* pszWhat) {
    std::fprintf(stderr, "fuzz target: %s\n", pszWhat);
    std::fflush(stderr);
    // abort skips the atexit handlers, so the registry directory stays on disk after a failure.
    std::abort();
}

void FuzzInitialize() {
    // The initializer of a function-local static runs once, so each entry point may call this
    // function freely.
    static const bool s_bDone = [] {
        char szDir[] = "/tmp/tarnwell-fuzz-XXXXXX";
        if (!mkdtemp(szDir)) FuzzFail("cannot make the registry directory");
        g_strRegistryDir = szDir;
        std::atexit(RemoveRegistryDir);
        // Set before CoInitialize and DllRegisterServer, so that registration is directed to the
        // scratch directory.
        setenv("COMRT_REGISTRY", (g_strRegistryDir + "/registry.reg").c_str(), 1);
        if (FAILED(::CoInitialize(nullptr))) FuzzFail("CoInitialize failed");
        void* hDom = OpenServer(XMLDOM_PATH);
        auto pfnRegister = reinterpret_cast<LPFNREGISTERSERVER>(dlsym(hDom, "DllRegisterServer"));
        if (!pfnRegister || FAILED(pfnRegister())) FuzzFail("the XML parser server does not register");
        return true;
    }();
    (void)s_bDone;
}

// Gives a path only and creates nothing. The same name gives the same path again, and the file
// goes with the directory at normal exit.
std::string FuzzScratchFile(const char* pszName) {
    FuzzInitialize();
    return g_strRegistryDir + "/" + pszName;
}

// Decodes strictly but never fails: a byte that starts no valid sequence becomes one U+FFFD and
// decoding resumes at the next byte. C0 80 therefore gives two replacements.
std::u16string WideFromUtf8(const uint8_t* p, size_t cb) {
    std::u16string out;
    // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
    out.reserve(cb);
    size_t i = 0;
    while (i < cb) {
        uint32_t c = p[i];
        // n is the number of continuation bytes to follow; 4 marks a byte that cannot lead a
        // sequence.
        size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
        bool bGood = n < 4 && i + n < cb;
        if (bGood && n > 0) {
            // Keeps the payload bits of the lead byte. For E2 82 AC, n is 2 and the mask 0x0F, so
            // c goes from 0x2 to 0x82 to 0x20AC.
            c &= 0x3F >> n;
            for (size_t k = 1; k <= n && bGood; ++k) {
                bGood = (p[i + k] & 0xC0) == 0x80;
                c = (c << 6) | (p[i + k] & 0x3F);
            }
            static const uint32_t s_rgMin[] = {0, 0x80, 0x800, 0x10000};
            // Rejects overlong forms, values above U+10FFFF and encoded surrogates.
            bGood = bGood && c >= s_rgMin[n] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        }
        if (!bGood) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // Splits into a surrogate pair: U+1F600 leaves 0xF600, which gives D83D DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += n + 1;
    }
    return out;
}

// Returns null for a document that does not load, which is a normal outcome; a parser that cannot
// be created ends the process.
CComPtr<IXMLDOMDocument> LoadDocument(const char* pszPath, const char16_t* pszNamespaces) {
    CComPtr<IXMLDOMDocument> spDoc;
    if (FAILED(CreateDomDocument(&spDoc)) || !spDoc) FuzzFail("no document from the XML parser");
    // Loading must be synchronous, because the result is examined as soon as load returns.
    spDoc->put_async(VARIANT_FALSE);
    spDoc->put_resolveExternals(VARIANT_FALSE);
    spDoc->put_validateOnParse(VARIANT_FALSE);
    std::u16string path;
    for (const char* p = pszPath; *p; ++p) path.push_back(static_cast<unsigned char>(*p));
    CComVariant varSource(path.c_str());
    VARIANT_BOOL bLoaded = VARIANT_FALSE;
    HRESULT hr = spDoc->load(varSource, &bLoaded);
    if (hr != S_OK || bLoaded != VARIANT_TRUE) {
        if (SUCCEEDED(hr) && bLoaded == VARIANT_TRUE) FuzzFail("load gave a failure code with success");
        return nullptr;
    }
    CComQIPtr<IXMLDOMDocument2> spDoc2(spDoc, IID_IXMLDOMDocument2);
    if (spDoc2) {
        spDoc2->setProperty(CComBSTR(u"SelectionLanguage"), CComVariant(u"XPath"));
        if (pszNamespaces && *pszNamespaces)
            spDoc2->setProperty(CComBSTR(u"SelectionNamespaces"), CComVariant(pszNamespaces));
    }
    return spDoc;
}

// The converter is made on first use straight from the module's class object, without a registry
// lookup. The static keeps its reference for the whole process, so callers must not release the
// pointer.
IDataConvert* DataConvert() {
    static IDataConvert* s_pConvert = [] {
        void* hModule = OpenServer(DATACONV_PATH);
        auto pfnGet = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(hModule, "DllGetClassObject"));
        IClassFactory* pFactory = nullptr;
        if (!pfnGet ||
            FAILED(pfnGet(CLSID_OLEDB_CONVERSIONLIBRARY, IID_IClassFactory, reinterpret_cast<void**>(&pFactory))))
            FuzzFail("the conversion library offers no class object");
        IDataConvert* pConvert = nullptr;
        if (FAILED(pFactory->CreateInstance(nullptr, IID_IDataConvert, reinterpret_cast<void**>(&pConvert))))
            FuzzFail("the conversion library makes no IDataConvert");
        pFactory->Release();
        return pConvert;
    }();
    return s_pConvert;
}

STDMETHODIMP CFuzzPrivateData::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IPrivateData) return E_NOINTERFACE;
    *ppv = static_cast<IPrivateData*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP CFuzzPrivateData::GetDocument(IXMLDOMDocument** ppDoc) {
    *ppDoc = m_pDocument;
    // The caller gets a null pointer with the failure, and otherwise a reference of its own to
    // release.
    if (!m_pDocument) return E_FAIL;
    m_pDocument->AddRef();
    return S_OK;
}

STDMETHODIMP CFuzzPrivateData::GetFileName(BSTR* pbstr) {
    *pbstr = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CFuzzPrivateData::GetXmlRoot(BSTR* pbstr) {
    *pbstr = ::SysAllocString(m_pszXmlRoot);
    return *pbstr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CFuzzPrivateData::GetMaxStringLength(LONG* pl) {
    *pl = m_lMaxStringLength;
    return S_OK;
}

STDMETHODIMP CFuzzPrivateData::GetProtectMissingTables(VARIANT_BOOL* pb) {
    *pb = m_bProtectMissingTables;
    return S_OK;
}

// Returns whatever Execute returned, since a rejected statement is a valid result; only a broken
// promise of the engine aborts. The data object must come in with a reference count of 1.
HRESULT RunStatement(CFuzzPrivateData& data, const std::u16string& text, const CRunOptions& options,
                     DBROWCOUNT* pcRows) {
    ULONG cDocRefs = data.m_pDocument ? RefCount(data.m_pDocument) : 0;
    HRESULT hr;
    {
        // The enclosing block destroys the query before the reference counts are compared, so
        // references it held until then do not count as leaks.
        CFuzzQuery query(&data, options);
        // The length is passed explicitly, so text after an embedded null character is kept.
        query.m_strCommandText = CComBSTR(static_cast<int>(text.size()), text.data());
        *pcRows = -1;
        hr = query.Execute(nullptr, pcRows);
        if (FAILED(hr)) {
            // The count was preset to -1, so this also catches an Execute that fails without
            // writing it.
            if (*pcRows != 0) FuzzFail("a failed Execute left a row count");
        } else {
            if (hr != S_OK) FuzzFail("Execute succeeded with a code other than S_OK");
            // The sign is tested first because a negative count would turn into a huge size_t.
            if (*pcRows < 0 || static_cast<size_t>(*pcRows) != query.m_rgRowData.GetCount())
                FuzzFail("the row count differs from the rows held");
            if (query.m_rgRowData.GetCount() != 0 && query.m_aColumnInfo.GetCount() == 0)
                FuzzFail("rows without columns");
            // Every byte of every value is read, so the sanitizer sees a value
            // that lies outside its row.
            for (size_t r = 0; r < query.m_rgRowData.GetCount(); ++r) {
                uint8_t b = 0;
                for (size_t c = 0; c < query.m_aColumnInfo.GetCount(); ++c) {
                    const ATLCOLUMNINFO& info = query.m_aColumnInfo[c];
                    const ATLCOLUMNVALUE value = query.m_rgRowData.GetValue(r, info);
                    // One byte of the column size must stay unused: with a size of 10, 9 bytes
                    // pass and 10 fail. Empty texts are exempt, even at size 0.
                    if (info.wType == DBTYPE_STR && value.cbLength != 0 && value.cbLength >= info.ulColumnSize)
                        FuzzFail("a text is longer than its column");
                    for (DBLENGTH i = 0; i < value.cbLength; ++i) b ^= value.pData[i];
                }
                g_bSink = b;
            }
        }
    }
    static const bool s_bVerbose = std::getenv("FUZZ_VERBOSE") != nullptr;
    if (s_bVerbose) {
        std::string narrow;
        // Each UTF-16 unit outside ASCII prints as one question mark, so a surrogate pair shows as
        // two.
        for (char16_t ch : text) narrow.push_back(ch < 0x80 ? static_cast<char>(ch) : '?');
        std::fprintf(stderr, "%08X rows=%lld  %s\n", static_cast<unsigned>(hr), static_cast<long long>(*pcRows),
                     narrow.c_str());
    }
    if (data.m_cRef != 1) FuzzFail("Execute kept a reference to the data source");
    if (data.m_pDocument && RefCount(data.m_pDocument) != cDocRefs) FuzzFail("Execute kept a reference to the document");
    return hr;
}
