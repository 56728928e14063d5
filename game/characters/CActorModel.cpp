/*
 * Keeps an actor's models, skeleton, visual and Lua references in a body that is reached through a
 * small index and generation record. Uses of a record resolve it through one registry, so a record
 * whose actor has ended gives null, or a Lua error in the script functions. Models enter by
 * attachModel and leave by detachModelAt or releaseModels, one reference per list entry. An actor
 * ends through destroyActorModel, or through closeActorModels when its Lua state closes; both
 * empty its registry slot and then run endActorModelBody. Script calls may end an actor, so the
 * body is looked up again after them where it is still needed.
 */
#include "game/characters/CActorModel.h"

#include "engine/animation/player/CAnimationPose.h"
#include "engine/animation/props/paLiveRegistry.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/scene/CNode.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaHeld.h"
#include "engine/render/textures/CTexturePack.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PNodeSearch.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/skinning/PJointNode.h"
#include "engine/scene/skinning/PSkinNode.h"
#include "engine/sceneasset/model/CModel.h"
#include "game/characters/CCharacterSkeleton.h"
#include "game/characters/IActorVisual.h"

#include <lua.hpp>
#include <strings.h>

namespace {

// Built on first use, so it does not depend on the order of static initialisation. Lua states
// share this one registry, which is why closeActorModels has to filter by owner.
paLiveRegistry& actorModelRegistry()
{
    static paLiveRegistry registry;
    return registry;
}

// Ends the body: the visual, the skeleton and every reference. While the
// state closes, its Lua references go with it, no script view is left to
// end, and the models and the pack are left to their managers.
void endActorModelBody(CActorModel::Body* body, bool stateClosing)
{
    if (body->cricketVisual) {
        IActorVisual* visual = body->cricketVisual;
        body->cricketVisual = nullptr;
        visual->destroy();
    }
    // Script views of the skeleton are forgotten while its address is still good: ~Body frees it
    // further down, and a view left behind would point at freed memory.
    if (!stateClosing) {
        if (body->skeleton)
            luaForgetObjectPointer(&g_CCharacterSkeletonClassInfo, body->skeleton);
        body->factory.release();
        body->onDisposeFn.release();
        body->uniformNormalsPatchCallback.release();
        for (paLuaRef& kept : body->visualKept)
            kept.release();
        for (paGrowArray<paLuaRef>* list : {&body->attachClosures, &body->detachClosures, &body->bodyReplaceClosures})
            for (paLuaRef& ref : *list)
                ref.release();
    }
    // At the state's close the managers of the models and the pack may have
    // gone before it: what they hold they reclaim at their own end.
    if (!stateClosing) {
        // Gives back the reference patchNormals counted for the body; the callback's own reference
        // is separate, and patchNormalsDone returns that one.
        if (body->patchPack)
            body->patchPack->getManager()->releasePack(body->patchPack);
        body->releaseModels();
    }
    // create built the body with placement new in paAlloc memory, so it is destroyed by hand and
    // returned through paFree; a plain delete would use the wrong allocator.
    body->~Body();
    paFree(body);
}

// At the state's close: ends every actor it made. The close's finalisers run
// on the state's main thread, the owner its actors were made with.
void closeActorModels(lua_State* L)
{
    paLiveRegistry& registry = actorModelRegistry();
    for (uint32_t i = 0; i < registry.slotCount(); ++i) {
        const paLiveRegistry::Handle handle = registry.handleAt(i);
        auto* body = static_cast<CActorModel::Body*>(registry.resolve(handle.index, handle.generation));
        // Actors of other states stay. Removing the handle before ending the body makes copies of
        // the record resolve to null while the body comes apart.
        if (body && body->owner == L) {
            registry.remove(handle);
            endActorModelBody(body, true);
        }
    }
}

constexpr const char* kActorModelCloserKey = "CActorModel.closer";

// Pre-order over the subtree of node.
template <class F>
void forEachActorNode(PNode* node, F&& visit)
{
    if (!node)
        return;
    visit(node);
    // The sibling link is read after the visit, so visit must not unlink the node it is given, or
    // the rest of that level could be missed. bindSkinnedJoints only changes joint slots and
    // boxes.
    for (PNode* child = node->firstChild(); child; child = child->nextSibling())
        forEachActorNode(child, visit);
}

} // namespace

