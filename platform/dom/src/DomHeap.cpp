// DomHeap.cpp - the heap the server's trees live in.
//
// A parsed document is millions of small blocks, made one by one and freed
// all at once; the C library's allocator spends a third of a large load on
// them (its bookkeeping, and a page fault for every 4 KB it takes from the
// system). The server hands libxml2 (and so libxslt) an allocator built for
// this: small blocks in size-sorted pages, on 2 MB pages where the system
// gives them without a wait.
//
// 2 MB pages spare the page faults (and the address-translation misses of
// walking a large tree): on a quiet machine most of the kernel's share of a
// large load. The heap asks for them by advising its memory for them; where
// the system's transparent huge page setting makes a fault in advised
// memory compact memory when no 2 MB block is free ("defrag" of "madvise",
// the usual default), a machine whose memory has been cut up by hours of
// other work makes every such fault wait for the compaction, and a cold
// query then took half as long again as with 4 KB pages. So there the heap
// asks for 2 MB pages only while the system has plenty of free 2 MB blocks
// (/proc/buddyinfo), and looks again as it grows; where a fault never
// waits, it always asks. Either way it asks only while it is under 512 MB:
// on a quiet machine a 100 MB document's load spent nearly twice the system
// time of 4 KB pages once its heap went on growing in 2 MB pages, and lost
// all they had saved.
//
// libxml2 has one allocator for the whole process, so the server installs
// its heap only while libxml2 still has its default one: a program that gave
// libxml2 an allocator of its own keeps it. A block libxml2 took before the
// heap was installed goes back to where it came from. Once installed, the
// heap stays for the life of the process, and the server with it (it is
// pinned): libxml2 holds blocks of the heap, and pointers to its functions,
// after the last document is gone.
//
// Which allocator a block belongs to is asked of mimalloc's region test,
// which knows the blocks it placed in its own address range. It places a
// block of 1 GB or more anywhere the system puts it, and the region test
// says no for those; so the heap also lists every block it made of 64 MB or
// more, and the list answers for them. A document reaches such blocks with
// one long text node (or many references to a large entity).
#include "DomHeap.h"

#include <comrt.h>
#include <libxml/xmlmemory.h>

#include <cstdlib>
#include <cstring>

#ifdef XMLDOM_HEAP
#include <mimalloc.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>
#endif

namespace xmldom {

#ifdef XMLDOM_HEAP
namespace {

xmlFreeFunc s_pfnPreviousFree = nullptr;
xmlReallocFunc s_pfnPreviousRealloc = nullptr;

constexpr size_t kBigBlock = size_t{64} << 20;

// ---------------------------------------------------------------- 2 MB pages

constexpr size_t kLargePage = size_t{2} << 20;
// Free memory in 2 MB blocks below which the heap stops asking for 2 MB
// pages: room for what the heap takes between two looks and for the other
// processes that take them meanwhile.
constexpr size_t kLargePageReserve = size_t{512} << 20;
// mimalloc calls the heap's deferred-free function on most trips to its
// slow path, one for every few KB it hands out; the heap looks at the free
// 2 MB blocks on every kLookEvery-th, every 10 MB or so.
constexpr unsigned long long kLookEvery = 4096;
// The heap's size past which it asks for 4 KB pages only. 2 MB pages spare
// the faults of a tree's first few hundred MB; past that, the kernel's work
// on them (a large load's system time rose to nearly twice that of 4 KB
// pages) costs more than they save.
constexpr size_t kLargePageHeap = size_t{512} << 20;

LargePages s_eLargePages = LargePages::Always;

// The start of a small file of /proc or /sys, without allocating (this runs
// inside the allocator); empty when it cannot be read.
std::string_view ReadSmallFile(const char* pszPath, char* pBuffer, size_t cbBuffer) {
    int fd = ::open(pszPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    size_t cbRead = 0;
    while (cbRead < cbBuffer) {
        ssize_t cb = ::read(fd, pBuffer + cbRead, cbBuffer - cbRead);
        if (cb <= 0) break;
        cbRead += static_cast<size_t>(cb);
    }
    ::close(fd);
    return std::string_view(pBuffer, cbRead);
}

bool EnoughFreeLargeBlocks() {
    char rgch[8192];
    std::string_view buddyinfo = ReadSmallFile("/proc/buddyinfo", rgch, sizeof rgch);
    if (buddyinfo.empty()) return true;  // unknown: as where a fault never waits
    return FreeBytesInBlocks(buddyinfo, static_cast<size_t>(sysconf(_SC_PAGESIZE)), kLargePage) >= kLargePageReserve;
}

bool HeapUnderLargePageSize() {
    size_t cbCommitted = 0;
    mi_process_info(nullptr, nullptr, nullptr, nullptr, nullptr, &cbCommitted, nullptr, nullptr);
    return cbCommitted < kLargePageHeap;
}

// Asks for 2 MB pages from now on, or stops asking, by the heap's size and
// what the system has free.
void LookAtFreeLargeBlocks() {
    if (s_eLargePages == LargePages::Never) return;
    bool bLarge = HeapUnderLargePageSize();
    if (bLarge && s_eLargePages == LargePages::WhileFree) bLarge = EnoughFreeLargeBlocks();
    mi_option_set_enabled(mi_option_large_os_pages, bLarge);
}

void OnDeferredFree(bool, unsigned long long ullHeartbeat, void*) {
    if (ullHeartbeat % kLookEvery == 0) LookAtFreeLargeBlocks();
}

void ChooseLargePages() {
    char rgchEnabled[256], rgchDefrag[256];
    s_eLargePages =
        LargePagePolicy(ReadSmallFile("/sys/kernel/mm/transparent_hugepage/enabled", rgchEnabled, sizeof rgchEnabled),
                        ReadSmallFile("/sys/kernel/mm/transparent_hugepage/defrag", rgchDefrag, sizeof rgchDefrag));
    switch (s_eLargePages) {
    case LargePages::Never:
        mi_option_disable(mi_option_large_os_pages);
        break;
    case LargePages::Always:
    case LargePages::WhileFree:
        LookAtFreeLargeBlocks();
        mi_register_deferred_free(OnDeferredFree, nullptr);
        break;
    }
}

// ---------------------------------------------------------------- ownership

// The heap's blocks of kBigBlock bytes and more. There are few of them at
// any time (each is a large share of memory), so a short list under a lock
// serves; it is looked at only for blocks of that size and for those the
// region test refuses.
class CBigBlocks {
public:
    // Makes a block, or moves p (one of the heap's) to one of cb bytes,
    // and lists the result unless the region test knows it for a small
    // one; null, with p untouched, when memory is short.
    void* Allocate(void* p, size_t cb) {
        std::lock_guard<std::mutex> lock(m_mutex);
        try {
            m_rgBlocks.reserve(m_rgBlocks.size() + 1);  // listing it cannot fail once it is made
        } catch (...) {
            return nullptr;
        }
        LookAtFreeLargeBlocks();  // one block may take more than the reserve
        void* pNew = p ? mi_realloc(p, cb) : mi_malloc(cb);
        if (!pNew) return nullptr;
        if (p) Erase(p);
        // What the region test answers for and finds small needs no list,
        // and must not be on it: OwnerOf does not look there for such blocks,
        // so a stale entry could later name another allocator's block.
        if (!mi_is_in_heap_region(pNew) || mi_usable_size(pNew) >= kBigBlock) m_rgBlocks.push_back(pNew);
        return pNew;
    }
    // Whether p is listed; bTake also takes it off the list.
    bool Holds(void* p, bool bTake) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!bTake) return std::find(m_rgBlocks.begin(), m_rgBlocks.end(), p) != m_rgBlocks.end();
        return Erase(p);
    }

private:
    bool Erase(void* p) {
        auto it = std::find(m_rgBlocks.begin(), m_rgBlocks.end(), p);
        if (it == m_rgBlocks.end()) return false;
        *it = m_rgBlocks.back();
        m_rgBlocks.pop_back();
        return true;
    }

