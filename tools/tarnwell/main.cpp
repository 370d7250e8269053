// main.cpp - tarnwell, the command-line consumer of the provider.
#include "Commands.h"

#include <comrt.h>

#include <iostream>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(true);
    std::vector<std::string> args(argv + 1, argv + argc);
    CoInitialize(nullptr);
    int status = tarnwell::RunTarnwell(args, tarnwell::DetectTerminals(), std::cin, std::cout, std::cerr);
    std::cout.flush();
    CoUninitialize();
    return status;
}
