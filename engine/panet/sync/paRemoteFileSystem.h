#pragma once
// A file system whose files live on the developer sync server: every file
// operation is a request on the sync client's file connection. Paths go to
// the server exactly as built (root followed by the name, no conversion);
// a handle the server refuses (0) is a missing file.
#include "engine/core/files/paFileSystem.h"

class paSyncFileOperations;

class paRemoteFileSystem final : public paFileSystem {
public:
    // The operations stay the caller's and must outlive the file system.
    explicit paRemoteFileSystem(paSyncFileOperations* operations) : m_operations(operations) {}

    bool close(paFile* file) override;
    uint32_t read(paFile* file, void* buffer, uint32_t n) override;
    uint32_t write(paFile* file, const void* buffer, uint32_t n) override;
    bool seek(paFile* file, int64_t offset, int32_t origin) override;
    int64_t tell(paFile* file) override;
    int64_t size(paFile* file) override;
    bool findFirst(const char* pattern, paFindData* data, paFindHandle** handle) override;
    bool findNext(paFindData* data, paFindHandle* handle) override;
    void findClose(paFindHandle* handle) override;
    // Unsigned: the high 32 bits decide before the low ones.
    int32_t compareFileTime(uint64_t a, uint64_t b) override;
    // disposition 4 with create, else 3; access 1 for reading, else 3.
    paFile* platformOpen(const char* path, int32_t create, int32_t mode) override;
    bool platformExists(const char* path) override;
    void normalisePath(char*) override {}

private:
    paSyncFileOperations* m_operations;
};
