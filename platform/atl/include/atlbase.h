// atlbase.h - the framework's scoped holders, locks and growable array.
//
// CComPtr / CComQIPtr hold one COM reference, CComBSTR one BSTR and
// CComVariant one VARIANT; each releases on every path out of its scope.
// CAtlArray is the growable array of values: capacity starts at 1 and
// doubles when full, and appending copies the element. The two threading
// models say how reference counts change and which lock an object carries.
#pragma once

#include <comrt.h>

#include <cstring>
#include <new>
#include <utility>

// The framework raises allocation failures inside the engine as this
// exception; stage boundaries turn it into E_OUTOFMEMORY.
struct CAtlException {
    HRESULT m_hr;
    explicit CAtlException(HRESULT hr = E_FAIL) : m_hr(hr) {}
    // Lets a catch block in a function that returns HRESULT return the caught exception itself;
    // m_hr is what comes out.
    operator HRESULT() const { return m_hr; }
};
[[noreturn]] inline void AtlThrow(HRESULT hr) { throw CAtlException(hr); }

// ---------------------------------------------------------------- locks
// A critical section made by Init and destroyed by Term; Init reports a
// section that could not be made as E_OUTOFMEMORY.
class CComCriticalSection {
public:
    CRITICAL_SECTION m_sec;

    CComCriticalSection() : m_bInitialized(false) {}
    HRESULT Init() {
        // A repeated Init keeps the live section, since initialising it again while a thread holds
        // it would corrupt it. The flag is set after creation succeeds, so Term does not delete a
        // section that was not made.
        if (m_bInitialized) return S_OK;
        if (!::InitializeCriticalSectionAndSpinCount(&m_sec, 0)) return E_OUTOFMEMORY;
        m_bInitialized = true;
        return S_OK;
    }
    // Clearing the flag makes a second Term harmless and lets a later Init build a fresh section.
    HRESULT Term() {
        if (m_bInitialized) ::DeleteCriticalSection(&m_sec);
        m_bInitialized = false;
        return S_OK;
    }
    // There is no test of the flag here: Init must have succeeded, and Term must not have run yet.
    HRESULT Lock() {
        ::EnterCriticalSection(&m_sec);
        return S_OK;
    }
    HRESULT Unlock() {
        ::LeaveCriticalSection(&m_sec);
        return S_OK;
    }

private:
    // The section itself is the platform's; whether it was made is ours.
    bool m_bInitialized;
};

// Made with the object and destroyed with it. A section that could not be
// made is remembered (IsValid false); locking it is then a no-op, which is
// why holders of one check IsValid where a failure must be reported.
class CComAutoCriticalSection : public CComCriticalSection {
public:
    CComAutoCriticalSection() { m_hrInit = Init(); }
    // Works after a failed Init too, because Term tests the base class's own flag.
    ~CComAutoCriticalSection() { Term(); }
    CComAutoCriticalSection(const CComAutoCriticalSection&) = delete;
    CComAutoCriticalSection& operator=(const CComAutoCriticalSection&) = delete;
    bool IsValid() const { return SUCCEEDED(m_hrInit); }
    // Hides the base class's Lock rather than overriding it, as neither is virtual. A call through
    // a CComCriticalSection reference therefore reaches the version without the IsValid test.
    HRESULT Lock() {
        if (IsValid()) ::EnterCriticalSection(&m_sec);
        return S_OK;
    }
    // Tests the same result as Lock. m_hrInit does not change after construction, so the two calls
    // stay paired.
    HRESULT Unlock() {
        if (IsValid()) ::LeaveCriticalSection(&m_sec);
        return S_OK;
    }

private:
    HRESULT m_hrInit;
};

// The lock of the single-threaded model: does nothing.
class CComFakeCriticalSection {
public:
    // Offers the same member names as the real locks, so code templated on a threading model
    // compiles unchanged with either kind.
    HRESULT Init() { return S_OK; }
    HRESULT Term() { return S_OK; }
    HRESULT Lock() { return S_OK; }
    HRESULT Unlock() { return S_OK; }
    bool IsValid() const { return true; }
};

