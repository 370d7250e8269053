// Registry.cpp - scratch stores and server registration.
#include "Registry.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace testsupport {

// Gives a test a registry store of its own and registers COM servers from their library files.
// While a CScratchStore lives, COMRT_REGISTRY names a file in its directory, so it must exist
// before RegisterServer runs an entry point if the registration is to land there. RegisterServers
// calls RegisterServer for each path and keeps the libraries loaded.
CScratchStore::CScratchStore(const char* prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
    if (!mkdtemp(pattern.data())) return;
    m_dir = pattern;
    m_store = m_dir + "/registry.reg";
    if (const char* psz = getenv("COMRT_REGISTRY")) {
        m_bHadPrevious = true;
        // Copied now, because the setenv below may invalidate the pointer getenv returned.
        m_previous = psz;
    }
    setenv("COMRT_REGISTRY", m_store.c_str(), 1);
}

CScratchStore::~CScratchStore() {
    if (m_dir.empty()) return;
    if (m_bHadPrevious)
        setenv("COMRT_REGISTRY", m_previous.c_str(), 1);
    else
        unsetenv("COMRT_REGISTRY");
    // With an error_code, a file system failure is reported and not thrown out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

HRESULT RegisterServer(const std::string& path, bool bKeepLoaded, std::string* pError, bool bUnregister) {
    auto fail = [&](const std::string& why) {
        if (pError) *pError = path + ": " + why;
        return E_FAIL;
    };
    char szReal[PATH_MAX];
    // A resolved path holds a slash, so dlopen opens that file; a bare name such as libx.so would
    // be looked for in the library search path.
    void* hModule = dlopen(realpath(path.c_str(), szReal) ? szReal : path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!hModule) return fail(std::string("cannot load: ") + dlerror());
    const char* pszEntry = bUnregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto pfnMain = reinterpret_cast<LPFNDLLMAIN>(dlsym(hModule, "DllMain"));
    auto pfnEntry = reinterpret_cast<LPFNREGISTERSERVER>(dlsym(hModule, pszEntry));
    // Stands for the first two failures below; only the entry point's own result replaces it.
    HRESULT hr = E_FAIL;
    if (!pfnEntry) {
        fail(std::string("no ") + pszEntry);
    } else if (pfnMain && !pfnMain(hModule, DLL_PROCESS_ATTACH, nullptr)) {
        fail("DllMain refused to attach");
    } else if (FAILED(hr = pfnEntry())) {
        fail(std::string(pszEntry) + " failed");
    }
    if (!bKeepLoaded) dlclose(hModule);
    return hr;
}

HRESULT RegisterServers(std::initializer_list<const char*> paths, std::string* pError) {
    for (const char* pszPath : paths) {
        HRESULT hr = RegisterServer(pszPath, true, pError);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace testsupport
