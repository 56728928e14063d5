/*
 * Collects what a camera sees in a node tree and draws it in sorted order. A walk hands each node
 * the context its parent answered, tests the node's box against clip space and adds the nodes that
 * pass; submitRenderList filters instances by pass mask, and addRenderable files them in an opaque
 * or a transparent sort tree. Then run flattens each tree, totals its job counts and draws the
 * list, binding shaders only when they change. A stamp and a visible flag on the nodes tie them to
 * one traversal. Camera matrices are copied, so the camera must be current before the copy, and
 * collecting must be finished before run empties the trees.
 */
#include "engine/scene/traversal/PRenderTraversal.h"

#include "engine/core/math/paMatrix.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/render/PRenderContext.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/shaders/PShader.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/views/PCameraNode.h"

#include <bit>
#include <initializer_list>
#include <cstring>
#include <initializer_list>

namespace {

constexpr int32_t kBatchEntries = 256;
// Shared by all traversals. At 0 a batch in drawList still takes one instance, plus any directly
// following ones that cost nothing.
uint32_t s_jobBudget = 0;

// A stack of walk frames: a few in place, then from the library's heap.
// A push that finds no memory answers false and the walk stops there.
template <class T>
class WalkStack {
public:
    WalkStack() = default;
    ~WalkStack()
    {
        if (m_items != m_inline)
            sceneFree(m_items);
    }
    // A copy would point into the other stack's inline array, or free the same heap array twice.
    WalkStack(const WalkStack&) = delete;
    WalkStack& operator=(const WalkStack&) = delete;

