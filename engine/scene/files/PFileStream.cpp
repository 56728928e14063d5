/*
 * Reads and writes scene files through a replaceable set of file operations, with a default built
 * on the platform layer. open builds the path, takes the operations installed at that moment and
 * keeps them with the handle they return. The raw methods then serve the buffering base class from
 * that pair. The installed operations are held by plain pointer and not owned, so they must
 * outlive the streams opened through them.
 */
#include "engine/scene/files/PFileStream.h"

#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/types/PElementTypes.h"
#include "platform/fs/file.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The default operations over the platform's files; a handle is the file
// descriptor plus one, so that null means none.
class PlatformFileAccess final : public PFileAccess {
public:
    void* open(const char* path, bool write, bool read, int32_t) override
    {
        // Writing creates the file afresh and drops what it held, while reading needs a file that
        // exists. Descriptor 0 comes back as pointer value 1, which keeps it apart from the null
        // of a failed open.
        const uint32_t access =
            (read ? uint32_t(plat::kFileReadData) : 0u) | (write ? uint32_t(plat::kFileWriteData) : 0u);
        const plat::FileHandle file = plat::createFile(path, access, plat::kShareRead,
                                                       write ? plat::Disposition::CreateAlways : plat::Disposition::OpenExisting,
                                                       plat::kSequentialScan);
        return file == plat::kInvalidFile ? nullptr : reinterpret_cast<void*>(intptr_t(file) + 1);
    }
    void close(void* file) override
    {
        if (file)
            plat::closeFile(descriptor(file));
    }
    int64_t read(void* file, void* destination, int64_t bytes) override
    {
        int64_t done = 0;
        while (done < bytes) {
            // The platform call takes a 32-bit count, so a long transfer goes in steps of at most
            // 1 GiB: 2.5 GiB takes two full steps and one of half a GiB.
            const uint32_t step = uint32_t(bytes - done < (1 << 30) ? bytes - done : (1 << 30));
            uint32_t got = 0;
            // A failed call and one that yields nothing both end the loop, so the caller sees a
            // short count and not an error code.
            if (!plat::readFile(descriptor(file), static_cast<char*>(destination) + done, step, &got) || got == 0)
                break;
            done += got;
        }
        return done;
    }
    int64_t write(void* file, const void* source, int64_t bytes) override
    {
        int64_t done = 0;
        while (done < bytes) {
            const uint32_t step = uint32_t(bytes - done < (1 << 30) ? bytes - done : (1 << 30));
            uint32_t put = 0;
            if (!plat::writeFile(descriptor(file), static_cast<const char*>(source) + done, step, &put) || put == 0)
                break;
            done += put;
        }
        return done;
    }
    int64_t size(void* file) override
    {
        int64_t bytes = 0;
        return plat::getFileSize(descriptor(file), &bytes) ? bytes : 0;
    }
    bool exists(const char* path) override
    {
        bool folder = false;
        return plat::getFileAttributes(path, &folder) && !folder;
    }
    bool seek(void* file, int32_t origin, int64_t offset) override
    {
        // The range check comes first because the cast would turn a negative origin into a large
        // unsigned one.
        return origin >= 0 && origin <= 2 && plat::setFilePointer(descriptor(file), offset, uint32_t(origin), nullptr);
    }
    int64_t tell(void* file) override
    {
        int64_t at = 0;
        // Moving by 0 from the current position changes nothing and reports where the file stands.
        return plat::setFilePointer(descriptor(file), 0, plat::kFileCurrent, &at) ? at : 0;
    }
    bool isEOF(void* file) override { return tell(file) >= size(file); }

private:
    static plat::FileHandle descriptor(void* file) { return plat::FileHandle(reinterpret_cast<intptr_t>(file) - 1); }
};

PlatformFileAccess s_platformFiles;
PFileAccess* s_fileAccess = nullptr;

constexpr int32_t kFileStreamPath = 1024;

} // namespace

PFileAccess& fileAccess()
{
    return s_fileAccess ? *s_fileAccess : s_platformFiles;
}

void setFileAccess(PFileAccess* access)
{
    s_fileAccess = access;
}

PFileStream::PFileStream(int32_t bufferBytes) : PStream(bufferBytes) {}

PFileStream::PFileStream(const char* path) : PStream(kEngineBufferBytes)
{
    // A failed buffer allocation has to stay visible in the status, which open would overwrite.
    if (m_status != kPOutOfMemory)
        open(path, nullptr, true);
}

PFileStream::~PFileStream()
{
    // Closing has to happen here, while this class is still whole: once the base destructor runs,
    // closeRaw and writeRaw no longer reach these versions, and waiting bytes could not be
    // flushed.
    if (m_file)
        close();
}

const PElementType* PFileStream::getType() const
{
    return &PTypes::FILE_STREAM;
}

bool PFileStream::open(const char* name, const char* directory, bool read)
{
    if (!name) {
        m_status = kPNullPointer;
        return false;
    }
    char path[kFileStreamPath];
    if (!directory || !directory[0]) {
        std::snprintf(path, sizeof path, "%s", name);
    } else {
        // Both prefixes are five characters long. "game:data" with the name "a.bin" gives
        // "data/a.bin", and a bare "file:" leaves an empty directory, so the name stands alone
        // without a leading slash.
        if (std::strncmp(directory, "file:", 5) == 0 || std::strncmp(directory, "game:", 5) == 0)
            directory += 5;
        const size_t length = std::strlen(directory);
        const bool joined = length > 0 && (directory[length - 1] == '/' || directory[length - 1] == '\\');
        std::snprintf(path, sizeof path, "%s%s%s", directory, joined || length == 0 ? "" : "/", name);
    }
    // Kept for the life of the handle, so that a later setFileAccess does not send this handle to
    // operations that did not create it.
    m_access = &fileAccess();
    m_file = m_access->open(path, !read, read, -1);
    if (!m_file) {
        m_status = kPFileNotFound;
        m_fileSize = 0;
        return false;
    }
    m_fileSize = m_access->size(m_file);
    m_status = setName(path);
    return m_status == kPOk;
}

int64_t PFileStream::readRaw(void* destination, int64_t bytes)
{
    return m_file ? m_access->read(m_file, destination, bytes) : 0;
}

bool PFileStream::writeRaw(const void* source, int64_t bytes)
{
    if (!m_file || m_access->write(m_file, source, bytes) != bytes)
        return false;
    // Files opened for writing start empty, so adding each complete write keeps size() current.
    m_fileSize += bytes;
    return true;
}

void PFileStream::closeRaw()
{
    if (m_file)
        m_access->close(m_file);
    m_file = nullptr;
}
