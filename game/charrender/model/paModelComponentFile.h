#pragma once
// A model component's ".modelcomponent" file, read in place in the
// component's main memory, checked against the ".vbo" data it describes.
// The bytes come from the blob packages and are outside data: opening checks
// every offset, count and name, each submesh's indices against the index
// data and each index against the vertex region, the joint remaps against
// the skin binding, and the limits the skinning state and its textures have
// (100 bound joints, 53 remap entries). A file that passes can be walked
// without further checks.
#include "engine/sceneasset/characters/paCharacterShaderSet.h"
#include "game/charrender/skinning/CCharacterSkinning.h"

#include <cstdint>

// ORDER RENDER TYPES: the render type names of kAttributeNames, by index.
enum paComponentAttributeKind : int32_t {
    kAttributePosition, kAttributeNormal, kAttributeTangent, kAttributeBinormal,
    kAttributeTexCoord, kAttributeSkinIndices, kAttributeSkinWeights,
    kAttributeKindCount
};

struct paComponentAttribute {
    int32_t kind;       // paComponentAttributeKind
    int32_t dataTypeId; // the scene library's data type id of the type
    int32_t size;       // bytes
    int32_t offset;     // within a vertex
};

struct paComponentFormat {
    static constexpr int32_t kMaxAttributes = 16;
    int32_t count = 0;
    int32_t stride = 0;
    bool skinned = false;
    paComponentAttribute attributes[kMaxAttributes];
};

struct paComponentSubmesh {
    int32_t firstIndex;
    int32_t indexCount;
    int32_t extraIndexCount; // negative: none
    int32_t material;        // outside the materials: none
    int32_t format;
    const int32_t* remap; // into the skin binding; null when remapCount is 0
    int32_t remapCount;
};

// A material's records as the shader set takes them, the texts pointing
// into the file.
struct paComponentMaterial {
    static constexpr int32_t kMaxRecords = 32;
    paCharacterMaterial material;
    paCharacterMaterialOption options[kMaxRecords];
    paCharacterMaterialParameter parameters[kMaxRecords];
    paCharacterMaterialTexture textures[kMaxRecords];
};

class paModelComponentFile {
public:
    static constexpr int32_t kHeaderSize = 36;
    static constexpr int32_t kAttributeSize = 20;
    static constexpr int32_t kSubmeshSize = 28;
    static constexpr int32_t kBindingEntrySize = 68;
    static constexpr int32_t kMaterialSize = 88;
    static constexpr int32_t kOptionSize = 33;
    static constexpr int32_t kParameterSize = 48;
    static constexpr int32_t kTextureSize = 36;
    static constexpr int32_t kMaxRemap = CCharacterSkinning::kTextureJoints;
    static constexpr int32_t kMaxJoints = CCharacterSkinning::kJointCapacity;
    static const char* const kAttributeNames[kAttributeKindCount];
    static const char* const kRenderTypeNames[kAttributeKindCount];

    // Checks the file (4-byte aligned) against indexCount 16-bit indices
    // and a vertex region of vertexBytes and, when it passes, keeps a view
    // of both (the bytes stay the caller's). False, with the reason in error
    // (cut to capacity), for anything the header describes that the file,
    // the index data or the vertex region does not hold.
    bool open(const uint8_t* data, int32_t size, const uint16_t* indices, int32_t indexCount, int32_t vertexBytes,
              char* error, int32_t capacity);

    bool isOpen() const { return m_data != nullptr; }
    int32_t submeshCount() const { return m_submeshCount; }
    paComponentSubmesh submesh(int32_t index) const;
    // A format a submesh names.
    void format(int32_t index, paComponentFormat* out) const;
    int32_t bindingCount() const { return m_bindingCount; }
    paSkinBindingEntry binding(int32_t index) const;
    int32_t materialCount() const { return m_materialCount; }
    // Material 0 to materialCount - 1 into out.
    void material(int32_t index, paComponentMaterial* out) const;

private:
    const uint8_t* m_data = nullptr;
    int32_t m_size = 0;
    int32_t m_submeshes = 0;
    int32_t m_submeshCount = 0;
    int32_t m_formatTable = 0;
    int32_t m_bindingEntries = 0;
    int32_t m_bindingCount = 0;
    int32_t m_materials = 0;
    int32_t m_materialCount = 0;
};
