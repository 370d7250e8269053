// Activation: ProgIDs, loading a registered in-process server, refusal by
// its DllMain, the per-process server cache and unloading.
#include <dlfcn.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "TempRegistry.h"
#include "TestServer.h"

namespace {

// {6C0E5A52-3D1B-4C8E-9E57-1F2A3B4C5D03}: a class served by a missing or broken file.
DEFINE_GUID(CLSID_Elsewhere, 0x6C0E5A52, 0x3D1B, 0x4C8E, 0x9E, 0x57, 0x1F, 0x2A, 0x3B, 0x4C, 0x5D, 0x03);

// Resolves links and relative parts so that a build path can be compared with the path the runtime
// reports. A path that cannot be resolved, such as one to a missing file, comes back as given.
std::string RealPath(const char* path) {
    char buf[4096];
    return realpath(path, buf) ? buf : path;
}

// The key is relative to HKEY_CLASSES_ROOT. StringFromGUID2 supplies the braces and the
// terminator, so the result can take a subkey such as "\\InprocServer32" directly.
std::u16string ClassKey(REFCLSID clsid) {
    WCHAR sz[CHARS_IN_GUID];
    StringFromGUID2(clsid, sz, CHARS_IN_GUID);
    return std::u16string(u"CLSID\\") + sz;
}

// Whether the loader still has the server's file mapped.
bool IsLoaded(const char* path) {
    // RTLD_NOLOAD yields a handle only for a file that is already mapped, so asking never loads
    // it. A handle that is found adds a reference; without the dlclose below, the question itself
    // would keep the server loaded.
    void* h = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    if (!h) return false;
    dlclose(h);
    return true;
}

std::u16string Text(BSTR b) { return std::u16string(b, SysStringLen(b)); }

// Starts each test with the server registered but not mapped, so an attach count of 1 in a test
// body means the first load made by that test.
class ActivationTest : public CTempRegistryTest {
protected:
    void SetUp() override {
        CTempRegistryTest::SetUp();
        // The server cache belongs to the process, not to a test, so idle servers are dropped
        // before the check that nothing is left mapped.
        CoFreeUnusedLibraries();
        ASSERT_FALSE(IsLoaded(COM_TEST_SERVER_PATH)) << "an earlier test left the server loaded";
        // The server registers itself, as a registration tool would have it do.
        void* h = dlopen(COM_TEST_SERVER_PATH, RTLD_NOW);
        // Loaded directly rather than through CoCreateInstance, which could not find the class
        // before it is registered.
        ASSERT_NE(h, nullptr) << dlerror();
        auto pfnRegister = reinterpret_cast<LPFNREGISTERSERVER>(dlsym(h, "DllRegisterServer"));
        ASSERT_NE(pfnRegister, nullptr);
        ASSERT_EQ(pfnRegister(), S_OK);
        // Gives back the only direct handle. If it were kept, the server would stay mapped
        // whatever CoFreeUnusedLibraries decides, and the unload checks could not succeed.
        dlclose(h);
    }
    void TearDown() override {
        CoFreeUnusedLibraries();
        CTempRegistryTest::TearDown();
    }
    // Points a class at any path without checking it, which lets tests register missing and broken
    // files. A failed ASSERT here leaves only this helper; the calling test goes on.
    void RegisterFile(REFCLSID clsid, const std::string& path) {
        HKEY hKey;
        std::u16string key = ClassKey(clsid) + u"\\InprocServer32";
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
                  ERROR_SUCCESS);
        // The null name selects the key's default value, the place where an in-process server's
        // path is kept.
        ASSERT_EQ(SetString(hKey, nullptr, W(path.c_str())), ERROR_SUCCESS);
        RegCloseKey(hKey);
    }
};

