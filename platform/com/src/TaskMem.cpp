// TaskMem.cpp - the task allocator: memory that crosses module boundaries.
#include "ComrtInternal.h"

#include <cstdlib>

extern "C" {

COMRT_EXPORT LPVOID CoTaskMemAlloc(SIZE_T cb) {
    // A zero-byte request still yields a distinct block the caller can free.
    return std::malloc(cb ? cb : 1);
}

COMRT_EXPORT LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
    if (!pv) return CoTaskMemAlloc(cb);
    if (cb == 0) {
        std::free(pv);
        return nullptr;
    }
    return std::realloc(pv, cb);
}

COMRT_EXPORT void CoTaskMemFree(LPVOID pv) { std::free(pv); }

}  // extern "C"
