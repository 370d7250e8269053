// Threads.cpp - critical sections, interlocked counters and the thread locale.
#include "ComrtInternal.h"

#include <mutex>
#include <new>

namespace {

// A thread starts in the user's default locale, US English here.
thread_local LCID t_lcid = 0x0409;

std::recursive_mutex* MutexOf(LPCRITICAL_SECTION p) { return static_cast<std::recursive_mutex*>(p->pImpl); }

}  // namespace

extern "C" {

COMRT_EXPORT LCID GetThreadLocale() { return t_lcid; }

COMRT_EXPORT BOOL SetThreadLocale(LCID Locale) {
    t_lcid = Locale;
    return TRUE;
}

COMRT_EXPORT BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount) {
    if (!lpCriticalSection) return FALSE;
    lpCriticalSection->pImpl = new (std::nothrow) std::recursive_mutex();
    if (!lpCriticalSection->pImpl) {
        comrt::SetLastErrorCode(ERROR_OUTOFMEMORY);
        return FALSE;
    }
    return TRUE;
}

COMRT_EXPORT void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    // There is no way to report failure here: a section that could not be
    // made fails loudly at first use rather than silently not locking.
    lpCriticalSection->pImpl = new std::recursive_mutex();
}

COMRT_EXPORT void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    delete MutexOf(lpCriticalSection);
    lpCriticalSection->pImpl = nullptr;
}

COMRT_EXPORT void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) { MutexOf(lpCriticalSection)->lock(); }

COMRT_EXPORT void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    MutexOf(lpCriticalSection)->unlock();
}

COMRT_EXPORT LONG InterlockedIncrement(LONG volatile* lpAddend) {
    return __atomic_add_fetch(lpAddend, 1, __ATOMIC_SEQ_CST);
}

COMRT_EXPORT LONG InterlockedDecrement(LONG volatile* lpAddend) {
    return __atomic_sub_fetch(lpAddend, 1, __ATOMIC_SEQ_CST);
}

}  // extern "C"
