#pragma once
// The developer sync client's remote file interface: files on the sync
// server, opened by name with two mode values. Safe to call from many
// threads at once; each handle is used by one thread.
#include <cstdint>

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