    bool push(const T& item)
    {
        if (m_count == m_capacity) {
            auto* grown = static_cast<T*>(sceneAlloc(int64_t(m_capacity) * 2 * int64_t(sizeof(T))));
            // The old array and count are still untouched here, so a failed push loses nothing
            // already stored.
            if (!grown)
                return false;
            // Items are moved as raw bytes, so T must be trivially copyable.
            std::memcpy(static_cast<void*>(grown), m_items, size_t(m_count) * sizeof(T));
            if (m_items != m_inline)
                sceneFree(m_items);
            m_items = grown;
            m_capacity *= 2;
        }
        m_items[m_count++] = item;
        return true;
    }
    bool empty() const { return m_count == 0; }
    // Does not check for an empty stack; callers ask empty() first.
    T pop() { return m_items[--m_count]; }

private:
    static constexpr int32_t kInline = 32;
    T m_inline[kInline];
    T* m_items = m_inline;
    int32_t m_count = 0;
    int32_t m_capacity = kInline;
};

struct NodeFrame {
    PNode* node;
    void* context;
};

// Visits the start and its subtree in pre-order, each node with the
// context its parent's visit answered; children of a node whose stop bit
// is honoured are skipped. Iterative, so depth does not matter.
template <class Visit>
void walkSubtree(PNode* start, void* context, bool honourStop, Visit visit)
{
    if (!start)
        return;
    // The start is visited outside the loop and never pushed, so the walk ends below it and its
    // own siblings are not reached.
    void* own = visit(start, context);
    if ((honourStop && start->stopsTraversal()) || !start->firstChild())
        return;
    // Frames hold the node whose children are being walked and the context
    // its siblings were handed.
    WalkStack<NodeFrame> above;
    PNode* node = start->firstChild();
    void* handed = own;
    while (node) {
        void* mine = visit(node, handed);
        if (!(honourStop && node->stopsTraversal()) && node->firstChild()) {
            // One frame per level: the 33rd nested level is the first to need the heap. For a
            // start S with children A and B, and C below A, the order is S, A, C, B; A's frame
            // keeps S's context so that B gets it rather than A's.
            if (!above.push(NodeFrame{node, handed}))
                return;
            handed = mine;
            node = node->firstChild();
            continue;
        }
        // Climbs as many levels as have no later sibling. An empty stack here means the start's
        // last child is done.
        while (!node->nextSibling()) {
            if (above.empty())
                return;
            const NodeFrame frame = above.pop();
            node = frame.node;
            handed = frame.context;
        }
        node = node->nextSibling();
    }
}

// What drawing a list keeps between instances, so that consecutive
// instances of one group bind no shader, pass or instance again.
struct PRenderDrawState {
    // While boundInstance is set, begunShader is begun and pass is open on it. With boundInstance
    // null no pass is open, whatever number pass still holds.
    int32_t traversalId = 0;
    PShaderGroup* group = nullptr;
    PShader* platformShader = nullptr;
    PShader* begunShader = nullptr;
    PShaderInstance* boundInstance = nullptr;
    int32_t pass = -1;
    PRenderContext* context = nullptr;
    PRenderInterface* renderInterface = nullptr;
};

// Whether pass i of the state's platform shader is ready for p: begun,
// with p bound.
bool selectPass(PRenderDrawState& s, PShaderInstance* p, int32_t i)
{
    PShader* shader = s.platformShader;
    // A disabled pass returns before anything is closed, so the pass left open by the previous
    // draw can still be reused.
    if (!shader->isPassEnabled(s.context, i))
        return false;
    if (shader == s.begunShader) {
        // The number alone is not enough: if pass 0 was ended and beginPass(1) then failed, pass
        // is still 0 but nothing is open, and pass 0 must be begun again.
        if (i == s.pass && s.boundInstance) {
            if (s.boundInstance != p) {
                shader->unbindInstance(s.context, s.boundInstance);
                shader->bindInstance(s.context, p);
                s.boundInstance = p;
            }
            return true;
        }
        if (s.boundInstance) {
            shader->unbindInstance(s.context, s.boundInstance);
            shader->endPass(s.context, s.pass);
            s.boundInstance = nullptr;
        }
    } else {
        // Closing runs from the inside out: instance, pass, shader. The old shader is fully ended
        // before the new one begins.
        if (s.begunShader) {
            if (s.boundInstance) {
                s.begunShader->unbindInstance(s.context, s.boundInstance);
                s.begunShader->endPass(s.context, s.pass);
                s.boundInstance = nullptr;
            }
            s.begunShader->end(s.context);
            s.begunShader = nullptr;
        }
        if (shader->begin(s.context, s.traversalId) == 0)
            return false;
        s.begunShader = shader;
    }
    // On failure the shader stays begun without a pass, so the next call goes straight to
    // beginPass, or closeDrawState ends the shader.
    if (!shader->beginPass(s.context, i))
        return false;
    shader->bindInstance(s.context, p);
    s.pass = i;
    s.boundInstance = p;
    return true;
}

// One instance through every pass of its shader instance's group; skipped
// without a group or a platform shader for it.
void drawInstance(PRenderDrawState& s, PRenderInstance* instance, PShaderInstance* shaderInstance)
{
    PShaderGroup* group = shaderInstance ? shaderInstance->getShaderGroup() : nullptr;
    if (!group)
        return;
    // A null answer is remembered too, so a run of instances whose group has no platform shader
    // asks only once.
    if (group != s.group) {
        s.platformShader = s.renderInterface->getPlatformShader(group);
        s.group = group;
    }
    if (!s.platformShader)
        return;
    // All passes of one instance come before the next instance: with two passes, A and B draw as
    // A0, A1, B0, B1. Only a single-pass group gets by with swapping the bound instance.
    for (int32_t i = 0; i < group->getPassCount(); ++i) {
        if (!selectPass(s, shaderInstance, i))
            continue;
        PShader* shader = s.platformShader;
        if (!shader->bindSource(s.context, instance))
            continue;
        // A refused prepareDraw skips both draw and finishDraw, but the source was bound and is
        // still unbound below.
        if (shader->prepareDraw(s.context, instance)) {
            instance->draw(s.renderInterface);
            shader->finishDraw(s.context, instance);
        }
        shader->unbindSource(s.context, instance);
    }
}

void closeDrawState(PRenderDrawState& s)
{
    // selectPass leaves the last shader and pass open for reuse, so each list must end with this
    // call.
    if (!s.begunShader)
        return;
    if (s.boundInstance) {
        s.begunShader->unbindInstance(s.context, s.boundInstance);
        s.begunShader->endPass(s.context, s.pass);
    }
    s.begunShader->end(s.context);
    s.begunShader = nullptr;
    s.boundInstance = nullptr;
}

// The positive part of an instance's second job count and the magnitude
// of its negative part.
void splitSecondJobCount(const PRenderInstance* instance, uint32_t* positive, uint32_t* negative)
{
    // The magnitude is taken in unsigned arithmetic, so even -2147483648 gives 2147483648 without
    // signed overflow.
    const int32_t second = instance->getSecondJobCount();
    *positive = second > 0 ? uint32_t(second) : 0;
    *negative = second < 0 ? uint32_t(0) - uint32_t(second) : 0;
}

uint32_t jobCost(const PRenderInstance* instance)
{
    uint32_t positive, negative;
    splitSecondJobCount(instance, &positive, &negative);
    // First count + 2 x negative + 4 x positive: a first count of 5 costs 17 with a second count
    // of 3, and 11 with -3.
    return instance->getFirstJobCount() + 2 * (negative + 2 * positive);
}

void waitReady(PRenderInstance* instance, PRenderInterface* renderInterface)
{
    // Instances whose preparation runs as jobs answer true once it ran.
    while (!instance->isReady(renderInterface)) {
    }
}

void drawList(PRenderContext* context, PRenderInterface* renderInterface, int32_t traversalId,
              const PRenderSortEntry* list, int32_t count, const PRenderJobStatistics& statistics)
{
    PRenderDrawState s;
    s.traversalId = traversalId;
    s.context = context;
    s.renderInterface = renderInterface;
    // No instance has job counts, so there is nothing to overlap and each one is prepared and
    // drawn in turn. The statistics must therefore belong to this very list.
    if (statistics.firstSum == 0 && statistics.positiveSum == 0 && statistics.negativeSum == 0) {
        for (int32_t i = 0; i < count; ++i) {
            PRenderInstance* instance = list[i].instance;
            if (!instance->isPrepared())
                instance->prepare();
            // This path passes a null render interface to isReady, the batched one passes the real
            // one; implementations meet both.
            waitReady(instance, nullptr);
            drawInstance(s, instance, instance->getShaderInstance());
        }
        closeDrawState(s);
        return;
    }
    // Two batches in turn: the next one is prepared before the last one is
    // waited for and drawn, so preparing overlaps drawing.
    struct BatchEntry {
        PRenderInstance* instance;
        PShaderInstance* shaderInstance;
    };
    BatchEntry batches[2][kBatchEntries];
    int32_t sizes[2] = {0, 0};
    int32_t filling = 0;
    int32_t waiting = -1; // the batch filled before, not yet drawn
    // Half each, because up to two batches are in preparation at once.
    const uint32_t budget = s_jobBudget / 2;
    // The whole batch is waited for before its first draw; drawing then follows list order, which
    // keeps the sorting intact.
    auto complete = [&](int32_t b) {
        for (int32_t i = 0; i < sizes[b]; ++i)
            waitReady(batches[b][i].instance, renderInterface);
        for (int32_t i = 0; i < sizes[b]; ++i)
            drawInstance(s, batches[b][i].instance, batches[b][i].shaderInstance);
    };
    int32_t next = 0;
    while (next < count) {
        // At least one instance; then while the batch has room and the
        // cost fits what is left of the budget.
        int32_t n = 0;
        uint32_t left = budget;
        while (next < count && n < kBatchEntries) {
            PRenderInstance* instance = list[next].instance;
            const uint32_t cost = jobCost(instance);
            // The first instance is taken whatever it costs, or the loop would never advance. With
            // 50 per batch, costs 20, 25, 10, 60, 5 split into (20, 25), (10), (60), (5).
            if (n > 0 && cost > left)
                break;
            // Clamped at 0, since an oversized first instance would otherwise wrap the unsigned
            // remainder to a huge one.
            left = cost > left ? 0 : left - cost;
            if (!instance->isPrepared())
                instance->prepare();
            // The shader instance is read after prepare and kept, so the later draw uses the one
            // read here.
            batches[filling][n++] = BatchEntry{instance, instance->getShaderInstance()};
            ++next;
        }
        sizes[filling] = n;
        // Fill 0; fill 1, draw 0; fill 0, draw 1: the buffer about to be refilled has just been
        // drawn.
        if (waiting >= 0)
            complete(waiting);
        waiting = filling;
        filling = 1 - filling;
    }
    // The last batch filled is still undrawn here; an empty list leaves waiting at -1.
    if (waiting >= 0)
        complete(waiting);
    closeDrawState(s);
}

} // namespace

