// main.cpp - tarnwell, the command-line consumer of the provider.
#include "Commands.h"
#include "Options.h"
#include "Register.h"
#include "System.h"

#include <comrt.h>

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);

    // Run from a build tree, the program uses the store that the build
    // registered its servers in, unless COMRT_REGISTRY names one. register
    // and unregister always write the user's store (or COMRT_REGISTRY's).
    const char* pszStore = std::getenv("COMRT_REGISTRY");
    if (!pszStore || !*pszStore) {
        tarnwell::Command command = tarnwell::ParseCommandLine(args).invocation.command;
        if (command != tarnwell::Command::Register && command != tarnwell::Command::Unregister) {
            std::string store = tarnwell::BuildTreeStore();
            if (!store.empty()) tarnwell::SetProcessEnvironment("COMRT_REGISTRY", store);
        }
    }

    tarnwell::UseBinaryStandardStreams();
    CoInitialize(nullptr);
    int status = tarnwell::RunTarnwell(args, tarnwell::DetectTerminals(), std::cin, std::cout, std::cerr);
    std::cout.flush();
    CoUninitialize();
    return status;
}
