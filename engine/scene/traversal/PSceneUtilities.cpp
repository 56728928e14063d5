/*
 * Works on scene subtrees and builds ready-made scene objects. Bounds and render-instance searches
 * run a small visitor through PTraversal::traverse, which hands each node to enter; the visitor
 * keeps the result or forwards to a caller's function. The creation helpers stack up: a
 * full-screen segment set is made through createSegmentSetWithSource, which calls
 * createDataSourceWithStreams, which gets its objects from the PDatabase functions at the end.
 * Each creation step returns a code or null, and a failure destroys what the helper still holds
 * before reporting it. The camera number is the one piece of state that outlives a call.
 */
#include "engine/scene/traversal/PSceneUtilities.h"

#include "engine/core/math/paMatrix.h"
#include "engine/scene/drawables/PPrimitive.h"
#include "engine/scene/drawables/PRenderDataSource.h"
#include "engine/scene/drawables/PRenderIndexSource.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/scene/drawables/PSegmentSet.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/objects/PUniqueName.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/types/PDataType.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PVisibleRenderNode.h"

#include <cstdio>
#include <cstring>

namespace {

// World matrices from the parents' down a subtree (the top from its local
// matrix alone).
class WorldMatrixVisitor final : public PTraversal {
public:
    int32_t enter(PNode* node, void*) override
    {
        // This reads the parent's world matrix, so the parent must have been visited first; in the
        // other order a child would keep a position from before the refresh.
        node->computeWorldFromParent();
        return kDescend;
    }
};

// The box around the world-space corners of every render node's box.
class BoundsVisitor final : public PTraversal {
public:
    int32_t enter(PNode* node, void*) override
    {
        if (!node->isKindOf(&PTypes::RENDERNODE))
            return kDescend;
        // The box sits in the transform cache under the node's slot, in the node's own space: its
        // minimum in elements 0 to 2 and its maximum in 4 to 6.
        const float* box = node->getTransformCache()->bounds(node->getTransformSlot());
        for (int corner = 0; corner < 8; ++corner) {
            // Each bit of corner picks minimum or maximum on one axis. Corner 5 (binary 101) takes
            // box[4], box[1], box[6]: maximum x, minimum y, maximum z. All eight are needed
            // because a rotation can make any of them the outermost.
            const vec3 p((corner & 1) ? box[4] : box[0], (corner & 2) ? box[5] : box[1], (corner & 4) ? box[6] : box[2]);
            const vec3 w = transformPoint(node->getWorldMatrix(), p);
            const float v[3] = {w.x, w.y, w.z};
            for (int c = 0; c < 3; ++c) {
                // While any is false the first corner replaces the initial zeros. Without that
                // test the origin would always be inside the result, so a lone box from 5 to 6
                // would be reported as 0 to 6.
                minimum[c] = any && minimum[c] < v[c] ? minimum[c] : v[c];
                maximum[c] = any && maximum[c] > v[c] ? maximum[c] : v[c];
            }
            any = true;
        }
        // Render nodes can have children too, so the walk goes on below them.
        return kDescend;
    }
    float minimum[3] = {0, 0, 0};
    float maximum[3] = {0, 0, 0};
    bool any = false;
};

// Calls a plain function for the instances of the nodes that are a kind of m_type. The cast in
// enter requires that type to be PVisibleRenderNode's or one derived from it. The next link is
// read after the visit returns, so the function must not destroy or unlink the instance it is
// given.
class RenderInstanceVisitor final : public PTraversal {
public:
    RenderInstanceVisitor(const PElementType* type, void (*visit)(PRenderInstance*, void*), void* user)
        : m_type(type), m_visit(visit), m_user(user)
    {
    }
    int32_t enter(PNode* node, void*) override
    {
        if (node->isKindOf(m_type))
            for (PRenderInstance* at = static_cast<PVisibleRenderNode*>(node)->firstRenderInstance(); at;
                 at = at->getNextInNode())
                m_visit(at, m_user);
        return kDescend;
    }

private:
    const PElementType* m_type;
    void (*m_visit)(PRenderInstance*, void*);
    void* m_user;
};

int32_t s_cameraNodeCounter = 0;

// Destroys what a helper made when it fails, and reports the code.
template <class T>
T* failWith(PResult* error, PResult code, PObject* made)
{
    // made may be null when nothing exists yet, since deleting null does nothing. T appears only
    // in the return type, so callers have to name it.
    delete made;
    if (error)
        *error = code;
    return nullptr;
}

} // namespace

