#pragma once
// A file system over byte vectors held in memory, for tests and fuzzing:
// read-only files, each open file with its own position.
#include "engine/core/files/paFileSystem.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace blobtest {

class MemoryFileSystem : public paFileSystem {
public:
    std::map<std::string, std::vector<uint8_t>> files;

    bool close(paFile* file) override
    {
        delete reinterpret_cast<Open*>(file->getHandle());
        delete file;
        return true;
    }
    uint32_t read(paFile* file, void* buffer, uint32_t n) override
    {
        Open* open = handle(file);
        if (open->position < 0 || uint64_t(open->position) >= open->data->size())
            return 0;
        const uint64_t left = open->data->size() - uint64_t(open->position);
        const uint32_t got = left < n ? uint32_t(left) : n;
        memcpy(buffer, open->data->data() + open->position, got);
        open->position += got;
        return got;
    }
    uint32_t write(paFile*, const void*, uint32_t) override { return 0; }
    bool seek(paFile* file, int64_t offset, int32_t origin) override
    {
        Open* open = handle(file);
        const int64_t base = origin == kSeekBegin ? 0
                             : origin == kSeekCurrent ? open->position
                                                      : int64_t(open->data->size());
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
        auto it = files.find(path);
        if (it == files.end() || create != 0 || mode != kModeRead)
            return nullptr;
        return new paFile(reinterpret_cast<intptr_t>(new Open{&it->second, 0}));
    }
    bool platformExists(const char* path) override { return files.count(path) != 0; }
    void normalisePath(char*) override {}

private:
    struct Open {
        const std::vector<uint8_t>* data;
        int64_t position;
    };
    static Open* handle(paFile* file) { return reinterpret_cast<Open*>(file->getHandle()); }
};

} // namespace blobtest