// ---------------------------------------------------------------- the record

CActorModel CActorModel::create(lua_State* L)
{
    // The owner should be the main thread, as closeActorModels compares it with the state it is
    // handed and patchNormalsDone calls scripts on it; a coroutine stored here could be collected
    // before the actor ends. Without L the lookup is skipped, the owner is null and no closer is
    // registered.
    lua_State* mainThread = L ? luaServedMainThread() : nullptr;
    if (!mainThread)
        mainThread = L;
    if (L)
        luaRunAtStateClose(L, kActorModelCloserKey, closeActorModels);
    Body* body = new (paAlloc(int32_t(sizeof(Body)))) Body();
    body->owner = mainThread;
    const paLiveRegistry::Handle handle = actorModelRegistry().add(body);
    // The record carries the handle's two numbers and no ownership: copies name the same actor,
    // and dropping one does not touch the body.
    CActorModel record;
    record.index = handle.index;
    record.generation = handle.generation;
    return record;
}

// Null once the actor has ended. Look the body up again after a call that can run script code,
// because a record does not keep its body alive and an old pointer may be dangling.
CActorModel::Body* CActorModel::body() const
{
    return static_cast<Body*>(actorModelRegistry().resolve(index, generation));
}

CCharacterSkeleton* CActorModel::skeleton() const
{
    const Body* live = body();
    return live ? live->skeleton : nullptr;
}

bool CActorModel::isVisible() const
{
    const Body* live = body();
    return live && live->cricketVisual && live->cricketVisual->isVisible();
}

void CActorModel::setVisible(bool show) const
{
    Body* live = body();
    if (!live)
        return;
    if (live->cricketVisual) {
        live->cricketVisual->setVisible(show);
        return;
    }
    // Without a visual the visible flag reads false, so hiding changes
    // nothing; showing shows the models.
    if (show)
        for (CModel* model : live->subModels)
            model->setVisible(true);
}

uint32_t CActorModel::appearanceFlags() const
{
    const Body* live = body();
    return live && live->cricketVisual ? live->cricketVisual->appearanceFlags() : 0u;
}

const char* CActorModel::visualModelName(int32_t slot) const
{
    const Body* live = body();
    return live && live->cricketVisual ? live->cricketVisual->componentModelName(slot) : "";
}

bool CActorModel::setBatAttachmentJoint(const char* jointName) const
{
    Body* live = body();
    if (!live || !live->cricketVisual)
        return false;
    // ownSkeleton makes the skeleton if the actor has none, giving batAttachmentJointName
    // something to look the joint up in. The answer of isLoaded is not used here.
    live->ownSkeleton()->isLoaded();
    live->cricketVisual->setAttachmentJoint(kBatAttachmentSlot, jointName, false);
    return true;
}

const char* CActorModel::batAttachmentJointName() const
{
    const Body* live = body();
    if (!live || !live->cricketVisual)
        return nullptr;
    // The index comes from the visual but the name from the actor's skeleton, so it is checked
    // against that skeleton's joint count: with 60 joints, 0 to 59 can give a name, while -1 or 60
    // gives null.
    const int32_t joint = live->cricketVisual->attachmentJointIndex(kBatAttachmentSlot);
    const CCharacterSkeleton* skeleton = live->skeleton;
    return skeleton && joint >= 0 && joint < skeleton->jointCount() ? skeleton->jointName(joint) : nullptr;
}

const CActorModel* findActorModel(const CIdPool* pool, uint8_t id) { return findPoolRecord<CActorModel>(pool, id); }

void destroyActorModel(const CActorModel& record)
{
    CActorModel::Body* body = record.body();
    if (!body)
        return;
    actorModelRegistry().remove({record.index, record.generation});
    endActorModelBody(body, false);
}