// Holds a lock for the length of a scope.
template <class TLock>
class CComCritSecLock {
public:
    // Keeps a reference, so the lock must outlive this holder. The destructor unlocks on early
    // returns and exceptions alike.
    explicit CComCritSecLock(TLock& cs) : m_cs(cs) { m_cs.Lock(); }
    ~CComCritSecLock() { m_cs.Unlock(); }
    CComCritSecLock(const CComCritSecLock&) = delete;
    CComCritSecLock& operator=(const CComCritSecLock&) = delete;

private:
    TLock& m_cs;
};

// ---------------------------------------------------------------- threading models
// Plain counts for objects that one thread uses at a time.
class CComSingleThreadModel {
public:
    // Returns the count after the change, which callers depend on: a wrapper's Release deletes the
    // object when it sees 0.
    static ULONG Increment(LONG* p) { return (ULONG)++(*p); }
    static ULONG Decrement(LONG* p) { return (ULONG)--(*p); }
    typedef CComFakeCriticalSection AutoCriticalSection;
    typedef CComFakeCriticalSection CriticalSection;
    typedef CComSingleThreadModel ThreadModelNoCS;
};

// Atomic counts and real locks for objects that any thread may call.
class CComMultiThreadModelNoCS {
public:
    static ULONG Increment(LONG* p) { return (ULONG)::InterlockedIncrement(p); }
    // The interlocked call returns the value this thread produced, so when two threads drop the
    // last two references at once, just one of them gets 0 and deletes the object.
    static ULONG Decrement(LONG* p) { return (ULONG)::InterlockedDecrement(p); }
    // Counts stay atomic but the lock is a dummy. CComAggregateBase picks this model through
    // ThreadModelNoCS, since the object it contains already carries the real lock.
    typedef CComFakeCriticalSection AutoCriticalSection;
    typedef CComFakeCriticalSection CriticalSection;
    typedef CComMultiThreadModelNoCS ThreadModelNoCS;
};

class CComMultiThreadModel {
public:
    static ULONG Increment(LONG* p) { return (ULONG)::InterlockedIncrement(p); }
    static ULONG Decrement(LONG* p) { return (ULONG)::InterlockedDecrement(p); }
    // CComObjectRootEx embeds this type, which is ready once constructed. CriticalSection below
    // needs explicit Init and Term calls instead.
    typedef CComAutoCriticalSection AutoCriticalSection;
    typedef CComCriticalSection CriticalSection;
    typedef CComMultiThreadModelNoCS ThreadModelNoCS;
};

// The object default is single-threaded: plain counts and no lock. A class called from several
// threads has to name CComMultiThreadModel itself, as CComClassFactory does.
typedef CComSingleThreadModel CComObjectThreadModel;
typedef CComMultiThreadModel CComGlobalsThreadModel;

// ---------------------------------------------------------------- CComPtr
template <class T>
class CComPtr {
public:
    // Either null or a pointer on which this holder owns one reference.
    T* p = nullptr;

