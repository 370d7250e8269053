// The registry store under several processes that register and unregister
// servers at once, and with a writer killed in the middle of a write.
//
// Every child registers and unregisters servers of its own, as a server's
// DllRegisterServer and DllUnregisterServer do: each step (a key made, a
// value set, a tree deleted) is one call and one write of the store. A
// child reports each step once its call has returned. At the end the store
// must read back as exactly the steps that were reported; of a killed
// child, the step it was in may have landed whole or not at all, nothing in
// between.
#include <gtest/gtest.h>

#include <comrt.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string N(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// One step of a registration or unregistration.
struct CStep {
    enum Kind { CreateKey, SetValue, DeleteTree } kind;
    std::string path, name, value;
};

// The steps of child w: servers registered, some unregistered, registered again.
std::vector<CStep> StepsOf(int w, int cServers, int cRounds) {
    std::vector<CStep> steps;
    for (int r = 0; r < cRounds; ++r) {
        for (int i = 0; i < cServers; ++i) {
            char szGuid[64];
            std::snprintf(szGuid, sizeof szGuid, "{5EA1AB1E-%04X-%04X-0000-000000000000}", w, i);
            std::string clsid = std::string("CLSID\\") + szGuid;
            std::string progid = "Reliability.W" + std::to_string(w) + ".S" + std::to_string(i);
            std::string module = "/opt/w" + std::to_string(w) + "/server" + std::to_string(i) + "-r" + std::to_string(r) + ".so";
            steps.push_back({CStep::CreateKey, clsid, "", ""});
            steps.push_back({CStep::SetValue, clsid, "", progid + " round " + std::to_string(r)});
            steps.push_back({CStep::CreateKey, clsid + "\\InprocServer32", "", ""});
            steps.push_back({CStep::SetValue, clsid + "\\InprocServer32", "", module});
            steps.push_back({CStep::SetValue, clsid + "\\InprocServer32", "ThreadingModel", "Apartment"});
            steps.push_back({CStep::CreateKey, progid + "\\CLSID", "", ""});
            steps.push_back({CStep::SetValue, progid + "\\CLSID", "", szGuid});
            // every other server goes away again before the next round
            if ((i + r) % 2 == 0 && r + 1 < cRounds) {
                steps.push_back({CStep::DeleteTree, clsid, "", ""});
                steps.push_back({CStep::DeleteTree, progid, "", ""});
            }
        }
    }
    return steps;
}

bool IsOwnedBy(const std::string& path, int w) {
    char szTag[32];
    std::snprintf(szTag, sizeof szTag, "{5EA1AB1E-%04X-", w);
    return path.find(szTag) != std::string::npos || path.rfind("Reliability.W" + std::to_string(w) + ".", 0) == 0;
}

// The store as key paths, each with its values (name to text).
using CTree = std::map<std::string, std::map<std::string, std::string>>;

void Apply(CTree& tree, const CStep& step) {
    switch (step.kind) {
    case CStep::CreateKey:
    case CStep::SetValue:
        for (size_t pos = step.path.find('\\'); pos != std::string::npos; pos = step.path.find('\\', pos + 1))
            tree[step.path.substr(0, pos)];
        if (step.kind == CStep::SetValue)
            tree[step.path][step.name] = step.value;
        else
            tree[step.path];
        break;
    case CStep::DeleteTree:
        for (auto it = tree.begin(); it != tree.end();) {
            if (it->first == step.path || it->first.rfind(step.path + "\\", 0) == 0)
                it = tree.erase(it);
            else
                ++it;
        }
        break;
    }
}

CTree Model(const std::vector<CStep>& steps, size_t cDone) {
    CTree tree;
    for (size_t i = 0; i < cDone; ++i) Apply(tree, steps[i]);
    return tree;
}