TEST_F(ActivationTest, ProgIDsLeadToTheClassAndBack) {
    // The path is expected in resolved form, even if the build passes it through a link or a
    // relative directory.
    EXPECT_EQ(GetString((ClassKey(CLSID_ComTestServer) + u"\\InprocServer32").c_str(), nullptr),
              W(RealPath(COM_TEST_SERVER_PATH).c_str()));
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(COM_TEST_PROGID, &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_ComTestServer);
    // The version-independent ProgID has no CLSID key of its own: CurVer leads on.
    clsid = GUID_NULL;
    // The odd capitals check that ProgIDs are matched without regard to case. Resetting clsid
    // before the call keeps the previous answer from passing as this one.
    EXPECT_EQ(CLSIDFromProgID(u"comtest.SERVER", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_ComTestServer);
    clsid = GUID_NULL;
    EXPECT_EQ(CLSIDFromString(COM_TEST_VI_PROGID, &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_ComTestServer);
    // clsid still holds the test server's identifier here, so GUID_NULL afterwards shows that a
    // failed lookup clears its output.
    EXPECT_EQ(CLSIDFromProgID(u"No.Such.Class", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(clsid, GUID_NULL);
    EXPECT_EQ(CLSIDFromString(u"No.Such.Class", &clsid), CO_E_CLASSSTRING);

    LPOLESTR progID = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_ComTestServer, &progID), S_OK);
    EXPECT_EQ(std::u16string(progID), COM_TEST_PROGID);
    CoTaskMemFree(progID);
    // progID still holds the address freed above; null afterwards proves that the failing call
    // writes its output and leaves nothing to free.
    EXPECT_EQ(ProgIDFromCLSID(CLSID_Elsewhere, &progID), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(progID, nullptr);
}

TEST_F(ActivationTest, CreatesByCLSIDAndTheServerKnowsItsFile) {
    IComTestObject* pObj = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ComTestServer, nullptr, CLSCTX_INPROC_SERVER, IID_IComTestObject,
                               reinterpret_cast<void**>(&pObj)),
              S_OK);
    EXPECT_EQ(pObj->GetAttachCount(), 1);
    BSTR fromDllMain = nullptr, fromAddress = nullptr;
    ASSERT_EQ(pObj->GetModulePaths(&fromDllMain, &fromAddress), S_OK);
    std::u16string expected = W(RealPath(COM_TEST_SERVER_PATH).c_str());
    // Both routes to the path, by the names of the outputs one from DllMain and one from an
    // address, must agree on the resolved file. The caller owns the two strings and frees them.
    EXPECT_EQ(Text(fromDllMain), expected);
    EXPECT_EQ(Text(fromAddress), expected);
    SysFreeString(fromDllMain);
    SysFreeString(fromAddress);
    pObj->Release();

    // The program's own file answers for the null module.
    WCHAR self[4096];
    DWORD n = GetModuleFileNameW(nullptr, self, 4096);
    ASSERT_GT(n, 0u);
    // The returned length excludes the terminator, so it bounds the text exactly. /proc/self/exe
    // is a link to the running program, which RealPath follows.
    EXPECT_EQ(std::u16string(self, n), W(RealPath("/proc/self/exe").c_str()));
}

TEST_F(ActivationTest, CreatesByProgIDWithAnOuterObject) {
    // An outer object that only counts the references its inner one gives it.
    struct COuter : IUnknown {
        ULONG m_cRef = 1;
        STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
            *ppv = nullptr;
            // Refusing every interface means IComTestObject can be reached only through pInner,
            // not through the outer object.
            return E_NOINTERFACE;
        }
        STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
        // Never deletes, because the outer object lives on the stack.
        STDMETHODIMP_(ULONG) Release() override { return --m_cRef; }
    } outer;
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(COM_TEST_VI_PROGID, &clsid), S_OK);
    IUnknown* pInner = nullptr;
    // An aggregated object must be asked for IID_IUnknown. The pointer returned is the inner
    // object's own unknown: it controls the inner lifetime and adds nothing to the outer count,
    // which stays at 1 until the next query.
    ASSERT_EQ(CoCreateInstance(clsid, &outer, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&pInner)), S_OK);
    IComTestObject* pObj = nullptr;
    ASSERT_EQ(pInner->QueryInterface(IID_IComTestObject, reinterpret_cast<void**>(&pObj)), S_OK);
    EXPECT_EQ(outer.m_cRef, 2u);  // the aggregated interface counts on the outer object
    pObj->Release();
    EXPECT_EQ(outer.m_cRef, 1u);
    pInner->Release();

    // A value other than null, so the check below can tell that the refused call cleared the
    // output.
    void* pv = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(clsid, &outer, CLSCTX_INPROC_SERVER, IID_IComTestObject, &pv), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(pv, nullptr);
}

