// ComHolders.h - scoped holders for interface pointers, BSTRs, VARIANTs
// and task memory, so that no path of the tool leaks a reference.
//
// The tool is a consumer and uses only the runtime's public functions; it
// does not borrow the provider framework's holders.
#pragma once

#include <comrt.h>

#include <utility>

namespace tarnwell {

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr& other) : m_p(other.m_p) {
        if (m_p) m_p->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void Reset() {
        if (m_p) std::exchange(m_p, nullptr)->Release();
    }
    // For an out parameter: releases what is held and hands out the slot.
    T** Out() {
        Reset();
        return &m_p;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    IUnknown** OutUnknown() { return reinterpret_cast<IUnknown**>(Out()); }

    // Asks the held object for another interface.
    template <class U>
    HRESULT As(REFIID riid, ComPtr<U>* pOut) const {
        if (!m_p) return E_POINTER;
        return m_p->QueryInterface(riid, pOut->OutVoid());
    }

private:
    T* m_p = nullptr;
};

class ScopedBstr {
public:
    ScopedBstr() = default;
    explicit ScopedBstr(const OLECHAR* psz) : m_bstr(SysAllocString(psz)) {}
    ~ScopedBstr() { SysFreeString(m_bstr); }
    ScopedBstr(const ScopedBstr&) = delete;
    ScopedBstr& operator=(const ScopedBstr&) = delete;
    BSTR Get() const { return m_bstr; }
    BSTR* Out() {
        SysFreeString(m_bstr);
        m_bstr = nullptr;
        return &m_bstr;
    }

private:
    BSTR m_bstr = nullptr;
};

// Frees task memory that a callee handed out.
template <class T>
class TaskMem {
public:
    TaskMem() = default;
    ~TaskMem() { CoTaskMemFree(m_p); }
    TaskMem(const TaskMem&) = delete;
    TaskMem& operator=(const TaskMem&) = delete;
    T* Get() const { return m_p; }
    T** Out() {
        CoTaskMemFree(m_p);
        m_p = nullptr;
        return &m_p;
    }

private:
    T* m_p = nullptr;
};

}  // namespace tarnwell
