#pragma once
// The developer sync client's remote file interfaces.
//
// paSyncFileOperations: the requests of the client's file connection, one
// per file operation, as the remote file system calls them. Handles are the
// server's (0 is no file). Any thread may call; the client serialises them.
//
// paSyncRemoteFiles: the same files as the stress test sees them, opened by
// name with two mode values.
#include <cstdint>

struct paFindData;
struct paFindHandle;

class paSyncFileOperations {
public:
    virtual ~paSyncFileOperations() = default;
    // disposition 3 opens an existing file, 4 creates or truncates; access 1 reads, 3 reads and writes.
    virtual uint32_t openFile(const char* path, uint8_t disposition, uint8_t access) = 0;
    virtual void closeFile(uint32_t handle) = 0;
    // The data bytes the server sent, at most count.
    virtual uint32_t readFile(uint32_t handle, void* buffer, uint32_t count) = 0;
    virtual uint32_t writeFile(uint32_t handle, const void* data, uint32_t count) = 0;
    virtual bool seekFile(uint32_t handle, uint8_t origin, uint64_t offset) = 0;
    virtual uint64_t tellFile(uint32_t handle) = 0;
    virtual uint64_t fileSize(uint32_t handle) = 0;
    virtual bool fileExists(const char* path) = 0;
    // On a match *holder is a new heap cell holding the search handle; null otherwise.
    virtual bool findFirst(const char* pattern, paFindData* data, paFindHandle** holder) = 0;
    virtual bool findNext(paFindData* data, paFindHandle* holder) = 0;
    // Frees the holder.
    virtual void findClose(paFindHandle* holder) = 0;
};

class paSyncRemoteFiles {
public:
    static constexpr int32_t kNoFile = -1;

    virtual ~paSyncRemoteFiles() = default;
    // A handle, or kNoFile.
    virtual int32_t open(const char* name, int32_t access, int32_t disposition) = 0;
    // The file's size in bytes; negative when unknown.
    virtual int64_t size(int32_t file) = 0;
    // Bytes read (0 at the end), negative on failure.
    virtual int32_t read(int32_t file, void* buffer, int32_t count) = 0;
    // Bytes written, negative on failure.
    virtual int32_t write(int32_t file, const void* data, int32_t count) = 0;
    virtual void close(int32_t file) = 0;
};