// ---------------------------------------------------------------- the body

CActorModel::Body::Body() = default;

CActorModel::Body::~Body()
{
    if (skeleton) {
        skeleton->~CCharacterSkeleton();
        paFree(skeleton);
    }
}

CCharacterSkeleton* CActorModel::Body::ownSkeleton()
{
    if (!skeleton)
        skeleton = new (paAlloc(int32_t(sizeof(CCharacterSkeleton)))) CCharacterSkeleton();
    return skeleton;
}

void CActorModel::Body::releaseModels()
{
    // Each entry of either list holds one reference. rootModel and body have no count of their
    // own, so they are only cleared, along with the lists that kept their model alive.
    for (paGrowArray<CModel*>* list : {&subModels, &pendingModels}) {
        for (CModel* model : *list)
            model->release();
        list->clear();
    }
    rootModel = body = nullptr;
}

// With bind, points the joint slots of the model's skins at the joints of the same name under
// root; without it, empties the slots whose names are found there. True means that some skin has a
// named joint, whether or not anything changed; a null root changes nothing and only answers that
// question. With widen, the box of the joint being replaced is merged into that of the joint
// found.
bool CActorModel::Body::bindSkinnedJoints(CModel* model, PNode* root, bool bind, bool widen)
{
    bool skinned = false;
    forEachActorNode(model->getRoot(), [&](PNode* node) {
        PSkinNode* skin = asSkinNode(node);
        if (!skin)
            return;
        for (uint32_t i = 0; i < skin->getJointCount(); ++i) {
            PJointNode* slot = skin->getJoint(i);
            const char* name = slot ? slot->getNickname() : nullptr;
            if (!name || !*name)
                continue;
            skinned = true;
            PJointNode* found = root ? asJointNode(findNodeByName(root, name)) : nullptr;
            if (!found || (bind && found == slot))
                continue;
            if (widen) {
                // The found joint's box grows to hold the slot's.
                const float* have = found->getTransformCache()->bounds(found->getTransformSlot());
                const float* add = slot->getTransformCache()->bounds(slot->getTransformSlot());
                float low[3], high[3];
                // Both boxes keep the low corner in elements 0 to 2 and the high corner in 4 to 6.
                // With x from -1 to 1 in the found joint and -2 to 0.5 in the slot's, the result
                // runs from -2 to 1.
                for (int axis = 0; axis < 3; ++axis) {
                    low[axis] = have[axis] < add[axis] ? have[axis] : add[axis];
                    high[axis] = have[4 + axis] > add[4 + axis] ? have[4 + axis] : add[4 + axis];
                }
                found->setBounds(low, high);
            }
            skin->setJoint(i, bind ? found : nullptr, plainCloneContext());
        }
    });
    return skinned;
}

void CActorModel::Body::attachModel(CModel* model)
{
    bool owned = false;
    // A pending model already carries a reference, which moves with it to subModels; any other
    // model gets a new one below. Either way the new entry holds exactly one.
    for (int32_t i = 0; i < pendingModels.getCount(); ++i)
        if (pendingModels[i] == model) {
            pendingModels.removeAt(i);
            owned = true;
            break;
        }
    if (!owned)
        model->addReference();
    PNode* skeletonRoot = skeleton ? skeleton->getRootJoint() : nullptr;
    // bindSkinnedJoints has to stay the first operand, since it also does the binding. A model
    // without named skin joints cannot follow the skeleton that way, so its root leaves its old
    // parent and is hung under the skeleton's root joint.
    if (PNode* root = model->getRoot())
        if (!bindSkinnedJoints(model, skeletonRoot, true, false) && skeletonRoot) {
            if (PNode* parent = root->getParent())
                parent->removeChild(root);
            skeletonRoot->addChild(root);
        }
    // Without a visual this hides the model, in line with isVisible, until setVisible(true) shows
    // it.
    model->setVisible(cricketVisual && cricketVisual->isVisible());
    *subModels.pushBack() = model;
}

