/*
 * Serves blobs from named byte vectors, so a test decides when a read finishes and whether it
 * fails. requestRange only records a request and returns its place in m_requests plus one as the
 * token; the bytes are copied by the getStatus call that first finds the request neither held nor
 * failing. One mutex guards all the state, and requests are not removed, so a token stays good for
 * as long as the object lives.
 */
#pragma once
// A blob source in memory that any thread may use. Reads of a held blob stay
// in progress until the test lets them go; a failing blob's reads fail. Every
// request is recorded with its range and priority.
#include "engine/asset/blob/CBlobManager.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tvtest {

class SharedBlobSource : public CBlobManager {
public:
    struct Request {
        std::string name;
        void* dest;
        uint32_t size;
        int64_t offset;
        bool priority;
        bool held;
        bool finished;
    };

    void add(const std::string& name, std::vector<uint8_t> bytes)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_blobs[name] = std::move(bytes);
    }
    // Applies to requests already made as well as later ones, which is how a test lets a read in
    // flight go. A finished request is not held again, so it does not fall back to in progress.
    void setHeld(const std::string& name, bool held)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (held)
            m_held[name] = true;
        else
            m_held.erase(name);
        for (Request& request : m_requests)
            if (request.name == name)
                request.held = held && !request.finished;
    }
    void setFailing(const std::string& name)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_failing[name] = true;
    }

    bool exists(const char* name) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_blobs.count(name) != 0;
    }
    uint32_t getSize(const char* name) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        const auto it = m_blobs.find(name);
        return it == m_blobs.end() ? 0 : uint32_t(it->second.size());
    }
    // Takes no lock itself: getSize and exists each lock the mutex, which is not recursive.
    bool getSizes(const char* name, uint32_t sizes[2]) override
    {
        sizes[0] = getSize(name);
        sizes[1] = 0;
        return exists(name);
    }
    paBlobRequest requestRange(const char* name, void* destA, void*, bool priority, uint32_t rangeSize,
                               int64_t rangeOffset) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_blobs.count(name) == 0)
            return paBlobRequest{this, 0};
        // A range size of 0 asks for the whole blob, and the offset passed with it is ignored.
        const uint32_t size = rangeSize != 0 ? rangeSize : uint32_t(m_blobs[name].size());
        m_requests.push_back(Request{name, destA, size, rangeSize != 0 ? rangeOffset : 0, priority,
                                     m_held.count(name) != 0, false});
        return paBlobRequest{this, uint32_t(m_requests.size())};
    }
    paBlobRequest requestSync() override { return paBlobRequest{this, 0}; }
    int32_t getStatus(uint32_t token) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (token == 0 || token > m_requests.size())
            return kBlobCancelled;
        Request& request = m_requests[token - 1];
        // Held is tested before failing, so a held read of a failing blob stays in progress until
        // it is let go.
        if (request.held)
            return kBlobInProgress;
        if (m_failing.count(request.name) != 0)
            return kBlobCancelled;
        if (!request.finished) {
            const std::vector<uint8_t>& bytes = m_blobs[request.name];
            // The sum is taken in 64 bits so that a large size does not wrap it. Offset 9990 with
            // size 10 gives 10000, which just fits a blob of 10000 bytes.
            if (request.size != 0 && uint64_t(request.offset) + request.size <= bytes.size())
                memcpy(request.dest, bytes.data() + request.offset, request.size);
            // Later polls skip the copy, so the caller may reuse its buffer once it has seen the
            // read done.
            request.finished = true;
        }
        return kBlobDone;
    }
    void cancelAll() override {}

    std::vector<Request> requests()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_requests;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::vector<uint8_t>> m_blobs;
    std::map<std::string, bool> m_held;
    std::map<std::string, bool> m_failing;
    std::vector<Request> m_requests;
};

// A pattern that differs at every offset of a bank, so a block put in the
// wrong place shows.
inline std::vector<uint8_t> patternBytes(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    // x wraps at 32 bits and its top byte is the output. Seed 7 gives 1025555898 first, so the
    // first byte is 61. The same size and seed give the same bytes again, which lets tests rebuild
    // the data they expect.
    uint32_t x = seed;
    for (uint8_t& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return bytes;
}

} // namespace tvtest