// ------------------------------------------------------------------ traversal

PRenderTraversal::PRenderTraversal(PCameraNode* camera, uint32_t userValue)
    : m_traversalId(PTraversal::nextTraversalId()), m_camera(camera), m_userValue(userValue)
{
    // Without a camera the identity stays, and boxes are tested as if world space were clip space.
    setIdentityMatrix(m_viewProjection);
    setIdentityMatrix(m_projection);
    copyCameraMatrices();
}

void PRenderTraversal::copyCameraMatrices()
{
    if (!m_camera)
        return;
    std::memcpy(m_viewProjection, m_camera->getViewProjectionMatrix(), sizeof m_viewProjection);
    std::memcpy(m_projection, m_camera->getProjectionMatrix(), sizeof m_projection);
}

uint32_t PRenderTraversal::jobBudget() { return s_jobBudget; }
void PRenderTraversal::setJobBudget(uint32_t budget) { s_jobBudget = budget; }

void* PRenderTraversal::cullVisit(PNode* node, void* context)
{
    // The first meeting in this traversal clears a visible flag left by an earlier one. A later
    // meeting keeps it, so a node already added is not added again.
    if (node->getTraversalStamp() != m_traversalId) {
        node->setVisible(false);
        node->setTraversalStamp(m_traversalId);
    }
    if (!node->wasVisible()) {
        float m[16];
        multiplyMatrix(m, node->getWorldMatrix(), m_viewProjection);
        // The box has its minimum at 0-2 and its maximum at 4-6, hence box + 4.
        const float* box = node->getTransformCache()->bounds(node->getTransformSlot());
        if (isBoxOutsideClipSpace(box, box + 4, m) == 0) {
            node->setVisible(true);
            node->onVisible(this, context);
            addVisibleNode(node, context);
        }
    }
    // Asked for culled nodes too, and their children are still walked: a box outside the view does
    // not prune the subtree.
    return node->getTraversalContext(context, this);
}

