// The registry store under several processes that register and unregister
// servers at once, and with a writer killed in the middle of a write; and
// stores that must not be used as they are: ones others could have written,
// ones that are no regular file, keys nested without end, no store at all,
// and a store that is a symbolic link.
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
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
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

// ---------------------------------------------------------------- stores not to be used

#if defined(__SANITIZE_ADDRESS__)
#define STORE_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STORE_TEST_SANITIZED 1
#endif
#endif

// Runs body in a child process held to a few seconds and, outside the
// sanitizers (whose shadow memory a cap would break), to 1 GB, so that a
// store which blocks its reader or grows without end fails the case and not
// the whole run. The child's report, or nothing when it did not finish.
std::optional<std::string> InChild(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        close(fds[0]);
        alarm(10);
#ifndef STORE_TEST_SANITIZED
        rlimit cap{rlim_t(1) << 30, rlim_t(1) << 30};
        setrlimit(RLIMIT_AS, &cap);
#endif
        std::string report = body();
        size_t done = 0;
        while (done < report.size()) {
            ssize_t n = write(fds[1], report.data() + done, report.size() - done);
            if (n <= 0) _exit(3);
            done += size_t(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string report;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) report.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return report;
}

// The description of the error information the last call posted, or "".
std::string PostedWhy() {
    IErrorInfo* pInfo = nullptr;
    if (GetErrorInfo(0, &pInfo) != S_OK || !pInfo) return std::string();
    BSTR bstr = nullptr;
    std::string why;
    if (SUCCEEDED(pInfo->GetDescription(&bstr)) && bstr) why = N(std::u16string(bstr, SysStringLen(bstr)));
    SysFreeString(bstr);
    pInfo->Release();
    return why;
}

// A server class whose InprocServer32 names a library that is not there: a
// consumer that trusts the store tries to load it and fails with
// CO_E_DLLNOTFOUND, one that refuses the store never gets that far.
const CLSID kPlantedClass = {0x5EA1AB1E, 0x0000, 0x0000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xBA, 0xD0}};
const char kPlantedStore[] =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "[HKEY_CLASSES_ROOT\\CLSID]\n"
    "\n"
    "[HKEY_CLASSES_ROOT\\CLSID\\{5EA1AB1E-0000-0000-0000-00000000BAD0}]\n"
    "\n"
    "[HKEY_CLASSES_ROOT\\CLSID\\{5EA1AB1E-0000-0000-0000-00000000BAD0}\\InprocServer32]\n"
    "@=\"/nonexistent/planted-server.so\"\n";

// What a consumer's calls answered over one store.
struct CAnswers {
    LSTATUS read = -1;       // RegOpenKeyExW of CLSID
    HRESULT activate = S_OK;  // CoGetClassObject of the planted class
    LSTATUS write = -1;      // RegCreateKeyExW of a new key
    std::string readWhy, writeWhy;
};

// Runs the three calls in a child, with COMRT_REGISTRY set to store (or, for
// an empty store, with no store path at all).
std::optional<CAnswers> TryStore(const std::string& store) {
    std::optional<std::string> report = InChild([&] {
        if (store.empty()) {
            unsetenv("COMRT_REGISTRY");
            unsetenv("XDG_DATA_HOME");
            unsetenv("HOME");
        } else {
            setenv("COMRT_REGISTRY", store.c_str(), 1);
        }
        CAnswers a;
        HKEY hKey = nullptr;
        a.read = RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_READ, &hKey);
        a.readWhy = PostedWhy();
        if (hKey) RegCloseKey(hKey);
        IUnknown* pUnk = nullptr;
        a.activate = CoGetClassObject(kPlantedClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                      reinterpret_cast<void**>(&pUnk));
        if (pUnk) pUnk->Release();
        hKey = nullptr;
        a.write = RegCreateKeyExW(HKEY_CLASSES_ROOT, u"Probe", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr);
        a.writeWhy = PostedWhy();
        if (hKey) RegCloseKey(hKey);
        std::ostringstream out;
        out << a.read << '\n' << a.activate << '\n' << a.write << '\n' << a.readWhy << '\n' << a.writeWhy << '\n';
        return out.str();
    });
    if (!report) return std::nullopt;
    std::istringstream in(*report);
    CAnswers a;
    in >> a.read >> a.activate >> a.write;
    in.ignore(1);
    std::getline(in, a.readWhy);
    std::getline(in, a.writeWhy);
    return a;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteText(const std::string& path, const std::string& text, mode_t mode = 0600) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::set<std::string> Entries(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

class StoreSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        char szDir[] = "/tmp/reliability-store-XXXXXX";
        ASSERT_NE(mkdtemp(szDir), nullptr);
        m_strDir = szDir;
    }
    void TearDown() override {
        unsetenv("COMRT_REGISTRY");
        std::error_code ec;
        std::filesystem::permissions(m_strDir, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(m_strDir, ec);
    }
    // A refused store: every call fails with the reason posted, no server
    // is loaded from it and the file keeps its text.
    void ExpectRefused(const std::string& store, const std::string& reason) {
        const std::string before = ReadText(store);
        std::optional<CAnswers> a = TryStore(store);
        ASSERT_TRUE(a) << "the consumer did not finish over " << store;
        EXPECT_EQ(a->read, ERROR_CANTREAD);
        EXPECT_EQ(a->activate, REGDB_E_READREGDB) << "a server named by a refused store was looked for";
        EXPECT_TRUE(a->write == ERROR_CANTWRITE || a->write == ERROR_CANTREAD) << a->write;
        EXPECT_TRUE(Contains(a->readWhy, reason)) << a->readWhy;
        EXPECT_TRUE(Contains(a->writeWhy, reason)) << a->writeWhy;
        EXPECT_EQ(ReadText(store), before);
    }
    std::string m_strDir;
};

