#pragma once
// Seat sections of the stadium crowd: one per render node of the seating
// model, one quad per seat. Parsing reads the node's vertex and index memory
// (outside data: every read is checked, a bad section gets no seats), jitters
// the seats, and keeps per seat its reference point and facing, per 32 seats
// a bounding sphere. Occupancy is rewritten into the seats' texture
// coordinates whenever the applied attendance changes.
#include "engine/core/math/paVector.h"

#include <cstdint>
#include <string>
#include <vector>

class PDataBlock;
class PRenderInstance;
class PShaderInstance;
class PVisibleRenderNode;
class paRand15;
struct Random;

enum class paSeatPositionType : uint8_t { kFloat3, kHalf4, kOther };
enum class paSeatNormalType : uint8_t { kNone, kFloat3, kShort4, kUchar4, kPacked11_11_10, kOther };

// Primitive codes of the scene library.
constexpr int32_t kSeatTriangles = 4;
constexpr int32_t kSeatQuads = 7;

// One render instance's seat data as it sits in memory: element i of a
// stream at i times its stride (0: the element size, a packed array).
struct paSeatGeometry {
    int32_t primitive = kSeatQuads;
    const uint8_t* indices = nullptr;
    int32_t indexCount = 0;
    int32_t indexSize = 2; // bytes: 1, 2 or 4
    uint8_t* positions = nullptr; // written: the jitter goes into the model's own vertices
    paSeatPositionType positionType = paSeatPositionType::kFloat3;
    int32_t positionStride = 0;
    int32_t vertexCount = 0;
    const uint8_t* normals = nullptr; // null: no normal stream
    paSeatNormalType normalType = paSeatNormalType::kNone;
    int32_t normalStride = 0;
    bool hasTexcoords = true;
};

// A rewritten "ST" stream: half2 per vertex, four vertices per seat.
struct paSeatTexcoords {
    uint16_t* halves = nullptr;
    int32_t elementCount = 0;
    PDataBlock* block = nullptr; // the block holding them, told of each rewrite (none in plain memory)
};

struct paSeatPoint {
    float x, y, z, w;
};
static_assert(sizeof(paSeatPoint) == 16);

struct CCrowdSection {
    static constexpr int32_t kBlockSize = 32;

    std::string name;
    vec3 boundsMin;
    vec3 boundsMax;
    std::vector<paSeatPoint> positions; // {x, y, z, 0}
    std::vector<paSeatPoint> blocks;    // {centre, radius}
    std::vector<uint8_t> facings;
    vec3 meanFacing;
    vec3 centroid;
    int32_t seatCount = 0;
    int32_t blockCount = 0;
    std::vector<paSeatTexcoords> texcoords;
    bool dirty = false;
    float fraction = 1.0f;
    int32_t impostorGroup = -1;
    // The scene objects a section of a seating model came from (none for
    // sections built from plain memory); the seating model owns them.
    PVisibleRenderNode* node = nullptr;
    PRenderInstance* renderObject = nullptr;
    PShaderInstance* shaderInstance = nullptr; // the section's own copy
    int32_t spriteReduction = -1;              // its parameter index, -1 when absent
};

// A facing direction (x, 0, z) in 255ths of a turn, and back.
uint8_t encodeSeatFacing(float x, float z);
vec3 decodeSeatFacing(uint8_t facing);

// Reads the seats of one render instance into the section, drawing three
// jitter values per seat from the generator. Data that is not well-formed
// seat quads (an unknown primitive or format, an index past the vertices,
// no texture coordinates) leaves the section without seats and returns
// false with a reason; a remainder of indices short of a seat is ignored.
bool buildSeats(CCrowdSection& section, const paSeatGeometry& geometry, paRand15& jitter, const char** reason);

// The blocks of 32 seats over the section's positions: each block's centre
// is the mean of its seats, its radius the farthest of them.
void computeSeatBlocks(CCrowdSection& section);

// Fills a freshly made texture-coordinate stream with the empty-seat
// column, before any attendance applies, and marks the section dirty.
void initSeatTexcoords(CCrowdSection& section, paSeatTexcoords stream);

// Applies a percentage (clamped to 0..100) to the sections: those whose
// fraction moves by more than 0.001 become dirty. Returns the head count.
int32_t applyAttendance(const std::vector<CCrowdSection*>& sections, int32_t percentage);

// The occupancy threshold of a seat at the given height (hash <= threshold
// is occupied): every seat at fraction 1, lower seats before higher ones
// below it.
int32_t seatThreshold(float fraction, float height);

// Rewrites a dirty section's texture coordinates from a generator seeded by
// the caller, and clears dirty.
void refreshSeatTexcoords(CCrowdSection& section, Random& random);

// Every how many seats a flag stands, over all sections; 0 for no seats.
int32_t flagStep(int32_t totalSeats);

// Visits the render nodes of a seating model in section order: a node, then
// its later siblings with their subtrees, then its children. The root's
// siblings are not the model's.
template <class Node, class Visit>
void walkSeatingNodes(Node* root, Visit&& visit)
{
    // Nodes whose children are still to walk, latest first: the order of the
    // recursion (node, sibling walk, child walk) without its depth.
    std::vector<Node*> pending;
    for (Node* chain = root; chain || !pending.empty();) {
        if (!chain) {
            chain = pending.back()->firstChild();
            pending.pop_back();
            continue;
        }
        for (Node* node = chain; node; node = node == root ? nullptr : node->nextSibling()) {
            visit(node);
            pending.push_back(node);
        }
        chain = nullptr;
    }
}
