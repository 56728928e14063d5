/*
 * Keeps each file as a byte vector in a map keyed by path and serves it through the paFileSystem
 * interface. platformOpen allocates an Open record and stores its address as the paFile's handle;
 * the other calls get it back from there, and close deletes both. The record points at the vector
 * inside the map, so an entry must not be erased while a file on it is open. Reads start at the
 * record's position, while writes go to the end and leave the position alone.
 */
#pragma once
// A file system over byte vectors held in memory, for tests and fuzzing:
// read-only files, each open file with its own position. With `writable`,
// an open for writing creates or empties a file that writes append to, at
// most `writeLimit` bytes a write when it is not negative; `failOpens`
// makes that many opens fail first.
#include "engine/core/files/paFileSystem.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace blobtest {

class MemoryFileSystem : public paFileSystem {
public:
    std::map<std::string, std::vector<uint8_t>> files;
    bool writable = false;
    int64_t writeLimit = -1;
    int32_t failOpens = 0;
    // Counts the failed opens as well.
    int32_t opens = 0;

    bool close(paFile* file) override
    {
        delete reinterpret_cast<Open*>(file->getHandle());
        delete file;
        return true;
    }
    uint32_t read(paFile* file, void* buffer, uint32_t n) override
    {
        Open* open = handle(file);
        // seek accepts a position past the end, so this check must come first: without it the
        // subtraction below would wrap. With 10 bytes and position 8, a read of 5 gives 2.
        if (open->position < 0 || uint64_t(open->position) >= open->data->size())
            return 0;
        const uint64_t left = open->data->size() - uint64_t(open->position);
        const uint32_t got = left < n ? uint32_t(left) : n;
        memcpy(buffer, open->data->data() + open->position, got);
        open->position += got;
        return got;
    }
    uint32_t write(paFile* file, const void* buffer, uint32_t n) override
    {
        Open* open = handle(file);
        if (!open->writing)
            return 0;
        // With a limit of 4, a write of 10 bytes stores 4 and answers 4; a limit of 0 stores
        // nothing.
        const uint32_t put = writeLimit >= 0 && int64_t(n) > writeLimit ? uint32_t(writeLimit) : n;
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        open->writing->insert(open->writing->end(), bytes, bytes + put);
        return put;
    }
    bool seek(paFile* file, int64_t offset, int32_t origin) override
    {
        Open* open = handle(file);
        const int64_t base = origin == kSeekBegin ? 0
                             : origin == kSeekCurrent ? open->position
                                                      : int64_t(open->data->size());
        // An unknown origin has taken the size as its base above and is refused here. A refused
        // seek leaves the position as it was.
        if (origin < kSeekBegin || origin > kSeekEnd || base + offset < 0)
            return false;
        open->position = base + offset;
        return true;
    }
    int64_t tell(paFile* file) override { return handle(file)->position; }
    int64_t size(paFile* file) override { return int64_t(handle(file)->data->size()); }
    bool findFirst(const char*, paFindData*, paFindHandle** h) override
    {
        *h = nullptr;
        return false;
    }
    bool findNext(paFindData*, paFindHandle*) override { return false; }
    void findClose(paFindHandle*) override {}
    int32_t compareFileTime(uint64_t a, uint64_t b) override { return a < b ? -1 : a > b ? 1 : 0; }
    paFile* platformOpen(const char* path, int32_t create, int32_t mode) override
    {
        ++opens;
        if (failOpens > 0) {
            --failOpens;
            return nullptr;
        }
        if (writable && create == 1 && mode == kModeWrite) {
            // Emptying takes effect at once, also for a reader that has the same file open, since
            // both records point at one vector.
            std::vector<uint8_t>& file = files[path];
            file.clear();
            return new paFile(reinterpret_cast<intptr_t>(new Open{&file, 0, &file}));
        }
        auto it = files.find(path);
        if (it == files.end() || create != 0 || mode != kModeRead)
            return nullptr;
        // The null third member is what makes write() answer 0 on this file.
        return new paFile(reinterpret_cast<intptr_t>(new Open{&it->second, 0, nullptr}));
    }
    bool platformExists(const char* path) override { return files.count(path) != 0; }
    // Paths stay as given, so a lookup must match a key of the map exactly, letter case included.
    void normalisePath(char*) override {}

private:
    struct Open {
        const std::vector<uint8_t>* data;
        int64_t position;
        std::vector<uint8_t>* writing;
    };
    static Open* handle(paFile* file) { return reinterpret_cast<Open*>(file->getHandle()); }
};

} // namespace blobtest