    CComPtr() = default;
    // Adds a reference, so the caller still owns the one it had. To hand over a reference already
    // owned, use Attach.
    CComPtr(T* lp) : p(lp) {
        if (p) p->AddRef();
    }
    CComPtr(const CComPtr& other) : CComPtr(other.p) {}
    CComPtr(CComPtr&& other) noexcept : p(other.p) { other.p = nullptr; }
    ~CComPtr() {
        if (p) p->Release();
    }
    // The new pointer is counted before the old one is released. Assigning the pointer already
    // held with a count of 1 goes 1, 2, 1; the other order would destroy the object first. p is
    // updated before the release because Release may run code that comes back to this holder.
    CComPtr& operator=(T* lp) {
        if (lp) lp->AddRef();
        T* old = p;
        p = lp;
        if (old) old->Release();
        return *this;
    }
    CComPtr& operator=(const CComPtr& other) { return *this = other.p; }
    // Swaps instead of releasing: the old reference lives on in other until that holder is
    // destroyed or changed.
    CComPtr& operator=(CComPtr&& other) noexcept {
        std::swap(p, other.p);
        return *this;
    }
    operator T*() const { return p; }
    T& operator*() const { return *p; }
    // Meant for out parameters. Nothing is released here, so the holder must be empty beforehand,
    // or the callee overwrites a reference that is still owned.
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    bool operator!() const { return p == nullptr; }
    // p is cleared before the call, so code run by the object's destruction finds this holder
    // already empty.
    void Release() {
        T* old = p;
        if (old) {
            p = nullptr;
            old->Release();
        }
    }
    // Takes over a reference the caller owns, without AddRef; the reference held before is
    // released.
    void Attach(T* p2) {
        if (p) p->Release();
        p = p2;
    }
    // The reference passes to the caller, who must release it.
    T* Detach() {
        T* pt = p;
        p = nullptr;
        return pt;
    }
    // The caller receives a reference of its own. An empty holder yields null and still S_OK.
    HRESULT CopyTo(T** ppT) const {
        if (ppT == nullptr) return E_POINTER;
        *ppT = p;
        if (p) p->AddRef();
        return S_OK;
    }
    template <class Q>
    HRESULT QueryInterface(REFIID iid, Q** pp) const {
        // p is used untested, so the holder must not be empty. The cast is unchecked: iid has to
        // be the IID of Q.
        return p->QueryInterface(iid, reinterpret_cast<void**>(pp));
    }
    HRESULT CoCreateInstance(REFCLSID rclsid, REFIID riid, IUnknown* pUnkOuter = nullptr,
                             DWORD dwClsContext = CLSCTX_ALL) {
        // The old reference goes first because the call writes straight into p. If creation fails,
        // the holder is left empty and not with its former object.
        Release();
        return ::CoCreateInstance(rclsid, pUnkOuter, dwClsContext, riid, reinterpret_cast<void**>(&p));
    }
    HRESULT CoCreateInstance(LPCOLESTR szProgID, REFIID riid, IUnknown* pUnkOuter = nullptr,
                             DWORD dwClsContext = CLSCTX_ALL) {
        CLSID clsid;
        // An unknown ProgID returns before the other overload runs its Release, so in that case
        // the current reference is kept.
        HRESULT hr = CLSIDFromProgID(szProgID, &clsid);
        if (FAILED(hr)) return hr;
        return CoCreateInstance(clsid, riid, pUnkOuter, dwClsContext);
    }
};

// Queries its source for the interface named by the IID given at construction.
template <class T>
class CComQIPtr : public CComPtr<T> {
public:
    // QueryInterface already adds the reference, so there is no AddRef here. Its result is
    // dropped: a null source or an unsupported interface leaves p null, which callers must test
    // for.
    CComQIPtr(IUnknown* lp, REFIID iid) {
        if (lp) lp->QueryInterface(iid, reinterpret_cast<void**>(&this->p));
    }
};

// ---------------------------------------------------------------- CComBSTR
class CComBSTR {
public:
    BSTR m_str = nullptr;

    CComBSTR() = default;
    // A null psz leaves m_str null, whereas an empty text allocates a BSTR of length 0. Copying
    // stops at the first null character.
    CComBSTR(LPCOLESTR psz) {
        if (psz) {
            m_str = ::SysAllocString(psz);
            if (!m_str) AtlThrow(E_OUTOFMEMORY);
        }
    }
    // Copies exactly nSize characters, embedded nulls included. With a null sz the buffer is
    // allocated but its characters are left unset.
    CComBSTR(int nSize, LPCOLESTR sz) {
        m_str = ::SysAllocStringLen(sz, nSize);
        if (!m_str) AtlThrow(E_OUTOFMEMORY);
    }
    CComBSTR(const CComBSTR& src) {
        if (src.m_str) {
            // The length comes from the BSTR's prefix, so text after an embedded null is copied
            // too.
            m_str = ::SysAllocStringLen(src.m_str, ::SysStringLen(src.m_str));
            if (!m_str) AtlThrow(E_OUTOFMEMORY);
        }
    }
    CComBSTR(CComBSTR&& src) noexcept : m_str(src.m_str) { src.m_str = nullptr; }
    ~CComBSTR() { ::SysFreeString(m_str); }

