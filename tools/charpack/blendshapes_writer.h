#pragma once
// The ".blendshapes" writer: lays out a component's blend shapes (base vertex
// data, attributes, named shapes with their vertex ranges and deltas) as the
// character code reads them: little-endian, every offset self-relative, the
// range arrays of all shapes one after another in shape order.
#include <cstdint>
#include <string>
#include <vector>

namespace charpack {

struct BlendShapeAttribute {
    std::string name; // up to 15 characters
    int32_t type;     // 0 float3, 1 float2, 2 float4, 3 half4, 4 half2
};

struct BlendShapeRange {
    int32_t first;
    int32_t count;
};

struct BlendShapeDelta {
    float dx, dy, dz;
    float qx, qy, qz, qw;
};

struct BlendShape {
    std::string name;
    std::vector<BlendShapeRange> ranges;
    std::vector<BlendShapeDelta> deltas; // one per vertex of the ranges, in range order
};

struct BlendShapeSet {
    std::vector<BlendShapeAttribute> attributes;
    std::vector<uint8_t> baseVertices; // the ".vbo" layout of the attributes
    std::vector<BlendShape> shapes;
};

// Where the writer put each block, for tests that damage one field.
struct BlendShapeLayout {
    int32_t attributes = 0;
    int32_t baseVertices = 0;
    int32_t shapeTable = 0;    // 16 bytes a shape: name, deltas, ranges, range count
    int32_t ranges = 0;        // the common range array
    std::vector<int32_t> names; // each shape's name
    std::vector<int32_t> deltas;
};

// The file's bytes; layout (optional) receives the block positions.
std::vector<uint8_t> writeBlendShapes(const BlendShapeSet& set, BlendShapeLayout* layout = nullptr);

} // namespace charpack
