#pragma once
// A writer of collision blobs for test fixtures and benchmarks: triangle
// meshes with their planes, shared edge ids and bounding-volume trees, and
// named, placed mesh instances, laid out as the collision blob manager reads
// them (engine/physics/CCollisionSet.h).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace collisionblob {

struct Vec3 {
    float x, y, z;
};

struct Mesh {
    std::vector<Vec3> vertices;
    // Counter-clockwise seen from the front, which the normal faces.
    std::vector<std::array<uint16_t, 3>> triangles;
};

struct Instance {
    std::string name;
    int32_t mesh = 0;
    Vec3 position{0, 0, 0};
    float rotation[4] = {0, 0, 0, 1}; // quaternion x, y, z, w
};

// The blob's bytes. Edges shared by two triangles get one id; the first
// 32768 edges have ids, later ones -1 (no edge contact).
std::vector<uint8_t> write(const std::vector<Mesh>& meshes, const std::vector<Instance>& instances);

} // namespace collisionblob
