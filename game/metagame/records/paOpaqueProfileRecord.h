#pragma once
// The least form of the career managers a profile nests as keyed blobs of
// their own (online tournament, tour and
// competition templates, umpire uniforms): the manager's state kept as one
// opaque block, saved as the single field "data" of its nested blob. Each
// owner replaces the block with its own records and fields.
#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

class paOpaqueProfileRecord {
public:
    explicit paOpaqueProfileRecord(int32_t size);
    ~paOpaqueProfileRecord();
    paOpaqueProfileRecord(const paOpaqueProfileRecord&) = delete;
    paOpaqueProfileRecord& operator=(const paOpaqueProfileRecord&) = delete;

    int32_t getSize() const { return m_size; }
    uint8_t* bytes() { return m_bytes; }
    const uint8_t* bytes() const { return m_bytes; }
    // Zeroes the block.
    void clear();

    void declareProfileFields(paKeyedBlob* schema) const;
    void writeProfileData(const paKeyedBlob& schema, CDataBuffer* buffer, int32_t dataStart) const;
    // Reads "data" when present (a shorter stored block fills the start);
    // false when it lies outside the blob or the buffer.
    bool readProfileData(const paKeyedBlob& schema, const CDataBuffer* buffer, int32_t dataStart);
    // An older profile's plain field of `size` bytes at position: its bytes
    // fill the block's start. False when it lies outside the buffer.
    bool readLegacyProfileData(const CDataBuffer* buffer, int32_t position, uint32_t size);

private:
    uint8_t* m_bytes;
    int32_t m_size;
};
