// TestServer.cpp - a small in-process server for the activation tests.
//
// One class, CLSID_ComTestServer, creatable plain or aggregated. The server
// may unload when no object and no lock remain. Built a second time with
// COM_TEST_SERVER_REFUSE, its DllMain refuses to attach.
#include <atomic>
#include <new>
#include <string>

#include "TestServer.h"

namespace {

// Provides a COM class whose objects report where their module was loaded from and how often it
// was attached. DllGetClassObject hands out the static g_factory, and its CreateInstance builds a
// CTestObject, alone or inside an outer object. Objects, factory references and server locks all
// count in g_cLocks, which DllCanUnloadNow tests for zero. DllMain has to see the process attach
// first, because GetModulePaths relies on the handle stored there. DllRegisterServer writes the
// registry keys that lead to this module, and DllUnregisterServer deletes them.
HINSTANCE g_hInstance = nullptr;
// Counts the attach calls DllMain accepted. Its address also serves GetModulePaths as a location
// inside this module.
std::atomic<LONG> g_cAttach{0};
std::atomic<LONG> g_cLocks{0};  // live objects, server locks and factory references

// The interface methods inherited from IUnknown go to m_pOuter, while m_inner holds the real
// reference count. Without an outer object m_pOuter points at m_inner, so both cases take the same
// path.
class CTestObject final : public IComTestObject {
public:
    // The outer pointer is kept without AddRef: the outer object owns this one, and a reference
    // back would keep both alive for good.
    explicit CTestObject(IUnknown* pOuter) : m_inner(this), m_pOuter(pOuter ? pOuter : &m_inner) { ++g_cLocks; }
    ~CTestObject() { --g_cLocks; }

    IUnknown* Inner() { return &m_inner; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_pOuter->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_pOuter->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_pOuter->Release(); }

    STDMETHODIMP GetModulePaths(BSTR* pbstrFromDllMain, BSTR* pbstrFromAddress) override {
        if (!pbstrFromDllMain || !pbstrFromAddress) return E_INVALIDARG;
        *pbstrFromDllMain = *pbstrFromAddress = nullptr;
        WCHAR path[4096];
        DWORD n = GetModuleFileNameW(g_hInstance, path, 4096);
        // A result equal to the buffer size means that the path was cut off, so it is treated as a
        // failure.
        if (n == 0 || n >= 4096) return E_FAIL;
        *pbstrFromDllMain = SysAllocStringLen(path, n);
        HMODULE hModule = nullptr;
        // With the address flag the second argument is a location in the module, not a name. The
        // other flag leaves the module's count alone, so there is nothing to free afterwards.
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<LPCWSTR>(&g_cAttach), &hModule))
            return E_FAIL;
        n = GetModuleFileNameW(hModule, path, 4096);
        if (n == 0 || n >= 4096) return E_FAIL;
        *pbstrFromAddress = SysAllocStringLen(path, n);
        return S_OK;
    }
    STDMETHODIMP_(LONG) GetAttachCount() override { return g_cAttach.load(); }

private:
    // The identity of the object: never delegates.
    struct CInner final : IUnknown {
        explicit CInner(CTestObject* pOwner) : m_pOwner(pOwner) {}
        CTestObject* Owner() { return m_pOwner; }
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
            if (!ppv) return E_POINTER;
            *ppv = nullptr;
            if (riid == IID_IUnknown)
                *ppv = static_cast<IUnknown*>(this);
            else if (riid == IID_IComTestObject)
                *ppv = static_cast<IComTestObject*>(Owner());
            else
                return E_NOINTERFACE;
            // The call goes through the pointer being returned. For IUnknown it counts here, but
            // for IComTestObject it reaches m_pOuter, so an aggregated object charges the
            // reference to its outer object.
            static_cast<IUnknown*>(*ppv)->AddRef();
            return S_OK;
        }
        STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
        STDMETHODIMP_(ULONG) Release() override {
            // The count is copied first because deleting the owner also destroys this member
            // object and m_cRef with it.
            ULONG c = --m_cRef;
            if (c == 0) delete Owner();
            return c;
        }
        CTestObject* m_pOwner;
        std::atomic<ULONG> m_cRef{1};
    };
    CInner m_inner;
    // Never null: it is the outer object or the address of m_inner.
    IUnknown* m_pOuter;
};

