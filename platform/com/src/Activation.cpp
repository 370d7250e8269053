// Activation.cpp - apartments, ProgIDs and in-process servers.
//
// A class is served by the shared object that its key
// HKCR\CLSID\{clsid}\InprocServer32 names. The first request loads the
// object, calls its DllMain with DLL_PROCESS_ATTACH (a FALSE answer unloads
// it again and the request fails with CO_E_ERRORINDLL) and keeps it for the
// process; every request then goes to its DllGetClassObject.
// CoFreeUnusedLibraries unloads the servers whose DllCanUnloadNow answers
// S_OK. A server in the middle of a call from here is pinned and never
// unloaded under that call.
#include "RegistryStore.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <list>
#include <mutex>

namespace {

// ------------------------------------------------------------ apartments

struct CApartment {
    ULONG m_cInit = 0;
    DWORD m_dwModel = 0;
};
thread_local CApartment t_apartment;

HRESULT InitApartment(DWORD dwCoInit) {
    DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
    if (t_apartment.m_cInit > 0) {
        if (t_apartment.m_dwModel != model) return RPC_E_CHANGED_MODE;
        ++t_apartment.m_cInit;
        return S_FALSE;
    }
    t_apartment.m_cInit = 1;
    t_apartment.m_dwModel = model;
    return S_OK;
}

// ------------------------------------------------------------ servers

struct CServer {
    void* m_hModule = nullptr;
    LPFNDLLMAIN m_pfnDllMain = nullptr;
    LPFNGETCLASSOBJECT m_pfnGetClassObject = nullptr;
    LPFNCANUNLOADNOW m_pfnCanUnloadNow = nullptr;
    ULONG m_cPins = 0;  // calls into the server in progress
};

struct CServerTable {
    // Recursive: a server's DllMain or class object may itself create objects.
    std::recursive_mutex m_mutex;
    std::list<CServer> m_servers;  // stable addresses while pinned
};
CServerTable& Servers() {
    static CServerTable* p = new CServerTable();
    return *p;
}

// Loads (or finds) the server at path and pins it.
HRESULT PinServer(const std::u16string& path, CServer** ppServer) {
    *ppServer = nullptr;
    std::string file = comrt::Utf16ToUtf8(path);
    if (file.empty()) return CO_E_DLLNOTFOUND;
    CServerTable& t = Servers();
    std::lock_guard<std::recursive_mutex> lock(t.m_mutex);
    void* hModule = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!hModule) return CO_E_DLLNOTFOUND;
    // The loader hands out one handle per object, so a known handle is a
    // server already running; drop the extra reference just taken.
    for (CServer& s : t.m_servers) {
        if (s.m_hModule == hModule) {
            dlclose(hModule);
            ++s.m_cPins;
            *ppServer = &s;
            return S_OK;
        }
    }
    CServer s;
    s.m_hModule = hModule;
    s.m_pfnDllMain = reinterpret_cast<LPFNDLLMAIN>(dlsym(hModule, "DllMain"));
    s.m_pfnGetClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(hModule, "DllGetClassObject"));
    s.m_pfnCanUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(dlsym(hModule, "DllCanUnloadNow"));
    if (!s.m_pfnGetClassObject) {
        dlclose(hModule);
        return CO_E_ERRORINDLL;
    }
    if (s.m_pfnDllMain && !s.m_pfnDllMain(hModule, DLL_PROCESS_ATTACH, nullptr)) {
        dlclose(hModule);
        return CO_E_ERRORINDLL;
    }
    s.m_cPins = 1;
    try {
        t.m_servers.push_back(s);
    } catch (const std::bad_alloc&) {
        if (s.m_pfnDllMain) s.m_pfnDllMain(hModule, DLL_PROCESS_DETACH, nullptr);
        dlclose(hModule);
        return E_OUTOFMEMORY;
    }
    *ppServer = &t.m_servers.back();
    return S_OK;
}

void UnpinServer(CServer* pServer) {
    CServerTable& t = Servers();
    std::lock_guard<std::recursive_mutex> lock(t.m_mutex);
    --pServer->m_cPins;
}

HRESULT FromRegistryStatus(LSTATUS status) {
    return status == ERROR_FILE_NOT_FOUND || status == ERROR_BADKEY ? REGDB_E_CLASSNOTREG : REGDB_E_READREGDB;
}

