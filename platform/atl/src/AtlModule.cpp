// AtlModule.cpp - interface lookup, the module and the module's resources.
#include <atlcom.h>

#include <map>
#include <mutex>
#include <string>

// Keeps the state that the module's COM objects share: the current module, its type library and
// the tables of strings and registry scripts, which are filled and searched under one mutex.
// Registration goes from a resource id to its script, then through UpdateRegistryFromScript, which
// supplies the module's path and ids as replacements, to the script engine. The free functions
// reach the module through this global, which the constructor sets and the destructor clears, so a
// CAtlModule must exist before registration by resource id can work.
CAtlModule* _pAtlModule = nullptr;

namespace {

// ERROR_RESOURCE_NAME_NOT_FOUND: the module has no script of that id.
constexpr LONG kErrorResourceNameNotFound = 1814L;

// The module's resource tables. They are filled from static constructors of
// the module's own files, so they are made on first use rather than being
// globals whose construction order is unknown.
struct CResources {
    std::mutex m_mutex;
    // Both maps hold the pointers they were given and no copies, so the texts must live as long as
    // lookups are made.
    std::map<UINT, LPCOLESTR> m_mapStrings;
    std::map<UINT, LPCOLESTR> m_mapScripts;
};

CResources& Resources() {
    static CResources s_resources;
    return s_resources;
}

// Any object of this shared object: its address names the module.
const char s_chModuleAnchor = 0;

}  // namespace

void AtlModuleLock() {
    if (_pAtlModule) _pAtlModule->Lock();
}

void AtlModuleUnlock() {
    if (_pAtlModule) _pAtlModule->Unlock();
}

// Walks the map until an entry has neither pfnGet nor pfnChain, and the first match wins. The
// pointer goes out with a reference added for the caller.
HRESULT CComObjectRootBase::InternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* pEntries, REFIID iid,
                                                   void** ppvObject) {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (pThis == nullptr || pEntries == nullptr) return E_NOINTERFACE;
    // IUnknown is answered from entry 0 without a search, so that an object gives the same
    // identity pointer each time. Entry 0 must therefore have a pfnGet and cannot be a chain.
    if (IsEqualIID(iid, IID_IUnknown)) {
        IUnknown* pUnk = pEntries[0].pfnGet(pThis);
        pUnk->AddRef();
        *ppvObject = pUnk;
        return S_OK;
    }
    for (const _ATL_INTMAP_ENTRY* pEntry = pEntries; pEntry->pfnGet || pEntry->pfnChain; ++pEntry) {
        if (pEntry->pfnChain) {
            if (pEntry->pfnChain(pThis, iid, ppvObject) == S_OK) return S_OK;
            *ppvObject = nullptr;
            continue;
        }
        if (IsEqualIID(*pEntry->piid, iid)) {
            IUnknown* pUnk = pEntry->pfnGet(pThis);
            pUnk->AddRef();
            *ppvObject = pUnk;
            return S_OK;
        }
    }
    return E_NOINTERFACE;
}

// ---------------------------------------------------------------- resources
void AtlAddStringResources(const _ATL_STRINGRES_ENTRY* pEntries, size_t cEntries) {
    CResources& res = Resources();
    std::lock_guard<std::mutex> lock(res.m_mutex);
    // emplace leaves an existing entry alone, so the first text registered for an id stays.
    for (size_t i = 0; i < cEntries; ++i) res.m_mapStrings.emplace(pEntries[i].nID, pEntries[i].psz);
}

LPCOLESTR AtlFindStringResource(UINT nID) {
    CResources& res = Resources();
    std::lock_guard<std::mutex> lock(res.m_mutex);
    auto it = res.m_mapStrings.find(nID);
    return it == res.m_mapStrings.end() ? nullptr : it->second;
}

// Returns the number of characters copied, without the terminator. A text of 5 characters and a
// buffer of 4 give 3. The result 0 stands for a missing id as well as for an empty text.
int AtlLoadString(UINT nID, LPOLESTR lpBuffer, int cchBufferMax) {
    if (lpBuffer == nullptr || cchBufferMax <= 0) return 0;
    LPCOLESTR psz = AtlFindStringResource(nID);
    if (psz == nullptr) {
        lpBuffer[0] = 0;
        return 0;
    }
    int n = ::lstrlenW(psz);
    if (n > cchBufferMax - 1) n = cchBufferMax - 1;
    for (int i = 0; i < n; ++i) lpBuffer[i] = psz[i];
    lpBuffer[n] = 0;
    return n;
}

