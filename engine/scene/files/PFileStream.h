#pragma once
// A stream over a file, reached through the library's file operations: the
// engine installs its own (setFileAccess); until then the default works on
// the platform's files. Paths use '/'.
#include "engine/scene/files/PStream.h"

#include <cstdint>

// The ten file operations the library reaches files through.
class PFileAccess {
public:
    virtual ~PFileAccess() = default;
    // A handle, or null. mode is -1.
    virtual void* open(const char* path, bool write, bool read, int32_t mode) = 0;
    virtual void close(void* file) = 0;
    virtual int64_t read(void* file, void* destination, int64_t bytes) = 0;
    virtual int64_t write(void* file, const void* source, int64_t bytes) = 0;
    virtual int64_t size(void* file) = 0;
    virtual bool exists(const char* path) = 0;
    // origin 0 start, 1 current, 2 end.
    virtual bool seek(void* file, int32_t origin, int64_t offset) = 0;
    virtual int64_t tell(void* file) = 0;
    virtual bool isEOF(void* file) = 0;
};

// The installed operations, or the default over the platform's files.
PFileAccess& fileAccess();
// Null puts the default back.
void setFileAccess(PFileAccess* access);

class PFileStream : public PStream {
public:
    explicit PFileStream(int32_t bufferBytes = kMinBufferBytes);
    // Opens the path for reading at once with a 32,768-byte buffer: status
    // 0 when open, else 10.
    explicit PFileStream(const char* path);
    ~PFileStream() override;

    const PElementType* getType() const override;

    // The path is the name, or the directory (less a "file:" or "game:"
    // prefix), '/' and the name. 1 for a null name, 10 when it cannot be
    // opened.
    bool open(const char* name, const char* directory, bool read);

    int64_t readRaw(void* destination, int64_t bytes) override;
    bool writeRaw(const void* source, int64_t bytes) override;
    void closeRaw() override;
    bool isOpen() const override { return m_file != nullptr; }
    int64_t size() const override { return m_fileSize; }

private:
    int64_t m_fileSize = 0;
    PFileAccess* m_access = nullptr;
    void* m_file = nullptr;
};
