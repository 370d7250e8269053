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

// A program run on a pseudo-terminal of its own, as a person at a terminal
// runs it: its standard streams are the terminal, and what is typed goes
// through the terminal's line discipline (Ctrl-C, "\x03", becomes SIGINT).
// A program still running when the object goes is killed.
class TerminalProgram {
public:
    TerminalProgram(const std::string& program, const std::vector<std::string>& args);
    ~TerminalProgram();
    TerminalProgram(const TerminalProgram&) = delete;
    TerminalProgram& operator=(const TerminalProgram&) = delete;

    void Type(const std::string& text);
    // Reads the terminal until text has appeared in what was read since the
    // last call, at most timeoutSeconds; returns that output either way.
    std::string ReadUntil(const std::string& text, int timeoutSeconds = 20);
    // Waits at most timeoutSeconds for the program to end: its exit status,
    // 128 + the signal's number when a signal ended it, or -1 when it had
    // not ended (it is killed when the object goes).
    int Wait(int timeoutSeconds = 20);

private:
    int m_fd = -1;
    int m_pid = -1;
    std::string m_pending;
};

// A fresh directory under the system's temporary directory.
std::string MakeTempDir();

// A fresh temporary directory, removed with everything in it when the
// object goes.
class TempDir {
public:
    TempDir() : m_path(MakeTempDir()) {}
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace tools_test
