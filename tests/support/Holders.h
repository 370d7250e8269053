// Holders.h - a COM reference and a BSTR owned by the test, for the suites
// that reach a server without the framework's holders.
//
// Ptr releases on destruction and on reset; out() hands its slot to a
// call that fills it. Bstr converts from and to UTF-8 test text.
#pragma once

#include "Text.h"

#include <comrt.h>

#include <string>
#include <utility>

namespace testsupport {

template <class T>
class Ptr {
public:
    Ptr() = default;
    explicit Ptr(T* p) : m_p(p) {}
    ~Ptr() { reset(); }
    Ptr(const Ptr&) = delete;
    Ptr& operator=(const Ptr&) = delete;
    Ptr(Ptr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    Ptr& operator=(Ptr&& o) noexcept {
        std::swap(m_p, o.m_p);
        return *this;
    }
    void reset() {
        if (m_p) m_p->Release();
        m_p = nullptr;
    }
    T** out() {
        reset();
        return &m_p;
    }
    void** outv() { return reinterpret_cast<void**>(out()); }
    IUnknown** outu() { return reinterpret_cast<IUnknown**>(out()); }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // The same object for another interface; null (and *phr the failure)
    // when it has none.
    template <class U>
    Ptr<U> as(REFIID iid, HRESULT* phr = nullptr) const {
        Ptr<U> r;
        HRESULT hr = m_p ? m_p->QueryInterface(iid, r.outv()) : E_POINTER;
        if (phr) *phr = hr;
        return r;
    }

private:
    T* m_p = nullptr;
};

class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const std::string& s) {
        std::u16string w = Utf16(s);
        m_p = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
    }
    ~Bstr() { SysFreeString(m_p); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return m_p; }
    BSTR* out() {
        SysFreeString(m_p);
        m_p = nullptr;
        return &m_p;
    }
    std::string str() const { return m_p ? Utf8(std::u16string_view(m_p, SysStringLen(m_p))) : std::string(); }
    bool null() const { return m_p == nullptr; }

private:
    BSTR m_p = nullptr;
};

}  // namespace testsupport
