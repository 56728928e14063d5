/*
 * Serves an audio system's file callbacks from byte vectors kept in a map. install hands over the
 * static callbacks; open finds the instance through current() and gives it back as user data,
 * which the later callbacks use to reach it. asyncRead logs each request and then either finishes
 * it at once or queues it for completeWaiting, and both ways end in finish, which copies the bytes
 * and publishes the result. One mutex guards the maps, lists and counters, so the test and the
 * callbacks can run on different threads.
 */
#pragma once
// Files in memory behind the audio kit's file callbacks. Reads complete at
// once, or, when deferred, only when the test (or its thread) completes
// them; a failing file's reads end in DISKEJECTED. Records every read and
// the most that were in flight at once.
#include "platform/audio/event_kit.h"
#include "platform/sys/clock.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tvtest {

// One instance at a time: the constructor makes the new object current, and a destructor clears
// the pointer whichever object it held. The object must outlive the files opened through it,
// because reads and closes reach it through a raw pointer.
class KitFileSource {
public:
    struct Read {
        uint32_t offset;
        uint32_t size;
    };

    // The static local gives each file that includes this header the same pointer, with no
    // definition needed in a .cpp file.
    static KitFileSource*& current()
    {
        static KitFileSource* source = nullptr;
        return source;
    }

    KitFileSource() { current() = this; }
    ~KitFileSource() { current() = nullptr; }

    // Adding a name again replaces its bytes. Handles already open keep the size they were given,
    // but their later reads copy from the new bytes.
    void add(const std::string& name, std::vector<uint8_t> bytes)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_files[name] = std::move(bytes);
    }
    // The flag is looked at when a read finishes, not when the file is opened, so a failing file
    // still opens, and a deferred read follows the flag as it stands on completion.
    void setFailing(const std::string& name, bool failing)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_failing[name] = failing;
    }
    // Turning this off affects new reads only; those already queued still need completeWaiting.
    void setDeferred(bool deferred)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_deferred = deferred;
    }
    // Completes the deferred reads waiting now; returns how many.
    int completeWaiting()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        const int count = int(m_waiting.size());
        // finish does not touch m_waiting, so the loop can run over it. Clearing the list
        // afterwards keeps a read from being completed twice.
        for (plat::audio::AsyncReadInfo* info : m_waiting)
            finish(info);
        m_waiting.clear();
        return count;
    }
    int waitingCount()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return int(m_waiting.size());
    }
    std::vector<Read> reads()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_reads;
    }
    int maxInFlight()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_maxInFlight;
    }
    int openCount()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_open;
    }
    int cancelCount()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_cancels;
    }

    // The instance itself is not passed on here, so it has to be alive and current whenever the
    // system opens a file.
    void install(plat::audio::System* system, int32_t blockAlign = 4096)
    {
        system->setFileSystem(&open, &close, nullptr, nullptr, &asyncRead, &asyncCancel, blockAlign);
    }

private:
    // Holds the name and not a pointer to the bytes, so each read looks the file up afresh.
    struct Handle {
        std::string name;
        uint32_t size;
    };

    static plat::audio::Result open(const char* name, int, uint32_t* size, void** handle, void** userData)
    {
        KitFileSource* self = current();
        std::lock_guard<std::mutex> hold(self->m_mutex);
        const auto it = self->m_files.find(name);
        if (it == self->m_files.end())
            return plat::audio::kErrFileNotFound;
        *handle = new Handle{name, uint32_t(it->second.size())};
        *size = uint32_t(it->second.size());
        *userData = self;
        // Only successful opens count, so the number is back at 0 once each opened file has been
        // closed.
        ++self->m_open;
        return plat::audio::kOk;
    }
    static plat::audio::Result close(void* handle, void* userData)
    {
        KitFileSource* self = static_cast<KitFileSource*>(userData);
        std::lock_guard<std::mutex> hold(self->m_mutex);
        delete static_cast<Handle*>(handle);
        --self->m_open;
        return plat::audio::kOk;
    }
    static plat::audio::Result asyncRead(plat::audio::AsyncReadInfo* info, void* userData)
    {
        KitFileSource* self = static_cast<KitFileSource*>(userData);
        std::lock_guard<std::mutex> hold(self->m_mutex);
        self->m_reads.push_back(Read{info->offset, info->sizeBytes});
        // Counted before the read can finish, so even reads that complete at once bring the
        // maximum to 1.
        ++self->m_inFlight;
        if (self->m_inFlight > self->m_maxInFlight)
            self->m_maxInFlight = self->m_inFlight;
        // finish runs with the mutex already held and must not lock it again, as std::mutex is not
        // recursive.
        if (self->m_deferred)
            self->m_waiting.push_back(info);
        else
            self->finish(info);
        return plat::audio::kOk;
    }
    static plat::audio::Result asyncCancel(void*, void* userData)
    {
        KitFileSource* self = static_cast<KitFileSource*>(userData);
        std::lock_guard<std::mutex> hold(self->m_mutex);
        // The call is only counted: a deferred read stays queued until completeWaiting finishes
        // it.
        ++self->m_cancels;
        return plat::audio::kOk;
    }

    // Under the lock: bytes first, the result last.
    void finish(plat::audio::AsyncReadInfo* info)
    {
        const Handle* handle = static_cast<const Handle*>(info->handle);
        const std::vector<uint8_t>& bytes = m_files[handle->name];
        --m_inFlight;
        // operator[] adds a false entry for a name that was never marked, so files succeed by
        // default.
        if (m_failing[handle->name]) {
            info->bytesRead.store(0, std::memory_order_relaxed);
            info->result.store(plat::audio::kErrFileDiskEjected, std::memory_order_release);
            return;
        }
        // Cuts the read at the end of the file: with 10 bytes, 8 asked for at offset 4 give 6, and
        // at offset 10 or beyond give 0 with a result of kOk.
        uint32_t count = info->sizeBytes;
        if (info->offset >= bytes.size())
            count = 0;
        else if (bytes.size() - info->offset < count)
            count = uint32_t(bytes.size() - info->offset);
        memcpy(info->buffer, bytes.data() + info->offset, count);
        info->bytesRead.store(count, std::memory_order_relaxed);
        // The release store comes last so that a thread which sees the result through an acquire
        // load also sees the buffer and bytesRead.
        info->result.store(plat::audio::kOk, std::memory_order_release);
    }

    std::mutex m_mutex;
    std::map<std::string, std::vector<uint8_t>> m_files;
    std::map<std::string, bool> m_failing;
    bool m_deferred = false;
    // Borrowed from the caller and never freed here; each must stay valid until its read is
    // completed.
    std::vector<plat::audio::AsyncReadInfo*> m_waiting;
    std::vector<Read> m_reads;
    int m_inFlight = 0;
    int m_maxInFlight = 0;
    int m_open = 0;
    int m_cancels = 0;
};

// Waits until pred holds or the deadline passes; true when it held.
template <typename Pred>
bool waitWithDeadline(Pred pred, int seconds = 20)
{
    // Seconds times ticks per second gives the time-out in counter ticks. The predicate is tested
    // before the clock, so it runs at least once even with a time-out of 0.
    const int64_t deadline = plat::perfCounter() + seconds * plat::perfFrequency();
    while (!pred()) {
        if (plat::perfCounter() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace tvtest
