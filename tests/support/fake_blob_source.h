#pragma once
// A blob source in memory whose reads take a given number of polls: tests
// decide when (and whether) a blob arrives, with no reader thread. A blob
// that is not added is missing.
#include "engine/asset/blob/CBlobManager.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace tvtest {

class FakeBlobSource : public CBlobManager {
public:
    struct Blob {
        std::vector<uint8_t> a, b;
        int pollsInFlight = 0;        // polls that answer "in progress" first
        int32_t outcome = kBlobDone;  // kBlobCancelled: the read fails, nothing is written
    };

    void add(const std::string& name, Blob blob) { m_blobs[name] = std::move(blob); }

    bool exists(const char* name) override { return m_blobs.count(name) != 0; }
    uint32_t getSize(const char* name) override
    {
        uint32_t sizes[2];
        return getSizes(name, sizes) ? sizes[0] + sizes[1] : 0;
    }
    bool getSizes(const char* name, uint32_t sizes[2]) override
    {
        const auto it = m_blobs.find(name);
        sizes[0] = it == m_blobs.end() ? 0 : uint32_t(it->second.a.size());
        sizes[1] = it == m_blobs.end() ? 0 : uint32_t(it->second.b.size());
        return it != m_blobs.end();
    }
    paBlobRequest requestRange(const char* name, void* destA, void* destB, bool, uint32_t, int64_t) override
    {
        const auto it = m_blobs.find(name);
        if (it == m_blobs.end())
            return paBlobRequest{this, 0};
        m_requests.push_back(Request{&it->second, destA, destB, it->second.pollsInFlight, false});
        return paBlobRequest{this, uint32_t(m_requests.size())};
    }
    paBlobRequest requestSync() override { return paBlobRequest{this, 0}; }
    int32_t getStatus(uint32_t token) override
    {
        ++m_polls;
        if (token == 0 || token > m_requests.size())
            return kBlobCancelled;
        Request& request = m_requests[token - 1];
        if (request.pollsLeft > 0) {
            --request.pollsLeft;
            return kBlobInProgress;
        }
        if (!request.finished && request.blob->outcome == kBlobDone) {
            if (!request.blob->a.empty())
                memcpy(request.destA, request.blob->a.data(), request.blob->a.size());
            if (!request.blob->b.empty())
                memcpy(request.destB, request.blob->b.data(), request.blob->b.size());
        }
        request.finished = true;
        return request.blob->outcome;
    }
    void cancelAll() override {}

    int polls() const { return m_polls; }
    int requests() const { return int(m_requests.size()); }
    // Forgets every request, for a caller that reads again and again (a
    // fuzz target) once no read is in flight.
    void clearRequests() { m_requests.clear(); }

private:
    struct Request {
        Blob* blob;
        void* destA;
        void* destB;
        int pollsLeft;
        bool finished;
    };
    std::map<std::string, Blob> m_blobs;
    std::vector<Request> m_requests;
    int m_polls = 0;
};

} // namespace tvtest
