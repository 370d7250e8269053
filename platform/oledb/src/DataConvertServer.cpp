// DataConvertServer.cpp - the data conversion library as an in-process COM
// server: the object with IDataConvert and IDCInfo, its class factory, and
// the five exports the runtime calls.
//
// The object holds nothing but the consumer's version (IDCInfo), so every
// conversion runs without a lock and the object may be used from any thread
// (ThreadingModel "Both").
#include "Convert.h"

#include <dlfcn.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <new>
#include <string>

namespace {

// Consumers reach the converter through a class factory that creates counted objects, each of
// which passes its conversion calls on to the dataconv functions. These two counters decide when
// the module may be unloaded: one follows live converter objects, the other follows factory
// references and server locks. DllCanUnloadNow agrees only when both are zero, so every path that
// adds to one needs a matching path that subtracts. Registration is separate from this and only
// writes or removes the class's registry key.
std::atomic<long> g_cObjects{0};
std::atomic<long> g_cLocks{0};

// The version a consumer that never calls SetInfo is taken to be: 1.10.
constexpr ULONG kDefaultConsumerVersion = 0x110;

// The version kept through IDCInfo is only stored and reported back. DataConvert does not put it
// in the request, so setting it changes no conversion.
class CDataConvert final : public IDataConvert, public IDCInfo {
public:
    CDataConvert() { ++g_cObjects; }
    ~CDataConvert() { --g_cObjects; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override try {
        if (ppv == nullptr)
            return E_POINTER;
        *ppv = nullptr;
        // IUnknown is answered with the IDataConvert pointer whichever interface the caller asks
        // through, because COM compares IUnknown pointers to tell objects apart. The casts matter:
        // the two bases sit at different addresses inside the object.
        if (riid == IID_IUnknown || riid == IID_IDataConvert)
            *ppv = static_cast<IDataConvert*>(this);
        else if (riid == IID_IDCInfo)
            *ppv = static_cast<IDCInfo*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    } DATACONV_CATCH
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is copied to a local because the member is gone once the object deletes
        // itself. The atomic decrement lets just one thread see zero.
        ULONG c = --m_cRef;
        if (c == 0)
            delete this;
        return c;
    }

    // IDataConvert
    STDMETHODIMP DataConvert(DBTYPE wSrcType, DBTYPE wDstType, DBLENGTH cbSrcLength, DBLENGTH* pcbDstLength,
                             void* pSrc, void* pDst, DBLENGTH cbDstMaxLength, DBSTATUS dbsSrcStatus,
                             DBSTATUS* pdbsStatus, BYTE bPrecision, BYTE bScale, DBDATACONVERT dwFlags) override try {
        dataconv::Request req{wSrcType, wDstType, cbSrcLength,  pSrc,   pDst,   cbDstMaxLength,
                              dbsSrcStatus, bPrecision, bScale, dwFlags};
        dataconv::Outcome o = dataconv::Convert(req);
        // Length and status are written only for these three results. On any other result the
        // caller's two variables keep their old contents.
        if (o.hr == S_OK || o.hr == DB_E_ERRORSOCCURRED || o.hr == DB_E_UNSUPPORTEDCONVERSION) {
            if (pcbDstLength != nullptr)
                *pcbDstLength = o.length;
            if (pdbsStatus != nullptr)
                *pdbsStatus = o.status;
        }
        return o.hr;
    } DATACONV_CATCH
    STDMETHODIMP CanConvert(DBTYPE wSrcType, DBTYPE wDstType) override try {
        // An ill-formed type is an error, while a well-formed pair without a conversion is
        // S_FALSE. For example, BYREF combined with ARRAY gives E_INVALIDARG, but I4 to GUID gives
        // S_FALSE.
        if (!dataconv::IsValidTypeIndicator(wSrcType) || !dataconv::IsValidTypeIndicator(wDstType))
            return E_INVALIDARG;
        return dataconv::IsConversionSupported(wSrcType, wDstType) ? S_OK : S_FALSE;
    } DATACONV_CATCH
    STDMETHODIMP GetConversionSize(DBTYPE wSrcType, DBTYPE wDstType, DBLENGTH* pcbSrcLength,
                                   DBLENGTH* pcbDstLength, void* pSrc) override try {
        return dataconv::ConversionSize(wSrcType, wDstType, pcbSrcLength, pcbDstLength, pSrc);
    } DATACONV_CATCH

