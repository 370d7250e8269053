// FailingAllocator.cpp - counting allocators for the allocation-failure
// suite. The definitions here take the place of the runtime's and the C++
// library's in the whole process (the executable exports them), and pass
// every allocation on to the real one unless it is the one that must fail.
#include "FailingAllocator.h"

#include <comrt.h>

#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace failalloc {
namespace {

std::atomic<uint64_t> g_cCount{0};
std::atomic<uint64_t> g_nTarget{0};
std::atomic<bool> g_bArmed{false};
std::atomic<bool> g_bFailed{false};
thread_local int t_nInside = 0;
XmlAllocations g_eXml = XmlAllocations::None;
thread_local int t_nParsing = 0;

// Load addresses of the servers whose C++ allocations count, and of the
// modules a stack walk passes over.
constexpr int kMaxServers = 8;
const void* g_rgServerBases[kMaxServers];
int g_cServerBases = 0;
// This executable, the C++ library, the C library and whatever module
// answers backtrace() (a sanitizer's runtime intercepts it).
constexpr int kSkipped = 4;
const void* g_rgSkippedBases[kSkipped];

// Where the failing allocation was asked for.
constexpr int kFailureFrames = 24;
void* g_rgFailureFrames[kFailureFrames];
int g_cFailureFrames = 0;

const void* BaseOf(const void* pAddress) {
    Dl_info info;
    return dladdr(pAddress, &info) ? info.dli_fbase : nullptr;
}

}  // namespace

// Whether the code that asked the C++ allocator for memory belongs to one
// of the servers: the first frame outside this executable and the C++
// library decides.
bool CalledFromServer() {
    void* rgFrames[40];  // unoptimized builds stack many C++ library frames
    int cFrames = backtrace(rgFrames, 40);
    for (int i = 0; i < cFrames; ++i) {
        const void* pBase = BaseOf(rgFrames[i]);
        bool bSkipped = false;
        for (const void* pSkipped : g_rgSkippedBases) bSkipped = bSkipped || pBase == pSkipped;
        if (bSkipped) continue;
        for (int k = 0; k < g_cServerBases; ++k)
            if (pBase == g_rgServerBases[k]) return true;
        return false;
    }
    return false;
}

bool Counting() { return g_bArmed.load(std::memory_order_relaxed) && t_nInside > 0; }

// True when this allocation is the one that must fail.
bool FailThisOne() {
    if (!Counting()) return false;
    uint64_t c = ++g_cCount;
    if (c == g_nTarget.load(std::memory_order_relaxed)) {
        g_bFailed = true;
        g_cFailureFrames = backtrace(g_rgFailureFrames, kFailureFrames);
        return true;
    }
    return false;
}

void Arm(uint64_t n) {
    g_cCount = 0;
    g_bFailed = false;
    g_nTarget = n;
    g_bArmed = true;
}

void Disarm() { g_bArmed = false; }

std::string FailureSite() {
    std::string text;
    for (int i = 0; i < g_cFailureFrames; ++i) {
        Dl_info info;
        char sz[64];
        if (!dladdr(g_rgFailureFrames[i], &info)) continue;
        const char* pszModule = info.dli_fname ? std::strrchr(info.dli_fname, '/') : nullptr;
        std::snprintf(sz, sizeof sz, "+0x%zx", static_cast<size_t>(static_cast<const char*>(g_rgFailureFrames[i]) -
                                                                   static_cast<const char*>(info.dli_fbase)));
        text += "    ";
        text += pszModule ? pszModule + 1 : "?";
        text += sz;
        if (info.dli_sname) {
            text += " ";
            text += info.dli_sname;
        }
        text += "\n";
    }
    return text;
}
int FailureFrames(void* const** prgFrames) {
    *prgFrames = g_rgFailureFrames;
    return g_cFailureFrames;
}
uint64_t Count() { return g_cCount; }
bool Failed() { return g_bFailed; }
void Enter(bool bEnter) { t_nInside += bEnter ? 1 : -1; }

