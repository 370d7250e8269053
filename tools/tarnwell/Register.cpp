// Register.cpp - loading a server and calling its registration entry.
#include "Register.h"

#include "Errors.h"
#include "System.h"

#include <algorithm>
#include <ostream>

namespace tarnwell {

namespace {

constexpr long kErrorProcNotFound = 127;

}  // namespace

HRESULT CallServerRegistration(const std::string& path, bool bUnregister, std::string* pLoaderError) {
    pLoaderError->clear();
    // An absolute path, so that the loader does not search the library path
    // and the server records where it really is.
    const std::string file = AbsolutePath(path);
    void* hModule = OpenServerModule(file, pLoaderError);
    if (!hModule) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    const char* entryName = bUnregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto pEntry = reinterpret_cast<LPFNREGISTERSERVER>(ServerModuleEntry(hModule, entryName));
    if (!pEntry) {
        *pLoaderError = file + " has no entry point " + entryName;
        CloseServerModule(hModule);
        return HRESULT_FROM_WIN32(kErrorProcNotFound);
    }
    // A module loaded by the system has been started by it already; this
    // build's servers export DllMain for their loader to call.
    auto pDllMain = reinterpret_cast<LPFNDLLMAIN>(ServerModuleEntry(hModule, "DllMain"));
    if (pDllMain && !pDllMain(static_cast<HINSTANCE>(hModule), DLL_PROCESS_ATTACH, nullptr)) {
        *pLoaderError = file + ": DllMain refused to start the server";
        CloseServerModule(hModule);
        return CO_E_ERRORINDLL;
    }
    ClearErrorInfo();
    HRESULT hr = pEntry();
    if (pDllMain) pDllMain(static_cast<HINSTANCE>(hModule), DLL_PROCESS_DETACH, nullptr);
    CloseServerModule(hModule);
    return hr;
}

std::string ProgramLibraryDir() { return ServerLibraryDirFromProgramDir(ProgramDir()); }

std::string BuildTreeStore() {
    std::string dir = ProgramDir();
    if (dir.empty()) return std::string();
    std::string store = dir + "/../registry/registry.reg";
    if (!FileReadable(store)) return std::string();
    return AbsolutePath(store);
}

const std::vector<std::string>& ServerLibraries() { return PlatformServerLibraries(); }

int RegisterServers(const std::string& dir, bool bUnregister, std::ostream& out, std::ostream& err) {
    std::vector<std::string> servers = ServerLibraries();
    if (bUnregister) std::reverse(servers.begin(), servers.end());
    int status = 0;
    for (const std::string& name : servers) {
        const std::string path = dir + "/" + name;
        if (!FileExists(path)) {
            err << "tarnwell: " << path << " not found; build it, or name its directory with --lib-dir\n";
            status = 1;
            continue;
        }
        std::string loaderError;
        HRESULT hr = CallServerRegistration(path, bUnregister, &loaderError);
        if (SUCCEEDED(hr)) {
            out << (bUnregister ? "unregistered " : "registered ") << AbsolutePath(path) << '\n';
            continue;
        }
        std::string description, source;
        TakeErrorInfo(&description, &source);
        ProviderFailure failure(hr, std::string(bUnregister ? "unregistering " : "registering ") + AbsolutePath(path),
                                description, source, loaderError);
        err << FormatFailure(failure);
        status = 1;
    }
    return status;
}

}  // namespace tarnwell