// The ssh rule for the store and the directory it is in, on read as on
// write: owned by the user or root, writable by no group and no one else.
TEST_F(StoreSafetyTest, StoresOthersCouldHaveWrittenAreRefused) {
    const struct {
        const char* name;
        mode_t storeMode, dirMode;
        uid_t storeOwner, dirOwner;  // 0: the file stays the user's
        bool bLink;                  // the store path is a link to the store
        const char* reason;          // "" for a store that is used
    } cases[] = {
        {"private", 0600, 0700, 0, 0, false, ""},
        {"readable by all", 0644, 0755, 0, 0, false, ""},
        {"store writable by others", 0666, 0700, 0, 0, false, "registry.reg\" can be written by others (mode 0666)"},
        {"store writable by its group", 0620, 0700, 0, 0, false, "can be written by its group (mode 0620)"},
        {"directory writable by others", 0600, 0777, 0, 0, false, "can be written by others (mode 0777)"},
        {"directory writable by its group", 0600, 0770, 0, 0, false, "can be written by its group (mode 0770)"},
        {"link to a store writable by others", 0666, 0700, 0, 0, true, "can be written by others"},
        {"store of another user", 0600, 0700, 4242, 0, false, "belongs to user id 4242"},
        {"directory of another user", 0600, 0755, 0, 4242, false, "belongs to user id 4242"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.storeOwner || c.dirOwner) && geteuid() != 0) continue;  // only root can give a file away
        const std::string dir = m_strDir + "/" + std::to_string(&c - cases);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        const std::string store = dir + "/registry.reg";
        WriteText(store, kPlantedStore, c.storeMode);
        if (c.storeOwner) {
            ASSERT_EQ(chown(store.c_str(), c.storeOwner, uid_t(-1)), 0);
        }
        std::string path = store;
        if (c.bLink) {
            path = m_strDir + "/link-" + std::to_string(&c - cases) + ".reg";
            ASSERT_EQ(symlink(store.c_str(), path.c_str()), 0);
        }
        ASSERT_EQ(chmod(dir.c_str(), c.dirMode), 0);
        if (c.dirOwner) {
            ASSERT_EQ(chown(dir.c_str(), c.dirOwner, uid_t(-1)), 0);
        }
        if (*c.reason) {
            ExpectRefused(path, c.reason);
        } else {
            std::optional<CAnswers> a = TryStore(path);
            ASSERT_TRUE(a);
            EXPECT_EQ(a->read, ERROR_SUCCESS) << a->readWhy;
            EXPECT_EQ(a->activate, CO_E_DLLNOTFOUND);
            EXPECT_EQ(a->write, ERROR_SUCCESS) << a->writeWhy;
        }
    }
}

