/*
 * Loads one sync client from 201 threads and returns when they have ended: 100 send text reports,
 * 100 read the same remote file and one writes another. The thread bodies ignore their argument
 * and reach the client through s_target, so it is set before the first thread starts and cleared
 * after the last join. runStressTestIfRequested decides from the options whether there is a client
 * to pass on; without one the answer is 0.
 */
#include "game/app/developer/paStressTest.h"

#include "engine/core/containers/paGrowArray.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/panet/sync/paSyncMessageSink.h"
#include "engine/panet/sync/paSyncRemoteFiles.h"
#include "engine/core/threads/paThread.h"
#include "game/app/options/paCommandLine.h"
#include "platform/sys/clock.h"

namespace {

constexpr const char* kThreadName = "Stress Test";
constexpr int32_t kStackSize = 65536;
constexpr int32_t kMessageThreads = 100;
constexpr int32_t kReadThreads = 100;
constexpr int32_t kMessagesEach = 666;
constexpr int32_t kWriteBytes = 2048;
constexpr int32_t kWrites = 10;

// Touched by the thread that runs the test only.
paGrowArray<paThread*> s_threads(-1);
const paStressTarget* s_target = nullptr;

// Each thread sends 666 reports that differ only in the loop index, so the hundred threads
// together send 66600.
void messageBody(void*)
{
    for (int32_t i = 0; i < kMessagesEach; ++i)
        s_target->messages->report(0, "Spam", "StressTest", i, -1);
}

void fileReadBody(void*)
{
    paSyncRemoteFiles* files = s_target->files;
    const int32_t file = files->open("data/blobs/morphs.mempack.pc", 3, 1);
    if (file == paSyncRemoteFiles::kNoFile)
        return;
    const int64_t size = files->size(file);
    // The size comes from the server: a buffer that cannot be had skips the read.
    void* buffer = size > 0 && size <= INT32_MAX
                       ? paHeapTryRealloc(paGetGlobalHeap(), nullptr, int32_t(size), 0, 16)
                       : nullptr;
    if (buffer) {
        int32_t done = 0;
        // A read may deliver less than was asked for, so the rest is requested again behind the
        // bytes already held. Zero or less ends the loop; without that, a file that ends early
        // would hold the thread here for good.
        while (done < size) {
            const int32_t got = files->read(file, static_cast<char*>(buffer) + done, int32_t(size) - done);
            if (got <= 0)
                break;
            done += got;
        }
    }
    files->close(file);
    if (buffer)
        paFree(buffer);
}

void fileWriteBody(void*)
{
    paSyncRemoteFiles* files = s_target->files;
    const int32_t file = files->open("data/stresstest.bin", 2, 2);
    if (file == paSyncRemoteFiles::kNoFile)
        return;
    uint8_t buffer[kWriteBytes];
    for (int32_t i = 0; i < kWriteBytes; ++i)
        buffer[i] = uint8_t(i & 255);
    // Ten blocks of 2048 bytes make 20480; the pause after each spreads them over about 100 ms,
    // while the other threads are busy.
    for (int32_t n = 0; n < kWrites; ++n) {
        files->write(file, buffer, kWriteBytes);
        plat::sleepMilliseconds(10);
    }
    files->close(file);
}

void startThreads(paThread::Entry body, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        paThread* thread = new paThread(body, kThreadName, kStackSize);
        thread->start();
        paThread** slot = s_threads.pushBack();
        if (slot) {
            *slot = thread;
        } else {
            // Not recorded, so joined now: start-up must not go on while
            // any stress thread still runs.
            thread->join();
            delete thread;
        }
    }
}

} // namespace

int32_t runStressTest(const paStressTarget* target)
{
    s_target = target;
    int32_t started = 0;
    if (target && target->messages && target->files) {
        startThreads(&messageBody, kMessageThreads);
        startThreads(&fileReadBody, kReadThreads);
        startThreads(&fileWriteBody, 1);
        started = kMessageThreads + kReadThreads + 1;
    }
    // The join comes before the delete, so that no thread object goes while its thread still runs.
    // Without a target the list is empty and the loop does nothing.
    while (s_threads.getCount() > 0) {
        const int32_t last = s_threads.getCount() - 1;
        paThread* thread = s_threads[last];
        s_threads.removeAt(last);
        thread->join();
        delete thread;
    }
    s_target = nullptr;
    return started;
}

int32_t runStressTestIfRequested(const paCommandLine& options, const paStressTarget* syncClient)
{
    if (!options.hasOption("stresstest"))
        return 0;
    return runStressTest(options.hasOption("qvsync") ? syncClient : nullptr);
}
