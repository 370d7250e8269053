// Commands.h - the tarnwell program, apart from its process setup.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tarnwell {

// Which standard streams are terminals: the default output format, the
// shell's prompts and the elapsed-time display depend on it.
struct Terminals {
    bool bStdin = false;
    bool bStdout = false;
    bool bStderr = false;
};

Terminals DetectTerminals();

// Runs one command line (the words after the program name) and returns the
// exit status: 0 success, 1 the provider or a server refused, 2 usage error.
int RunTarnwell(const std::vector<std::string>& args, const Terminals& terminals, std::istream& in,
                std::ostream& out, std::ostream& err);

}  // namespace tarnwell