namespace {

bool FailThisXml() { return (g_eXml == XmlAllocations::All || t_nParsing > 0) && FailThisOne(); }

// libxml2's allocator before this one (the XML parser server may have given
// it a heap of its own): blocks come from it and go back to it.
void (*g_pfnXmlFree)(void*) = std::free;
void* (*g_pfnXmlMalloc)(size_t) = std::malloc;
void* (*g_pfnXmlRealloc)(void*, size_t) = std::realloc;
char* (*g_pfnXmlStrdup)(const char*) = nullptr;

void* XmlMalloc(size_t cb) { return FailThisXml() ? nullptr : g_pfnXmlMalloc(cb); }
void* XmlRealloc(void* p, size_t cb) { return FailThisXml() ? nullptr : g_pfnXmlRealloc(p, cb); }
void XmlFree(void* p) { g_pfnXmlFree(p); }
char* XmlStrdup(const char* psz) {
    if (FailThisXml()) return nullptr;
    if (g_pfnXmlStrdup) return g_pfnXmlStrdup(psz);
    size_t cb = std::strlen(psz) + 1;
    char* p = static_cast<char*>(g_pfnXmlMalloc(cb));
    if (p) std::memcpy(p, psz, cb);
    return p;
}

}  // namespace

bool Install(const char* const* rgpszServers, int cServers, XmlAllocations eXml) {
    for (int i = 0; i < cServers && i < kMaxServers; ++i) {
        void* hServer = dlopen(rgpszServers[i], RTLD_NOW | RTLD_NOLOAD);
        if (!hServer) return false;
        void* pfn = dlsym(hServer, "DllGetClassObject");
        dlclose(hServer);
        if (!pfn || !(g_rgServerBases[g_cServerBases++] = BaseOf(pfn))) return false;
    }
    g_rgSkippedBases[0] = BaseOf(reinterpret_cast<const void*>(&Install));
    g_rgSkippedBases[1] = BaseOf(reinterpret_cast<const void*>(&std::get_new_handler));
    g_rgSkippedBases[2] = BaseOf(dlsym(RTLD_DEFAULT, "gnu_get_libc_version"));
    g_rgSkippedBases[3] = BaseOf(dlsym(RTLD_DEFAULT, "backtrace"));
    void* rgFrames[2];
    backtrace(rgFrames, 2);  // the unwinder loads on first use
    g_eXml = eXml;

    void* hXml = dlopen("libxml2.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (!hXml) return false;
    using PFNMEMSETUP = int (*)(void (*)(void*), void* (*)(size_t), void* (*)(void*, size_t), char* (*)(const char*));
    using PFNGCMEMSETUP = int (*)(void (*)(void*), void* (*)(size_t), void* (*)(size_t), void* (*)(void*, size_t),
                                  char* (*)(const char*));
    auto pfnGcSetup = reinterpret_cast<PFNGCMEMSETUP>(dlsym(hXml, "xmlGcMemSetup"));
    auto pfnSetup = reinterpret_cast<PFNMEMSETUP>(dlsym(hXml, "xmlMemSetup"));
    using PFNMEMGET = int (*)(void (**)(void*), void* (**)(size_t), void* (**)(void*, size_t), char* (**)(const char*));
    auto pfnGet = reinterpret_cast<PFNMEMGET>(dlsym(hXml, "xmlMemGet"));
    if (pfnGet) pfnGet(&g_pfnXmlFree, &g_pfnXmlMalloc, &g_pfnXmlRealloc, &g_pfnXmlStrdup);
    // libxml2's default copy allocates through the function installed here.
    if (reinterpret_cast<void*>(g_pfnXmlStrdup) == dlsym(hXml, "xmlStrdup")) g_pfnXmlStrdup = nullptr;
    bool bDone = false;
    if (pfnGcSetup) bDone = pfnGcSetup(XmlFree, XmlMalloc, XmlMalloc, XmlRealloc, XmlStrdup) == 0;
    else if (pfnSetup) bDone = pfnSetup(XmlFree, XmlMalloc, XmlRealloc, XmlStrdup) == 0;
    dlclose(hXml);
    return bDone;
}

void EnterParse(bool bEnter) { t_nParsing += bEnter ? 1 : -1; }
int LeaveParses() {
    int n = t_nParsing;
    t_nParsing = 0;
    return n;
}
void ReturnToParses(int n) { t_nParsing = n; }
XmlAllocations SetXmlAllocations(XmlAllocations eXml) {
    XmlAllocations ePrevious = g_eXml;
    g_eXml = eXml;
    return ePrevious;
}

}  // namespace failalloc

using failalloc::FailThisOne;

// The XML parser server parses through libxml2's xmlParseDocument; this
// stand-in (the executable exports it) marks the parse for the allocator.
extern "C" __attribute__((visibility("default"))) int xmlParseDocument(void* ctxt) {
    // libxml2 is loaded by the server, privately: it is not next in line.
    static auto s_pfn = [] {
        void* hXml = dlopen("libxml2.so.2", RTLD_NOW | RTLD_NOLOAD);
        return reinterpret_cast<int (*)(void*)>(hXml ? dlsym(hXml, "xmlParseDocument") : nullptr);
    }();
    if (!s_pfn) std::abort();
    failalloc::EnterParse(true);
    int result = s_pfn(ctxt);
    failalloc::EnterParse(false);
    return result;
}

