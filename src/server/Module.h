// Module.h - the provider's module: the in-process server behind the
// shared object's exports.
//
// CTarnwellProviderModule is the framework's DLL module with the provider's
// object map (command, session, data source, in that order; only the data
// source has a class factory and a registry script), the AppID script and
// the type library TarnwellProvider. Its lock count is raised by every live
// provider object and by IClassFactory::LockServer(TRUE), and changed only
// atomically, since any thread may ask DllCanUnloadNow. Registration runs
// with the thread locale switched to LOCALE_SYSTEM_DEFAULT, restored on
// every path.
#pragma once

#include <atlcom.h>

#include "server/ProviderIds.h"
#include "server/Resource.h"

// The type library's description, the stand-in for its "TYPELIB" resource.
const COMRT_TYPELIBDESC* TarnwellTypeLibDescription();

class CTarnwellProviderModule : public CAtlDllModuleT<CTarnwellProviderModule> {
public:
    DECLARE_LIBID(LIBID_TarnwellProvider)
    DECLARE_REGISTRY_APPID_RESOURCEID(IDR_TARNWELL_APPID, TARNWELL_APPID_TEXT)

    CTarnwellProviderModule();

    // The AppID script, each object-map entry's registry script in map
    // order, then the type library from the module's own file; stops at the
    // first failure and returns it.
    HRESULT DllRegisterServer();
    // The same pieces backwards, stopping at the first failure. Entries
    // that are gone already are no failure, so unregistering twice, or
    // again after an interrupted run, succeeds and leaves nothing behind.
    HRESULT DllUnregisterServer();

private:
    static bool TypeLibIsRegistered();
};

extern CTarnwellProviderModule _AtlModule;
