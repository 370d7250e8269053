// regsvr.cpp - registers or unregisters one in-process server.
//
//   regsvr [-u] PATH
//
// Loads the shared object at PATH, calls its DllRegisterServer (or, with -u,
// DllUnregisterServer) and prints the HRESULT. Exit status 0 when it
// succeeded, 1 when it failed, 2 for a usage error.
#include "../tarnwell/Errors.h"
#include "../tarnwell/Register.h"

#include <comrt.h>

#include <cstring>
#include <iostream>
#include <string>

namespace {

// Turns the command line into a single registration call made between CoInitialize and
// CoUninitialize. The argument loop can end the program early with the help text or a usage error.
// After the call, the loader's message and the COM error information are collected first and
// printed once COM is closed, success on standard output and failure on standard error.
const char kUsage[] =
    "Usage: regsvr [-u] PATH\n"
    "Registers the in-process server PATH (a shared object exporting DllRegisterServer)\n"
    "in the registry store that COMRT_REGISTRY names; -u unregisters it.\n";

}  // namespace

int main(int argc, char** argv) {
    bool bUnregister = false;
    const char* pszPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        // Help ends the program as soon as it is met, even after a PATH, but a bad option further
        // left is reported first.
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::cout << kUsage;
            return 0;
        }
        if (!std::strcmp(argv[i], "-u") || !std::strcmp(argv[i], "--unregister")) {
            bUnregister = true;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            // A lone "-" does not get here, because the test asks for a second character; it is
            // taken as a PATH.
            std::cerr << "regsvr: unknown option '" << argv[i] << "'\n" << kUsage;
            return 2;
        } else if (pszPath) {
            std::cerr << "regsvr: only one PATH can be given\n" << kUsage;
            return 2;
        } else {
            pszPath = argv[i];
        }
    }
    if (!pszPath) {
        std::cerr << kUsage;
        return 2;
    }

    CoInitialize(nullptr);
    std::string loaderError;
    HRESULT hr = tarnwell::CallServerRegistration(pszPath, bUnregister, &loaderError);
    std::string description, source;
    // Taken while COM is still initialised; the strings are used after CoUninitialize.
    tarnwell::TakeErrorInfo(&description, &source);
    CoUninitialize();

    const char* entry = bUnregister ? "DllUnregisterServer" : "DllRegisterServer";
    if (SUCCEEDED(hr)) {
        std::cout << entry << " in " << pszPath << ": " << tarnwell::HResultLabel(hr) << '\n';
        return 0;
    }
    std::cerr << entry << " in " << pszPath << " failed: " << tarnwell::HResultLabel(hr) << '\n'
              << "  " << tarnwell::HResultExplanation(hr) << '\n';
    if (!loaderError.empty()) std::cerr << "  " << loaderError << '\n';
    if (!description.empty()) std::cerr << "  Server message: " << description << '\n';
    return 1;
}
