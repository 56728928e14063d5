/*
 * Keeps each node's render instances in a singly linked list threaded through the instances, and
 * feeds that list to a render traversal. Adding, removing and moving keep the list link, the
 * instance's owner and its owning node in step. The getTraversalContext overrides do their own
 * culling or matrix work and then meet in submitWhenEnabled. Loading and cloning both go through
 * addRenderInstance, so its ownership checks hold there too.
 */
#include "engine/scene/views/PVisibleRenderNode.h"

#include "engine/core/math/paMatrix.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/traversal/PRenderTraversal.h"
#include "engine/scene/types/PElementTypes.h"

#include <cstring>

// The inputs are copied to locals and the result is built in r, so out may be the same array as m.
// Elements 3, 7 and 11 of m are not read. For a diagonal of 2, 4, 5 the first cofactor is 20 and
// the determinant 40, so the first result is 20 / 40 = 0.5.
void invertMatrix33(float out[12], const float m[12])
{
    const float a = m[0], b = m[1], c = m[2];
    const float d = m[4], e = m[5], f = m[6];
    const float g = m[8], h = m[9], i = m[10];
    const float c00 = e * i - f * h;
    const float c01 = f * g - d * i;
    const float c02 = d * h - e * g;
    const float inverse = 1.0f / (a * c00 + b * c01 + c * c02);
    const float r[12] = {
        c00 * inverse, (c * h - b * i) * inverse, (b * f - c * e) * inverse, 0.0f,
        c01 * inverse, (a * i - c * g) * inverse, (c * d - a * f) * inverse, 0.0f,
        c02 * inverse, (b * g - a * h) * inverse, (a * e - b * d) * inverse, 0.0f,
    };
    std::memcpy(out, r, sizeof r);
}

// ------------------------------------------------------------------ visible

const PElementType* PVisibleRenderNode::staticType() { return &PTypes::VISIBLERENDERNODE; }
const PElementType* PVisibleRenderNode::getType() const { return &PTypes::VISIBLERENDERNODE; }

PObject* PVisibleRenderNode::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<PVisibleRenderNode>(pool, database, id);
}

PVisibleRenderNode::PVisibleRenderNode(PDatabase* database, const char* id) : PNode(database, id)
{
    setIdentityMatrix(m_inverseWorld);
}

// In a destructor the virtual call resolves to this class's destroyRenderInstances, so an override
// in a derived class does not run here.
PVisibleRenderNode::~PVisibleRenderNode() { destroyRenderInstances(); }

int32_t PVisibleRenderNode::renderInstanceCount() const
{
    int32_t count = 0;
    for (const PRenderInstance* at = m_firstInstance; at; at = at->getNextInNode())
        ++count;
    return count;
}

// previous trails one step behind at. It is still null when the match is the head, and then the
// head pointer itself moves on.
PResult PVisibleRenderNode::removeRenderInstance(PRenderInstance* instance)
{
    PRenderInstance* previous = nullptr;
    for (PRenderInstance* at = m_firstInstance; at; previous = at, at = at->getNextInNode()) {
        if (at != instance)
            continue;
        if (previous)
            previous->setNextInNode(at->getNextInNode());
        else
            m_firstInstance = at->getNextInNode();
        at->setNextInNode(nullptr);
        at->setOwner(nullptr);
        at->setOwningNode(nullptr);
        return kPOk;
    }
    return kPNotFound;
}

// The instances live on without an owner, so the caller must hold its own pointers to them if it
// needs them later.
PResult PVisibleRenderNode::detachRenderInstances()
{
    while (PRenderInstance* at = m_firstInstance) {
        m_firstInstance = at->getNextInNode();
        at->setNextInNode(nullptr);
        at->setOwner(nullptr);
        at->setOwningNode(nullptr);
    }
    return kPOk;
}

PResult PVisibleRenderNode::destroyRenderInstances()
{
    // Each destructor takes its instance off the list.
    while (PRenderInstance* at = m_firstInstance) {
        at->releaseUserData();
        delete at;
    }
    return kPOk;
}

