#pragma once
// The joints of a character's skeleton that its procedural parts (locators,
// spring joints, head and body shape) work on, as one 16-byte-aligned block:
// a three-unit header, then one 16-byte entry per joint found through the
// header's entry offset, so the block can be copied into a job's buffer
// whole and used there. Entries are only appended, then linked once into
// child lists; after that the body-shape edits multiply joints and their
// linked descendants.
//
// The header names the skeleton by serial, not by address, and keeps no
// pointer to the skeleton's joints: an entry's slot (the joint index)
// reaches the joint. Matrices are bound separately (bindMatrices), since the
// block outlives no skeleton pose: a natively built skeleton's own array, or
// for one from a rig its transform cache's world matrices, with each entry's
// row naming the joint node's transform slot. Either array must stay put,
// and untouched by the main thread, while a job works on the bound block.
#include <cstdint>

class CCharacterSkeleton;

class CJointTable {
public:
    struct Entry {
        uint32_t nameHash; // fnv1aHashLower of the joint name
        int16_t slot;      // the joint's index in the skeleton
        int16_t parent;    // entry of the parent joint, -1 when it has none
        int16_t firstChild;
        int16_t nextSibling;
        uint32_t row;      // the joint's matrix in the bound array, set by bindMatrices
    };
    static_assert(sizeof(Entry) == 16);
    static constexpr int32_t kHeaderUnits = 3;
    static constexpr int32_t kCharacterCapacity = 192;

    // The table, in a block of (capacity + 3) * 16 bytes, or null when the
    // block cannot be had. Free it with destroy.
    static CJointTable* create(const CCharacterSkeleton& skeleton, int32_t capacity);
    static void destroy(CJointTable* table);

    // Binds the skeleton's joint matrices: a native skeleton's array, or a
    // rig skeleton's transform cache with every entry's row taken again (the
    // cache may have moved its slots since). False, nothing bound, once the
    // skeleton or an entry's joint node has gone. Call it on the main thread
    // before each job, after the cache's last update.
    bool bindMatrices();
    // The entry whose name hash is the name's (case-blind), or -1.
    int32_t findJoint(const char* name) const;
    // The joint's entry, appended when missing, then (withChildren) each of
    // its children's, depth first in the skeleton's child order. -1, with
    // nothing appended, for a name the skeleton lacks, a full table or a
    // linked one.
    int32_t addJoint(const char* name, bool withChildren);
    // As addJoint(name, false), with the joint's parent added first, so that
    // the entry's parent field names its parent's entry.
    int32_t addJointWithParent(const char* name);
    // Builds each parent's child list (last-added child first). Once only;
    // a second call is refused (it would turn the lists into cycles).
    bool link();
    void beginUpdate();
    void endUpdate();
    // The joint's matrix M becomes M * P, and so do its linked descendants'.
    void transformSubtree(int32_t entry, const float p[16]);
    // The joint's matrix becomes P and its linked descendants keep their
    // pose relative to it.
    void setJointMatrix(int32_t entry, const float p[16]);

    int32_t count() const { return m_count; }
    int32_t capacity() const { return m_capacity; }
    int32_t blockSize() const { return m_blockSize; }
    bool isLinked() const { return m_linked != 0; }
    bool isUpdating() const { return m_updating != 0; }
    bool wasEverUpdated() const { return m_everUpdated != 0; }
    uint32_t skeletonSerial() const { return m_skeletonSerial; }
    // index is below count().
    const Entry& entry(int32_t index) const { return entries()[index]; }
    // The bound matrix of an entry's joint, or null before bindMatrices.
    float* jointMatrix(int32_t index) const;

    CJointTable(const CJointTable&) = delete;
    CJointTable& operator=(const CJointTable&) = delete;

private:
    CJointTable() = default;
    ~CJointTable() = default;
    Entry* entries() { return reinterpret_cast<Entry*>(reinterpret_cast<char*>(this) + m_entryOffset); }
    const Entry* entries() const
    {
        return reinterpret_cast<const Entry*>(reinterpret_cast<const char*>(this) + m_entryOffset);
    }
    int32_t findHash(uint32_t hash) const;
    int32_t addSkeletonJoint(const CCharacterSkeleton& skeleton, int32_t joint, bool withChildren);
    // The skeleton and its joint of that name, or null (logged when linked).
    const CCharacterSkeleton* jointToAdd(const char* name, int32_t& joint) const;

    uint32_t m_skeletonSerial = 0;
    [[maybe_unused]] uint32_t m_reserved = 0;
    float (*m_matrices)[16] = nullptr; // the bound array, by entry row; null until bindMatrices
    int32_t m_capacity = 0;
    int32_t m_count = 0;
    uint8_t m_updating = 0;
    uint8_t m_linked = 0;
    uint8_t m_everUpdated = 0;
    [[maybe_unused]] uint8_t m_pad = 0;
    int32_t m_entryOffset = 0;
    int32_t m_blockSize = 0;
};
