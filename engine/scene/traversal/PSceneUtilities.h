#pragma once
// Small scene utilities built on traversals: the world bounds of a subtree,
// unprojection from the screen, ready-made cameras and the data sources and
// segment sets that post-processing passes draw (the full-screen triangle).
#include "engine/scene/types/PResult.h"

#include <cstdint>

class PCameraNode;
class PDatabase;
class PElementType;
class PNode;
class PRenderDataSource;
class PRenderInstance;
class PSegmentSet;
class paReleasable;
struct PStreamTypeIdLayout;

// The node after `at` in root's subtree in pre-order (first child, else the
// next sibling, else a parent's next sibling, never leaving root); null once
// the subtree is done. Walks without recursion: for (n = root; n; n = nextInSubtree(root, n)).
PNode* nextInSubtree(PNode* root, PNode* at);
// visit for every render instance of every render node of the subtree
// (root included): nodes in pre-order, instances in list order. Nothing for
// a null root. visit must not change the subtree.
void forEachRenderInstance(PNode* root, void (*visit)(PRenderInstance* instance, void* user), void* user);
// The same over the nodes of a kind of nodeType (VISIBLERENDERNODE: render
// nodes and sky boxes).
void forEachRenderInstanceOf(PNode* root, const PElementType* nodeType,
                             void (*visit)(PRenderInstance* instance, void* user), void* user);
// For every render instance of the subtree whose shader instance's id
// contains shaderName (case-sensitive; an empty id or name never matches),
// the shader instance's parameter of that name takes the texture (no
// sampler state).
void setTextureOnShaderInSubtree(PNode* root, const char* shaderName, const char* parameterName,
                                 paReleasable* texture);
// The process-wide number of the next camera node, 1 first.
int32_t nextCameraNodeNumber();
// A camera "CameraNode_<n>" (n from nextCameraNodeNumber) under parent; null
// when it cannot be made or placed, or when the database already holds that
// id (nothing is left behind).
PCameraNode* createCameraNode(PNode* parent);

// The box around the world-space corners of the boxes of every render node
// below root (world matrices refreshed first); (0, 0, 0) twice when there
// is none. 1 for a null root.
PResult computeWorldBounds(PNode* root, float minimum[3], float maximum[3]);
// device (x, y, z, 1) times the inverse of view x projection, divided by w.
void unprojectPoint(float out[3], const float device[3], const float view[16], const float projection[16]);

struct PViewport {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};
// The world point under a pixel at a depth from 0 (near) to 1 (far); y is
// not flipped. False, out untouched, without a viewport or with one of
// zero width or height.
bool screenToWorld(float out[3], int32_t pixelX, int32_t pixelY, float depth, const float view[16],
                   const float projection[16], const PViewport* viewport);

// A camera "simpleCamera" (its defaults kept) under parent, moved by
// (x, y, z); null on failure.
PCameraNode* createSimpleCamera(PNode* parent, float x, float y, float z);
// A camera "simpleFullScreenCamera" under parent whose view x and y in
// [-1, 1] map to themselves (orthographic, z to -z); null on failure.
PCameraNode* createSimpleFullScreenCamera(PNode* parent);

// A data source with streamCount streams of vertexCount elements, one
// block each (data type and render type from streams[i]), and with an
// index count an index source "indexSource" of that many indices of the
// index data type; without one the primitive is the data source's. Null
// with error 1 for a null id or streams, 5 for no vertices or a stream
// without a data type or render type, 14 when the index source cannot be
// made, else the failing step's code; what was made is destroyed.
PRenderDataSource* createDataSourceWithStreams(PDatabase* database, const char* id, uint32_t vertexCount,
                                               uint32_t indexCount, uint32_t indexDataType, int32_t primitive,
                                               uint32_t streamCount, const PStreamTypeIdLayout* streams, PResult* error);
// A segment set with one segment, the data source "source" made as above.
PSegmentSet* createSegmentSetWithSource(PDatabase* database, const char* id, uint32_t vertexCount, uint32_t indexCount,
                                        uint32_t indexDataType, int32_t primitive, uint32_t streamCount,
                                        const PStreamTypeIdLayout* streams, PResult* error);
// "fullscreenSegmentSet": one triangle covering the square from -1 to 1
// ("ScreenVertex" float3, "ST" float2 running 0 to s and 0 to t over the
// square); flip puts t = 0 at y = 1 instead of -1.
PSegmentSet* createFullScreenSegmentSet(PDatabase* database, float s, float t, PResult* error, bool flip);
