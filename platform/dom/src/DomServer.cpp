// DomServer.cpp - the server's exports: class objects and registration.
//
// One document class answers to both CLSIDs; version 4.0 differs only in
// its default for resolveExternals. Registration writes the two ProgIDs and
// the class keys, with InprocServer32 naming this shared object.
#include "DomCommon.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

using namespace xmldom;

namespace {

// Serves COM clients that create documents through class objects, and writes or removes the
// registry keys that lead them here. DllGetClassObject picks one of two static factories by CLSID,
// and CreateInstance passes that factory's CLSID on to the new document. Factory references and
// LockServer calls share g_cLocks, which DllCanUnloadNow reads together with g_cObjects.
// Registration and unregistration both walk g_aClasses, so the keys one writes are the keys the
// other deletes.
class CDocumentFactory final : public IClassFactory {
public:
    explicit CDocumentFactory(const CLSID& clsid) : m_clsid(clsid) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override try {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    } DOM_CATCH
    // The factories are static; their references keep the server loaded.
    STDMETHODIMP_(ULONG) AddRef() override {
        // The fixed return values are not real counts. The reference is recorded in g_cLocks
        // alone, so each AddRef needs its matching Release before DllCanUnloadNow can return S_OK.
        ++g_cLocks;
        return 2;
    }
    STDMETHODIMP_(ULONG) Release() override {
        --g_cLocks;
        return 1;
    }
    STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override try {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (pUnkOuter) return CLASS_E_NOAGGREGATION;
        InitLibraries();
        auto* pDoc = new (std::nothrow) CDocument(m_clsid);
        if (!pDoc) return E_OUTOFMEMORY;
        // The new document starts with one reference, held here. On success QueryInterface adds
        // the caller's, and the Release below drops ours; on failure that Release drops the last
        // one and the document goes away.
        HRESULT hr = pDoc->QueryInterface(riid, ppv);
        pDoc->Release();
        return hr;
    } DOM_CATCH
    STDMETHODIMP LockServer(BOOL fLock) override try {
        if (fLock)
            ++g_cLocks;
        else
            --g_cLocks;
        return S_OK;
    } DOM_CATCH

private:
    CLSID m_clsid;
};

CDocumentFactory g_factory60(CLSID_DOMDocument60);
CDocumentFactory g_factory40(CLSID_DOMDocument40);

struct CClassEntry {
    const CLSID* m_pClsid;
    const char16_t* m_pszProgId;
    const char16_t* m_pszDescription;
};
const CClassEntry g_aClasses[] = {
    {&CLSID_DOMDocument60, u"MSXML2.DOMDocument.6.0", u"XML DOM Document 6.0"},
    {&CLSID_DOMDocument40, u"MSXML2.DOMDocument.4.0", u"XML DOM Document 4.0"},
};

std::u16string ClsidText(const CLSID& clsid) {
    // The zeroed buffer leaves an empty string if the conversion writes nothing. The text includes
    // the braces, as key names under CLSID require.
    OLECHAR sz[CHARS_IN_GUID] = {};
    StringFromGUID2(clsid, sz, CHARS_IN_GUID);
    return std::u16string(sz);
}

std::u16string ModulePath() {
    Dl_info info{};
    // The function's own address makes dladdr report the shared object that contains it, not the
    // host program. An empty result tells DllRegisterServer to give up before it writes a key.
    if (!dladdr(reinterpret_cast<void*>(&ModulePath), &info) || !info.dli_fname) return std::u16string();
    char szReal[PATH_MAX];
    // Resolves links and relative parts, since a client may load the path from another working
    // directory; if that fails, the loader's name is used as it is.
    const char* psz = realpath(info.dli_fname, szReal) ? szReal : info.dli_fname;
    return ToUtf16(psz);
}

LSTATUS SetKeyValue(const std::u16string& szKey, const char16_t* pszName, const std::u16string& szValue) {
    HKEY hKey = nullptr;
    LSTATUS rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, szKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                 nullptr, &hKey, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    // The size is in bytes and counts the terminator: "Both" gives (4 + 1) * 2 = 10. A null
    // pszName sets the key's default value.
    rc = RegSetValueExW(hKey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE*>(szValue.c_str()),
                        static_cast<DWORD>((szValue.size() + 1) * sizeof(char16_t)));
    RegCloseKey(hKey);
    return rc;
}

}  // namespace

extern "C" DOM_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

extern "C" DOM_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) try {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    IClassFactory* pFactory = nullptr;
    if (rclsid == CLSID_DOMDocument60)
        pFactory = &g_factory60;
    else if (rclsid == CLSID_DOMDocument40)
        pFactory = &g_factory40;
    else
        return CLASS_E_CLASSNOTAVAILABLE;
    return pFactory->QueryInterface(riid, ppv);
} DOM_CATCH

extern "C" DOM_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return g_cObjects.load() == 0 && g_cLocks.load() == 0 ? S_OK : S_FALSE;
}

extern "C" DOM_EXPORT HRESULT STDAPICALLTYPE DllRegisterServer() try {
    std::u16string szPath = ModulePath();
    if (szPath.empty()) return SELFREG_E_CLASS;
    for (const CClassEntry& c : g_aClasses) {
        std::u16string szClsid = ClsidText(*c.m_pClsid);
        std::u16string szClassKey = u"CLSID\\" + szClsid;
        // The chain stops at the first write that fails, and keys written before it stay in place.
        if (SetKeyValue(c.m_pszProgId, nullptr, c.m_pszDescription) != ERROR_SUCCESS ||
            SetKeyValue(std::u16string(c.m_pszProgId) + u"\\CLSID", nullptr, szClsid) != ERROR_SUCCESS ||
            SetKeyValue(szClassKey, nullptr, c.m_pszDescription) != ERROR_SUCCESS ||
            SetKeyValue(szClassKey + u"\\ProgID", nullptr, c.m_pszProgId) != ERROR_SUCCESS ||
            SetKeyValue(szClassKey + u"\\InprocServer32", nullptr, szPath) != ERROR_SUCCESS ||
            SetKeyValue(szClassKey + u"\\InprocServer32", u"ThreadingModel", u"Both") != ERROR_SUCCESS)
            return SELFREG_E_CLASS;
    }
    return S_OK;
} DOM_CATCH

extern "C" DOM_EXPORT HRESULT STDAPICALLTYPE DllUnregisterServer() try {
    HRESULT hr = S_OK;
    for (const CClassEntry& c : g_aClasses) {
        std::u16string szClassKey = u"CLSID\\" + ClsidText(*c.m_pClsid);
        for (const std::u16string& szKey : {std::u16string(c.m_pszProgId), szClassKey}) {
            // Deleting the tree also takes the subkeys, such as InprocServer32. A key that is
            // already absent counts as removed, and a real failure is remembered while the
            // remaining keys are still tried.
            LSTATUS rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, szKey.c_str());
            if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) hr = SELFREG_E_CLASS;
        }
    }
    return hr;
} DOM_CATCH