    CComBSTR& operator=(const CComBSTR& src) {
        if (this != &src) {
            // The copy is made before the old text is freed, so a failed allocation throws with
            // the current value intact.
            BSTR copy = nullptr;
            if (src.m_str) {
                copy = ::SysAllocStringLen(src.m_str, ::SysStringLen(src.m_str));
                if (!copy) AtlThrow(E_OUTOFMEMORY);
            }
            ::SysFreeString(m_str);
            m_str = copy;
        }
        return *this;
    }
    CComBSTR& operator=(CComBSTR&& src) noexcept {
        std::swap(m_str, src.m_str);
        return *this;
    }
    CComBSTR& operator=(LPCOLESTR psz) {
        // Copying before freeing also lets psz point into this object's own text, as in assigning
        // m_str + 2 to shorten it from the front.
        BSTR copy = nullptr;
        if (psz) {
            copy = ::SysAllocString(psz);
            if (!copy) AtlThrow(E_OUTOFMEMORY);
        }
        ::SysFreeString(m_str);
        m_str = copy;
        return *this;
    }

    operator BSTR() const { return m_str; }
    // As with CComPtr, the string must be empty when this address goes to a call that writes a new
    // BSTR, because the old one is not freed here.
    BSTR* operator&() { return &m_str; }
    bool operator!() const { return m_str == nullptr; }
    // Counts UTF-16 units from the length prefix, embedded nulls included. For "abc" this is 3 and
    // ByteLength is 6; a null string gives 0 for both.
    unsigned int Length() const { return ::SysStringLen(m_str); }
    unsigned int ByteLength() const { return ::SysStringByteLen(m_str); }
    void Empty() {
        ::SysFreeString(m_str);
        m_str = nullptr;
    }
    void Attach(BSTR src) {
        // Attaching the string already held must do nothing, or it would be freed and then kept as
        // a dangling pointer.
        if (m_str != src) {
            ::SysFreeString(m_str);
            m_str = src;
        }
    }
    BSTR Detach() {
        BSTR s = m_str;
        m_str = nullptr;
        return s;
    }
    BSTR Copy() const {
        if (!m_str) return nullptr;
        return ::SysAllocStringLen(m_str, ::SysStringLen(m_str));
    }
    HRESULT CopyTo(BSTR* pbstr) const {
        if (pbstr == nullptr) return E_POINTER;
        *pbstr = Copy();
        // Copy returns null both for a null string and for a failed allocation; checking m_str
        // tells the two apart.
        if (*pbstr == nullptr && m_str != nullptr) return E_OUTOFMEMORY;
        return S_OK;
    }
    // nLen counts characters. The old text is freed last, so lpsz may point into it: appending
    // "ab" to itself copies 2 + 2 characters and gives "abab".
    HRESULT Append(LPCOLESTR lpsz, int nLen) {
        if (lpsz == nullptr || nLen == 0) return S_OK;
        unsigned int n1 = Length();
        BSTR b = ::SysAllocStringLen(nullptr, n1 + nLen);
        if (!b) return E_OUTOFMEMORY;
        // With n1 at 0, m_str may be null and must not reach memcpy.
        if (n1) std::memcpy(b, m_str, n1 * sizeof(OLECHAR));
        std::memcpy(b + n1, lpsz, nLen * sizeof(OLECHAR));
        b[n1 + nLen] = 0;
        ::SysFreeString(m_str);
        m_str = b;
        return S_OK;
    }
    HRESULT Append(LPCOLESTR lpsz) { return lpsz ? Append(lpsz, ::lstrlenW(lpsz)) : S_OK; }
    HRESULT Append(const CComBSTR& s) { return Append(s.m_str, s.Length()); }
    CComBSTR& operator+=(LPCOLESTR lpsz) {
        // E_OUTOFMEMORY is the one failure Append returns, so no other code is lost here.
        if (FAILED(Append(lpsz))) AtlThrow(E_OUTOFMEMORY);
        return *this;
    }
    CComBSTR& operator+=(const CComBSTR& s) {
        if (FAILED(Append(s))) AtlThrow(E_OUTOFMEMORY);
        return *this;
    }
    // Exact comparison of the UTF-16 texts; a null BSTR equals the empty text.
    bool operator==(LPCOLESTR psz) const {
        unsigned int n = Length();
        // psz ends at its first null but Length does not, so a BSTR with an embedded null compares
        // unequal. The n == 0 test keeps memcmp away from null pointers.
        unsigned int m = psz ? ::lstrlenW(psz) : 0;
        return n == m && (n == 0 || std::memcmp(m_str, psz, n * sizeof(OLECHAR)) == 0);
    }
    bool operator!=(LPCOLESTR psz) const { return !(*this == psz); }
};

