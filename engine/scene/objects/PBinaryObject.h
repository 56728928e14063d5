#pragma once
// The generic binary object (BINARYOBJECT): a block of bytes saved as
// "uchar" data, owned by the object unless handed in.
#include "engine/scene/objects/PObject.h"

#include <cstdint>

class PBinaryObject : public PObject {
public:
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);

    const PElementType* getType() const override;
    ~PBinaryObject() override;

    PResult load(PFileFormat& file) override;
    PResult save(PFileFormat& file) override;
    PResult copyInto(PObject* target, PCloneContext* context) override;

    // Replaces the data by an owned copy of the bytes; 13 without memory.
    PResult setData(const void* bytes, uint32_t size);
    const uint8_t* getData() const { return m_data; }
    uint32_t getSize() const { return m_size; }

protected:
    friend class PObject;
    PBinaryObject(PDatabase* database, const char* id) : PObject(database, id) {}

private:
    // An owned buffer of size bytes (contents undefined); 13 without memory.
    PResult replaceData(uint32_t size);

    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    bool m_ownsData = false;
};