    // IDCInfo
    STDMETHODIMP GetInfo(ULONG cInfo, DCINFOTYPE rgeInfoType[], DCINFO** prgInfo) override try {
        if (prgInfo == nullptr)
            return E_INVALIDARG;
        *prgInfo = nullptr;
        if (cInfo == 0)
            return S_OK;
        if (rgeInfoType == nullptr)
            return E_INVALIDARG;
        // The array comes from the task allocator because the consumer takes ownership and frees
        // it.
        DCINFO* info = static_cast<DCINFO*>(CoTaskMemAlloc(sizeof(DCINFO) * cInfo));
        if (info == nullptr)
            return E_OUTOFMEMORY;
        ULONG cFailed = 0;
        for (ULONG i = 0; i < cInfo; ++i) {
            info[i].eInfoType = rgeInfoType[i];
            // The allocated memory is uninitialized, so each variant is set to VT_EMPTY first. An
            // entry of an unknown kind then goes back to the consumer as a valid empty variant.
            VariantInit(&info[i].vData);
            if (rgeInfoType[i] == DCINFOTYPE_VERSION) {
                info[i].vData.vt = VT_UI4;
                info[i].vData.ulVal = m_ulVersion.load();
            } else {
                ++cFailed;
            }
        }
        // The array is withheld only if every entry failed. With three entries and one known, the
        // consumer gets all three and DB_S_ERRORSOCCURRED. A plain free is enough here, since no
        // variant owns memory.
        if (cFailed == cInfo) {
            CoTaskMemFree(info);
            return DB_E_ERRORSOCCURRED;
        }
        *prgInfo = info;
        return cFailed ? DB_S_ERRORSOCCURRED : S_OK;
    } DATACONV_CATCH
    STDMETHODIMP SetInfo(ULONG cInfo, DCINFO rgInfo[]) override try {
        if (cInfo == 0)
            return S_OK;
        if (rgInfo == nullptr)
            return E_INVALIDARG;
        ULONG cFailed = 0;
        for (ULONG i = 0; i < cInfo; ++i) {
            // The variant must be exactly VT_UI4, as no coercion is tried. Entries apply in order,
            // so the last valid version wins, and a bad entry does not undo an earlier one.
            if (rgInfo[i].eInfoType == DCINFOTYPE_VERSION && rgInfo[i].vData.vt == VT_UI4)
                m_ulVersion = rgInfo[i].vData.ulVal;
            else
                ++cFailed;
        }
        if (cFailed == cInfo)
            return DB_E_ERRORSOCCURRED;
        return cFailed ? DB_S_ERRORSOCCURRED : S_OK;
    } DATACONV_CATCH

private:
    // A new object starts with one reference, held by its creator, which CreateInstance gives up
    // after its query.
    std::atomic<ULONG> m_cRef{1};
    std::atomic<ULONG> m_ulVersion{kDefaultConsumerVersion};
};

class CDataConvertFactory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override try {
        if (ppv == nullptr)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClassFactory)
            return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    } DATACONV_CATCH
    // The factory is a static object; its references keep the module loaded.
    STDMETHODIMP_(ULONG) AddRef() override {
        // There is no count of its own to report, so AddRef and Release return fixed nonzero
        // values. Callers must not read them as a real count.
        ++g_cLocks;
        return 2;
    }
    STDMETHODIMP_(ULONG) Release() override {
        --g_cLocks;
        return 1;
    }
    STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override try {
        if (ppv == nullptr)
            return E_POINTER;
        *ppv = nullptr;
        if (pUnkOuter != nullptr)
            return CLASS_E_NOAGGREGATION;
        CDataConvert* p = new (std::nothrow) CDataConvert;
        if (p == nullptr)
            return E_OUTOFMEMORY;
        // The query adds the caller's reference and the Release drops the creation reference. On
        // success the count goes 1, 2, 1; if the interface is refused it goes 1, 0 and the object
        // deletes itself, so no separate cleanup is needed.
        HRESULT hr = p->QueryInterface(riid, ppv);
        p->Release();
        return hr;
    } DATACONV_CATCH
    STDMETHODIMP LockServer(BOOL fLock) override try {
        if (fLock)
            ++g_cLocks;
        else
            --g_cLocks;
        return S_OK;
    } DATACONV_CATCH
};

