// Register.cpp - loading a server and calling its registration entry.
#include "Register.h"

#include "Errors.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>

namespace tarnwell {

namespace {

// The Win32 code for a missing entry point. HRESULT_FROM_WIN32 turns it into 0x8007007F, the
// ERROR_PROC_NOT_FOUND result that the header promises.
constexpr long kErrorProcNotFound = 127;

// Also resolves symbolic links. realpath fails on a path that does not exist; the path then comes
// back as given, so a message can still name it.
std::string Absolute(const std::string& path) {
    char szReal[PATH_MAX];
    if (realpath(path.c_str(), szReal)) return szReal;
    return path;
}

}  // namespace

HRESULT CallServerRegistration(const std::string& path, bool bUnregister, std::string* pLoaderError) {
    pLoaderError->clear();
    // An absolute path, so that the loader does not search the library path
    // and the server records where it really is.
    const std::string file = Absolute(path);
    // RTLD_NOW makes an unresolved symbol fail here, with a loader message, instead of in the
    // middle of a registration. RTLD_LOCAL keeps the exported names, which are the same in each
    // server, out of global symbol lookup.
    void* hModule = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!hModule) {
        // Read before any other dl call, which could replace or clear the message.
        const char* why = dlerror();
        *pLoaderError = why ? why : "cannot load " + file;
        return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    }
    const char* entryName = bUnregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto pEntry = reinterpret_cast<LPFNREGISTERSERVER>(dlsym(hModule, entryName));
    if (!pEntry) {
        *pLoaderError = file + " has no entry point " + entryName;
        dlclose(hModule);
        return HRESULT_FROM_WIN32(kErrorProcNotFound);
    }
    // DllMain is optional: a server without one goes straight to its entry point.
    auto pDllMain = reinterpret_cast<LPFNDLLMAIN>(dlsym(hModule, "DllMain"));
    // A refused start gets no DLL_PROCESS_DETACH; the library is only unloaded.
    if (pDllMain && !pDllMain(hModule, DLL_PROCESS_ATTACH, nullptr)) {
        *pLoaderError = file + ": DllMain refused to start the server";
        dlclose(hModule);
        return CO_E_ERRORINDLL;
    }
    // Drops error info left by earlier calls, DllMain included, so what RegisterServers takes
    // after a failure belongs to this entry call.
    ClearErrorInfo();
    HRESULT hr = pEntry();
    // Detach has to run while the code is still mapped, so before dlclose. Its result is ignored;
    // hr already holds the outcome.
    if (pDllMain) pDllMain(hModule, DLL_PROCESS_DETACH, nullptr);
    dlclose(hModule);
    return hr;
}

namespace {

// The directory of the running program, or "".
std::string ProgramDir() {
    char szExe[PATH_MAX];
    // readlink writes no terminator, so one byte is kept back for it.
    ssize_t n = readlink("/proc/self/exe", szExe, sizeof szExe - 1);
    if (n <= 0) return std::string();
    szExe[n] = '\0';
    std::string exe(szExe);
    return exe.substr(0, exe.find_last_of('/'));
}

}  // namespace

std::string ProgramLibraryDir() {
    std::string dir = ProgramDir();
    // Without a program directory the result is relative to the working directory.
    if (dir.empty()) return "../lib";
    return Absolute(dir + "/../lib");
}

std::string BuildTreeStore() {
    std::string dir = ProgramDir();
    if (dir.empty()) return std::string();
    std::string store = dir + "/../registry/registry.reg";
    if (access(store.c_str(), R_OK) != 0) return std::string();
    return Absolute(store);
}

const std::vector<std::string>& ServerLibraries() {
    static const std::vector<std::string> kServers = {"libdataconv.so", "libxmldom.so", "libtarnwell.so"};
    return kServers;
}

// A missing or failing server sets the status to 1, but the remaining ones are still tried.
int RegisterServers(const std::string& dir, bool bUnregister, std::ostream& out, std::ostream& err) {
    std::vector<std::string> servers = ServerLibraries();
    if (bUnregister) std::reverse(servers.begin(), servers.end());
    int status = 0;
    for (const std::string& name : servers) {
        const std::string path = dir + "/" + name;
        if (access(path.c_str(), F_OK) != 0) {
            err << "tarnwell: " << path << " not found; build it, or name its directory with --lib-dir\n";
            status = 1;
            continue;
        }
        std::string loaderError;
        HRESULT hr = CallServerRegistration(path, bUnregister, &loaderError);
        if (SUCCEEDED(hr)) {
            out << (bUnregister ? "unregistered " : "registered ") << Absolute(path) << '\n';
            continue;
        }
        std::string description, source;
        TakeErrorInfo(&description, &source);
        ProviderFailure failure(hr, std::string(bUnregister ? "unregistering " : "registering ") + Absolute(path),
                                description, source, loaderError);
        err << FormatFailure(failure);
        status = 1;
    }
    return status;
}

}  // namespace tarnwell
