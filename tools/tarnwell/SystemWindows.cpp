// SystemWindows.cpp - the tool's system services on Windows: LoadLibrary,
// full path names, console handles and plain line input.
#include "System.h"

#include "Shell.h"
#include "Text.h"

#include <comrt.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace tarnwell {

namespace {

// Implements the tool's system services with Win32 calls. Callers pass and receive UTF-8; paths
// are converted to UTF-16 on the way into the wide API and back on the way out. A server module is
// opened first, its entry looked up by name next, and closed last, with the handle travelling as a
// plain void pointer. Terminal input is a prompt followed by one getline per call, and no state is
// shared between the functions.
std::string SystemMessage(DWORD dwError) {
    LPWSTR pszText = nullptr;
    // With the allocate flag the system stores a buffer pointer through the cast argument, so that
    // buffer has to go back through LocalFree. Inserts are ignored because no arguments are
    // supplied for placeholders such as %1.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, dwError, 0, reinterpret_cast<LPWSTR>(&pszText), 0, nullptr);
    std::string text = n ? Utf16ToUtf8(pszText) : "error " + std::to_string(dwError);
    if (pszText) LocalFree(pszText);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

void* OpenServerModule(const std::string& path, std::string* pError) {
    HMODULE hModule = LoadLibraryW(Utf8ToUtf16(path).c_str());
    // The error text is written only on failure; after a successful load *pError keeps what it
    // held.
    if (!hModule) *pError = "cannot load " + path + ": " + SystemMessage(GetLastError());
    return hModule;
}

ModuleEntry ServerModuleEntry(void* hModule, const char* name) {
    return reinterpret_cast<ModuleEntry>(GetProcAddress(static_cast<HMODULE>(hModule), name));
}

void CloseServerModule(void* hModule) { FreeLibrary(static_cast<HMODULE>(hModule)); }

std::string AbsolutePath(const std::string& path) {
    OleString wide = Utf8ToUtf16(path);
    // Asked with size 0, the call returns the length including the terminating zero; the second
    // call returns it without. For C:\a that is 5, then 4, and the string is cut to 4.
    DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    OleString full(n, OLECHR('\0'));
    n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    if (n == 0 || n >= full.size()) return path;
    full.resize(n);
    return Utf16ToUtf8(full);
}

std::string ProgramDir() {
    // A result equal to cch means the path was truncated, so the buffer doubles from 260 up to
    // 16640 characters; beyond that the directory is reported as empty.
    for (DWORD cch = MAX_PATH; cch <= 32768; cch *= 2) {
        OleString buffer(cch, OLECHR('\0'));
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), cch);
        if (n == 0) return std::string();
        if (n < cch) {
            buffer.resize(n);
            std::string exe = Utf16ToUtf8(buffer);
            return exe.substr(0, exe.find_last_of("\\/"));
        }
    }
    return std::string();
}

bool FileExists(const std::string& path) {
    return GetFileAttributesW(Utf8ToUtf16(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool FileReadable(const std::string& path) {
    // The file is really opened, since attributes alone do not tell whether this user may read it.
    HANDLE h = CreateFileW(Utf8ToUtf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

// The data conversion library and the XML parser are the system's own.
const std::vector<std::string>& PlatformServerLibraries() {
    static const std::vector<std::string> kServers = {"tarnwell.dll"};
    return kServers;
}

std::string ServerLibraryDirFromProgramDir(const std::string& programDir) {
    return programDir.empty() ? "." : programDir;
}

bool StreamIsTerminal(int stream) {
    const DWORD kHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    if (stream < 0 || stream > 2) return false;
    DWORD mode = 0;
    // GetConsoleMode fails for a file or a pipe, which is how redirected streams are told from a
    // console.
    return GetConsoleMode(GetStdHandle(kHandles[stream]), &mode) != 0;
}

void SetProcessEnvironment(const char* pszName, const std::string& value) {
    std::string assignment = std::string(pszName) + "=" + value;
    _putenv(assignment.c_str());
}

void UseBinaryStandardStreams() {
    // In text mode the runtime would write each \n as \r\n.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

namespace {

// The console keeps its own line editing and history.
class ConsoleLineSource : public LineSource {
public:
    bool ReadLine(const char* pszPrompt, std::string* pLine) override {
        std::cout << pszPrompt << std::flush;
        // A last line without a newline is still delivered; false comes only when nothing more
        // could be read.
        if (!std::getline(std::cin, *pLine)) {
            std::cout << '\n';
            return false;
        }
        if (!pLine->empty() && pLine->back() == '\r') pLine->pop_back();
        return true;
    }
};

}  // namespace

std::unique_ptr<LineSource> MakeTerminalLineSource() { return std::make_unique<ConsoleLineSource>(); }

// The console's own Ctrl-C handling stays: it ends the program.
RunningStatementMark::RunningStatementMark() {}
RunningStatementMark::~RunningStatementMark() {}

}  // namespace tarnwell
