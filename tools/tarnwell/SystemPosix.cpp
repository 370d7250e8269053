// SystemPosix.cpp - the tool's system services on a POSIX system: dlopen,
// realpath, isatty, setenv and libedit.
#include "System.h"

#include "Shell.h"
#include "Statements.h"

#include <dlfcn.h>
#include <editline/readline.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

namespace tarnwell {

void* OpenServerModule(const std::string& path, std::string* pError) {
    void* hModule = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!hModule) {
        const char* why = dlerror();
        *pError = why ? why : "cannot load " + path;
    }
    return hModule;
}

ModuleEntry ServerModuleEntry(void* hModule, const char* name) {
    return reinterpret_cast<ModuleEntry>(dlsym(hModule, name));
}

void CloseServerModule(void* hModule) { dlclose(hModule); }

std::string AbsolutePath(const std::string& path) {
    char szReal[PATH_MAX];
    if (realpath(path.c_str(), szReal)) return szReal;
    return path;
}

std::string ProgramDir() {
    char szExe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", szExe, sizeof szExe - 1);
    if (n <= 0) return std::string();
    szExe[n] = '\0';
    std::string exe(szExe);
    return exe.substr(0, exe.find_last_of('/'));
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool FileReadable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

const std::vector<std::string>& PlatformServerLibraries() {
    static const std::vector<std::string> kServers = {"libdataconv.so", "libxmldom.so", "libtarnwell.so"};
    return kServers;
}

std::string ServerLibraryDirFromProgramDir(const std::string& programDir) {
    if (programDir.empty()) return "../lib";
    return AbsolutePath(programDir + "/../lib");
}

bool StreamIsTerminal(int stream) { return isatty(stream) == 1; }

void SetProcessEnvironment(const char* pszName, const std::string& value) { setenv(pszName, value.c_str(), 1); }

void UseBinaryStandardStreams() {}

namespace {

class TerminalLineSource : public LineSource {
public:
    TerminalLineSource() {
        rl_readline_name = const_cast<char*>("tarnwell");
        using_history();
        stifle_history(1000);
        if (const char* home = std::getenv("HOME"); home && *home) {
            m_historyPath = std::string(home) + "/.tarnwell_history";
            read_history(m_historyPath.c_str());
        }
    }
    ~TerminalLineSource() override {
        if (!m_historyPath.empty()) write_history(m_historyPath.c_str());
    }
    bool ReadLine(const char* pszPrompt, std::string* pLine) override {
        char* p = readline(pszPrompt);
        if (!p) {
            std::cout << '\n';
            return false;
        }
        *pLine = p;
        std::free(p);
        if (!TrimBlanks(*pLine).empty()) add_history(pLine->c_str());
        return true;
    }

private:
    std::string m_historyPath;
};

}  // namespace

std::unique_ptr<LineSource> MakeTerminalLineSource() { return std::make_unique<TerminalLineSource>(); }

}  // namespace tarnwell
