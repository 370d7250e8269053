// Register.h - putting the servers into the registry store and taking them out.
//
// A server registers itself: the tool loads its shared object, starts it the
// way the runtime does (DllMain with DLL_PROCESS_ATTACH and the loader's
// handle, so the server knows its own path), calls DllRegisterServer or
// DllUnregisterServer and unloads it again. Which store is written is the
// runtime's business (COMRT_REGISTRY, else the user's default store).
#pragma once

#include <comrt.h>

#include <iosfwd>
#include <string>
#include <vector>

namespace tarnwell {

// Registers (or unregisters) the one server at path. When the library cannot
// be loaded or lacks the entry point, *pLoaderError says why and the result
// is HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) or (ERROR_PROC_NOT_FOUND).
HRESULT CallServerRegistration(const std::string& path, bool bUnregister, std::string* pLoaderError);

// The library directory beside the program: ../lib from the directory of
// the running executable (true both in the build tree and when installed).
std::string ProgramLibraryDir();

// The registry store of the build tree the program runs from:
// registry/registry.reg in the directory above the program's own (the build
// registers its servers there), or "" when there is none, as for an
// installed program.
std::string BuildTreeStore();

// The servers "tarnwell register" handles, in registration order: the
// conversion library and the DOM server before the provider that uses them.
const std::vector<std::string>& ServerLibraries();

// Registers (or, in reverse order, unregisters) every server of dir,
// reporting each on out and each failure on err. Returns the exit status.
int RegisterServers(const std::string& dir, bool bUnregister, std::ostream& out, std::ostream& err);

}  // namespace tarnwell
