#pragma once
// The ".modelcomponent" and ".vbo" writers: a character model component's
// description (vertex formats, submeshes with their joint remaps, the skin
// binding, materials with their option, parameter and texture records) laid
// out as the character model reads it, little-endian with every offset
// self-relative; and the two parts of its ".vbo" entry, the 16-bit index
// data and the interleaved vertices.
#include <cstdint>
#include <string>
#include <vector>

namespace charpack {

struct ComponentAttribute {
    std::string name; // up to 15 characters
    int32_t type;     // 0 float3, 1 float2, 2 float4, 3 half4, 4 half2
};

struct ComponentSubmesh {
    int32_t firstIndex = 0;
    int32_t indexCount = 0;
    int32_t extraIndexCount = -1; // negative: no shadow-volume indices
    int32_t material = 0;
    int32_t format = 0;
    std::vector<int32_t> remap; // indices into the skin binding
};

struct ComponentJoint {
    std::string name;
    float bind[16];
};

struct ComponentOption {
    std::string name; // up to 31 characters
    bool enabled;
};
struct ComponentParameter {
    std::string name;
    float value[4];
};
struct ComponentTexture {
    std::string sampler;
    int32_t index;
};

struct ComponentMaterial {
    std::string name;      // up to 31 characters
    std::string className; // up to 15
    std::string passName;  // up to 15
    std::vector<ComponentOption> options;
    std::vector<ComponentParameter> parameters;
    std::vector<ComponentTexture> textures;
};

struct ModelComponent {
    std::vector<std::vector<ComponentAttribute>> formats;
    std::vector<ComponentSubmesh> submeshes;
    std::vector<ComponentJoint> joints; // empty: no skin binding block
    std::vector<ComponentMaterial> materials;
};

// Where the writer put each block, for tests that damage one field.
struct ModelComponentLayout {
    int32_t formatTable = 0;
    std::vector<int32_t> attributes; // each format's attribute array
    int32_t submeshes = 0;           // 28 bytes a submesh
    std::vector<int32_t> remaps;     // each submesh's remap list (0 when empty)
    int32_t binding = 0;             // the skin binding block (0 when none)
    int32_t bindingEntries = 0;      // 68 bytes an entry
    std::vector<int32_t> jointNames;
    int32_t materials = 0; // 88 bytes a material
};

// The file's bytes; layout (optional) receives the block positions.
std::vector<uint8_t> writeModelComponent(const ModelComponent& component, ModelComponentLayout* layout = nullptr);

// Part A of a ".vbo" entry: the indices, little-endian.
std::vector<uint8_t> writeIndexPart(const std::vector<uint16_t>& indices);

} // namespace charpack
