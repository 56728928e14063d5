#pragma once
// A writer of collision blobs for the game data, test fixtures and
// benchmarks: triangle meshes with their planes, shared edge ids and
// bounding-volume trees, and named, placed mesh instances, laid out as the
// collision blob manager reads them (engine/physics/CCollisionSet.h).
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

// The readable description (blobpack --collision), one item a line, '#'
// starting a comment:
//   mesh                        a new mesh; the lines below add to it
//   vertex <x> <y> <z>
//   triangle <a> <b> <c>        vertex indices of the mesh, counter-clockwise from the front
//   instance <name> <mesh> [<x> <y> <z>]   a placed instance of mesh (from 0), unturned
struct Description {
    std::vector<Mesh> meshes;
    std::vector<Instance> instances;
};

// False with the line and the reason for a description that is not one:
// an index outside its mesh, a mesh of over 65536 vertices, a number that
// is not finite, an item before the first mesh.
bool parseDescription(const std::string& text, Description* out, std::string* error);
std::vector<uint8_t> writeDescription(const Description& description);

} // namespace collisionblob
