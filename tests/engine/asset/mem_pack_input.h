#pragma once
// A blob source whose reads the test finishes by hand (ManualSource), and the
// feed of arbitrary bytes as a memory pack: loaded, checked, mounted and every
// file read in uneven pieces with seeks. Shared by the memory-pack tests, the
// fuzz target and the replay of its corpus; no gtest here.
#include "engine/asset/blob/CBlobManager.h"
#include "engine/asset/mempack/CMemPack.h"
#include "engine/asset/mempack/paMemFileSystem.h"
#include "engine/asset/mempack/paMemPackImage.h"
#include "tests/engine/asset/memory_file_system.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

class CJobManager;

namespace blobtest {

class ManualSource : public CBlobManager {
public:
    std::map<std::string, std::vector<uint8_t>> blobs;
    // Requests finish as they are queued; otherwise finish() or fail() ends them.
    bool immediate = true;

    bool exists(const char* name) override { return blobs.count(name) != 0; }
    uint32_t getSize(const char* name) override
    {
        auto it = blobs.find(name);
        return it == blobs.end() ? 0 : uint32_t(it->second.size());
    }
    bool getSizes(const char* name, uint32_t sizes[2]) override
    {
        sizes[0] = getSize(name);
        sizes[1] = 0;
        return exists(name);
    }
    paBlobRequest requestRange(const char* name, void* destA, void*, bool, uint32_t, int64_t) override
    {
        if (!exists(name))
            return {this, 0};
        requests.push_back({name, destA, kBlobInProgress});
        const uint32_t token = uint32_t(requests.size());
        if (immediate)
            finish(name);
        return {this, token};
    }
    paBlobRequest requestSync() override { return {this, 0}; }
    int32_t getStatus(uint32_t token) override
    {
        return token == 0 || token > requests.size() ? int32_t(kBlobCancelled) : requests[token - 1].status;
    }
    void cancelAll() override
    {
        for (Request& request : requests)
            if (request.status == kBlobInProgress)
                request.status = kBlobCancelled;
    }
    // Ends the name's reads in progress: done (the bytes copied) or failed.
    void finish(const std::string& name) { end(name, kBlobDone); }
    void fail(const std::string& name) { end(name, kBlobCancelled); }
    int inProgress() const
    {
        int n = 0;
        for (const Request& request : requests)
            n += request.status == kBlobInProgress;
        return n;
    }

private:
    struct Request {
        std::string name;
        void* dest;
        int32_t status;
    };
    void end(const std::string& name, int32_t status)
    {
        for (Request& request : requests)
            if (request.name == name && request.status == kBlobInProgress) {
                if (status == kBlobDone)
                    memcpy(request.dest, blobs[name].data(), blobs[name].size());
                request.status = status;
            }
    }
    std::vector<Request> requests;
};

// Loads the bytes as a pack and reads every file it mounts. Answers whether
// every read stayed inside its file and agreed with a second read of the
// same bytes after seeks (a chunk that does not unpack may end reads short).
inline bool feedMemPackInput(const uint8_t* data, size_t size, CJobManager* jobs)
{
    ManualSource source;
    source.blobs["fuzz/pack"].assign(data, data + size);
    MemoryFileSystem below;
    paMemFileSystem* files = new paMemFileSystem(&below, &source, nullptr, jobs);
    bool sound = true;
    CMemPack* pack = files->loadPack("fuzz/pack");
    files->update();
    paMemPackHeader header;
    const bool valid = paMemPackValidate(data, uint32_t(size), &header) == nullptr && size <= UINT32_MAX;
    // Only an empty blob is refused before its read.
    if (!pack ? size != 0 : pack->isMounted() != valid || files->getPendingCount() != 0)
        sound = false;
    if (pack && pack->isMounted()) {
        // The names as mounted, read back through the copy the pack holds.
        std::vector<std::string> names;
        for (uint32_t i = 0; i < header.fileCount && i < 64; ++i)
            names.push_back(paMemPackFileName(data, i));
        std::vector<uint8_t> whole, again;
        for (const std::string& name : names) {
            paFile* file = files->open(name.c_str(), 0, paFileSystem::kModeRead);
            if (!file) {
                // Lookups fold to lower case and '/': a name stored otherwise
                // cannot be found, every other one must be.
                if (name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ\\") == std::string::npos)
                    sound = false;
                continue;
            }
            const int64_t fileSize = file->size();
            whole.assign(size_t(fileSize < (1 << 20) ? fileSize : (1 << 20)), 0);
            uint32_t got = 0;
            for (uint32_t step = 1; got < whole.size(); step = step * 3 + 1) {
                const uint32_t n = uint32_t(whole.size()) - got < step ? uint32_t(whole.size()) - got : step;
                const uint32_t read = file->read(whole.data() + got, n);
                got += read;
                if (read < n)
                    break;
            }
            if (file->tell() != int64_t(got))
                sound = false;
            file->seek(-5, paFileSystem::kSeekBegin);
            again.assign(got, 0);
            if (file->read(again.data(), got) != got || (got > 0 && memcmp(again.data(), whole.data(), got) != 0))
                sound = false;
            paFile::close(file);
        }
    }
    files->unloadPack(pack);
    delete files;
    return sound;
}

} // namespace blobtest
