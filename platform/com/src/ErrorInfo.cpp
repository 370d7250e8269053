// ErrorInfo.cpp - error information objects and the per-thread slot.
//
// The slot lives here, in the one runtime library of the process, so a
// server that posts error information and the consumer that reads it see
// the same slot on the same thread.
#include "ComrtInternal.h"

#include <atomic>
#include <new>
#include <optional>
#include <string>

namespace {

// One object serves both sides: the poster fills it through
// ICreateErrorInfo, the reader queries it through IErrorInfo.
class CErrorInfo final : public IErrorInfo, public ICreateErrorInfo {
public:
    // IUnknown, reached through either base.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IErrorInfo)
            *ppv = static_cast<IErrorInfo*>(this);
        else if (riid == IID_ICreateErrorInfo)
            *ppv = static_cast<ICreateErrorInfo*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG c = --m_cRef;
        if (c == 0) delete this;
        return c;
    }

    // IErrorInfo
    STDMETHODIMP GetGUID(GUID* pGUID) override {
        if (!pGUID) return E_INVALIDARG;
        *pGUID = m_guid;
        return S_OK;
    }
    STDMETHODIMP GetSource(BSTR* pBstr) override { return CopyOut(m_strSource, pBstr); }
    STDMETHODIMP GetDescription(BSTR* pBstr) override { return CopyOut(m_strDescription, pBstr); }
    STDMETHODIMP GetHelpFile(BSTR* pBstr) override { return CopyOut(m_strHelpFile, pBstr); }
    STDMETHODIMP GetHelpContext(DWORD* pdw) override {
        if (!pdw) return E_INVALIDARG;
        *pdw = m_dwHelpContext;
        return S_OK;
    }

    // ICreateErrorInfo
    STDMETHODIMP SetGUID(REFGUID rguid) override {
        m_guid = rguid;
        return S_OK;
    }
    STDMETHODIMP SetSource(LPOLESTR sz) override { return Assign(m_strSource, sz); }
    STDMETHODIMP SetDescription(LPOLESTR sz) override { return Assign(m_strDescription, sz); }
    STDMETHODIMP SetHelpFile(LPOLESTR sz) override { return Assign(m_strHelpFile, sz); }
    STDMETHODIMP SetHelpContext(DWORD dw) override {
        m_dwHelpContext = dw;
        return S_OK;
    }

private:
    // An unset string reads back as a null BSTR; an empty one is a value.
    static HRESULT CopyOut(const std::optional<std::u16string>& str, BSTR* pBstr) {
        if (!pBstr) return E_INVALIDARG;
        *pBstr = nullptr;
        if (!str) return S_OK;
        *pBstr = comrt::AllocBstr(*str);
        return *pBstr ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT Assign(std::optional<std::u16string>& str, LPOLESTR sz) {
        try {
            if (sz)
                str = std::u16string(sz);
            else
                str.reset();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    std::atomic<ULONG> m_cRef{1};
    GUID m_guid = GUID_NULL;
    std::optional<std::u16string> m_strSource, m_strDescription, m_strHelpFile;
    DWORD m_dwHelpContext = 0;
};

// The calling thread's error object; released when the thread ends.
struct CErrorSlot {
    IErrorInfo* m_pInfo = nullptr;
    ~CErrorSlot() {
        if (m_pInfo) m_pInfo->Release();
    }
};
thread_local CErrorSlot t_errorSlot;

}  // namespace

extern "C" {

COMRT_EXPORT HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
    if (!pperrinfo) return E_INVALIDARG;
    *pperrinfo = nullptr;
    auto* p = new (std::nothrow) CErrorInfo();
    if (!p) return E_OUTOFMEMORY;
    *pperrinfo = p;
    return S_OK;
}

COMRT_EXPORT HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo) {
    if (dwReserved != 0) return E_INVALIDARG;
    if (perrinfo) perrinfo->AddRef();
    IErrorInfo* pOld = t_errorSlot.m_pInfo;
    t_errorSlot.m_pInfo = perrinfo;
    if (pOld) pOld->Release();
    return S_OK;
}

COMRT_EXPORT HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo) {
    if (!pperrinfo) return E_INVALIDARG;
    *pperrinfo = nullptr;
    if (dwReserved != 0) return E_INVALIDARG;
    // The reader takes the slot's reference over and the slot is empty after.
    *pperrinfo = t_errorSlot.m_pInfo;
    t_errorSlot.m_pInfo = nullptr;
    return *pperrinfo ? S_OK : S_FALSE;
}

}  // extern "C"