PResult PVisibleRenderNode::moveRenderInstancesTo(PVisibleRenderNode* other)
{
    if (!other || other->getDatabase() != getDatabase())
        return kPInvalid;
    if (other == this || !m_firstInstance)
        return kPOk;
    PRenderInstance* last = nullptr;
    // Links inside the chain stay as they are, so the moved instances keep their order: A, B moved
    // to a node holding C gives A, B, C. last cannot be null after the loop, because an empty list
    // returned above.
    for (PRenderInstance* at = m_firstInstance; at; at = at->getNextInNode()) {
        at->setOwner(other);
        at->setOwningNode(other);
        last = at;
    }
    last->setNextInNode(other->m_firstInstance);
    other->m_firstInstance = m_firstInstance;
    m_firstInstance = nullptr;
    return kPOk;
}

PResult PVisibleRenderNode::addRenderInstance(PRenderInstance* instance)
{
    if (!instance)
        return kPNullPointer;
    if (instance->getOwner() && instance->getOwner() != this)
        return kPInvalid;
    // An instance already here is left in place and counts as success. Linking it again would
    // corrupt the chain; a head instance would point at itself.
    if (instance->getOwningNode() == this)
        return kPOk;
    // takeOwner can refuse, so it comes before any link changes; after a refusal the list is as it
    // was.
    if (const PResult refused = instance->takeOwner(this))
        return refused;
    instance->setOwningNode(this);
    instance->setNextInNode(m_firstInstance);
    m_firstInstance = instance;
    return kPOk;
}

void PVisibleRenderNode::releaseUserData()
{
    PNode::releaseUserData();
    for (PRenderInstance* at = m_firstInstance; at; at = at->getNextInNode())
        at->releaseUserData();
}

void PVisibleRenderNode::refreshInverseWorldMatrix() { invertAffineMatrix(m_inverseWorld, getWorldMatrix()); }

void PVisibleRenderNode::refreshRenderMatrix(PRenderTraversal* traversal)
{
    refreshInverseWorldMatrix();
    traversal->submitRenderInstances(m_firstInstance);
}

void* PVisibleRenderNode::submitWhenEnabled(void* context, PRenderTraversal* traversal)
{
    if (!isEffectivelyEnabled())
        return context;
    refreshInverseWorldMatrix();
    // The inverse matrix is refreshed on every enabled visit, but the list goes out only when the
    // stamp has changed. With stamp 7, the first visit submits and stores 7, and a second visit in
    // the same traversal skips. A null traversal leaves the stored stamp alone, so a later visit
    // can still submit.
    if (traversal && getTraversalStamp() != m_submittedStamp) {
        m_submittedStamp = getTraversalStamp();
        traversal->submitRenderInstances(m_firstInstance);
    }
    return context;
}

void* PVisibleRenderNode::getTraversalContext(void* context, void* traversal)
{
    return submitWhenEnabled(context, static_cast<PRenderTraversal*>(traversal));
}

// ------------------------------------------------------------------ files

bool PVisibleRenderNode::readsOwnElement(const PElementType* type) const
{
    return type->isKindOf(&PTypes::RENDERINSTANCE);
}

PResult PVisibleRenderNode::load(PFileFormat& file)
{
    if (const PResult result = PNode::load(file))
        return result;
    // The loop ends at the first element that is not a render instance. Elements A, B, C in the
    // file give the list C, B, A.
    for (const PElementType* type = file.currentType(); type && type->isKindOf(&PTypes::RENDERINSTANCE);
         type = file.currentType()) {
        PObject* object = nullptr;
        if (const PResult result = getDatabase()->readElement(file, &object))
            return result;
        if (PRenderInstance* instance = asRenderInstance(object))
            if (const PResult result = addRenderInstance(instance))
                return result;
        file.nextElement(true);
    }
    return kPOk;
}

PResult PVisibleRenderNode::save(PFileFormat& file)
{
    PResult result = PNode::save(file);
    for (PRenderInstance* at = m_firstInstance; at && result == kPOk; at = at->getNextInNode()) {
        if (at->isTransient())
            continue;
        result = file.beginElement(at->getElementType());
        if (result == kPOk)
            result = at->save(file);
        if (result == kPOk)
            result = file.endElement(at->getElementType());
    }
    return result;
}

