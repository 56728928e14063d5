#pragma once
// Waiting in tests without guessing how long the other thread needs. A test
// never sleeps "so that the other thread is probably there by now":
//   - waitUntil polls a condition until it holds or a deadline passes; the
//     caller fails with a message when it did not hold:
//         ASSERT_TRUE(tvtest::waitUntil([&] { return done.load(); })) << "the job never ran";
//   - holdsFor watches a condition that must stay true for a while ("B must
//     not run while A holds the tag"). Slowness can only make it pass, never
//     fail, so it is no readiness guess: it gives wrong behaviour a window.
//   - waitUntilBlocked waits until another thread sleeps in the kernel (in a
//     wait, say), so that a wake-up test covers the blocking path. Tests must
//     stay correct if the thread blocked somewhere else first.
// No gtest here: the fuzz targets use it too.
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

namespace tvtest {

// Long enough for a loaded two-core machine running sanitized tests in
// parallel; a test that gets there has failed anyway.
constexpr std::chrono::milliseconds kDeadline{30000};

// Polls pred until it holds or the time runs out; answers whether it held.
// It yields first and then sleeps briefly between polls, so that on a small
// machine the threads it waits for get the processor.
template <class Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds timeout = kDeadline)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (int polls = 0; !pred(); ++polls) {
        if (std::chrono::steady_clock::now() >= deadline)
            return pred();
        if (polls < 100)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// Answers whether pred held at every poll for the whole window (false as
// soon as it does not).
template <class Pred>
bool holdsFor(Pred pred, std::chrono::milliseconds window)
{
    const auto end = std::chrono::steady_clock::now() + window;
    do {
        if (!pred())
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    } while (std::chrono::steady_clock::now() < end);
    return pred();
}

// The kernel's id of the calling thread (what /proc/self/task lists).
inline int32_t currentTid()
{
    return int32_t(syscall(SYS_gettid));
}

// The scheduler state of a thread of this process ('R' running, 'S' asleep
// in a wait, ...), or 0 when there is no such thread.
inline char threadState(int32_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return 0;
    // "tid (name) S ...": the name may hold spaces and parentheses.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

// Waits until the thread sleeps in the kernel; false when the deadline
// passes or the thread has ended.
inline bool waitUntilBlocked(int32_t tid, std::chrono::milliseconds timeout = kDeadline)
{
    bool gone = false;
    const bool blocked = waitUntil(
        [&] {
            const char state = threadState(tid);
            gone = state == 0;
            return gone || state == 'S' || state == 'D';
        },
        timeout);
    return blocked && !gone;
}

} // namespace tvtest
