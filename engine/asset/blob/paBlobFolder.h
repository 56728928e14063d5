#pragma once
// The folder source: one loose file per blob, "data/blobs/" + name + ".pc"
// (letter case kept). A loose file starts with a u32 that is not read and the
// 24-byte part record; the parts follow at the record's offsets, in the same
// raw or packed form as in a package.
#include "engine/asset/blob/CBlobManager.h"
#include "engine/asset/blob/paBlobFormat.h"

class CJobManager;
class paBlobReader;
class paFileSystem;

class paBlobFolder : public CBlobManager {
public:
    // Starts its reader with slotCount slots.
    paBlobFolder(paFileSystem* fileSystem, CJobManager* jobManager, int32_t slotCount);
    ~paBlobFolder() override;

    bool exists(const char* name) override;
    // 0 for a blob without a readable record.
    uint32_t getSize(const char* name) override;
    // Sizes of 0 for a record whose parts do not fit its file (its reads fail).
    bool getSizes(const char* name, uint32_t sizes[2]) override;
    // Token 0 (status 2) for a blob without a readable record.
    paBlobRequest requestRange(const char* name, void* destA, void* destB, bool priority, uint32_t rangeSize,
                               int64_t rangeOffset) override;
    paBlobRequest requestSync() override;
    bool requestUnpolledSync() override;
    int32_t getStatus(uint32_t token) override;
    void cancelAll() override;

    paBlobReader* getReader() const { return m_reader; }

private:
    bool readRecord(const char* path, paBlobParts* parts, bool* fits = nullptr);

    paFileSystem* m_fileSystem;
    paBlobReader* m_reader;
};

// "data/blobs/" + name + ".pc"; false when it does not fit capacity.
bool paBlobFolderPath(char* path, int32_t capacity, const char* name);