void AtlAddRegistryResource(UINT nID, LPCOLESTR pszScript) {
    CResources& res = Resources();
    std::lock_guard<std::mutex> lock(res.m_mutex);
    res.m_mapScripts.emplace(nID, pszScript);
}

LPCOLESTR AtlFindRegistryResource(UINT nID) {
    CResources& res = Resources();
    std::lock_guard<std::mutex> lock(res.m_mutex);
    auto it = res.m_mapScripts.find(nID);
    return it == res.m_mapScripts.end() ? nullptr : it->second;
}

HRESULT CRegObject::ResourceRegister(UINT nID, BOOL bRegister) {
    LPCOLESTR pszScript = AtlFindRegistryResource(nID);
    if (pszScript == nullptr) return HRESULT_FROM_WIN32(kErrorResourceNameNotFound);
    return RunScript(pszScript, bRegister);
}

// ---------------------------------------------------------------- module
CAtlModule::CAtlModule() {
    // A constructor has no result, so a failed lock is remembered here; GetTypeLib and the
    // destructor then leave the lock alone.
    m_bInitFailed = FAILED(m_csObjMap.Init());
    _pAtlModule = this;
}

CAtlModule::~CAtlModule() {
    if (m_pTypeLib) {
        m_pTypeLib->Release();
        m_pTypeLib = nullptr;
    }
    if (!m_bInitFailed) m_csObjMap.Term();
    // Another module object may have taken the global since, so it is cleared only while it still
    // names this one.
    if (_pAtlModule == this) _pAtlModule = nullptr;
}

HRESULT CAtlModule::GetModulePath(CComBSTR& bstrPath) {
    HMODULE hModule = nullptr;
    // Looks the module up by an address inside it, which finds the module that holds this code
    // even when that is a DLL in another program. The reference count is unchanged, so no handle
    // has to be freed.
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(&s_chModuleAnchor), &hModule)) {
        DWORD dwErr = ::GetLastError();
        // A last error of 0 would turn into S_OK, so E_FAIL takes its place.
        return dwErr ? HRESULT_FROM_WIN32(dwErr) : E_FAIL;
    }
    // Grows the buffer until the whole path fits.
    for (DWORD cch = MAX_PATH;; cch *= 2) {
        OleString buffer(cch, OLECHR('\0'));
        DWORD n = ::GetModuleFileNameW(hModule, buffer.data(), cch);
        if (n == 0) {
            DWORD dwErr = ::GetLastError();
            return dwErr ? HRESULT_FROM_WIN32(dwErr) : E_FAIL;
        }
        // A truncated path returns n equal to cch, so only a smaller n means the whole path. The
        // sizes tried are 260, 520, 1040 and so on.
        if (n < cch) {
            try {
                bstrPath = CComBSTR(static_cast<int>(n), buffer.c_str());
            } catch (const CAtlException& e) {
                return e.m_hr;
            }
            return S_OK;
        }
        if (cch > 0x100000) return E_FAIL;
    }
}

HRESULT CAtlModule::UpdateRegistryFromScript(LPCOLESTR pszScript, BOOL bRegister,
                                             const _ATL_REGMAP_ENTRY* pMapEntries) {
    if (pszScript == nullptr) return E_INVALIDARG;
    CComBSTR bstrPath;
    HRESULT hr = GetModulePath(bstrPath);
    if (FAILED(hr)) return hr;
    OLECHAR szLibid[CHARS_IN_GUID];
    if (::StringFromGUID2(m_libid, szLibid, CHARS_IN_GUID) == 0) return E_FAIL;

    CRegObject ro;
    hr = ro.AddReplacement(OLESTR("Module"), bstrPath);
    if (SUCCEEDED(hr)) hr = ro.AddReplacement(OLESTR("Module_Raw"), bstrPath);
    if (SUCCEEDED(hr)) hr = ro.AddReplacement(OLESTR("MODULEGUID"), szLibid);
    if (SUCCEEDED(hr)) hr = ro.AddReplacement(OLESTR("MODULETYPE"), OLESTR("InprocServer32"));
    if (SUCCEEDED(hr)) hr = AddCommonRGSReplacements(&ro);
    // Added last, and AddReplacement overwrites a name that is present, so the caller's map can
    // override the standard replacements. The map ends at a null szKey.
    for (const _ATL_REGMAP_ENTRY* p = pMapEntries; SUCCEEDED(hr) && p && p->szKey; ++p)
        hr = ro.AddReplacement(p->szKey, p->szData);
    if (FAILED(hr)) return hr;
    return ro.RunScript(pszScript, bRegister);
}