// ---------------------------------------------------------------- CComVariant
// VariantCopy and VariantChangeType never write their source; some platform
// headers declare it without const.
inline HRESULT AtlVariantCopy(VARIANTARG* pDest, const VARIANTARG* pSrc) {
    // VariantCopy clears pDest before writing, so pDest must already be an initialised VARIANT.
    return ::VariantCopy(pDest, const_cast<VARIANTARG*>(pSrc));
}
inline HRESULT AtlVariantChangeType(VARIANTARG* pDest, const VARIANTARG* pSrc, USHORT wFlags, VARTYPE vt) {
    return ::VariantChangeType(pDest, const_cast<VARIANTARG*>(pSrc), wFlags, vt);
}

// Adds no fields and no virtual methods, so its address serves wherever a VARIANT pointer is
// expected and Detach can copy it byte by byte.
class CComVariant : public tagVARIANT {
public:
    CComVariant() { ::VariantInit(this); }
    CComVariant(const VARIANT& src) {
        ::VariantInit(this);
        // VariantInit has to come first, because the copy clears its destination and would
        // otherwise act on a random type tag. Strings are duplicated and interfaces get an AddRef.
        HRESULT hr = AtlVariantCopy(this, &src);
        if (FAILED(hr)) AtlThrow(hr);
    }
    // Without this, the implicit copy would be bitwise, and two destructors would free the same
    // string or interface.
    CComVariant(const CComVariant& src) : CComVariant(static_cast<const VARIANT&>(src)) {}
    CComVariant(LPCOLESTR psz) {
        ::VariantInit(this);
        vt = VT_BSTR;
        bstrVal = ::SysAllocString(psz);
        // A null psz is no failure: the result is a VT_BSTR holding a null string.
        if (!bstrVal && psz) {
            vt = VT_EMPTY;
            AtlThrow(E_OUTOFMEMORY);
        }
    }
    CComVariant(bool b) {
        ::VariantInit(this);
        vt = VT_BOOL;
        // VARIANT_TRUE is -1, not 1, so the bool cannot be stored directly.
        boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    }
    // vtSrc chooses the field as well as the tag. VT_I2 keeps the low 16 bits, so 70000 becomes
    // 4464; types other than VT_I2 and VT_ERROR are written through lVal and must fit that field.
    CComVariant(int n, VARTYPE vtSrc = VT_I4) {
        ::VariantInit(this);
        vt = vtSrc;
        if (vtSrc == VT_I2) iVal = (SHORT)n;
        else if (vtSrc == VT_ERROR) scode = n;
        else lVal = n;
    }
    CComVariant(SHORT n) {
        ::VariantInit(this);
        vt = VT_I2;
        iVal = n;
    }
    CComVariant(double d) {
        ::VariantInit(this);
        vt = VT_R8;
        dblVal = d;
    }
    CComVariant(IUnknown* punk) {
        ::VariantInit(this);
        vt = VT_UNKNOWN;
        punkVal = punk;
        // Balances the Release that VariantClear performs in the destructor.
        if (punk) punk->AddRef();
    }
    CComVariant(IDispatch* pdisp) {
        ::VariantInit(this);
        vt = VT_DISPATCH;
        pdispVal = pdisp;
        if (pdisp) pdisp->AddRef();
    }
    ~CComVariant() { ::VariantClear(this); }

