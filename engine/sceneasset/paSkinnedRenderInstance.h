#pragma once
// The skinned render instance of a character (the element
// GPUSKINNEDRENDERSTREAMINSTANCE): a render-stream instance that also
// carries where its joint matrices come from, the skinning state's palette
// and the submesh's joint remap. The "SkinningMatrices" provider
// (paSkinningParameters.h) gathers the palette entries the remap names when
// the instance is drawn. Its component's skinning state hands both over
// and the instance owns neither: the palette is the state's, the remap the
// component file's, and both outlive it.
#include "engine/scene/drawables/PRenderStreamInstance.h"

#include <cstdint>

class paSkinnedRenderInstance final : public PRenderStreamInstance {
public:
    // Three rows of four floats per joint.
    static constexpr int32_t kPaletteEntryFloats = 12;

    static const PElementType* staticType();
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);

    // A clone copies the render-stream instance's state alone (the base's
    // copyInto): it has no palette until its own component's skinning state
    // gives it one.
    const PElementType* getType() const override;

    // palette: paletteCount entries; remap: remapCount indices into it. A
    // null palette, a null remap or a count of 0 clears all four.
    void setPalette(const float* palette, int32_t paletteCount, const int32_t* remap, int32_t remapCount);
    const float* getPalette() const { return m_palette; }
    int32_t getPaletteCount() const { return m_paletteCount; }
    const int32_t* getJointRemap() const { return m_remap; }
    int32_t getRemapCount() const { return m_remapCount; }

    paSkinnedRenderInstance(PDatabase* database, const char* id) : PRenderStreamInstance(database, id) {}

private:
    const float* m_palette = nullptr;
    const int32_t* m_remap = nullptr;
    int32_t m_paletteCount = 0;
    int32_t m_remapCount = 0;
};

// The object when it is a kind of GPUSKINNEDRENDERSTREAMINSTANCE, else null.
paSkinnedRenderInstance* asSkinnedRenderInstance(PObject* object);
const paSkinnedRenderInstance* asSkinnedRenderInstance(const PObject* object);

// Gives the element type its class, once the scene library has started
// (which sizes the type's pool); repeating it is harmless.
void registerSkinnedRenderInstanceClass();
