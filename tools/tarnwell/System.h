// System.h - what the tool needs of the operating system beyond COM:
// loading a server module, paths, terminals, the environment and and the
// terminal line source of Shell.h. SystemPosix.cpp and SystemWindows.cpp implement it.
#pragma once

#include <string>
#include <vector>

namespace tarnwell {

// A function of a loaded module, to be cast to its real type.
typedef void (*ModuleEntry)();

// Loads the module at path; null with *pError set when it cannot.
void* OpenServerModule(const std::string& path, std::string* pError);
// The named export of the module, or null.
ModuleEntry ServerModuleEntry(void* hModule, const char* name);
void CloseServerModule(void* hModule);

// The path made absolute (links resolved where the system has them), or the
// path itself when that fails.
std::string AbsolutePath(const std::string& path);
// The directory of the running program, or "".
std::string ProgramDir();
bool FileExists(const std::string& path);
bool FileReadable(const std::string& path);

// The server modules "tarnwell register" registers, in order, and where
// they are found relative to the program's directory.
const std::vector<std::string>& PlatformServerLibraries();
std::string ServerLibraryDirFromProgramDir(const std::string& programDir);

// Whether standard input (0), output (1) or error (2) is a terminal.
bool StreamIsTerminal(int stream);

void SetProcessEnvironment(const char* pszName, const std::string& value);

// Standard output and error take the tool's bytes as they are: the tool
// writes its own line ends (CSV rows end in CR LF), so a system that would
// turn LF into CR LF on the way out must not.
void UseBinaryStandardStreams();

// Marks a statement running for as long as it lives: on a terminal, Ctrl-C
// then does not abandon a line (the statement cannot be cancelled) but says
// so, and a second one ends the program.
class RunningStatementMark {
public:
    RunningStatementMark();
    ~RunningStatementMark();
    RunningStatementMark(const RunningStatementMark&) = delete;
    RunningStatementMark& operator=(const RunningStatementMark&) = delete;
};

}  // namespace tarnwell