bool CActorModel::Body::findSubModel(const CModel* model, int32_t* position) const
{
    for (int32_t i = 0; i < subModels.getCount(); ++i)
        if (subModels[i] == model) {
            *position = i;
            return true;
        }
    return false;
}

void CActorModel::Body::detachModelAt(int32_t position)
{
    CModel* model = subModels[position];
    model->setVisible(false);
    PNode* bodyRoot = body ? body->getRoot() : nullptr;
    // Both loaded (past kAssetLoading): the model's joints are unbound from
    // the body's tree, or its root taken off where attach hung it.
    if (body && body->getState() > kAssetLoading && model->getState() > kAssetLoading && bodyRoot)
        if (PNode* root = model->getRoot())
            if (!bindSkinnedJoints(model, bodyRoot, false, false)) {
                // A root hanging anywhere but under the body's root or the skeleton's root joint
                // was put there by other means and is left in place.
                PNode* parent = root->getParent();
                if (parent && (parent == bodyRoot || (skeleton && parent == skeleton->getRootJoint())))
                    parent->removeChild(root);
            }
    subModels.removeAt(position);
    // Compared and cleared before release, which may end the model: body must not be left pointing
    // at it.
    if (model == body)
        rootModel = body = nullptr;
    model->release();
}

// Moves the body model's root under node, or with null back to where it hung at the first call. A
// root under A goes to B on setRootParent(B), and a later null returns it to A, even after further
// moves.
void CActorModel::Body::setRootParent(PNode* node)
{
    PNode* root = body ? body->getRoot() : nullptr;
    if (!root)
        return;
    PNode* current = root->getParent();
    if (!rootParentKnown) {
        rootParent = current ? current->getHandle() : 0;
        rootParentKnown = true;
    }
    PNode* target = node ? node : PNode::fromHandle(rootParent);
    if (target == current)
        return;
    if (current)
        current->removeChild(root);
    if (target)
        target->addChild(root);
}

// A null root means the body model's own tree, and only then are the joint boxes widened, so that
// the body's joints also enclose what the replaced joints did. With neither a root nor a body,
// bindSkinnedJoints finds no joints and changes nothing.
void CActorModel::Body::rebindSkeletonTo(PNode* root)
{
    PNode* bodyRoot = body ? body->getRoot() : nullptr;
    const bool toBody = root == nullptr;
    if (toBody)
        root = bodyRoot;
    for (CModel* model : subModels)
        bindSkinnedJoints(model, root, true, toBody);
    if (bodyRoot)
        bodyRoot->getTransformCache()->updateAll();
}

namespace {

// The pack's callback names its actor by the record's words in its user
// word; one whose actor went, or whose pending pack is another, only gives
// the pack back (the reference loadPack gave).
void* patchNormalsUser(const CActorModel& actor)
{
    // Index in the upper half, generation in the lower: index 2 with generation 5 becomes
    // 0x200000005. This needs 64-bit pointers, as a narrower one would lose the index, and
    // patchNormalsDone has to undo the same layout.
    return reinterpret_cast<void*>(uintptr_t(uint64_t(actor.index) << 32 | actor.generation));
}

void patchNormalsDone(CIAsset* asset, void* user)
{
    CTexturePack* pack = static_cast<CTexturePack*>(asset);
    CActorModel actor;
    actor.index = uint32_t(uint64_t(reinterpret_cast<uintptr_t>(user)) >> 32);
    actor.generation = uint32_t(reinterpret_cast<uintptr_t>(user));
    CActorModel::Body* body = actor.body();
    if (body && body->patchPack == pack && body->uniformNormalsPatchCallback.isValid()) {
        // On the state's main thread, which made the actor.
        lua_State* L = body->owner;
        const int top = lua_gettop(L);
        const paLuaCurrentState current(L);
        body->uniformNormalsPatchCallback.push(L);
        if (lua_isfunction(L, -1)) {
            luaPushValue(L, actor);
            luaPushObjectPointer(L, &g_CTextureManagerClassInfo, pack->getManager());
            pack->push(L);
            // The loader's pump is no protected call: the host's handler reports an error.
            paLuaFunction(L, top + 1).pcall(3, 0);
        }
        // After the call only L, top and pack are used: the function may have disposed of the
        // actor, and the body with it.
        lua_settop(L, top);
    }
    pack->getManager()->releasePack(pack);
}

} // namespace