PResult PVisibleRenderNode::copyInto(PObject* target, PCloneContext* context)
{
    if (const PResult result = PNode::copyInto(target, context))
        return result;
    PVisibleRenderNode* copy = asVisibleRenderNode(target);
    if (!copy)
        return kPWrongType;
    for (PRenderInstance* at = m_firstInstance; at; at = at->getNextInNode()) {
        PResult result = kPOk;
        PObject* clone = context->findClone(at, copy->getDatabase(), &result);
        // A missing clone is an error even when findClone left result at kPOk, so the copy cannot
        // report success with an instance lacking.
        if (!clone)
            return result != kPOk ? result : kPUnknownError;
        PRenderInstance* instance = asRenderInstance(clone);
        if (!instance)
            return kPWrongType;
        if ((result = copy->addRenderInstance(instance)) != kPOk)
            return result;
    }
    return kPOk;
}

PVisibleRenderNode* asVisibleRenderNode(PObject* object)
{
    return object && object->isKindOf(&PTypes::VISIBLERENDERNODE) ? static_cast<PVisibleRenderNode*>(object)
                                                                   : nullptr;
}

// ------------------------------------------------------------------ render

const PElementType* PRenderNode::staticType() { return &PTypes::RENDERNODE; }
const PElementType* PRenderNode::getType() const { return &PTypes::RENDERNODE; }

PObject* PRenderNode::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<PRenderNode>(pool, database, id);
}

PRenderNode::PRenderNode(PDatabase* database, const char* id) : PVisibleRenderNode(database, id) {}

void* PRenderNode::getTraversalContext(void* context, void* traversal)
{
    auto* render = static_cast<PRenderTraversal*>(traversal);
    // A node already marked visible skips the box test, and so does a visit without a traversal.
    // The product of world and view-projection takes the box to clip space in one step.
    if (!wasVisible() && render) {
        float m[16];
        multiplyMatrix(m, getWorldMatrix(), render->getViewProjection());
        const float* box = getTransformCache()->bounds(getTransformSlot());
        // A box outside ends the visit early: the visible flag, the inverse world matrix and the
        // submitted stamp stay as they were.
        if (isBoxOutsideClipSpace(box, box + 4, m) != 0)
            return context;
        setVisible(true);
    }
    return submitWhenEnabled(context, render);
}

// ------------------------------------------------------------------ sky box

const PElementType* PSkyBoxNode::staticType() { return &PTypes::SKYBOXNODE; }
const PElementType* PSkyBoxNode::getType() const { return &PTypes::SKYBOXNODE; }

PObject* PSkyBoxNode::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<PSkyBoxNode>(pool, database, id);
}

PSkyBoxNode::PSkyBoxNode(PDatabase* database, const char* id) : PVisibleRenderNode(database, id) {}

void* PSkyBoxNode::getTraversalContext(void* context, void* traversal)
{
    if (const PNode* parent = getParent()) {
        const float* parentWorld = parent->getWorldMatrix();
        float inverse[12];
        invertMatrix33(inverse, parentWorld);
        float local[16];
        std::memcpy(local, getLocalMatrix(), sizeof local);
        // Only the 3x3 part is replaced; row 3, the translation, keeps the node's own offset. With
        // a parent scaled by 2 at (10, 0, 0), the local diagonal becomes 0.5, the world diagonal
        // 0.5 * 2 = 1, and a sky box with no offset lands at (10, 0, 0).
        for (int32_t row = 0; row < 3; ++row)
            for (int32_t column = 0; column < 3; ++column)
                local[row * 4 + column] = inverse[row * 4 + column];
        setLocalMatrix(local);
        float world[16];
        multiplyAffineMatrix(parentWorld, world, local);
        // The new world matrix has to be stored before submitWhenEnabled, which inverts the node's
        // world matrix.
        getTransformCache()->setWorldMatrix(getTransformSlot(), world);
    }
    return submitWhenEnabled(context, static_cast<PRenderTraversal*>(traversal));
}
