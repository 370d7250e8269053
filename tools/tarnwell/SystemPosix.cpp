// SystemPosix.cpp - the tool's system services on a POSIX system: dlopen,
// realpath, isatty, setenv and libedit.
#include "System.h"

#include "Shell.h"
#include "Statements.h"

#include <dlfcn.h>
#include <editline/readline.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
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

// What Ctrl-C (SIGINT) met: set by the handler, read by the shell. The
// signal may be taken by any thread of the process (the servers start
// threads of their own), so the handler also writes to a pipe that the
// line editor's read waits on beside the terminal.
volatile sig_atomic_t g_bLineInterrupted = 0;
volatile sig_atomic_t g_bStatementRunning = 0;
volatile sig_atomic_t g_nRunningInterrupts = 0;
int g_wakeRead = -1;
int g_wakeWrite = -1;

void OnInterrupt(int) {
    if (!g_bStatementRunning) {
        g_bLineInterrupted = 1;
        const int savedErrno = errno;
        ssize_t written = write(g_wakeWrite, "!", 1);
        (void)written;
        errno = savedErrno;
        return;
    }
    g_nRunningInterrupts = g_nRunningInterrupts + 1;
    if (g_nRunningInterrupts == 1) {
        static const char kNote[] =
            "\ntarnwell: the statement cannot be cancelled, the provider runs it to its end; "
            "Ctrl-C again leaves the shell\n";
        ssize_t written = write(STDERR_FILENO, kNote, sizeof kNote - 1);
        (void)written;
        return;
    }
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
}

void DrainWakePipe() {
    char buf[64];
    while (read(g_wakeRead, buf, sizeof buf) > 0) {
    }
}

// The line editor reads its characters here: Ctrl-C ends the line being
// read (the editor then hands back what it has, which the shell drops).
int ReadCharacter(FILE* stream) {
    for (;;) {
        if (g_bLineInterrupted) return EOF;
        pollfd fds[2] = {{fileno(stream), POLLIN, 0}, {g_wakeRead, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return EOF;
        }
        if (fds[1].revents) {
            DrainWakePipe();
            continue;
        }
        unsigned char c;
        ssize_t n = read(fileno(stream), &c, 1);
        if (n == 1) return c;
        if (n < 0 && errno == EINTR) continue;
        return EOF;
    }
}

class TerminalLineSource : public LineSource {
public:
    TerminalLineSource() {
        // The editor's own signal handling would end the program on Ctrl-C;
        // the shell takes SIGINT itself (without SA_RESTART, so that the
        // read in ReadCharacter returns).
        rl_catch_signals = 0;
        rl_getc_function = ReadCharacter;
        int wake[2];
        if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) == 0) {
            g_wakeRead = wake[0];
            g_wakeWrite = wake[1];
        }
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &m_previous);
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
        sigaction(SIGINT, &m_previous, nullptr);
        if (g_wakeRead >= 0) close(g_wakeRead);
        if (g_wakeWrite >= 0) close(g_wakeWrite);
        g_wakeRead = g_wakeWrite = -1;
    }
    bool ReadLine(const char* pszPrompt, std::string* pLine) override {
        g_bLineInterrupted = 0;
        DrainWakePipe();
        char* p = readline(pszPrompt);
        if (g_bLineInterrupted) {
            // Abandoned: whatever the editor handed back is not input.
            std::free(p);
            g_bLineInterrupted = 0;
            m_bInterrupted = true;
            std::cout << "^C\n" << std::flush;
            pLine->clear();
            return true;
        }
        if (!p) {
            std::cout << '\n';
            return false;
        }
        *pLine = p;
        std::free(p);
        if (!TrimBlanks(*pLine).empty()) add_history(pLine->c_str());
        return true;
    }
    bool TakeInterrupt() override {
        bool b = m_bInterrupted;
        m_bInterrupted = false;
        return b;
    }

private:
    std::string m_historyPath;
    struct sigaction m_previous {};
    bool m_bInterrupted = false;
};

}  // namespace

std::unique_ptr<LineSource> MakeTerminalLineSource() { return std::make_unique<TerminalLineSource>(); }

RunningStatementMark::RunningStatementMark() {
    g_nRunningInterrupts = 0;
    g_bStatementRunning = 1;
}

RunningStatementMark::~RunningStatementMark() { g_bStatementRunning = 0; }

}  // namespace tarnwell
