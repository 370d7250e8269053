// Progress.h - the elapsed-time line on a terminal while a call runs.
//
// The provider runs a whole query inside one call, so the tool cannot show
// progress, only that it is still working: when a call takes longer than
// about a second, standard error shows "elapsed 2.4 s" and updates it; when
// the call returns, the line is cleared. Nothing is shown when standard
// error is not a terminal.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tarnwell {

class ElapsedTimer {
public:
    // bEnabled false (not a terminal) makes the timer do nothing.
    explicit ElapsedTimer(bool bEnabled);
    ~ElapsedTimer();
    ElapsedTimer(const ElapsedTimer&) = delete;
    ElapsedTimer& operator=(const ElapsedTimer&) = delete;

    // True when standard error is a terminal.
    static bool StderrIsTerminal();

private:
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bStop = false;
    std::thread m_thread;
};

}  // namespace tarnwell
