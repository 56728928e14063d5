#pragma once
// A skeleton (the element SKELETON): one inverse bind matrix per joint of
// every skin node that uses it. A shrink keeps the array and changes the
// count only; a grow sets the new matrices to the identity.
#include "engine/scene/objects/PObject.h"

#include <cstdint>

class PSkeleton : public PObject {
public:
    static const PElementType* staticType();
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);

    const PElementType* getType() const override;
    ~PSkeleton() override;
    PResult load(PFileFormat& file) override;
    PResult save(PFileFormat& file) override;
    PResult copyInto(PObject* target, PCloneContext* context) override;

    // Growing: matrices up to the old count kept, the rest the identity (13
    // without memory, nothing changed); shrinking: the count alone.
    PResult setMatrixCount(uint32_t count);
    uint32_t getMatrixCount() const { return m_count; }
    // Matrix i (16 floats in rows) of the count.
    float* getMatrix(uint32_t i) { return m_matrices + size_t(i) * 16; }
    const float* getMatrix(uint32_t i) const { return m_matrices + size_t(i) * 16; }

    PSkeleton(PDatabase* database, const char* id) : PObject(database, id) {}

private:
    float* m_matrices = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};

// The object when it is a kind of SKELETON, else null.
PSkeleton* asSkeleton(PObject* object);
