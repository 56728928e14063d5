#pragma once
// A component's ".blendshapes" file, read in place: the base vertex data, the
// vertex stride its attributes give, and named shapes, each a run of vertex
// ranges with one position and normal delta per vertex. The file is outside
// data, so opening it checks every offset, count, name and range against the
// bytes it holds; a file that passes can be walked without further checks.
#include <cstdint>

// One 28-byte delta as stored: a position offset and a normal rotation.
struct paBlendShapeDelta {
    float dx, dy, dz;
    float qx, qy, qz, qw;
};
static_assert(sizeof(paBlendShapeDelta) == 28);

struct paBlendShapeInfo {
    const char* name;
    int32_t deltaOffset; // from the file's start
    int32_t firstRange;  // index into the common range array
    int32_t rangeCount;
};

class paBlendShapeFile {
public:
    static constexpr int32_t kHeaderSize = 32;
    static constexpr int32_t kAttributeSize = 20;
    static constexpr int32_t kShapeSize = 16;
    static constexpr int32_t kRangeSize = 8;
    static constexpr int32_t kMaxAttributes = 16;
    // The blend reads three position and three normal halves of each vertex.
    static constexpr int32_t kMinStride = 12;

    // Checks the file and, when it passes, keeps a view of it (the bytes stay
    // the caller's). False, with the reason in error (cut to capacity), for
    // bytes that are truncated, point outside themselves, count more than they
    // hold, leave a name unterminated, name an attribute type outside the list
    // or a vertex past the base data.
    bool open(const uint8_t* data, int32_t size, char* error, int32_t capacity);

    bool isOpen() const { return m_data != nullptr; }
    const uint8_t* data() const { return m_data; }
    int32_t size() const { return m_size; }
    int32_t stride() const { return m_stride; }
    const uint8_t* baseVertices() const { return m_data + m_baseOffset; }
    int32_t baseLength() const { return m_baseLength; }
    int32_t vertexCount() const { return m_baseLength / m_stride; }
    int32_t shapeCount() const { return m_shapeCount; }
    // Shape 0 to shapeCount - 1.
    paBlendShapeInfo shape(int32_t index) const;
    // The ranges of all shapes, {first vertex, vertex count} each.
    const uint8_t* ranges() const { return m_data + m_rangesOffset; }
    int32_t rangeTotal() const { return m_rangeTotal; }

private:
    const uint8_t* m_data = nullptr;
    int32_t m_size = 0;
    int32_t m_stride = 0;
    int32_t m_baseOffset = 0;
    int32_t m_baseLength = 0;
    int32_t m_shapeTable = 0;
    int32_t m_shapeCount = 0;
    int32_t m_rangesOffset = 0;
    int32_t m_rangeTotal = 0;
};