// Changes the scene as well as measuring it: the first walk rewrites the world matrices from root
// down, and the second reads them. Both outputs stay untouched for a null root.
PResult computeWorldBounds(PNode* root, float minimum[3], float maximum[3])
{
    if (!root)
        return kPNullPointer;
    WorldMatrixVisitor world;
    PTraversal::traverse(&world, root, nullptr);
    BoundsVisitor bounds;
    PTraversal::traverse(&bounds, root, nullptr);
    std::memcpy(minimum, bounds.minimum, sizeof bounds.minimum);
    std::memcpy(maximum, bounds.maximum, sizeof bounds.maximum);
    return kPOk;
}

void unprojectPoint(float out[3], const float device[3], const float view[16], const float projection[16])
{
    float viewProjection[16], inverse[16];
    // Points are row vectors here, so the view comes first in the product and the translation is
    // in elements 12 to 14.
    multiplyMatrix(viewProjection, view, projection);
    invertMatrix(inverse, viewProjection);
    float p[4];
    // Row vector times matrix: output c gathers column c, elements c, 4 + c, 8 + c and 12 + c. The
    // last is added unscaled because the point's w is 1.
    for (int c = 0; c < 4; ++c)
        p[c] = device[0] * inverse[c] + device[1] * inverse[4 + c] + device[2] * inverse[8 + c] + inverse[12 + c];
    // The inverse of a perspective projection leaves w different from 1, and dividing by it gives
    // the actual position.
    for (int c = 0; c < 3; ++c)
        out[c] = p[c] / p[3];
}

bool screenToWorld(float out[3], int32_t pixelX, int32_t pixelY, float depth, const float view[16],
                   const float projection[16], const PViewport* viewport)
{
    // A viewport without area has no pixels: no point lies under one.
    if (!viewport || viewport->width == 0 || viewport->height == 0)
        return false;
    // Maps the viewport to -1 to 1 on each axis. With x = 100 and width = 800, pixel 500 gives 400
    // * 2 / 800 - 1 = 0, and pixel 100 gives exactly -1, so a pixel stands for its lower edge, not
    // its centre. Depth 0.5 becomes 0.
    const float device[3] = {float(pixelX - viewport->x) * 2.0f / float(viewport->width) - 1.0f,
                             float(pixelY - viewport->y) * 2.0f / float(viewport->height) - 1.0f, depth * 2.0f - 1.0f};
    unprojectPoint(out, device, view, projection);
    return true;
}

PCameraNode* createSimpleCamera(PNode* parent, float x, float y, float z)
{
    if (!parent)
        return nullptr;
    PResult result = kPOk;
    PCameraNode* camera =
        asCameraNode(parent->getDatabase()->createUnique(&PTypes::CAMERANODE, "simpleCamera", &result));
    if (!camera)
        return nullptr;
    // Until the parent accepts the camera this function must dispose of it, so a refusal deletes
    // it.
    if (parent->addChild(camera) != kPOk)
        return failWith<PCameraNode>(nullptr, kPInvalid, camera);
    float local[16];
    std::memcpy(local, camera->getLocalMatrix(), sizeof local);
    // The offset is added to the translation the new camera already has, and the rest of its local
    // matrix is kept.
    local[12] += x;
    local[13] += y;
    local[14] += z;
    camera->setLocalMatrix(local);
    return camera;
}

