// Module.cpp - the module object, its object map and the shared object's
// exports.
#include "server/Module.h"

#include "datasource/XMLSource.h"

#include "server/Export.h"

#include <string>

namespace {

// The session and the command are listed for their class ids only: no class
// object, no registry entries, no categories.
class CListedClass {
public:
    DECLARE_NO_REGISTRY()
    static const _ATL_CATMAP_ENTRY* GetCategoryMap() { return nullptr; }
    static void WINAPI ObjectMain(bool) {}
};

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY_NON_CREATEABLE_EX(CLSID_XMLCommand, CListedClass)
OBJECT_ENTRY_NON_CREATEABLE_EX(CLSID_XMLSession, CListedClass)
OBJECT_ENTRY(CLSID_XMLSource, CXMLSource)
END_OBJECT_MAP()

// Holds the thread locale at LOCALE_SYSTEM_DEFAULT for one registration
// and puts the caller's back, whatever the result.
class CSystemLocaleScope {
public:
    CSystemLocaleScope() : m_lcidSaved(::GetThreadLocale()) { ::SetThreadLocale(LOCALE_SYSTEM_DEFAULT); }
    ~CSystemLocaleScope() { ::SetThreadLocale(m_lcidSaved); }
    CSystemLocaleScope(const CSystemLocaleScope&) = delete;
    CSystemLocaleScope& operator=(const CSystemLocaleScope&) = delete;

private:
    LCID m_lcidSaved;
};

}  // namespace

CTarnwellProviderModule _AtlModule;

CTarnwellProviderModule::CTarnwellProviderModule() {
    SetObjectMap(ObjectMap);
    SetTypeLibDescription(TarnwellTypeLibDescription());
}

HRESULT CTarnwellProviderModule::DllRegisterServer() {
    CSystemLocaleScope locale;
    return CAtlDllModuleT<CTarnwellProviderModule>::DllRegisterServer(TRUE);
}

HRESULT CTarnwellProviderModule::DllUnregisterServer() {
    CSystemLocaleScope locale;
    HRESULT hr = S_OK;
    for (_ATL_OBJMAP_ENTRY* p = GetObjectMap(); SUCCEEDED(hr) && p && p->pclsid; ++p) {
        // No class of the map has component categories.
        if (p->pfnUpdateRegistry) hr = p->pfnUpdateRegistry(FALSE);
    }
    if (SUCCEEDED(hr)) {
        hr = UnRegisterTypeLib();
        // A library that is registered no more is what unregistering asks
        // for: a second run, or one after an interrupted first run, still
        // goes on to remove the AppID.
        if (hr == TYPE_E_REGISTRYACCESS && !TypeLibIsRegistered()) hr = S_OK;
    }
    if (SUCCEEDED(hr)) hr = UnregisterAppId();
    return hr;
}

bool CTarnwellProviderModule::TypeLibIsRegistered() {
    OLECHAR szLibid[CHARS_IN_GUID];
    if (::StringFromGUID2(LIBID_TarnwellProvider, szLibid, CHARS_IN_GUID) == 0) return true;
    OleString key = OleString(OLESTR("TypeLib\\")) + szLibid + OLESTR("\\1.0");
    HKEY hKey = nullptr;
    LSTATUS rc = ::RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hKey);
    if (rc == ERROR_SUCCESS) ::RegCloseKey(hKey);
    return rc != ERROR_FILE_NOT_FOUND;
}

extern "C" TARNWELL_EXPORT BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved) {
    return _AtlModule.DllMain(dwReason, lpReserved);
}

extern "C" TARNWELL_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow() { return _AtlModule.DllCanUnloadNow(); }

extern "C" TARNWELL_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    return _AtlModule.DllGetClassObject(rclsid, riid, ppv);
}

extern "C" TARNWELL_EXPORT HRESULT STDAPICALLTYPE DllRegisterServer() { return _AtlModule.DllRegisterServer(); }

extern "C" TARNWELL_EXPORT HRESULT STDAPICALLTYPE DllUnregisterServer() { return _AtlModule.DllUnregisterServer(); }