void PRenderTraversal::traverseSubtree(PNode* start, void* context)
{
    walkSubtree(start, context, honoursStop(), [this](PNode* node, void* handed) { return cullVisit(node, handed); });
}

void PRenderTraversal::traverseWithSiblings(PNode* start, void* context)
{
    // Each pending frame is a chain: a node with its later siblings, all
    // handed one context. A chain's children are pushed in sibling order,
    // so the last sibling's come first, as a recursion would reach them.
    WalkStack<NodeFrame> pending;
    // With siblings A (children A1, A2) and B (child B1) the order is A, B, B1, A1, A2.
    if (!start || !pending.push(NodeFrame{start, context}))
        return;
    while (!pending.empty()) {
        const NodeFrame chain = pending.pop();
        for (PNode* node = chain.node; node; node = node->nextSibling()) {
            void* mine = cullVisit(node, chain.context);
            // An honoured stop bit here also drops the node's later siblings, not just its
            // children as in walkSubtree. Children of earlier siblings are already pending and are
            // still visited.
            if (honoursStop() && node->stopsTraversal())
                break;
            if (node->firstChild() && !pending.push(NodeFrame{node->firstChild(), mine}))
                return;
        }
    }
}

void PRenderTraversal::beginWithSiblings(PNode* start, void* context)
{
    m_mode = 0;
    copyCameraMatrices();
    // refreshWorldChain runs before the first visit, and the context it answers is what the start
    // receives.
    traverseWithSiblings(start, start ? start->refreshWorldChain(m_traversalId, context, 0) : context);
}

