// DomHeap.cpp - the heap the server's trees live in.
//
// A parsed document is millions of small blocks, made one by one and freed
// all at once; the C library's allocator spends a third of a large load on
// them (its bookkeeping, and a page fault for every 4 KB it takes from the
// system). The server hands libxml2 (and so libxslt) an allocator built for
// this: small blocks in size-sorted pages, on 2 MB pages where the system
// allows.
//
// libxml2 has one allocator for the whole process, so the server installs
// its heap only while libxml2 still has its default one: a program that gave
// libxml2 an allocator of its own keeps it. A block libxml2 took before the
// heap was installed goes back to where it came from. Once installed, the
// heap stays for the life of the process, and the server with it (it is
// pinned): libxml2 holds blocks of the heap, and pointers to its functions,
// after the last document is gone.
#include "DomHeap.h"

#include <comrt.h>
#include <libxml/xmlmemory.h>

#include <cstdlib>

#ifdef XMLDOM_HEAP
#include <mimalloc.h>
#endif

namespace xmldom {

#ifdef XMLDOM_HEAP
namespace {

xmlFreeFunc s_pfnPreviousFree = nullptr;
xmlReallocFunc s_pfnPreviousRealloc = nullptr;

void* HeapMalloc(size_t cb) { return mi_malloc(cb); }

void HeapFree(void* p) {
    if (!p) return;
    if (mi_is_in_heap_region(p))
        mi_free(p);
    else
        s_pfnPreviousFree(p);
}

void* HeapRealloc(void* p, size_t cb) {
    if (!p || mi_is_in_heap_region(p)) return mi_realloc(p, cb);
    return s_pfnPreviousRealloc(p, cb);  // an earlier block grows where it is
}

char* HeapStrdup(const char* psz) { return mi_strdup(psz); }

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

    // 2 MB pages spare the page faults and the address-translation misses of
    // walking a large tree; a setting of the program's own is kept.
    if (!std::getenv("MIMALLOC_LARGE_OS_PAGES")) mi_option_enable(mi_option_large_os_pages);

    s_pfnPreviousFree = pfnFree;
    s_pfnPreviousRealloc = pfnRealloc;
    xmlGcMemSetup(HeapFree, HeapMalloc, HeapMalloc, HeapRealloc, HeapStrdup);
}

#else

// Built without the heap (under a sanitizer, which must see every block).
void InstallHeap() {}

#endif

}  // namespace xmldom
