#pragma once
// The vertex streams a head morph edits, found on the mesh nodes of a scene
// subtree: positions ("SkinnableVertex"), normals ("SkinnableNormal") and,
// when present, tangents ("SkinnableTangent") of the first render data
// source of a render node's first stream instance. Each element starts with
// x, y, z as three floats or three half floats.
//
// The streams are outside data (a scene file): a mesh whose streams cannot
// hold a three-component element, or whose normals or tangents hold fewer
// elements than its positions, is not a morph mesh, so that every edit
// below stays inside its streams.
#include "engine/core/math/paVector.h"

#include <cstdint>

class PDataBlock;
class PNode;
class PRenderDataSource;
class PRenderInterface;
class PRenderStream;

struct paMorphStreams {
    PRenderStream* position = nullptr;
    PRenderStream* normal = nullptr;
    PRenderStream* tangent = nullptr; // null when the mesh has none
    uint32_t count = 0;               // the position stream's elements
};

// How one stream's elements hold x, y, z.
struct paMorphElements {
    uint8_t* data = nullptr; // null without CPU-side data
    uint32_t stride = 0;
    bool half = false;

    vec3 read(uint32_t vertex) const;
    void write(uint32_t vertex, const vec3& v) const;
};

// The render data source of a mesh node, or null for a node that is none.
// *sourceCount (when given) is the number of sources its instance draws.
PRenderDataSource* morphMeshSource(PNode* node, uint32_t* sourceCount = nullptr);
// False for a node without a usable position and normal stream.
bool findMorphStreams(PNode* node, paMorphStreams* out);
// Whether a stream's block keeps CPU-side data.
bool hasCpuData(const PRenderStream* stream);
// A stream's elements read as half floats or floats: its own type, or the
// type `like` gives (the position stream's, for edits). data stays null
// without CPU-side data or when an element of that type does not fit the
// stream's stride.
paMorphElements morphElements(const PRenderStream* stream, const PRenderStream* like = nullptr);
// Clears or sets flag 0x20 of the stream's block (none: nothing).
void setSealFlag(PRenderStream* stream, bool set);
void markChanged(PRenderStream* stream);
// New single-stream blocks of the same data type, render type and element
// count for the position and normal streams, bound to them; false when one
// cannot be made.
bool rebuildCpuBlocks(const paMorphStreams& streams);
// The node's name: its nickname, else its id.
const char* morphNodeName(const PNode* node);