void PRenderTraversal::beginWithSiblingsFromCallback(PNode* start, StartContext callback)
{
    // Stored before contextFrom and the walk run, so both already find it set.
    m_startContext = callback;
    beginWithSiblings(start, contextFrom(callback));
}

void PRenderTraversal::begin(PNode* start, void* context)
{
    m_mode = 1;
    copyCameraMatrices();
    traverseSubtree(start, start ? start->refreshWorldChain(m_traversalId, context, 0) : context);
}

void PRenderTraversal::beginFromCallback(PNode* start, StartContext callback)
{
    m_startContext = callback;
    begin(start, contextFrom(callback));
}

bool PRenderTraversal::insertIntoTree(PRenderSortTree& tree, PRenderInstance* instance, uint32_t key1, uint32_t key2)
{
    return tree.insert(instance, key1, key2);
}

bool PRenderTraversal::addRenderable(PRenderInstance* instance, bool transparent)
{
    // A NaN depth fails the comparison below and also counts as 0.
    const float depth = instance->getDepth(m_camera);
    // Behind the camera counts as at it; the bits of a float that is not
    // negative order as the float does.
    const uint32_t bits = std::bit_cast<uint32_t>(depth > 0.0f ? depth : 0.0f);
    // Flipping the 31 value bits puts the farthest first: depth 1.0 (0x3F800000) becomes
    // 0x407FFFFF and 2.0 (0x40000000) becomes 0x3FFFFFFF, the smaller key. Key 2 is 0, so only
    // depth orders transparent instances.
    if (transparent)
        return insertIntoTree(m_transparent, instance, bits ^ 0x7FFFFFFFu, 0);
    const PShaderInstance* shaderInstance = instance->getShaderInstance();
    const uint32_t sortKey = shaderInstance ? shaderInstance->getRenderSortPriority() : 0;
    // Key 2 outranks key 1, so instances group by state and priority first and go near to far
    // within a group. The two parts are ORed and stay distinct only while they use different bits.
    return insertIntoTree(m_opaque, instance, bits, instance->getStateKey() | sortKey);
}

const PRenderSortEntry* PRenderTraversal::flattenTree(PRenderSortTree& tree, PRenderJobStatistics* statistics,
                                                      int32_t* count)
{
    // This empties the tree; the list lives in the tree's storage and is valid until its next
    // insert or release.
    const PRenderSortEntry* list = tree.flatten(count);
    for (int32_t i = 0; i < *count; ++i) {
        const PRenderInstance* instance = list[i].instance;
        const uint32_t first = instance->getFirstJobCount();
        uint32_t positive, negative;
        splitSecondJobCount(instance, &positive, &negative);
        // Adds to what the caller passes in, so each list needs fresh statistics.
        statistics->firstMaximum = first > statistics->firstMaximum ? first : statistics->firstMaximum;
        statistics->firstSum += first;
        statistics->positiveMaximum = positive > statistics->positiveMaximum ? positive : statistics->positiveMaximum;
        statistics->positiveSum += positive;
        statistics->negativeMaximum = negative > statistics->negativeMaximum ? negative : statistics->negativeMaximum;
        statistics->negativeSum += negative;
    }
    return list;
}

void PRenderTraversal::submitRenderList(PRenderInstance* list)
{
    for (PRenderInstance* at = list; at; at = at->getNextInNode()) {
        const PShaderGroup* group = at->getShaderGroup();
        // One matching pass admits the instance; selectPass decides about each single pass when
        // drawing.
        if (group && (group->getPassConfigUnion() & m_passMask) != 0)
            at->addToTraversal(this);
    }
}