    CComVariant& operator=(const CComVariant& src) {
        if (this != &src) {
            HRESULT hr = AtlVariantCopy(this, &src);
            if (FAILED(hr)) AtlThrow(hr);
        }
        return *this;
    }
    CComVariant& operator=(const VARIANT& src) {
        if (static_cast<const VARIANT*>(this) != &src) {
            HRESULT hr = AtlVariantCopy(this, &src);
            if (FAILED(hr)) AtlThrow(hr);
        }
        return *this;
    }
    HRESULT Clear() { return ::VariantClear(this); }
    HRESULT Copy(const VARIANT* pSrc) { return AtlVariantCopy(this, pSrc); }
    HRESULT CopyTo(VARIANT* pDest) const {
        if (pDest == nullptr) return E_POINTER;
        return AtlVariantCopy(pDest, this);
    }
    // Moves the value without duplicating it. pDest must be initialised, as its old content is
    // cleared first; if that fails, this object keeps its value. Setting VT_EMPTY afterwards stops
    // the destructor from freeing what pDest now owns.
    HRESULT Detach(VARIANT* pDest) {
        if (pDest == nullptr) return E_POINTER;
        HRESULT hr = ::VariantClear(pDest);
        if (FAILED(hr)) return hr;
        std::memcpy(static_cast<void*>(pDest), static_cast<const void*>(this), sizeof(VARIANT));
        vt = VT_EMPTY;
        return S_OK;
    }
    // Without pSrc the value is converted in place, which VariantChangeType allows.
    HRESULT ChangeType(VARTYPE vtNew, const VARIANT* pSrc = nullptr) {
        return AtlVariantChangeType(this, pSrc ? pSrc : this, 0, vtNew);
    }
};

// ---------------------------------------------------------------- CAtlArray
// Values are held by copy. Capacity starts at 1 and doubles; Add copies its
// argument and reports the new element's index. A failed allocation raises
// CAtlException(E_OUTOFMEMORY) and leaves the array as it was.
template <class E>
class CAtlArray {
public:
    CAtlArray() = default;
    CAtlArray(const CAtlArray&) = delete;
    CAtlArray& operator=(const CAtlArray&) = delete;
    ~CAtlArray() { RemoveAll(); }

    size_t GetCount() const { return m_nSize; }
    bool IsEmpty() const { return m_nSize == 0; }
    size_t GetCapacity() const { return m_nCapacity; }
    E* GetData() { return m_pData; }
    const E* GetData() const { return m_pData; }
    // Neither this nor GetAt checks the range: i must be below GetCount(). References and GetData
    // pointers stop being valid once Add has to grow the block.
    E& operator[](size_t i) { return m_pData[i]; }
    const E& operator[](size_t i) const { return m_pData[i]; }
    E& GetAt(size_t i) { return m_pData[i]; }
    const E& GetAt(size_t i) const { return m_pData[i]; }

    size_t Add(const E& element) {
        // Five Adds to an empty array give capacities 1, 2, 4, 4 and 8. The count rises only after
        // the copy constructor returns, so a copy that throws adds no element.
        if (m_nSize == m_nCapacity) Grow(m_nCapacity == 0 ? 1 : m_nCapacity * 2);
        new (m_pData + m_nSize) E(element);
        return m_nSize++;
    }
    // Later elements move down one place, keeping their order, and the leftover last slot is
    // destroyed. Removing index 0 of a, b, c leaves b, c. i must be below GetCount(); capacity
    // does not shrink.
    void RemoveAt(size_t i) {
        for (size_t j = i; j + 1 < m_nSize; ++j) m_pData[j] = std::move(m_pData[j + 1]);
        m_pData[--m_nSize].~E();
    }
    // Also gives the block back, so the next Add starts again from capacity 1.
    void RemoveAll() {
        for (size_t i = 0; i < m_nSize; ++i) m_pData[i].~E();
        ::operator delete(m_pData);
        m_pData = nullptr;
        m_nSize = m_nCapacity = 0;
    }

private:
    void Grow(size_t nNew) {
        // Raw memory only: elements are constructed as they are added, so E needs no default
        // constructor. The nothrow form returns null, which becomes a CAtlException instead of
        // std::bad_alloc.
        E* pNew = static_cast<E*>(::operator new(nNew * sizeof(E), std::nothrow));
        if (!pNew) AtlThrow(E_OUTOFMEMORY);
        for (size_t i = 0; i < m_nSize; ++i) {
            // Each element is moved and its source destroyed at once, so the old block holds no
            // live objects when it is freed.
            new (pNew + i) E(std::move(m_pData[i]));
            m_pData[i].~E();
        }
        ::operator delete(m_pData);
        m_pData = pNew;
        m_nCapacity = nNew;
    }

    // Slots below m_nSize hold live objects and those from there up to m_nCapacity are raw memory.
    // The pointer is null while the capacity is 0.
    E* m_pData = nullptr;
    size_t m_nSize = 0;
    size_t m_nCapacity = 0;
};