    std::mutex m_mutex;
    std::vector<void*> m_rgBlocks;
};

CBigBlocks s_bigBlocks;

enum class Owner { Heap, BigBlock, Earlier };

// Who made p; bTake takes a big block off the list as well.
Owner OwnerOf(void* p, bool bTake) {
    bool bInRegion = mi_is_in_heap_region(p);
    if (bInRegion && mi_usable_size(p) < kBigBlock) return Owner::Heap;
    if (s_bigBlocks.Holds(p, bTake)) return Owner::BigBlock;
    return bInRegion ? Owner::Heap : Owner::Earlier;
}

void* HeapMalloc(size_t cb) { return cb < kBigBlock ? mi_malloc(cb) : s_bigBlocks.Allocate(nullptr, cb); }

void HeapFree(void* p) {
    if (!p) return;
    if (OwnerOf(p, true) == Owner::Earlier)
        s_pfnPreviousFree(p);
    else
        mi_free(p);
}

void* HeapRealloc(void* p, size_t cb) {
    if (!p) return HeapMalloc(cb);
    switch (OwnerOf(p, false)) {
    case Owner::Earlier:
        return s_pfnPreviousRealloc(p, cb);  // an earlier block grows where it is
    case Owner::BigBlock:
        return s_bigBlocks.Allocate(p, cb);  // listed as long as the region test cannot tell it
    case Owner::Heap:
        break;
    }
    return cb < kBigBlock ? mi_realloc(p, cb) : s_bigBlocks.Allocate(p, cb);
}

char* HeapStrdup(const char* psz) {
    size_t cb = std::strlen(psz) + 1;
    auto* p = static_cast<char*>(HeapMalloc(cb));
    if (p) std::memcpy(p, psz, cb);
    return p;
}

}  // namespace

void InstallHeap() {
    xmlFreeFunc pfnFree = nullptr;
    xmlMallocFunc pfnMalloc = nullptr, pfnMallocAtomic = nullptr;
    xmlReallocFunc pfnRealloc = nullptr;
    xmlStrdupFunc pfnStrdup = nullptr;
    if (xmlGcMemGet(&pfnFree, &pfnMalloc, &pfnMallocAtomic, &pfnRealloc, &pfnStrdup) != 0) return;
    // Only libxml2's own defaults are replaced.
    if (pfnFree != &free || pfnMalloc != &malloc || pfnMallocAtomic != &malloc || pfnRealloc != &realloc) return;

    // The server must outlive libxml2's last call into the heap.
    HMODULE hSelf = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCWSTR>(&HeapFree), &hSelf))
        return;

    // A setting of the program's own for 2 MB pages is kept.
    if (!std::getenv("MIMALLOC_LARGE_OS_PAGES")) ChooseLargePages();

    s_pfnPreviousFree = pfnFree;
    s_pfnPreviousRealloc = pfnRealloc;
    xmlGcMemSetup(HeapFree, HeapMalloc, HeapMalloc, HeapRealloc, HeapStrdup);
}

#else

// Built without the heap (under a sanitizer, which must see every block).
void InstallHeap() {}

#endif

}  // namespace xmldom
