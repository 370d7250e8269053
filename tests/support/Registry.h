// Registry.h - a temporary registry store, and servers registered into it.
//
// Every suite that reaches a server by ProgID or CLSID works in a registry
// store of its own (COMRT_REGISTRY), in a scratch directory removed at the
// end, and registers the servers it needs from their build outputs with
// their own DllRegisterServer, as regsvr does. Nothing here asserts: each
// step says whether it worked and why not, so a gtest fixture, a test
// environment and a harness that runs on many threads use the same code.
#pragma once

#include <comrt.h>

#include <initializer_list>
#include <string>

namespace testsupport {

// A scratch directory with a registry store in it, named by COMRT_REGISTRY
// while the object lives. The variable's earlier value comes back and the
// directory is removed when it ends.
class CScratchStore {
public:
    // prefix names the directory under /tmp ("provider_tests").
    explicit CScratchStore(const char* prefix);
    ~CScratchStore();
    CScratchStore(const CScratchStore&) = delete;
    CScratchStore& operator=(const CScratchStore&) = delete;

    // False when the directory could not be made; nothing else is set then.
    bool ok() const { return !m_dir.empty(); }
    const std::string& dir() const { return m_dir; }
    const std::string& store() const { return m_store; }
    std::string File(const std::string& name) const { return m_dir + "/" + name; }

private:
    std::string m_dir;
    std::string m_store;
    bool m_bHadPrevious = false;
    std::string m_previous;
};

// Loads the server at path, runs its DllMain attach and its
// DllRegisterServer (or DllUnregisterServer). With bKeepLoaded the server
// stays loaded for the rest of the process, as the suites that register
// once keep theirs; otherwise it is unloaded again, as regsvr does. On a
// failure *pError (if given) says which step failed.
HRESULT RegisterServer(const std::string& path, bool bKeepLoaded = true, std::string* pError = nullptr,
                       bool bUnregister = false);

// Each of paths, in order; the first failure ends the list.
HRESULT RegisterServers(std::initializer_list<const char*> paths, std::string* pError = nullptr);

// Writes bytes to path, replacing the file.
bool WriteFile(const std::string& path, const std::string& bytes);

}  // namespace testsupport