HRESULT CAtlModule::UpdateRegistryFromResource(UINT nResID, BOOL bRegister, const _ATL_REGMAP_ENTRY* pMapEntries) {
    LPCOLESTR pszScript = AtlFindRegistryResource(nResID);
    if (pszScript == nullptr) return HRESULT_FROM_WIN32(kErrorResourceNameNotFound);
    return UpdateRegistryFromScript(pszScript, bRegister, pMapEntries);
}

HRESULT AtlModuleUpdateRegistryFromResource(UINT nResID, BOOL bRegister, const _ATL_REGMAP_ENTRY* pMapEntries) {
    if (_pAtlModule == nullptr) return E_UNEXPECTED;
    return _pAtlModule->UpdateRegistryFromResource(nResID, bRegister, pMapEntries);
}

HRESULT CAtlModule::GetTypeLib(REFGUID libid, WORD wMajor, WORD wMinor, ITypeLib** pptlib) {
    if (pptlib == nullptr) return E_POINTER;
    *pptlib = nullptr;
    const COMRT_TYPELIBDESC* pDesc = m_pTypeLibDesc;
    // The major version must be equal and the minor at least the one asked for. A library 1.2
    // serves a request for 1.1, but not for 1.3 or 2.0.
    if (pDesc == nullptr || pDesc->plibid == nullptr || !IsEqualGUID(*pDesc->plibid, libid) ||
        pDesc->wMajorVerNum != wMajor || pDesc->wMinorVerNum < wMinor)
        return TYPE_E_LIBNOTREGISTERED;
    if (m_bInitFailed) return E_UNEXPECTED;
    // Held over both the test and the load, so that two threads do not load the library twice.
    CComCritSecLock<CComCriticalSection> lock(m_csObjMap);
    if (m_pTypeLib == nullptr) {
#if defined(_WIN32)
        // The library is the module's TYPELIB resource.
        CComBSTR bstrPath;
        HRESULT hr = GetModulePath(bstrPath);
        if (SUCCEEDED(hr)) hr = ::LoadTypeLibEx(bstrPath, REGKIND_NONE, &m_pTypeLib);
#else
        HRESULT hr = ::LoadTypeLibFromDescription(pDesc, &m_pTypeLib);
#endif
        if (FAILED(hr)) return hr;
    }
    // The member keeps its own reference until the destructor; this one belongs to the caller.
    m_pTypeLib->AddRef();
    *pptlib = m_pTypeLib;
    return S_OK;
}

HRESULT CAtlModule::RegisterTypeLib() {
    const COMRT_TYPELIBDESC* pDesc = m_pTypeLibDesc;
    if (pDesc == nullptr) return S_OK;
    CComPtr<ITypeLib> spLib;
    HRESULT hr = GetTypeLib(*pDesc->plibid, pDesc->wMajorVerNum, pDesc->wMinorVerNum, &spLib);
    if (FAILED(hr)) return hr;
    CComBSTR bstrPath;
    hr = GetModulePath(bstrPath);
    if (FAILED(hr)) return hr;
    return ::RegisterTypeLib(spLib, bstrPath, nullptr);
}

HRESULT CAtlModule::UnRegisterTypeLib() {
    const COMRT_TYPELIBDESC* pDesc = m_pTypeLibDesc;
    if (pDesc == nullptr) return S_OK;
    return ::UnRegisterTypeLib(*pDesc->plibid, pDesc->wMajorVerNum, pDesc->wMinorVerNum, pDesc->lcid,
                               pDesc->syskind);
}