void CActorModel::Body::patchNormals(const CActorModel& self, paAssetNotifier* notifier, paTextureManager* textures,
                                     const char* name)
{
    // Names are compared without regard to case, so asking again for the pack in hand keeps it and
    // starts no second load.
    if (name && patchPack && strcasecmp(patchPack->getName(), name) == 0)
        return;
    // Clearing patchPack also disarms a callback still to come for the old pack: patchNormalsDone
    // then finds another pack, or none, and leaves the script function uncalled.
    if (patchPack) {
        patchPack->getManager()->releasePack(patchPack);
        patchPack = nullptr;
    }
    if (!name)
        return;
    CTexturePack* pack = textures->loadPack(name);
    if (!pack)
        return;
    patchPack = pack;
    // A second reference beside the one loadPack gave: this one belongs to patchPack, the other to
    // the callback. With a single shared one, whichever side released first could leave the other
    // holding a pack that is gone.
    ++pack->m_refCount;
    notifier->addCallback(
        {"paAssetNotifier::AddMethodCallback", pack, patchNormalsDone, patchNormalsDone, patchNormalsUser(self)});
}

// ---------------------------------------------------------------- Lua class "CActorModel"

paLuaClassInfo g_CActorModelClassInfo;
PA_LUA_REGISTRATION(luaRegisterCActorModel, g_CActorModelRegistration);

// Never returns null: luaL_error raises instead, so callers use the result without a test.
CActorModel::Body* luaCheckActorModel(lua_State* L, const CActorModel& record, const char* what)
{
    CActorModel::Body* body = record.body();
    if (!body)
        luaL_error(L, "CActorModel.%s: the actor is gone (disposed, or a record never made by CActorModel)", what);
    return body;
}

