/*
 * Holds the matrices in one flat array of 16 floats each, with the count in use kept apart from
 * the capacity. Loading, copying and direct calls all size that array through setMatrixCount.
 * Files carry the count as an attribute, then the base object's part, then the matrices in index
 * order, and load and save keep to the same sequence.
 */
#include "engine/scene/skinning/PSkeleton.h"

#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/types/PElementTypes.h"

#include <array>
#include <cstring>

namespace {

constexpr uint32_t kSkeletonFloatType = 0; // "float"
constexpr float kSkeletonIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// SKELETON's saved attribute: how many INVERSEBINDMATRIX children follow.
std::array<PSavedAttribute, 1> skeletonFields(int32_t* count)
{
    // The entry points at the caller's count, so load has it filled and save has it read; the
    // variable must outlive the call.
    return {{{0, count, PSavedAttribute::kCount}}};
}

} // namespace

const PElementType* PSkeleton::staticType() { return &PTypes::SKELETON; }
const PElementType* PSkeleton::getType() const { return &PTypes::SKELETON; }

PObject* PSkeleton::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<PSkeleton>(pool, database, id);
}

PSkeleton::~PSkeleton() { sceneFree(m_matrices); }

PResult PSkeleton::setMatrixCount(uint32_t count)
{
    // With capacity 8, going from 3 matrices to 5 allocates nothing and only resets matrices 3 and
    // 4.
    if (count > m_capacity) {
        // The size is worked out in 64 bits, so a large count cannot wrap to a small block.
        auto* grown = static_cast<float*>(sceneAlloc(int64_t(count) * 16 * int64_t(sizeof(float))));
        if (!grown)
            return kPOutOfMemory;
        if (m_count)
            std::memcpy(grown, m_matrices, size_t(m_count) * 16 * sizeof(float));
        sceneFree(m_matrices);
        m_matrices = grown;
        m_capacity = count;
    }
    // Matrices past the old count are new, also those a shrink left behind.
    for (uint32_t i = m_count; i < count; ++i)
        std::memcpy(getMatrix(i), kSkeletonIdentity, sizeof kSkeletonIdentity);
    m_count = count;
    return kPOk;
}

PResult PSkeleton::load(PFileFormat& file)
{
    int32_t count = 0;
    if (const PResult result = file.readAttributes(PTypes::SKELETON, skeletonFields(&count)))
        return result;
    // Each matrix takes at least a byte a value in either encoding.
    if (int64_t(count) * 16 > file.bytesLeft())
        return kPCorrupt;
    if (const PResult result = setMatrixCount(uint32_t(count)))
        return result;
    if (const PResult result = PObject::load(file))
        return result;
    PResult result = kPOk;
    for (uint32_t i = 0; i < m_count && result == kPOk; ++i)
        result = file.readDataElement(PTypes::INVERSEBINDMATRIX, kSkeletonFloatType, getMatrix(i), 16);
    return result;
}

PResult PSkeleton::save(PFileFormat& file)
{
    int32_t count = int32_t(m_count);
    PResult result = file.writeAttributes(PTypes::SKELETON, skeletonFields(&count));
    if (result == kPOk)
        result = PObject::save(file);
    for (uint32_t i = 0; i < m_count && result == kPOk; ++i)
        result = file.writeDataElement(PTypes::INVERSEBINDMATRIX, kSkeletonFloatType, getMatrix(i), 16);
    return result;
}

PResult PSkeleton::copyInto(PObject* target, PCloneContext* context)
{
    if (const PResult result = PObject::copyInto(target, context))
        return result;
    // The base part is already copied when a target of another kind is refused here.
    PSkeleton* copy = asSkeleton(target);
    if (!copy)
        return kPWrongType;
    if (const PResult result = copy->setMatrixCount(m_count))
        return result;
    // Without matrices the source array may be null, which memcpy must not be given.
    if (m_count)
        std::memcpy(copy->m_matrices, m_matrices, size_t(m_count) * 16 * sizeof(float));
    return kPOk;
}

PSkeleton* asSkeleton(PObject* object)
{
    return object && object->isKindOf(&PTypes::SKELETON) ? static_cast<PSkeleton*>(object) : nullptr;
}
