#pragma once
// The developer stress test (option "stresstest"): many threads hammer the
// developer sync client at once with text reports, remote file reads and a
// remote file write, and start-up goes on only when all of them have ended.
// Without a sync client nothing is started.
#include <cstdint>

class paCommandLine;
class paSyncMessageSink;
class paSyncRemoteFiles;

// The parts of the sync client under test.
struct paStressTarget {
    paSyncMessageSink* messages = nullptr;
    paSyncRemoteFiles* files = nullptr;
};

// Runs the test against the target and returns once every thread has ended;
// the answer is the number of threads it started (0 without a target).
int32_t runStressTest(const paStressTarget* target);

// The init thread's step: with "stresstest", runs the test against the sync
// client, which exists only with "qvsync" (without it nothing starts).
int32_t runStressTestIfRequested(const paCommandLine& options, const paStressTarget* syncClient);