PCameraNode* createSimpleFullScreenCamera(PNode* parent)
{
    if (!parent)
        return nullptr;
    PResult result = kPOk;
    PCameraNode* camera =
        asCameraNode(parent->getDatabase()->createUnique(&PTypes::CAMERANODE, "simpleFullScreenCamera", &result));
    if (!camera)
        return nullptr;
    if (parent->addChild(camera) != kPOk)
        return failWith<PCameraNode>(nullptr, kPInvalid, camera);
    if (camera->isPerspective())
        camera->setPerspective(false);
    camera->setExtents(-1.0f, 1.0f, -1.0f, 1.0f);
    // A near plane of -1 lies behind the eye, which a perspective projection cannot represent, so
    // this relies on the switch to orthographic above.
    if (camera->getNearPlane() != -1.0f || camera->getFarPlane() != 1.0f)
        camera->setClipPlanes(-1.0f, 1.0f);
    return camera;
}

// Arguments are checked before anything is created, so those failures have nothing to undo.
// Afterwards the index source is made and set up first, then the data source, then its streams,
// and each failure deletes what has been made so far.
PRenderDataSource* createDataSourceWithStreams(PDatabase* database, const char* id, uint32_t vertexCount,
                                               uint32_t indexCount, uint32_t indexDataType, int32_t primitive,
                                               uint32_t streamCount, const PStreamTypeIdLayout* streams, PResult* error)
{
    if (!database || !id || !streams)
        return failWith<PRenderDataSource>(error, kPNullPointer, nullptr);
    if (vertexCount == 0)
        return failWith<PRenderDataSource>(error, kPInvalid, nullptr);
    for (uint32_t i = 0; i < streamCount; ++i)
        if (!PDataType::get(streams[i].dataTypeId) || !streams[i].renderType)
            return failWith<PRenderDataSource>(error, kPInvalid, nullptr);
    PResult result = kPOk;
    PRenderIndexSource* indices = nullptr;
    if (indexCount > 0) {
        indices = static_cast<PRenderIndexSource*>(
            database->createUnique(&PTypes::RENDERINDEXSOURCE, "indexSource", &result));
        if (!indices)
            return failWith<PRenderDataSource>(error, kPResourceUnavailable, nullptr);
        // With indices the primitive is given to the index source here; the data source's own
        // setPrimitive is used only without them.
        if ((result = indices->setup(PDataType::get(indexDataType), indexCount, primitive)) != kPOk)
            return failWith<PRenderDataSource>(error, result, indices);
    }
    PRenderDataSource* source = database->createRenderDataSource(id, &result);
    if (!source)
        return failWith<PRenderDataSource>(error, result, indices);
    if (indices) {
        // Until this succeeds the index source belongs to this function, so a failure deletes both
        // objects. After it, the later failure paths delete only the data source.
        if ((result = source->setIndexSource(indices)) != kPOk) {
            delete indices;
            return failWith<PRenderDataSource>(error, result, source);
        }
    } else {
        source->setPrimitive(primitive);
    }
    if ((result = source->createStreams(streamCount, false)) != kPOk)
        return failWith<PRenderDataSource>(error, result, source);
    for (uint32_t i = 0; i < streamCount; ++i) {
        PRenderStream* stream = source->getStream(i);
        PDataBlock* block = stream ? stream->getDataBlock() : nullptr;
        if (!block)
            return failWith<PRenderDataSource>(error, kPNotInitialised, source);
        // The block gets its element type and room for vertexCount elements only now;
        // createStreams supplied just the stream and its block.
        if ((result = block->initSingleStream(vertexCount, PDataType::get(streams[i].dataTypeId),
                                              streams[i].renderType)) != kPOk)
            return failWith<PRenderDataSource>(error, result, source);
        if (block->getStreamCount() == 0)
            return failWith<PRenderDataSource>(error, kPOutOfRange, source);
        // The stream is bound again to its own block, now that the block holds a stream 0 to refer
        // to; the count check above guards that index.
        if ((result = stream->setDataBlock(block, 0)) != kPOk)
            return failWith<PRenderDataSource>(error, result, source);
    }
    if (error)
        *error = kPOk;
    return source;
}