bool RunStep(const CStep& step) {
    std::u16string path = W(step.path);
    HKEY hKey = nullptr;
    switch (step.kind) {
    case CStep::CreateKey:
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr) !=
            ERROR_SUCCESS)
            return false;
        RegCloseKey(hKey);
        return true;
    case CStep::SetValue: {
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_ALL_ACCESS, &hKey) != ERROR_SUCCESS) return false;
        std::u16string name = W(step.name), value = W(step.value);
        LSTATUS s = RegSetValueExW(hKey, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
        RegCloseKey(hKey);
        return s == ERROR_SUCCESS;
    }
    case CStep::DeleteTree:
        return RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str()) == ERROR_SUCCESS;
    }
    return false;
}

// Reads the whole store back through the registry functions.
bool ReadKey(HKEY hKey, const std::string& path, CTree& tree) {
    auto& values = tree[path];
    for (DWORD i = 0;; ++i) {
        char16_t szName[256];
        BYTE data[1024];
        DWORD cchName = 256, cbData = sizeof data, type = 0;
        LSTATUS s = RegEnumValueW(hKey, i, szName, &cchName, nullptr, &type, data, &cbData);
        if (s == ERROR_NO_MORE_ITEMS) break;
        if (s != ERROR_SUCCESS || type != REG_SZ) return false;
        std::u16string value(reinterpret_cast<const char16_t*>(data), cbData / sizeof(char16_t));
        while (!value.empty() && value.back() == 0) value.pop_back();
        values[N(std::u16string(szName, cchName))] = N(value);
    }
    for (DWORD i = 0;; ++i) {
        char16_t szName[256];
        DWORD cchName = 256;
        LSTATUS s = RegEnumKeyExW(hKey, i, szName, &cchName, nullptr, nullptr, nullptr, nullptr);
        if (s == ERROR_NO_MORE_ITEMS) break;
        if (s != ERROR_SUCCESS) return false;
        std::string name = N(std::u16string(szName, cchName));
        std::string child = path.empty() ? name : path + "\\" + name;
        HKEY hChild = nullptr;
        if (RegOpenKeyExW(hKey, W(name).c_str(), 0, KEY_READ, &hChild) != ERROR_SUCCESS) return false;
        bool ok = ReadKey(hChild, child, tree);
        RegCloseKey(hChild);
        if (!ok) return false;
    }
    return true;
}

CTree Owned(const CTree& tree, int w) {
    CTree part;
    for (const auto& [path, values] : tree)
        if (IsOwnedBy(path, w)) part[path] = values;
    return part;
}

std::string Describe(const CTree& tree) {
    std::string s;
    for (const auto& [path, values] : tree) {
        s += path + "\n";
        for (const auto& [name, value] : values) s += "  " + (name.empty() ? "@" : name) + "=" + value + "\n";
    }
    return s;
}

class RegistryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char szDir[] = "/tmp/reliability-registry-XXXXXX";
        ASSERT_NE(mkdtemp(szDir), nullptr);
        m_strDir = szDir;
        setenv("COMRT_REGISTRY", (m_strDir + "/registry.reg").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("COMRT_REGISTRY");
        std::error_code ec;
        std::filesystem::remove_all(m_strDir, ec);
    }

    struct CChild {
        pid_t pid = -1;
        int fd = -1;  // the read end of the child's report pipe
        size_t cDone = 0;
        std::vector<CStep> steps;
    };

    // Starts a child that runs its steps and writes one byte after each.
    // pauseMs > 0 makes its every write wait that long before the rename.
    CChild Start(int w, std::vector<CStep> steps, int pauseMs = 0) {
        CChild child;
        child.steps = std::move(steps);
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        child.pid = fork();
        if (child.pid == 0) {
            close(fds[0]);
            if (pauseMs > 0) setenv("COMRT_REGISTRY_TEST_PAUSE", std::to_string(pauseMs).c_str(), 1);
            for (const CStep& step : child.steps) {
                if (!RunStep(step)) _exit(2);
                char c = 1;
                if (write(fds[1], &c, 1) != 1) _exit(3);
            }
            _exit(0);
        }
        close(fds[1]);
        child.fd = fds[0];
        return child;
    }

    // Reads what the child has reported so far; false at its end of file.
    static bool Drain(CChild& child, int timeoutMs) {
        pollfd pfd{child.fd, POLLIN, 0};
        if (poll(&pfd, 1, timeoutMs) <= 0) return true;
        char buf[256];
        ssize_t n = read(child.fd, buf, sizeof buf);
        if (n <= 0) return false;
        child.cDone += static_cast<size_t>(n);
        return true;
    }

    static void Finish(CChild& child, bool bKilled) {
        while (Drain(child, 10000)) {
        }
        close(child.fd);
        int status = 0;
        ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
        if (bKilled) {
            EXPECT_TRUE(WIFSIGNALED(status));
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0) << "a child's registry call failed";
            EXPECT_EQ(child.cDone, child.steps.size());
        }
    }

    CTree ReadStore() {
        CTree tree;
        EXPECT_TRUE(ReadKey(HKEY_CLASSES_ROOT, "", tree)) << "the store does not read back";
        tree.erase("");
        return tree;
    }

    // Every child's part of the store is its reported steps; a killed
    // child's may also hold the step it was in.
    void ExpectStore(const std::vector<CChild>& children, const std::vector<bool>& killed) {
        CTree actual = ReadStore();
        for (size_t w = 0; w < children.size(); ++w) {
            const CChild& child = children[w];
            CTree part = Owned(actual, static_cast<int>(w));
            CTree done = Owned(Model(child.steps, child.cDone), static_cast<int>(w));
            if (killed[w] && part != done && child.cDone < child.steps.size()) {
                CTree next = Owned(Model(child.steps, child.cDone + 1), static_cast<int>(w));
                EXPECT_EQ(Describe(part), Describe(next)) << "child " << w << " after " << child.cDone << " steps";
            } else {
                EXPECT_EQ(Describe(part), Describe(done)) << "child " << w << " after " << child.cDone << " steps";
            }
        }
        // Nothing but the children's keys and their shared parent.
        for (const auto& [path, values] : actual) {
            bool bOwned = path == "CLSID";
            for (size_t w = 0; w < children.size(); ++w) bOwned = bOwned || IsOwnedBy(path, static_cast<int>(w));
            EXPECT_TRUE(bOwned) << "stray key " << path;
        }
    }

    std::string m_strDir;
};

TEST_F(RegistryStoreTest, RegistrationsFromSeveralProcessesAllLand) {
    constexpr int kChildren = 4;
    std::vector<CChild> children;
    for (int w = 0; w < kChildren; ++w) children.push_back(Start(w, StepsOf(w, 3, 2)));
    for (auto& child : children) Finish(child, false);
    ExpectStore(children, std::vector<bool>(kChildren, false));
}

// One writer is stopped while it holds the lock with its new store written
// but not yet in place, another at a moment chosen at random; the others
// go on, and every child's part of the store is whole.
TEST_F(RegistryStoreTest, WritersKilledMidWriteLeaveAWholeStore) {
    std::mt19937 random(20240531);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::error_code ec;
        std::filesystem::remove(m_strDir + "/registry.reg", ec);
        constexpr int kChildren = 4;
        std::vector<CChild> children;
        children.push_back(Start(0, StepsOf(0, 3, 2), 40));  // pauses inside every write
        for (int w = 1; w < kChildren; ++w) children.push_back(Start(w, StepsOf(w, 3, 2)));

        // Child 0: killed in the pause of the write after a few steps.
        size_t cStopAt = 3 + random() % 12;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (children[0].cDone < cStopAt && std::chrono::steady_clock::now() < deadline)
            if (!Drain(children[0], 50)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        kill(children[0].pid, SIGKILL);

        // Child 1: killed at a random moment of its run.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        kill(children[1].pid, SIGKILL);

        Finish(children[0], true);
        Finish(children[1], true);
        for (int w = 2; w < kChildren; ++w) Finish(children[w], false);
        EXPECT_LT(children[0].cDone, children[0].steps.size());
        ExpectStore(children, {true, true, false, false});
    }
}

}  // namespace