TEST_F(ActivationTest, UnloadsOnlyWhenTheServerAllows) {
    IComTestObject* pObj = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ComTestServer, nullptr, CLSCTX_INPROC_SERVER, IID_IComTestObject,
                               reinterpret_cast<void**>(&pObj)),
              S_OK);
    // The live object must keep the server in place; unloading it here would leave pObj pointing
    // into unmapped code.
    CoFreeUnusedLibraries();
    ASSERT_TRUE(IsLoaded(COM_TEST_SERVER_PATH));
    EXPECT_EQ(pObj->GetAttachCount(), 1);  // still callable, still the first load
    pObj->Release();

    IClassFactory* pFactory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_ComTestServer, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&pFactory)),
              S_OK);
    // The lock belongs to the server rather than to this factory pointer, so it must hold after
    // the Release below and can be undone through another factory.
    pFactory->LockServer(TRUE);
    pFactory->Release();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(IsLoaded(COM_TEST_SERVER_PATH));
    ASSERT_EQ(CoGetClassObject(CLSID_ComTestServer, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&pFactory)),
              S_OK);
    pFactory->LockServer(FALSE);
    pFactory->Release();

    // No object and no lock remain, so this is the first request in the test that may unload the
    // server.
    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsLoaded(COM_TEST_SERVER_PATH));
    // A later request loads it afresh.
    ASSERT_EQ(CoCreateInstance(CLSID_ComTestServer, nullptr, CLSCTX_INPROC_SERVER, IID_IComTestObject,
                               reinterpret_cast<void**>(&pObj)),
              S_OK);
    // The count starts over at 1 because unloading discarded the earlier copy's data.
    EXPECT_EQ(pObj->GetAttachCount(), 1);
    pObj->Release();
}

// A server pinned from an address inside it outlives every unload request;
// the child process keeps the pin away from the other tests.
TEST_F(ActivationTest, APinnedServerStaysLoaded) {
    // In this style the child runs the test program again up to the statement below, including
    // SetUp, so it has a store of its own to remove.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child ends without destructors, so it removes its own store.
    auto leave = [this](int code) {
        // The error_code overload does not throw, so trouble in removing files cannot replace the
        // exit code that carries the result.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
        _Exit(code);
    };
    // The exit code tells which step failed: 2 for creation, 3 for pinning, 4 for a server that
    // was unloaded in spite of the pin. Only 0, still mapped after both FreeLibrary and
    // CoFreeUnusedLibraries, passes.
    EXPECT_EXIT(
        {
            IComTestObject* pObj = nullptr;
            if (CoCreateInstance(CLSID_ComTestServer, nullptr, CLSCTX_INPROC_SERVER, IID_IComTestObject,
                                 reinterpret_cast<void**>(&pObj)) != S_OK)
                leave(2);
            HMODULE hModule = nullptr;
            // The object's table of methods lies inside the server.
            if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                                    *reinterpret_cast<LPCWSTR*>(pObj), &hModule))
                leave(3);
            pObj->Release();
            FreeLibrary(hModule);
            CoFreeUnusedLibraries();
            leave(IsLoaded(COM_TEST_SERVER_PATH) ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");

    // Pinning and leaving the reference count unchanged contradict each other, so the pair is
    // refused even for the program's own module.
    HMODULE hModule = nullptr;
    EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                    nullptr, &hModule));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ActivationTest, ThreadsShareOneLoadedServer) {
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    // The starting values count as failures, so a thread that stores nothing is noticed. Both
    // vectors have their full size before any thread starts, and each thread writes only its own
    // element, so no lock is needed.
    std::vector<HRESULT> results(kThreads, E_FAIL);
    std::vector<LONG> attaches(kThreads, 0);
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop changes it while earlier threads may
        // still be running.
        threads.emplace_back([&, i] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            IComTestObject* pObj = nullptr;
            results[i] = CoCreateInstance(CLSID_ComTestServer, nullptr, CLSCTX_INPROC_SERVER, IID_IComTestObject,
                                          reinterpret_cast<void**>(&pObj));
            if (pObj) {
                attaches[i] = pObj->GetAttachCount();
                pObj->Release();
            }
            CoUninitialize();
        });
    }
    // Joining comes before the checks, which read what the threads wrote.
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(results[i], S_OK);
        EXPECT_EQ(attaches[i], 1);
    }
}

