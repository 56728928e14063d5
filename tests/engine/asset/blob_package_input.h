#pragma once
// Feeds arbitrary bytes through the blob sources: as volume 0 of a package
// (also serving as volumes 1 and 2) opened and read entry by entry, and as a
// loose blob file. Every index entry is renamed "e<i>" so that it can be asked
// for by name; all else is the input's. Shared by the fuzz target and the
// replay of its corpus. Answers false when a request never finished.
#include "engine/asset/blob/paBlobFolder.h"
#include "engine/asset/blob/paBlobSet.h"
#include "tests/engine/asset/memory_file_system.h"
#include "tests/support/wait.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class CJobManager;

namespace blobtest {

namespace input {

constexpr int kMaxRequests = 12;

inline bool waitFor(CBlobManager* source, uint32_t token)
{
    return tvtest::waitUntil([&] { return source->getStatus(token) != kBlobInProgress; });
}

// Buffers of any size the source reports, left unwritten: pages nothing
// writes cost nothing, so large claimed sizes stay cheap.
struct Buffer {
    std::unique_ptr<uint8_t[]> bytes;
    explicit Buffer(uint32_t n) : bytes(new uint8_t[n ? n : 1]) {}
    uint8_t* data() { return bytes.get(); }
};

struct Pending {
    uint32_t token;
    Buffer a, b;
};

// Every entry is read with both parts, some without a part-B buffer as the
// typed loaders ask; one is also read by range and one behind a marker.
inline bool readAll(CBlobManager* source, const std::vector<std::string>& names)
{
    std::vector<Pending> pending;
    pending.reserve(names.size() + 2);
    for (size_t i = 0; i < names.size(); ++i) {
        uint32_t sizes[2];
        if (!source->getSizes(names[i].c_str(), sizes))
            continue;
        pending.push_back({0, Buffer(sizes[0]), Buffer(sizes[1])});
        Pending& p = pending.back();
        uint8_t* destB = i % 2 == 0 ? nullptr : p.b.data();
        p.token = source->requestRead(names[i].c_str(), p.a.data(), destB, i % 3 == 1).token;
        if (i == 1)
            source->requestSync();
        if (i == 2 && sizes[0] >= 16) {
            // A range needs room for the whole part too (a packed part is read
            // whole), and for the range itself (raw parts, part B included).
            pending.push_back({0, Buffer(std::max(sizes[0], 8u)), Buffer(std::max(sizes[1], 8u))});
            Pending& r = pending.back();
            r.token = source->requestRange(names[i].c_str(), r.a.data(), r.b.data(), false, 8, 4).token;
        }
    }
    bool finished = true;
    for (Pending& p : pending)
        finished = waitFor(source, p.token) && finished;
    return finished;
}

} // namespace input

inline bool feedBlobPackageInput(const uint8_t* data, size_t size, MemoryFileSystem* fs, CJobManager* jobs)
{
    std::vector<uint8_t> volume(data, data + size);
    std::vector<std::string> names;
    if (size >= 32) {
        int32_t count;
        memcpy(&count, data + 28, 4);
        for (int32_t i = 0; i < count && i < input::kMaxRequests && 32 + size_t(i + 1) * 32 <= size; ++i) {
            names.push_back("e" + std::to_string(i));
            uint32_t hash;
            paBlobNameHash(names.back().c_str(), &hash);
            memcpy(volume.data() + 32 + size_t(i) * 32 + 24, &hash, 4);
        }
    }
    bool finished = true;
    fs->files.clear();
    for (const char* name : {"f-0.blobset.pc", "f-1.blobset.pc", "f-2.blobset.pc"})
        fs->files[name] = volume;
    {
        paBlobSet set(fs);
        if (set.open("f-%i.blobset")) {
            set.startReader(jobs, 16);
            finished = input::readAll(&set, names) && finished;
        }
    }

    fs->files.clear();
    fs->files["data/blobs/x.pc"] = std::vector<uint8_t>(data, data + size);
    {
        paBlobFolder folder(fs, jobs, 4);
        finished = input::readAll(&folder, {"x"}) && finished;
    }
    return finished;
}

} // namespace blobtest