namespace {

using ActorClosures = paGrowArray<paLuaRef> CActorModel::Body::*;

// Every record made by a script or a pool names a new actor.
void constructActorModel(lua_State* L, const paLuaClassInfo*, void* storage, int) { ::new (storage) CActorModel(CActorModel::create(L)); }
// No state is handed in, so currentLuaState is taken. If that is null, create still makes the
// actor, but without an owner whose close would end it.
void defaultConstructActorModel(lua_State*, void* storage) { ::new (storage) CActorModel(CActorModel::create(currentLuaState)); }

// A live actor that is not being disposed, for the operations that change
// its models.
CActorModel::Body* actorForChange(lua_State* L, const CActorModel& self, const char* what)
{
    CActorModel::Body* body = luaCheckActorModel(L, self, what);
    // Keeps functions called by dispose from attaching, detaching, rebinding or disposing again,
    // which would change the model list or end the body in the middle of the dispose.
    if (body->disposing)
        luaL_error(L, "CActorModel.%s: the actor is being disposed", what);
    return body;
}

// Calls the function and arguments on top; with an error slot (not 0) in
// protected mode, the first error kept in the slot (nil until then).
void callActorFunction(lua_State* L, int argumentCount, int errorSlot)
{
    if (!errorSlot) {
        lua_call(L, argumentCount, 0);
        return;
    }
    if (lua_pcall(L, argumentCount, 0, 0) == 0)
        return;
    if (lua_isnil(L, errorSlot))
        lua_replace(L, errorSlot);
    else
        lua_settop(L, -2);
}

// Calls every function of the list with the model, holding a reference of
// the model for the calls; the actor is found again after each call (a
// closure may change the list or end the actor).
void callModelClosures(lua_State* L, const CActorModel& self, ActorClosures list, CModel* model, int errorSlot = 0)
{
    model->addReference();
    // The count is read afresh each round, so a closure added to the list during the event is
    // called in the same run.
    for (int32_t i = 0;; ++i) {
        CActorModel::Body* body = self.body();
        if (!body || i >= (body->*list).getCount())
            break;
        (body->*list)[i].push(L);
        luaPushObjectPointer(L, &g_CModelClassInfo, model);
        callActorFunction(L, 1, errorSlot);
    }
    model->release();
}

void actorAttach(const CActorModel& self, lua_State* L, CModel& model)
{
    CActorModel::Body* body = actorForChange(L, self, "attach");
    int32_t position;
    if (body->findSubModel(&model, &position))
        luaL_error(L, "CActorModel.attach: the model is attached already");
    body->attachModel(&model);
    callModelClosures(L, self, &CActorModel::Body::attachClosures, &model);
}

void actorDetach(const CActorModel& self, lua_State* L, CModel& model)
{
    CActorModel::Body* body = actorForChange(L, self, "detach");
    int32_t position;
    if (!body->findSubModel(&model, &position))
        return;
    // detachModelAt gives up the actor's reference, which could be the last; this one keeps the
    // model alive until the closures have had it.
    model.addReference();
    body->detachModelAt(position);
    callModelClosures(L, self, &CActorModel::Body::detachClosures, &model);
    model.release();
}

// The submodels' values are gathered before the first call.
void actorForEach(const CActorModel& self, lua_State* L, const paLuaFunction& function)
{
    CActorModel::Body* body = luaCheckActorModel(L, self, "forEach");
    lua_createtable(L, body->subModels.getCount(), 0);
    const int models = lua_gettop(L);
    int count = 0;
    for (CModel* model : body->subModels) {
        luaPushObjectPointer(L, &g_CModelClassInfo, model);
        lua_rawseti(L, models, ++count);
    }
    for (int i = 1; i <= count; ++i) {
        function.push();
        lua_rawgeti(L, models, i);
        function.call(1, 0);
    }
    lua_settop(L, models - 1);
}

// One instance per closure list, chosen at compile time through the member pointer. A function
// added twice is called twice, as nothing looks for duplicates.
template <ActorClosures List>
void actorAddClosure(const CActorModel& self, lua_State* L, const paLuaFunction& function)
{
    CActorModel::Body* body = luaCheckActorModel(L, self, "addEventClosure");
    paLuaRef* ref = ::new ((body->*List).pushBack()) paLuaRef();
    ref->assignFromStack(L, function.index());
}

void actorSetShaderValues(const CActorModel& self, lua_State* L, const paLuaFunction& function)
{
    CActorModel::Body* body = luaCheckActorModel(L, self, "setShaderValues");
    if (PNode* root = body->skeleton ? body->skeleton->getRootJoint() : nullptr)
        luaCallWithShaderValues(L, root, function);
}

CModel* actorGetBody(const CActorModel& self, lua_State* L) { return luaCheckActorModel(L, self, "getBody")->body; }

paLuaPushed actorGetJoint(const CActorModel& self, lua_State* L, const char* name)
{
    const CCharacterSkeleton* skeleton = luaCheckActorModel(L, self, "getJoint")->skeleton;
    return {luaPushNode(L, skeleton ? skeleton->getJointNode(name) : nullptr)};
}

// The walk over the submodels' render instances prints nothing: kept for
// the scripts that call it.
void actorDebugPrint(const CActorModel& self, lua_State* L) { luaCheckActorModel(L, self, "debugPrint"); }

void actorPatchNormals(const CActorModel& self, lua_State* L, paAssetNotifier& notifier, paTextureManager& textures,
                       paLuaOptional<const char*> name)
{
    CActorModel::Body* body = luaCheckActorModel(L, self, "patchNormals");
    body->patchNormals(self, &notifier, &textures, name.present ? name.value : nullptr);
}

int32_t actorGetSubModelCount(const CActorModel& self, lua_State* L)
{
    return luaCheckActorModel(L, self, "getSubModelCount")->subModels.getCount();
}

CModel* actorGetSubModel(const CActorModel& self, lua_State* L, paLuaInteger index)
{
    CActorModel::Body* body = luaCheckActorModel(L, self, "getSubModel");
    const int32_t count = body->subModels.getCount();
    // Tested before the cast to 32 bits. Scripts count from 1, so index 1 gives subModels[0].
    if (index.value < 1 || index.value > count)
        luaL_error(L, "CActorModel.getSubModel: index %d is outside 1 to %d", int(index.value), int(count));
    return body->subModels[int32_t(index.value - 1)];
}

// The pending pack, the callback, the skeleton and the visual first; then,
// unless indisposable, onDisposeFn with the actor and the detach closures
// with each submodel; the actor ends last. A function that raises does not
// stop the dispose: the first error is raised once the actor has ended.
void actorDispose(const CActorModel& self, lua_State* L)
{
    CActorModel::Body* body = actorForChange(L, self, "dispose");
    body->disposing = true;
    // The slot for the first error starts as nil and lies below all that the calls push, so its
    // index holds until the end.
    lua_pushnil(L);
    const int errorSlot = lua_gettop(L);
    // With patchPack null, a pack that finishes loading from now on finds no match in
    // patchNormalsDone and is only given back.
    if (body->patchPack) {
        body->patchPack->getManager()->releasePack(body->patchPack);
        body->patchPack = nullptr;
    }
    body->uniformNormalsPatchCallback.release();
    if (body->skeleton)
        body->skeleton->dispose();
    if (IActorVisual* visual = body->cricketVisual) {
        body->cricketVisual = nullptr;
        visual->destroy();
    }
    // The flag holds back nothing but these script calls; destroyActorModel below runs either way.
    if (!body->indisposable) {
        if (body->onDisposeFn.isValid()) {
            paLuaRef function = body->onDisposeFn;
            body->onDisposeFn = paLuaRef();
            function.push(L);
            function.release();
            luaPushValue(L, self);
            callActorFunction(L, 1, errorSlot);
        }
        // Nothing can end the actor while it is disposed: found again only
        // for the closures' sake.
        for (int32_t i = 0; (body = self.body()) && i < body->subModels.getCount(); ++i)
            callModelClosures(L, self, &CActorModel::Body::detachClosures, body->subModels[i], errorSlot);
    }
    // Until here the models are still in subModels, so detach closures see them attached;
    // endActorModelBody then releases them.
    destroyActorModel(self);
    if (!lua_isnil(L, errorSlot))
        lua_error(L);
    lua_settop(L, errorSlot - 1);
}

bool actorSetBatAttachmentJoint(const CActorModel& self, lua_State* L, const char* name)
{
    if (!luaCheckActorModel(L, self, "setBatAttachmentJoint")->cricketVisual)
        luaL_error(L, "CActorModel.setBatAttachmentJoint: the actor has no visual (initialise it first)");
    return self.setBatAttachmentJoint(name);
}

void actorSetRootParent(const CActorModel& self, lua_State* L, paLuaOptional<CNode> node)
{
    CActorModel::Body* body = actorForChange(L, self, "setRootParent");
    PNode* target = node.present ? node.value.check(L) : nullptr;
    body->setRootParent(target);
}

// A pose has no joint nodes of its own in this build: rebinding to one is
// refused.
void actorRebindSkeletonTo(const CActorModel& self, lua_State* L, paLuaOptional<CAnimationPose*> pose)
{
    CActorModel::Body* body = actorForChange(L, self, "rebindSkeletonTo");
    if (pose.present && pose.value)
        luaL_error(L, "CActorModel.rebindSkeletonTo: a pose has no joint nodes to bind to");
    body->rebindSkeletonTo(nullptr);
}

bool actorGetVisible(const CActorModel& self, lua_State* L)
{
    luaCheckActorModel(L, self, "visible");
    return self.isVisible();
}
void actorSetVisible(CActorModel& self, lua_State* L, bool show)
{
    luaCheckActorModel(L, self, "visible");
    self.setVisible(show);
}
paLuaPushed actorGetRootNode(const CActorModel& self, lua_State* L)
{
    const CCharacterSkeleton* skeleton = luaCheckActorModel(L, self, "rootNode")->skeleton;
    return {luaPushNode(L, skeleton ? skeleton->getRootJoint() : nullptr)};
}
CCharacterSkeleton* actorGetSkeleton(const CActorModel& self, lua_State* L)
{
    // Reading this property creates the skeleton when there is none, whereas rootNode and getJoint
    // only look at one that exists.
    return luaCheckActorModel(L, self, "skeleton")->ownSkeleton();
}

template <paLuaRef CActorModel::Body::*Field>
paLuaRef actorGetRef(const CActorModel& self, lua_State* L)
{
    return luaCheckActorModel(L, self, "property")->*Field;
}
template <paLuaRef CActorModel::Body::*Field>
void actorSetRef(CActorModel& self, lua_State* L, const paLuaRef& value)
{
    (luaCheckActorModel(L, self, "property")->*Field).copyFrom(value);
}
bool actorGetIndisposable(const CActorModel& self, lua_State* L) { return luaCheckActorModel(L, self, "indisposable")->indisposable; }
void actorSetIndisposable(CActorModel& self, lua_State* L, bool value)
{
    luaCheckActorModel(L, self, "indisposable")->indisposable = value;
}

} // namespace

