// The tree transform_cache_bench times, shared with its OGRE row
// (transform_cache_ogre.cpp), which is built apart because OGRE's headers
// need exceptions.
#pragma once

#include <vector>

class PDatabase;
class PNode;
class PTransformCache;

constexpr int kNodes = 5000;
constexpr int kMoved = kNodes / 10;

struct BenchTree {
    PDatabase* db = nullptr;
    PTransformCache* cache = nullptr;
    std::vector<PNode*> nodes;
    // Indices into nodes of those moved each frame.
    std::vector<int> moved;
    // Per node in creation order: its turn about y, its step along x and its
    // parent's index (-1 for the root).
    std::vector<float> angles, offsets;
    std::vector<int> parents;
};

// Built on first use, with the cache updated.
BenchTree& benchTree();

// Moves t.moved to movedHeight(frame) through the nodes' local matrices.
void moveSome(BenchTree& t, int frame);

// The height a moved node takes in a frame.
inline float movedHeight(int frame)
{
    return float(frame & 7) * 0.01f;
}