PSegmentSet* createSegmentSetWithSource(PDatabase* database, const char* id, uint32_t vertexCount, uint32_t indexCount,
                                        uint32_t indexDataType, int32_t primitive, uint32_t streamCount,
                                        const PStreamTypeIdLayout* streams, PResult* error)
{
    if (!database || !id)
        return failWith<PSegmentSet>(error, kPNullPointer, nullptr);
    PResult result = kPOk;
    PSegmentSet* set = database->createSegmentSet(id, &result);
    if (!set)
        return failWith<PSegmentSet>(error, result, nullptr);
    // The segment has to exist before setSegment can fill index 0.
    if ((result = set->setSegmentCount(1)) != kPOk)
        return failWith<PSegmentSet>(error, result, set);
    // The temporary PUniqueName lives until the whole call has returned, so its text stays valid
    // throughout. If no name could be built the text is null, and the call refuses it with
    // kPNullPointer. Its code arrives in result and is passed on below.
    PRenderDataSource* source = createDataSourceWithStreams(database, PUniqueName(database, "source").getText(),
                                                            vertexCount, indexCount, indexDataType, primitive,
                                                            streamCount, streams, &result);
    if (!source)
        return failWith<PSegmentSet>(error, result, set);
    // Once the set has taken the source, the source is no longer deleted separately; before that,
    // both must be destroyed.
    if ((result = set->setSegment(0, source)) != kPOk) {
        delete source;
        return failWith<PSegmentSet>(error, result, set);
    }
    if (error)
        *error = kPOk;
    return set;
}

PSegmentSet* createFullScreenSegmentSet(PDatabase* database, float s, float t, PResult* error, bool flip)
{
    // The order matters: stream 0 is filled with the positions and stream 1 with the texture
    // coordinates below.
    const PStreamTypeIdLayout streams[2] = {{PDataType::findByName("float3"), PRenderType::find("ScreenVertex")},
                                          {PDataType::findByName("float2"), PRenderType::find("ST")}};
    constexpr uint32_t kUshort = 12; // unused: the triangle has no index source
    PSegmentSet* set = createSegmentSetWithSource(database, "fullscreenSegmentSet", 3, 0, kUshort, PPrimitive::kTriangles,
                                                  2, streams, error);
    if (!set)
        return nullptr;
    PRenderDataSource* source = set->getSegment(0);
    // Unflipped, the corners are (-1, -1), (3, -1) and (-1, 3), whose long edge passes through (1,
    // 1), so the square is just covered. Flipped they are (-1, 1), (3, 1) and (-1, -3), which also
    // reverses the winding.
    const float e = flip ? 1.0f : -1.0f;
    const float positions[9] = {-1, e, 1, 3, e, 1, -1, -3 * e, 1};
    // Coordinates run to twice s and t because the triangle is twice as wide and high as the
    // square: at x = 1, halfway from -1 to 3, the first one is s.
    const float st[6] = {0, 0, 2 * s, 0, 0, 2 * t};
    const float* data[2] = {positions, st};
    const size_t bytes[2] = {sizeof positions, sizeof st};
    for (uint32_t i = 0; i < 2; ++i) {
        PDataBlock* block = source->getStream(i)->getDataBlock();
        void* local = block->getLocalData();
        if (!local) {
            if (error)
                *error = kPNotInitialised;
            delete set;
            return nullptr;
        }
        // The sizes match the streams' layout: three vertices of three floats, then three of two.
        std::memcpy(local, data[i], bytes[i]);
    }
    return set;
}

PNode* nextInSubtree(PNode* root, PNode* at)
{
    if (!at)
        return nullptr;
    if (at->firstChild())
        return at->firstChild();
    // Climbs until a node has a later sibling. Stopping at root keeps the walk from moving on to
    // root's own siblings, and a root without children ends at once.
    while (at && at != root && !at->nextSibling())
        at = at->getParent();
    return at && at != root ? at->nextSibling() : nullptr;
}

void forEachRenderInstance(PNode* root, void (*visit)(PRenderInstance* instance, void* user), void* user)
{
    forEachRenderInstanceOf(root, &PTypes::RENDERNODE, visit, user);
}