void luaRegisterCActorModel(paLuaTableScope& scope)
{
    using ActorBody = CActorModel::Body;
    luaRunClassRegistration(scope, g_CCharacterSkeletonRegistration);
    luaRunClassRegistration(scope, g_CModelRegistration);
    luaRunClassRegistration(scope, g_CNodeRegistration);
    luaRunClassRegistration(scope, g_CAssetNotifierRegistration);
    luaRunClassRegistration(scope, g_CTextureManagerRegistration);
    luaRunClassRegistration(scope, g_CTexturePackRegistration);
    luaRunClassRegistration(scope, g_CAnimationPoseRegistration);
    // A script holds the record and not the body, so dropping its last record does not end the
    // actor; that takes dispose, destroyActorModel or the close of the state.
    auto actor = luaBeginValueClass<CActorModel>(scope, "CActorModel", 0, constructActorModel);
    g_CActorModelClassInfo.defaultConstruct = defaultConstructActorModel;
    actor.method("attach", &actorAttach)
        .method("detach", &actorDetach)
        .method("forEach", &actorForEach)
        .method("addAttachEventClosure", &actorAddClosure<&ActorBody::attachClosures>)
        .method("addDetachEventClosure", &actorAddClosure<&ActorBody::detachClosures>)
        .method("addBodyReplaceEventClosure", &actorAddClosure<&ActorBody::bodyReplaceClosures>)
        .method("setShaderValues", &actorSetShaderValues)
        .method("getBody", &actorGetBody)
        .method("getJoint", &actorGetJoint)
        .method("debugPrint", &actorDebugPrint)
        .method("patchNormals", &actorPatchNormals)
        .method("getSubModelCount", &actorGetSubModelCount)
        .method("getSubModel", &actorGetSubModel)
        .method("dispose", &actorDispose)
        .method("setBatAttachmentJoint", &actorSetBatAttachmentJoint)
        .method("setRootParent", &actorSetRootParent)
        .method("rebindSkeletonTo", &actorRebindSkeletonTo)
        .property("visible", &actorGetVisible, &actorSetVisible)
        .property("rootNode", &actorGetRootNode)
        .property("skeleton", &actorGetSkeleton)
        .property("factory", &actorGetRef<&ActorBody::factory>, &actorSetRef<&ActorBody::factory>)
        .property("onDisposeFn", &actorGetRef<&ActorBody::onDisposeFn>, &actorSetRef<&ActorBody::onDisposeFn>)
        .property("indisposable", &actorGetIndisposable, &actorSetIndisposable)
        .property("uniformNormalsPatchCallback", &actorGetRef<&ActorBody::uniformNormalsPatchCallback>,
                  &actorSetRef<&ActorBody::uniformNormalsPatchCallback>);
}
