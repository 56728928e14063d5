#pragma once
// The package set: blobs packed into numbered volume files, one index per
// package, all packages merged into one index in which a later package (or a
// later entry of the same package) wins. Volume 0 of a package is the path
// format with 0 and ".pc" appended (letter case kept); volume i >= 1 is the
// format with i and ".pc", lower-cased. The set holds at most three volume
// files over all its packages.
//
// Every count in a package header is checked against the file before it is
// used: a package whose header or index does not fit, or whose entries name a
// volume it does not have, is not opened. An entry whose parts do not fit its
// volume stays in the index: it reports sizes of 0 and its reads fail on their
// own (status 2) while every other entry reads on.
#include "engine/asset/blob/CBlobManager.h"
#include "engine/asset/blob/paBlobFormat.h"
#include "engine/core/containers/paHashMap.h"

class CJobManager;
class paBlobReader;
class paFile;
class paFileSystem;

// The set's second interface.
class paBlobSetInfo {
public:
    virtual ~paBlobSetInfo() = default;
    virtual uint32_t getEntryCount() = 0;
    // The XOR of the identities of every package opened into the set.
    virtual const uint8_t* getSetIdentity() = 0;
};

class paBlobSet : public CBlobManager, public paBlobSetInfo {
public:
    static constexpr int32_t kVolumeSlots = 3;

    explicit paBlobSet(paFileSystem* fileSystem);
    // Closes the volumes, shuts the reader down, frees the index.
    ~paBlobSet() override;

    // Opens the package of the path format (one integer conversion) and merges
    // its index. False when a volume cannot be opened, the header or index is
    // short or malformed, or the set has no room for its volumes; packages
    // opened before stay as they were, and the volumes of the failed package
    // are closed again.
    bool open(const char* format);
    // Creates the reader with slotCount slots and starts its thread; call once
    // the packages are open.
    void startReader(CJobManager* jobManager, int32_t slotCount);

    bool exists(const char* name) override;
    uint32_t getSize(const char* name) override;
    bool getSizes(const char* name, uint32_t sizes[2]) override;
    paBlobRequest requestRange(const char* name, void* destA, void* destB, bool priority, uint32_t rangeSize,
                               int64_t rangeOffset) override;
    paBlobRequest requestSync() override;
    bool requestUnpolledSync() override;
    int32_t getStatus(uint32_t token) override;
    void cancelAll() override;

    uint32_t getEntryCount() override { return m_entryCount; }
    const uint8_t* getSetIdentity() override { return m_setIdentity; }

    const paBlobEntry* findEntry(const char* name) const;
    // Whether the entry's parts lie inside its volume as it was at open.
    bool entryFits(const paBlobEntry* entry) const;
    paBlobReader* getReader() const { return m_reader; }
    int32_t getVolumeBase() const { return m_volumeBase; }
    paFile* getVolume(int32_t slot) const { return m_volumes[slot]; }

private:
    struct IndexSlot {
        int32_t nameHash;
        const paBlobEntry* entry;
    };

    paFileSystem* m_fileSystem;
    paBlobReader* m_reader;
    paHashMap<IndexSlot> m_index;
    paFile* m_volumes[kVolumeSlots];
    int64_t m_volumeSizes[kVolumeSlots];
    uint32_t m_entryCount;
    uint8_t m_setIdentity[kBlobIdentitySize];
    int32_t m_volumeBase;
    // The header and index memory of every opened package, kept for the set's
    // life (each package takes at least one volume slot).
    void* m_packages[kVolumeSlots];
    int32_t m_packageCount;
};