PResult PRenderTraversal::run(PRenderTraversal& traversal, PRenderInterface* renderInterface, uint32_t passMask)
{
    PRenderContext* context = renderInterface->createRenderContext(traversal.m_camera, passMask);
    // Returning here leaves both trees filled, as flattening has not started.
    if (!context)
        return kPOutOfMemory;
    // Opaque instances are drawn before transparent ones, each list with its own statistics and
    // draw state but in one render context.
    for (PRenderSortTree* tree : {&traversal.m_opaque, &traversal.m_transparent}) {
        PRenderJobStatistics statistics;
        int32_t count = 0;
        const PRenderSortEntry* list = flattenTree(*tree, &statistics, &count);
        drawList(context, renderInterface, traversal.m_traversalId, list, count, statistics);
    }
    renderInterface->destroyRenderContext(context);
    return kPOk;
}

PResult PRenderTraversal::drawSorted(PRenderInterface* renderInterface, PCameraNode* camera, uint32_t passMask,
                                     int32_t traversalId, const PRenderSortEntry* list, int32_t count,
                                     const PRenderJobStatistics& statistics)
{
    PRenderContext* context = renderInterface->createRenderContext(camera, passMask);
    if (!context)
        return kPOutOfMemory;
    // The list is drawn as given: the caller vouches for its order and for statistics that match
    // it, since they choose how drawList proceeds.
    drawList(context, renderInterface, traversalId, list, count, statistics);
    renderInterface->destroyRenderContext(context);
    return kPOk;
}

// ------------------------------------------------------------------ scene traversal

void PSceneRenderTraversal::begin(PNode* start, void* context)
{
    // The camera matrices are not copied again here, so this walk culls with those the traversal
    // already holds.
    m_mode = 1;
    traverseSubtree(start, start ? start->refreshWorldChain(m_traversalId, context, 0) : context);
}

namespace {

// A node's world matrix from its parent's (its local matrix alone at the
// top), once per traversal; answers the node's traversal context.
void* transformVisit(PNode* node, void* context, PSceneRenderTraversal* traversal)
{
    // cullVisit uses the same stamp: a node it has already stamped for this traversal does not get
    // its world matrix computed here.
    if (node->getTraversalStamp() != traversal->getTraversalId()) {
        node->setTraversalStamp(traversal->getTraversalId());
        node->setVisible(false);
        // Reads the parent's world matrix, which is why parents must be visited before their
        // children.
        node->computeWorldFromParent();
    }
    // Only a hint: the child or the sibling is likely to be visited next.
    if (PNode* child = node->firstChild())
        __builtin_prefetch(child->getLocalMatrix());
    if (PNode* sibling = node->nextSibling())
        __builtin_prefetch(sibling->getLocalMatrix());
    // Must follow the stamp and the world matrix: a skin node may update its skin inside this call
    // and compares its first joint's stamp with its own. As last child it comes after the joints
    // beside it.
    return node->getTraversalContext(context, traversal);
}

} // namespace

void PSceneRenderTraversal::traverse(PNode* start, void* context)
{
    walkSubtree(start, context, honoursStop(),
                [this](PNode* node, void* handed) { return transformVisit(node, handed, this); });
}

PResult renderSceneFromCamera(PRenderInterface* renderInterface, PNode* root, PCameraNode* camera, uint32_t passMask,
                              PRenderTraversal::StartContext startContext)
{
    if (!root)
        return kPNullPointer;
    if (camera) {
        // World transform first, then the view matrices, then the traversal, whose constructor
        // copies them. A null camera is allowed and leaves identity matrices.
        camera->getTransformCache()->update(camera->getTransformSlot());
        camera->updateViewMatrices();
    }
    PSceneRenderTraversal traversal(camera, 0);
    // Set before the walk, because submitRenderList tests the mask while collecting; run gets the
    // same mask for the render context.
    traversal.setPassMask(passMask);
    traversal.beginFromCallback(root, startContext);
    return PRenderTraversal::run(traversal, renderInterface, passMask);
}
