// Module.cpp - the module object, its object map and the shared object's
// exports.
#include "server/Module.h"

#include "datasource/XMLSource.h"

#define TARNWELL_EXPORT __attribute__((visibility("default")))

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
    return CAtlDllModuleT<CTarnwellProviderModule>::DllUnregisterServer(TRUE);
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