// HKCR\<ProgID>\CLSID, following CurVer for a version-independent ProgID.
HRESULT ClsidOfProgID(std::u16string_view progID, CLSID* pclsid) {
    std::u16string name(progID);
    for (int depth = 0; depth < 8; ++depth) {
        if (name.empty() || name.find(u'\\') != std::u16string::npos) return CO_E_CLASSSTRING;
        std::u16string text;
        LSTATUS status = comrt::QueryString({name, u"CLSID"}, u"", &text);
        if (status == ERROR_SUCCESS) return comrt::ParseGuid(text, pclsid) ? S_OK : CO_E_CLASSSTRING;
        if (status == ERROR_CANTREAD) return REGDB_E_READREGDB;
        std::u16string curVer;
        status = comrt::QueryString({name, u"CurVer"}, u"", &curVer);
        if (status == ERROR_CANTREAD) return REGDB_E_READREGDB;
        if (status != ERROR_SUCCESS || comrt::EqualNoCase(curVer, name)) return CO_E_CLASSSTRING;
        name = curVer;
    }
    return CO_E_CLASSSTRING;
}

}  // namespace

extern "C" {

COMRT_EXPORT HRESULT CoInitialize(LPVOID pvReserved) { return InitApartment(COINIT_APARTMENTTHREADED); }

COMRT_EXPORT HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) { return InitApartment(dwCoInit); }

COMRT_EXPORT void CoUninitialize() {
    if (t_apartment.m_cInit > 0) --t_apartment.m_cInit;
}

COMRT_EXPORT HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
    if (!lpszProgID || !lpclsid) return E_INVALIDARG;
    *lpclsid = GUID_NULL;
    return ClsidOfProgID(lpszProgID, lpclsid);
}

COMRT_EXPORT HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
    if (!pclsid) return E_INVALIDARG;
    *pclsid = GUID_NULL;
    if (!lpsz) return S_OK;
    if (comrt::ParseGuid(lpsz, pclsid)) return S_OK;
    if (lpsz[0] == u'{') return CO_E_CLASSSTRING;
    // Anything else may be a ProgID.
    HRESULT hr = ClsidOfProgID(lpsz, pclsid);
    return FAILED(hr) ? CO_E_CLASSSTRING : S_OK;
}

COMRT_EXPORT HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
    if (!lplpszProgID) return E_INVALIDARG;
    *lplpszProgID = nullptr;
    std::u16string progID;
    LSTATUS status = comrt::QueryString({u"CLSID", comrt::GuidToString(clsid), u"ProgID"}, u"", &progID);
    if (status != ERROR_SUCCESS) return FromRegistryStatus(status);
    if (progID.empty()) return REGDB_E_CLASSNOTREG;
    auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc((progID.size() + 1) * sizeof(OLECHAR)));
    if (!p) return E_OUTOFMEMORY;
    std::memcpy(p, progID.c_str(), (progID.size() + 1) * sizeof(OLECHAR));
    *lplpszProgID = p;
    return S_OK;
}

COMRT_EXPORT HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid,
                                      LPVOID* ppv) {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    // Only in-process servers exist here.
    if (!(dwClsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    std::u16string path;
    LSTATUS status = comrt::QueryString({u"CLSID", comrt::GuidToString(rclsid), u"InprocServer32"}, u"", &path);
    if (status != ERROR_SUCCESS) return FromRegistryStatus(status);
    CServer* pServer;
    HRESULT hr = PinServer(path, &pServer);
    if (FAILED(hr)) return hr;
    hr = pServer->m_pfnGetClassObject(rclsid, riid, ppv);
    UnpinServer(pServer);
    return hr;
}

COMRT_EXPORT HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                      LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    IClassFactory* pFactory = nullptr;
    HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&pFactory));
    if (FAILED(hr)) return hr;
    hr = pFactory->CreateInstance(pUnkOuter, riid, ppv);
    pFactory->Release();
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

COMRT_EXPORT void CoFreeUnusedLibraries() {
    CServerTable& t = Servers();
    std::lock_guard<std::recursive_mutex> lock(t.m_mutex);
    for (auto it = t.m_servers.begin(); it != t.m_servers.end();) {
        CServer& s = *it;
        if (s.m_cPins == 0 && s.m_pfnCanUnloadNow && s.m_pfnCanUnloadNow() == S_OK) {
            if (s.m_pfnDllMain) s.m_pfnDllMain(s.m_hModule, DLL_PROCESS_DETACH, nullptr);
            dlclose(s.m_hModule);
            it = t.m_servers.erase(it);
        } else {
            ++it;
        }
    }
}

}  // extern "C"
