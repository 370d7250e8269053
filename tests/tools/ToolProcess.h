// ToolProcess.h - runs a built program with arguments and standard input,
// and hands back its exit status and both output streams.
#pragma once

#include <string>
#include <vector>

namespace tools_test {

struct ToolResult {
    int status = -1;  // the exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs program with args; input becomes its standard input (not a terminal).
ToolResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input = std::string());

// A fresh directory under the system's temporary directory.
std::string MakeTempDir();

}  // namespace tools_test