TEST_F(ActivationTest, ADllMainThatRefusesLeavesNothingLoaded) {
    RegisterFile(CLSID_Elsewhere, COM_TEST_REFUSING_SERVER_PATH);
    IUnknown* pUnk = reinterpret_cast<IUnknown*>(1);
    // The file exists and can be loaded, so the code must differ from the CO_E_DLLNOTFOUND given
    // for a missing or unreadable file.
    EXPECT_EQ(CoCreateInstance(CLSID_Elsewhere, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&pUnk)),
              CO_E_ERRORINDLL);
    EXPECT_EQ(pUnk, nullptr);
    EXPECT_FALSE(IsLoaded(COM_TEST_REFUSING_SERVER_PATH));
}

TEST_F(ActivationTest, FailuresNameTheirCause) {
    IUnknown* pUnk = nullptr;
    struct Case {
        const char* what;
        std::string file;  // empty: no server key at all
        DWORD context;
        HRESULT expected;
    };
    std::string junk = m_dir + "/junk.so";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the loader opens the file.
    std::ofstream(junk) << "not a shared object";
    const Case cases[] = {
        {"not registered", "", CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
        {"missing file", m_dir + "/missing.so", CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
        {"not a shared object", junk, CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
        {"no in-process context", COM_TEST_SERVER_PATH, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
        {"server without the class", COM_TEST_SERVER_PATH, CLSCTX_INPROC_SERVER, CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const Case& c : cases) {
        // Removes the previous case's registration, since the first case needs a class with no
        // key. The result is ignored because there may be nothing to delete.
        RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKey(CLSID_Elsewhere).c_str());
        if (!c.file.empty()) RegisterFile(CLSID_Elsewhere, c.file);
        EXPECT_EQ(CoCreateInstance(CLSID_Elsewhere, nullptr, c.context, IID_IUnknown, reinterpret_cast<void**>(&pUnk)),
                  c.expected)
            << c.what;
        EXPECT_EQ(pUnk, nullptr) << c.what;
    }
    // The class is registered and could be created, so the null output pointer is the only reason
    // to fail.
    EXPECT_EQ(CoCreateInstance(CLSID_ComTestServer, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);
}

TEST(ApartmentTest, InitializationIsCounted) {
    // Initialization is counted per thread; a new thread starts from zero whatever the main thread
    // has done.
    std::thread([] {
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        // The refused call adds nothing to the count, while S_FALSE above does. Three calls are
        // therefore balanced by two CoUninitialize calls.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
        CoUninitialize();
        // S_OK, not RPC_E_CHANGED_MODE, shows that the count reached zero and the thread was free
        // to choose another model.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    }).join();
}

}  // namespace
