#pragma once
// FIFOs named like the files a reader opens, and a run of that reader with a
// deadline that cannot hang the test: should the reader still be waiting at
// the deadline (in an open, say), the FIFOs are opened at both ends and
// drained until it returns, which releases an open or a transfer waiting on
// one, and the run answers false.
#include "tests/support/wait.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tvtest {

inline bool makeFifo(const std::string& path)
{
    return mkfifo(path.c_str(), 0600) == 0;
}

// Runs f on a thread of its own; true when it returned within the deadline.
template <class F>
bool returnsWithin(F f, const std::vector<std::string>& fifos, std::chrono::milliseconds timeout = kDeadline)
{
    std::atomic<bool> done{false};
    std::thread runner([&] {
        f();
        done.store(true);
    });
    const bool inTime = waitUntil([&] { return done.load(); }, timeout);
    while (!done.load()) {
        std::vector<int> ends;
        for (const std::string& fifo : fifos)
            if (const int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); fd >= 0)
                ends.push_back(fd);
        char sink[4096];
        waitUntil(
            [&] {
                for (int fd : ends)
                    while (read(fd, sink, sizeof sink) > 0) {
                    }
                return done.load();
            },
            std::chrono::milliseconds(100));
        for (int fd : ends)
            close(fd);
    }
    runner.join();
    return inTime;
}

} // namespace tvtest
