#pragma once
// The local file system: files and folders of the machine, through the
// platform layer's file calls (platform/fs). Paths are normalised by turning
// '\' into '/', the form the system takes.
#include "engine/core/files/paFileSystem.h"

class paWin32FileSystem : public paFileSystem {
public:
    // Null when the global heap has no room.
    static paWin32FileSystem* create();

    bool close(paFile* file) override;
    uint32_t read(paFile* file, void* buffer, uint32_t n) override;
    uint32_t write(paFile* file, const void* buffer, uint32_t n) override;
    bool seek(paFile* file, int64_t offset, int32_t origin) override;
    // -1 when the position cannot be read.
    int64_t tell(paFile* file) override;
    int64_t size(paFile* file) override;
    bool findFirst(const char* pattern, paFindData* data, paFindHandle** handle) override;
    bool findNext(paFindData* data, paFindHandle* handle) override;
    void findClose(paFindHandle* handle) override;
    int32_t compareFileTime(uint64_t a, uint64_t b) override;
    paFile* platformOpen(const char* path, int32_t create, int32_t mode) override;
    bool platformExists(const char* path) override;
    bool platformWriteWhole(const char* path, const void* data, uint32_t size, const char** why) override;
    bool platformRemove(const char* path) override;
    void normalisePath(char* path) override;
};
