// ToolProcess.cpp - fork and exec with files for the standard streams.
#include "ToolProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tools_test {

namespace {

// A file that cannot be opened yields an empty string rather than an error. Binary mode keeps
// every byte as the program wrote it.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

std::string MakeTempDir() {
    const char* base = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarnwell-tools-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern has to be a writable buffer, and
    // afterwards it holds the real path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

ToolResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input) {
    // One directory serves all calls and goes at process exit. Each call overwrites the same three
    // files, so calls must not overlap.
    static const TempDir s_scratch;
    const std::string& dir = s_scratch.path();
    const std::string inPath = dir + "/stdin", outPath = dir + "/stdout", errPath = dir + "/stderr";
    {
        // The stream closes at the end of this block, before the fork, so the child finds the
        // complete input on disk.
        std::ofstream in(inPath, std::ios::binary | std::ios::trunc);
        in << input;
    }
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // With files instead of pipes the parent can wait first and read later: the child never
        // blocks on a full pipe.
        int fdIn = open(inPath.c_str(), O_RDONLY);
        int fdOut = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int fdErr = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fdIn < 0 || fdOut < 0 || fdErr < 0) _exit(127);
        dup2(fdIn, 0);
        dup2(fdOut, 1);
        dup2(fdErr, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
        // from the parent, which would otherwise run twice.
        _exit(127);
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) break;
    }
    ToolResult result;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

TerminalProgram::TerminalProgram(const std::string& program, const std::vector<std::string>& args) {
    int fd = -1;
    // The child gets the new terminal as its controlling terminal and standard streams; the parent
    // keeps the master side in fd.
    pid_t pid = forkpty(&fd, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    m_fd = fd;
    m_pid = pid;
}

TerminalProgram::~TerminalProgram() {
    if (m_pid > 0) {
        // Wait sets m_pid to -1 once it has reaped the child, so a number the system may have
        // reused is not signalled here.
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_fd >= 0) close(m_fd);
}

void TerminalProgram::Type(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // write may accept only part of the text; done marks where the next attempt resumes.
        ssize_t n = write(m_fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("writing to the terminal failed");
        done += static_cast<size_t>(n);
    }
}

std::string TerminalProgram::ReadUntil(const std::string& text, int timeoutSeconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (m_pending.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{m_fd, POLLIN, 0};
        // Polling in slices of 100 ms lets the loop look at the deadline even when the program
        // prints nothing.
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        ssize_t n = read(m_fd, buf, sizeof buf);
        if (n <= 0) break;  // the program ended and closed the terminal
        m_pending.append(buf, static_cast<size_t>(n));
    }
    std::string seen;
    size_t at = m_pending.find(text);
    if (at == std::string::npos) {
        seen.swap(m_pending);
    } else {
        // Output after the match stays for the next call: with "a> b" pending and "> " awaited,
        // "a> " is returned and "b" is kept.
        seen = m_pending.substr(0, at + text.size());
        m_pending.erase(0, at + text.size());
    }
    return seen;
}

int TerminalProgram::Wait(int timeoutSeconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int wstatus = 0;
    while (std::chrono::steady_clock::now() < end) {
        ReadUntil(std::string(1, '\0'), 0);  // keep the terminal drained
        pid_t r = waitpid(m_pid, &wstatus, WNOHANG);
        if (r == m_pid) {
            m_pid = -1;
            // A program ended by SIGINT, signal 2, gives 130, as a shell reports it.
            if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
            return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

}  // namespace tools_test