void forEachRenderInstanceOf(PNode* root, const PElementType* nodeType,
                             void (*visit)(PRenderInstance* instance, void* user), void* user)
{
    if (!root)
        return;
    RenderInstanceVisitor walk(nodeType, visit, user);
    PTraversal::traverse(&walk, root, nullptr);
}

void setTextureOnShaderInSubtree(PNode* root, const char* shaderName, const char* parameterName,
                                 paReleasable* texture)
{
    // An empty pattern would match every instance.
    if (!shaderName || !*shaderName || !parameterName)
        return;
    // visit is a plain function pointer, so the lambda cannot capture and its values travel
    // through user. The struct may live on the stack because the walk finishes before this
    // function returns.
    struct Request {
        const char* shaderName;
        const char* parameterName;
        paReleasable* texture;
    } request{shaderName, parameterName, texture};
    forEachRenderInstance(root, [](PRenderInstance* instance, void* user) {
        const auto* r = static_cast<const Request*>(user);
        PShaderInstance* shader = instance->getShaderInstance();
        // A substring is enough: "Blur" matches an id such as "GaussianBlurH". The result of
        // setting the parameter is not looked at, so one instance that refuses it does not stop
        // the others.
        if (shader && shader->getId() && *shader->getId() && std::strstr(shader->getId(), r->shaderName))
            shader->setParameterByName(r->parameterName, r->texture, nullptr, 0, 0);
    }, &request);
}

// The atomic addition gives concurrent callers different numbers. Relaxed order is enough because
// no other data is published through the counter.
int32_t nextCameraNodeNumber() { return __atomic_add_fetch(&s_cameraNodeCounter, 1, __ATOMIC_RELAXED); }

PCameraNode* createCameraNode(PNode* parent)
{
    if (!parent)
        return nullptr;
    char id[128];
    // The number is used up even if a later step fails, so a retry tries a new id.
    std::snprintf(id, sizeof id, "CameraNode_%d", int(nextCameraNodeNumber()));
    PDatabase* database = parent->getDatabase();
    PObject* made = database->createObject(&PTypes::CAMERANODE, id, nullptr);
    if (!made)
        return nullptr;
    // An id already taken is refused, not renamed: the caller gets null and
    // the database keeps nothing of this attempt.
    if (!made->getId() || database->addObject(made) != kPOk) {
        delete made;
        return nullptr;
    }
    // The cast relies on the object having been created with the CAMERANODE type above.
    PCameraNode* camera = static_cast<PCameraNode*>(made);
    if (parent->addChild(camera) != kPOk) {
        delete camera;
        return nullptr;
    }
    return camera;
}

// ------------------------------------------------------------------ database helpers

PObject* PDatabase::createUnique(const PElementType* type, const char* base, PResult* result)
{
    PUniqueName name(this, base);
    if (!name.getText()) {
        // When there is no text but the name still reports success, out of memory is reported
        // instead, so a null return never comes with kPOk.
        if (result)
            *result = name.getResult() != kPOk ? name.getResult() : kPOutOfMemory;
        return nullptr;
    }
    // The name object is still alive here, which keeps its text valid during the call.
    return createAndAdd(type, name.getText(), result);
}

PRenderIndexSource* PDatabase::createRenderIndexSource(const char* id, PResult* result)
{
    return static_cast<PRenderIndexSource*>(createAndAdd(&PTypes::RENDERINDEXSOURCE, id, result));
}

PRenderDataSource* PDatabase::createRenderDataSource(const char* id, PResult* result)
{
    return static_cast<PRenderDataSource*>(createAndAdd(&PTypes::RENDERDATASOURCE, id, result));
}

PSegmentSet* PDatabase::createSegmentSet(const char* id, PResult* result)
{
    return static_cast<PSegmentSet*>(createAndAdd(&PTypes::SEGMENTSET, id, result));
}

PCameraNode* PDatabase::createCameraNode(const char* id, PResult* result)
{
    return static_cast<PCameraNode*>(createAndAdd(&PTypes::CAMERANODE, id, result));
}
