// Progress.cpp - a thread that writes the elapsed time to standard error.
//
// The thread only writes to the terminal; it calls nothing of the provider,
// which runs on the calling thread as an apartment-threaded object must.
#include "Progress.h"

#include "System.h"

#include <chrono>
#include <cstdio>

namespace tarnwell {

namespace {
constexpr auto kDelay = std::chrono::milliseconds(1000);
constexpr auto kTick = std::chrono::milliseconds(100);
}  // namespace

bool ElapsedTimer::StderrIsTerminal() { return StreamIsTerminal(2); }

ElapsedTimer::ElapsedTimer(bool bEnabled) {
    if (bEnabled) m_thread = std::thread([this] { Run(); });
}

ElapsedTimer::~ElapsedTimer() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

void ElapsedTimer::Run() {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_cv.wait_for(lock, kDelay, [this] { return m_bStop; })) return;
    bool bShown = false;
    while (!m_bStop) {
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "\relapsed %.1f s", seconds);
        std::fflush(stderr);
        bShown = true;
        m_cv.wait_for(lock, kTick, [this] { return m_bStop; });
    }
    if (bShown) {
        std::fputs("\r\033[K", stderr);  // back to the line's start and clear it
        std::fflush(stderr);
    }
}

}  // namespace tarnwell