// A streaming read runs its stylesheet on each batch of rows from inside
// the parse. A transformation is no parse: its allocations count as those
// of the tree's transformation do, which runs after the parse.
extern "C" __attribute__((visibility("default"))) void* xsltApplyStylesheetUser(void* style, void* doc,
                                                                               const char** params,
                                                                               const char* output, void* profile,
                                                                               void* userCtxt) {
    using Fn = void* (*)(void*, void*, const char**, const char*, void*, void*);
    static auto s_pfn = [] {
        void* hXslt = dlopen("libxslt.so.1", RTLD_NOW | RTLD_NOLOAD);
        return reinterpret_cast<Fn>(hXslt ? dlsym(hXslt, "xsltApplyStylesheetUser") : nullptr);
    }();
    if (!s_pfn) std::abort();
    int nParsing = failalloc::LeaveParses();
    void* pResult = s_pfn(style, doc, params, output, profile, userCtxt);
    failalloc::ReturnToParses(nParsing);
    return pResult;
}

namespace failalloc {
bool Counting();
bool CalledFromServer();
}  // namespace failalloc

namespace {

bool FailThisNew() { return failalloc::Counting() && failalloc::CalledFromServer() && FailThisOne(); }

}  // namespace

// ---------------------------------------------------------------- C++ allocation
void* operator new(std::size_t cb) {
    if (FailThisNew()) throw std::bad_alloc();
    void* p = std::malloc(cb ? cb : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t cb) { return operator new(cb); }
void* operator new(std::size_t cb, const std::nothrow_t&) noexcept {
    if (FailThisNew()) return nullptr;
    return std::malloc(cb ? cb : 1);
}
void* operator new[](std::size_t cb, const std::nothrow_t& tag) noexcept { return operator new(cb, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// ---------------------------------------------------------------- the runtime's allocators
namespace {

template <class F>
F Real(const char* pszName) {
    void* pfn = dlsym(RTLD_NEXT, pszName);
    if (!pfn) std::abort();
    return reinterpret_cast<F>(pfn);
}

}  // namespace

LPVOID CoTaskMemAlloc(SIZE_T cb) {
    static auto s_pfn = Real<decltype(&CoTaskMemAlloc)>("CoTaskMemAlloc");
    return FailThisOne() ? nullptr : s_pfn(cb);
}

LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
    static auto s_pfn = Real<decltype(&CoTaskMemRealloc)>("CoTaskMemRealloc");
    return FailThisOne() ? nullptr : s_pfn(pv, cb);
}

BSTR SysAllocString(const OLECHAR* psz) {
    static auto s_pfn = Real<decltype(&SysAllocString)>("SysAllocString");
    return psz && FailThisOne() ? nullptr : s_pfn(psz);
}

BSTR SysAllocStringLen(const OLECHAR* psz, UINT cch) {
    static auto s_pfn = Real<decltype(&SysAllocStringLen)>("SysAllocStringLen");
    return FailThisOne() ? nullptr : s_pfn(psz, cch);
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT cb) {
    static auto s_pfn = Real<decltype(&SysAllocStringByteLen)>("SysAllocStringByteLen");
    return FailThisOne() ? nullptr : s_pfn(psz, cb);
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
    static auto s_pfn = Real<decltype(&SysReAllocString)>("SysReAllocString");
    return FailThisOne() ? FALSE : s_pfn(pbstr, psz);
}

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT cch) {
    static auto s_pfn = Real<decltype(&SysReAllocStringLen)>("SysReAllocStringLen");
    return FailThisOne() ? FALSE : s_pfn(pbstr, psz, cch);
}

// A copy allocates only for a string or an array; those may fail, and the
// destination is then cleared as the runtime clears it before copying.
HRESULT VariantCopy(VARIANTARG* pDest, const VARIANTARG* pSrc) {
    static auto s_pfn = Real<decltype(&VariantCopy)>("VariantCopy");
    if (pDest && pSrc && pDest != pSrc && (pSrc->vt == VT_BSTR || (pSrc->vt & VT_ARRAY)) && FailThisOne()) {
        ::VariantClear(pDest);
        return E_OUTOFMEMORY;
    }
    return s_pfn(pDest, pSrc);
}
