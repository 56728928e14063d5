/*
 * Ties the skinned render instance class to its scene element type and holds the borrowed palette
 * and remap. Registration installs create as the type's factory, so the scene library can build
 * the class from the element type alone. The kind check in asSkinnedRenderInstance is what makes
 * its static downcast valid.
 */
#include "engine/sceneasset/paSkinnedRenderInstance.h"

#include "engine/scene/types/PElementTypes.h"

// The scene library sizes the type's pool elements at start-up; the class
// must fit them.
static_assert(sizeof(paSkinnedRenderInstance) <= size_t(PTypes::kSkinnedRenderInstanceBytes),
              "the skinned render instance outgrew its pool elements");

const PElementType* paSkinnedRenderInstance::staticType() { return &PTypes::GPUSKINNEDRENDERSTREAMINSTANCE; }
const PElementType* paSkinnedRenderInstance::getType() const { return &PTypes::GPUSKINNEDRENDERSTREAMINSTANCE; }

PObject* paSkinnedRenderInstance::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<paSkinnedRenderInstance>(pool, database, id);
}

void paSkinnedRenderInstance::setPalette(const float* palette, int32_t paletteCount, const int32_t* remap,
                                         int32_t remapCount)
{
    // The four fields change together, so a non-null palette implies a remap and two positive
    // counts. gatherCharacterSkinningMatrices tests the palette alone and relies on that.
    const bool usable = palette && remap && paletteCount > 0 && remapCount > 0;
    m_palette = usable ? palette : nullptr;
    m_paletteCount = usable ? paletteCount : 0;
    m_remap = usable ? remap : nullptr;
    m_remapCount = usable ? remapCount : 0;
}

paSkinnedRenderInstance* asSkinnedRenderInstance(PObject* object)
{
    return object && object->isKindOf(&PTypes::GPUSKINNEDRENDERSTREAMINSTANCE)
               ? static_cast<paSkinnedRenderInstance*>(object)
               : nullptr;
}

const paSkinnedRenderInstance* asSkinnedRenderInstance(const PObject* object)
{
    return asSkinnedRenderInstance(const_cast<PObject*>(object));
}

void registerSkinnedRenderInstanceClass()
{
    PTypes::GPUSKINNEDRENDERSTREAMINSTANCE.setFactory(&paSkinnedRenderInstance::create);
}
