#pragma once
// Shared pieces of the blob tests: byte patterns, a local file system rooted
// at a temporary folder, and a file system wrapper that logs reads and can
// hold them at a gate.
#include "engine/core/files/paFileSystem.h"
#include "engine/core/files/paWin32FileSystem.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace blobtest {

// A local file system whose root is the folder (a path that ends without '/').
paFileSystem* rootedFileSystem(const std::string& folder);

// Bytes that LZMA packs well: short runs of a few symbols.
std::vector<uint8_t> compressible(size_t n, uint32_t seed);
// Bytes that LZMA cannot pack.
std::vector<uint8_t> noise(size_t n, uint32_t seed);

// Forwards to an inner file system; every read is logged with the position
// it starts at. While the gate is closed, reads of other threads than the one
// that closed it wait at it.
class GatedFileSystem : public paFileSystem {
public:
    struct Read {
        std::string file;
        int64_t position;
        uint32_t size;
    };

    explicit GatedFileSystem(paFileSystem* inner) : m_inner(inner) {}

    paFile* open(const char* name, int32_t create, int32_t mode, int32_t unused = 0) override;
    bool exists(const char* name) override { return m_inner->exists(name); }
    bool close(paFile* file) override;
    uint32_t read(paFile* file, void* buffer, uint32_t n) override;
    uint32_t write(paFile* file, const void* buffer, uint32_t n) override { return m_inner->write(file, buffer, n); }
    bool seek(paFile* file, int64_t offset, int32_t origin) override { return m_inner->seek(file, offset, origin); }
    int64_t tell(paFile* file) override { return m_inner->tell(file); }
    int64_t size(paFile* file) override { return m_inner->size(file); }
    bool findFirst(const char* p, paFindData* d, paFindHandle** h) override { return m_inner->findFirst(p, d, h); }
    bool findNext(paFindData* d, paFindHandle* h) override { return m_inner->findNext(d, h); }
    void findClose(paFindHandle* h) override { m_inner->findClose(h); }
    int32_t compareFileTime(uint64_t a, uint64_t b) override { return m_inner->compareFileTime(a, b); }
    paFile* platformOpen(const char* p, int32_t c, int32_t m) override { return m_inner->platformOpen(p, c, m); }
    bool platformExists(const char* path) override { return m_inner->platformExists(path); }
    void normalisePath(char* path) override { m_inner->normalisePath(path); }

    void closeGate();
    void openGate();
    // Waits until n reads are held at the closed gate; false (with a failure
    // reported) when they are not by the deadline.
    [[nodiscard]] bool waitHeld(int n);
    std::vector<Read> reads();
    void clearReads();

private:
    paFileSystem* m_inner;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_closed = false;
    std::thread::id m_closer;
    int m_held = 0;
    std::vector<Read> m_reads;
    std::vector<std::pair<paFile*, std::string>> m_names;
};

} // namespace blobtest

#include "engine/asset/blob/CBlobManager.h"
#include "tools/blobpack/blobpack.h"
#include "tools/blobpack/mempack.h"

class CIAsset;
class CJobManager;

namespace blobtest {

// A blob for blobpack with both parts in one mode; volume -1 lets blobpack choose.
blobpack::Blob makeBlob(const std::string& name, std::vector<uint8_t> a, std::vector<uint8_t> b = {},
                        blobpack::PartMode mode = blobpack::PartMode::Packed, int volume = -1);

// One job manager for the test program (two workers per queue).
CJobManager* jobManager();

// Polls until the status is not 0; fails the test (and gives 0) after the deadline.
int32_t waitStatus(CBlobManager* source, uint32_t token);

struct ReadResult {
    int32_t status = -1;
    std::vector<uint8_t> a, b;
};
// Reads a blob into buffers of its sizes (plus guard bytes that must stay untouched).
ReadResult readBlob(CBlobManager* source, const char* name, bool priority = false);

// The memory pack of the files (the test fails when the writer refuses them).
std::vector<uint8_t> memPackOf(const std::vector<blobpack::MemPackFile>& files);
std::vector<uint8_t> bytesOf(const std::string& text);

// Asset notifier callbacks that record "loaded:<name>" and "cancelled:<name>"
// in list (the user data is the NotifierEvents).
struct NotifierEvents {
    std::vector<std::string> list;
    static void loaded(CIAsset* asset, void* user);
    static void cancelled(CIAsset* asset, void* user);
};

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace blobtest