// The one instance is static and never deleted. Its references go straight into g_cLocks, so the
// numbers AddRef and Release return also include objects and locks.
class CFactory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++g_cLocks); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--g_cLocks); }
    STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // An outer object must ask for IUnknown, since only that pointer leads to m_inner, whose
        // count controls this object's lifetime.
        if (pUnkOuter && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
        auto* p = new (std::nothrow) CTestObject(pUnkOuter);
        if (!p) return E_OUTOFMEMORY;
        HRESULT hr = p->Inner()->QueryInterface(riid, ppv);
        // The object starts with a count of 1 and a successful query makes it 2, so this leaves
        // the caller's single reference. After a failed query it drops to 0 and deletes the
        // object.
        p->Inner()->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL fLock) override {
        if (fLock)
            ++g_cLocks;
        else
            --g_cLocks;
        return S_OK;
    }
};
CFactory g_factory;

// Finds this module through the address of g_factory, so it does not depend on DllMain's handle. A
// failed lookup or a path that does not fit gives an empty string.
std::u16string OwnPath() {
    HMODULE hModule = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&g_factory), &hModule))
        return std::u16string();
    WCHAR path[4096];
    DWORD n = GetModuleFileNameW(hModule, path, 4096);
    return n && n < 4096 ? std::u16string(path, n) : std::u16string();
}

// Creates the key if needed and writes one string value, the default one when name is null. The
// byte count includes the terminator: "Apartment" is 10 units, or 20 bytes.
LSTATUS SetKey(const std::u16string& path, const char16_t* name, const std::u16string& value) {
    HKEY hKey;
    LSTATUS s = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr);
    if (s != ERROR_SUCCESS) return s;
    s = RegSetValueExW(hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(hKey);
    return s;
}

std::u16string ClassKey() {
    WCHAR sz[CHARS_IN_GUID];
    StringFromGUID2(CLSID_ComTestServer, sz, CHARS_IN_GUID);
    return std::u16string(u"CLSID\\") + sz;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) BOOL DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID) {
    if (dwReason == DLL_PROCESS_ATTACH) {
#ifdef COM_TEST_SERVER_REFUSE
        // Returning FALSE on attach makes the load fail, and it happens before the handle or the
        // counter is touched.
        return FALSE;
#endif
        g_hInstance = hInstance;
        ++g_cAttach;
    }
    return TRUE;
}

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_ComTestServer) return CLASS_E_CLASSNOTAVAILABLE;
    // The query adds the caller's reference, which raises g_cLocks and keeps the server loaded
    // until it is released.
    return g_factory.QueryInterface(riid, ppv);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return g_cLocks == 0 ? S_OK : S_FALSE; }

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    std::u16string path = OwnPath();
    if (path.empty()) return SELFREG_E_CLASS;
    // Dropping the six characters of "CLSID\" leaves the GUID in braces, the form stored under the
    // ProgID.
    std::u16string clsid = ClassKey().substr(6);
    // Success is 0, so the chain stops at the first failed write. Keys written before that point
    // stay in the registry.
    if (SetKey(ClassKey(), nullptr, u"Com test server") || SetKey(ClassKey() + u"\\InprocServer32", nullptr, path) ||
        SetKey(ClassKey() + u"\\InprocServer32", u"ThreadingModel", u"Apartment") ||
        SetKey(ClassKey() + u"\\ProgID", nullptr, COM_TEST_PROGID) ||
        SetKey(std::u16string(COM_TEST_PROGID) + u"\\CLSID", nullptr, clsid) ||
        SetKey(COM_TEST_VI_PROGID, nullptr, u"Com test server") ||
        SetKey(std::u16string(COM_TEST_VI_PROGID) + u"\\CurVer", nullptr, COM_TEST_PROGID))
        return SELFREG_E_CLASS;
    return S_OK;
}

// The results of the deletions are ignored, so the call also succeeds when the keys were never
// written.
__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKey().c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, COM_TEST_PROGID);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, COM_TEST_VI_PROGID);
    return S_OK;
}

}  // extern "C"