CDataConvertFactory g_factory;

std::u16string ClassKey() {
    // CHARS_IN_GUID has room for the braces and the terminating null, so the buffer can be
    // appended as a string.
    OLECHAR sz[CHARS_IN_GUID];
    StringFromGUID2(CLSID_OLEDB_CONVERSIONLIBRARY, sz, CHARS_IN_GUID);
    return std::u16string(u"CLSID\\") + sz;
}

// The absolute path of this shared object, found from one of its own addresses.
bool ModulePath(std::u16string& path) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || info.dli_fname == nullptr)
        return false;
    char resolved[PATH_MAX];
    // If the path cannot be resolved, the name the loader reported is used as it stands.
    const char* name = realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
    path = dataconv::WideFromUtf8(name);
    return true;
}

LSTATUS SetString(HKEY hKey, LPCWSTR pszName, const std::u16string& value) {
    // The registry wants the size in bytes with the terminator included: "Both" is stored as (4 +
    // 1) * 2 = 10 bytes. A null name sets the key's default value.
    return RegSetValueExW(hKey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
}

}  // namespace

extern "C" COMRT_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

extern "C" COMRT_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_OLEDB_CONVERSIONLIBRARY)
        return CLASS_E_CLASSNOTAVAILABLE;
    // The reference taken here counts in g_cLocks, so the module stays loaded until the caller
    // releases the factory.
    return g_factory.QueryInterface(riid, ppv);
}

extern "C" COMRT_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return g_cObjects.load() == 0 && g_cLocks.load() == 0 ? S_OK : S_FALSE;
}

extern "C" COMRT_EXPORT HRESULT STDAPICALLTYPE DllRegisterServer() try {
    std::u16string path;
    if (!ModulePath(path))
        return SELFREG_E_CLASS;
    std::u16string key = ClassKey();
    HKEY hClass = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        &hClass, nullptr) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    // From here on ls carries the first failure and each later step runs only while it is
    // ERROR_SUCCESS, so both keys are closed on every ordinary path. Values already written are
    // not rolled back.
    LSTATUS ls = SetString(hClass, nullptr, u"Data Conversion Library");
    HKEY hServer = nullptr;
    if (ls == ERROR_SUCCESS)
        ls = RegCreateKeyExW(hClass, u"InprocServer32", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                             &hServer, nullptr);
    if (ls == ERROR_SUCCESS) {
        ls = SetString(hServer, nullptr, path);
        if (ls == ERROR_SUCCESS)
            ls = SetString(hServer, u"ThreadingModel", u"Both");
        RegCloseKey(hServer);
    }
    RegCloseKey(hClass);
    return ls == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
} DATACONV_CATCH

extern "C" COMRT_EXPORT HRESULT STDAPICALLTYPE DllUnregisterServer() try {
    LSTATUS ls = RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKey().c_str());
    // A missing key counts as success, so unregistering twice does no harm.
    return ls == ERROR_SUCCESS || ls == ERROR_FILE_NOT_FOUND ? S_OK : SELFREG_E_CLASS;
} DATACONV_CATCH