// A FIFO would block the reader for good, a device would be read without
// end, and a regular file past the bound is not taken in at all.
TEST_F(StoreSafetyTest, WhatIsNoRegularFileOrTooLargeIsRefusedAtOnce) {
    const std::string fifo = m_strDir + "/fifo.reg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string directory = m_strDir + "/directory.reg";
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    const std::string large = m_strDir + "/large.reg";
    WriteText(large, "Windows Registry Editor Version 5.00\n");
    ASSERT_EQ(truncate(large.c_str(), off_t(65) << 20), 0);  // sparse: takes no room
    const struct {
        const char* name;
        std::string path;
        const char* reason;
    } cases[] = {
        {"FIFO", fifo, "is not a regular file"},
        {"device", "/dev/zero", "is not a regular file"},
        {"directory", directory, "is not a regular file"},
        {"larger than the bound", large, "is larger than 64 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<CAnswers> a = TryStore(c.path);
        ASSERT_TRUE(a) << "the consumer did not finish";
        EXPECT_EQ(a->read, ERROR_CANTREAD);
        EXPECT_EQ(a->write, c.path == large ? ERROR_CANTREAD : ERROR_CANTWRITE);
        EXPECT_TRUE(Contains(a->readWhy, c.reason)) << a->readWhy;
        EXPECT_TRUE(Contains(a->writeWhy, c.reason)) << a->writeWhy;
    }
    // Nothing was made beside them but the lock of the one regular file.
    EXPECT_EQ(Entries(m_strDir), (std::set<std::string>{"directory.reg", "fifo.reg", "large.reg", "large.reg.lock"}));
    EXPECT_FALSE(std::filesystem::exists("/dev/zero.lock"));
}

// With neither COMRT_REGISTRY nor XDG_DATA_HOME nor HOME there is no store
// to use, and no shared directory stands in for one.
TEST_F(StoreSafetyTest, WithoutAStorePathEveryCallSaysSo) {
    struct stat before {};
    const bool bBefore = lstat("/tmp/tarnwell/registry.reg", &before) == 0;
    std::optional<CAnswers> a = TryStore("");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->read, ERROR_CANTREAD);
    EXPECT_EQ(a->activate, REGDB_E_READREGDB);
    EXPECT_EQ(a->write, ERROR_CANTWRITE);
    EXPECT_TRUE(Contains(a->readWhy, "there is no registry store")) << a->readWhy;
    EXPECT_TRUE(Contains(a->writeWhy, "there is no registry store")) << a->writeWhy;
    struct stat after {};
    const bool bAfter = lstat("/tmp/tarnwell/registry.reg", &after) == 0;
    EXPECT_EQ(bAfter, bBefore) << "a store was made under /tmp";
    if (bBefore && bAfter) {
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
}

// A section a million keys deep is refused as it is read, not built and
// then torn down level by level; the deepest key a call may make (512
// below the root) is written and read back, one more is refused.
TEST_F(StoreSafetyTest, KeysNestedBeyondTheLimit) {
    const std::string deep = m_strDir + "/deep.reg";
    std::string section = "[HKEY_CLASSES_ROOT";
    for (int i = 0; i < 1000000; ++i) section += "\\k";
    WriteText(deep, "Windows Registry Editor Version 5.00\n\n" + section + "]\n@=\"bottom\"\n");
    ExpectRefused(deep, "line 3: a key is nested deeper than 512 levels");

    const std::string store = m_strDir + "/registry.reg";
    setenv("COMRT_REGISTRY", store.c_str(), 1);
    std::u16string path;
    for (int i = 0; i < 512; ++i) path += i ? u"\\k" : u"k";
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
              ERROR_SUCCESS);
    HKEY hMore = nullptr;
    EXPECT_EQ(RegCreateKeyExW(hKey, u"one-more", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hMore, nullptr),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(hKey);
    // Read back from a copy of the file, which no process has read before.
    const std::string copy = m_strDir + "/copy.reg";
    WriteText(copy, ReadText(store));
    setenv("COMRT_REGISTRY", copy.c_str(), 1);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &hKey), ERROR_SUCCESS) << PostedWhy();
    RegCloseKey(hKey);
}

// The store path is a link: writes go to the link's target, beside which
// the temporary file and the lock are made, and the link stays a link, so
// the store that other paths lead to is the one that changes.
TEST_F(StoreSafetyTest, AStoreThatIsALinkIsWrittenAtItsTarget) {
    const std::string real = m_strDir + "/real", links = m_strDir + "/links";
    ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(links.c_str(), 0700), 0);
    const char kBefore[] = "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\Before]\n@=\"kept\"\n";
    const struct {
        const char* name;
        const char* target;  // as the link holds it
        const char* via;     // a second link the first leads through, or null
        bool bTargetExists;
    } cases[] = {
        {"absolute", nullptr, nullptr, true},
        {"relative", "../real/%s", nullptr, true},
        {"through a second link", nullptr, "hop", true},
        {"to a store not made yet", nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = "store" + std::to_string(&c - cases) + ".reg";
        const std::string target = real + "/" + file;
        if (c.bTargetExists) WriteText(target, kBefore);
        std::string linkText = target;
        if (c.target) {
            char buf[256];
            std::snprintf(buf, sizeof buf, c.target, file.c_str());
            linkText = buf;
        }
        if (c.via) {
            const std::string hop = links + "/" + c.via + std::to_string(&c - cases);
            ASSERT_EQ(symlink(linkText.c_str(), hop.c_str()), 0);
            linkText = hop;
        }
        const std::string link = links + "/" + file;
        ASSERT_EQ(symlink(linkText.c_str(), link.c_str()), 0);
        setenv("COMRT_REGISTRY", link.c_str(), 1);

        HKEY hKey = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"Added", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(hKey);
        struct stat st;
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
        const std::string text = ReadText(target);
        EXPECT_TRUE(Contains(text, "[HKEY_CLASSES_ROOT\\Added]")) << text;
        EXPECT_EQ(Contains(text, "[HKEY_CLASSES_ROOT\\Before]\n@=\"kept\""), c.bTargetExists) << text;
        EXPECT_TRUE(std::filesystem::exists(target + ".lock"));
    }
    // Nothing but the links in their directory: no store, lock or temporary file.
    for (const std::string& name : Entries(links)) {
        struct stat st;
        ASSERT_EQ(lstat((links + "/" + name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
    }
}

}  // namespace
