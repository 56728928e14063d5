/*
 * Gives an actor model its visual and drives the visuals of an actor pool for scripts. initialise
 * makes the visual, keeps the objects it borrows alive through the actor's kept slots and runs the
 * attach closures; the pool functions then find each visual through its actor's body and pass the
 * step on to it. updateActorBodyShapeWorld is the step that uses no Lua: it passes over ids
 * without a visual, whereas the script functions raise an error for them. At the state's close a
 * finaliser destroys a visual that is still there.
 */
#include "game/charrender/actors/paActorModelVisual.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/camera/CCamera.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/sceneasset/environment/CLighting.h"
#include "engine/sceneasset/model/CModel.h"
#include "game/characters/CActorModel.h"
#include "game/characters/CCharacterSkeleton.h"
#include "game/characters/CCricketHeadLookAtConfig.h"
#include "game/characters/appearance/CCricketCharacterAssetMap.h"
#include "game/characters/records/CIKTargetInfo.h"
#include "game/characters/records/CLookAtTarget.h"
#include "game/charrender/manager/paCharacterManager.h"
#include "game/charrender/visual/CBrenvaskCharacterVisual.h"

#include <lua.hpp>

CBrenvaskCharacterVisual* actorModelVisual(const CActorModel& actor)
{
    CActorModel::Body* body = actor.body();
    // Only initialise makes an actor's visual, and it makes this class.
    return body ? static_cast<CBrenvaskCharacterVisual*>(body->cricketVisual) : nullptr;
}

static_assert(kActorKeptCount == CActorModel::Body::kVisualKeptSlots, "the actor keeps every slot");

void keepWithActorVisual(lua_State* L, const CActorModel& actor, ActorVisualKept slot, int index)
{
    if (CActorModel::Body* body = actor.body())
        body->visualKept[slot].assignFromStack(L, index);
}

namespace {

struct ActorIkLimb {
    const char* limb;
    const char* referenceA; // a foot's leg joints; a hand's come from its record
    const char* referenceB;
    const char* footJoint;
};
// ORDER: the two hands, then the two feet. The index is shared with targeted[] in
// updateActorBodyShapeWorld, which reaches the feet as 2 + foot.
constexpr ActorIkLimb kActorIkLimbs[4] = {{"lefthand", nullptr, nullptr, nullptr},
                                          {"righthand", nullptr, nullptr, nullptr},
                                          {"leftfoot", "LeftUpLeg", "LeftLeg", "leftfoot"},
                                          {"rightfoot", "RightUpLeg", "RightLeg", "rightfoot"}};

// A hand's target, when it has a target joint or a position.
bool setActorHandTarget(CBrenvaskCharacterVisual& visual, const char* limb, const CIKTargetHand& hand)
{
    if (hand.targetJointName == 0 && !hand.hasTargetPosition())
        return false;
    // With a joint but no position the visual gets a zero vector; with a position but no joint it
    // gets the position and a null joint name.
    const vec3 position = hand.hasTargetPosition() ? hand.targetPosition : vec3(0.0f, 0.0f, 0.0f);
    visual.setIkTarget(limb, paPermanentNames::textOf(hand.referenceAJointName),
                       paPermanentNames::textOf(hand.referenceBJointName),
                       hand.targetJointName ? paPermanentNames::textOf(hand.targetJointName) : nullptr, position);
    return true;
}

// A foot locked this step takes the joint's current world position.
void lockActorFoot(const CCharacterSkeleton& skeleton, const char* joint, uint8_t locked, vec3& position,
                   uint8_t& present)
{
    // Without a lock, or without such a joint, the foot's record is left as it is, so a position
    // stored in an earlier step stays in use. present is set here but not cleared.
    if (!locked)
        return;
    const int32_t index = skeleton.getJoint(joint);
    if (index < 0)
        return;
    const float* m = skeleton.worldMatrix(index);
    position = vec3(m[12], m[13], m[14]);
    present = 1;
}

} // namespace

void updateActorBodyShapeWorld(CIdPool* actors, const CIdPool* lookAtTargets, CIdPool* ikTargets,
                               const CIdList& ids, const CCricketHeadLookAtConfig& config, uint8_t focusId)
{
    const int32_t count = ids.usedCount();
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t id = ids.at(i);
        const CActorModel* actor = findActorModel(actors, id);
        CBrenvaskCharacterVisual* visual = actor ? actorModelVisual(*actor) : nullptr;
        if (!visual)
            continue;
        const CLookAtTarget* look = findPoolRecord<CLookAtTarget>(lookAtTargets, id);
        visual->setLookAt(look && look->hasTarget() ? &look->pos : nullptr);

        bool targeted[4] = {};
        if (CIKTargetInfo* ik = findPoolRecord<CIKTargetInfo>(ikTargets, id)) {
            targeted[0] = setActorHandTarget(*visual, kActorIkLimbs[0].limb, ik->leftHand);
            targeted[1] = setActorHandTarget(*visual, kActorIkLimbs[1].limb, ik->rightHand);
            if (const CCharacterSkeleton* skeleton = actor->skeleton()) {
                // Locking comes before the feet are read below, so a foot whose lock starts in
                // this step is already targeted in it. The position is written to the pool's
                // record, where later steps find it.
                lockActorFoot(*skeleton, kActorIkLimbs[2].footJoint, ik->leftFootStickStarted,
                              ik->leftFootTargetPosition, ik->leftFootTargetPositionPresent);
                lockActorFoot(*skeleton, kActorIkLimbs[3].footJoint, ik->rightFootStickStarted,
                              ik->rightFootTargetPosition, ik->rightFootTargetPositionPresent);
            }
            const vec3* feet[2] = {ik->leftFootTargetPositionPresent ? &ik->leftFootTargetPosition : nullptr,
                                   ik->rightFootTargetPositionPresent ? &ik->rightFootTargetPosition : nullptr};
            for (int32_t foot = 0; foot < 2; ++foot) {
                const ActorIkLimb& limb = kActorIkLimbs[2 + foot];
                if (feet[foot]) {
                    visual->setIkTarget(limb.limb, limb.referenceA, limb.referenceB, nullptr, *feet[foot]);
                    targeted[2 + foot] = true;
                }
            }
        }
        // A limb that got no target in this step is cleared, so that one from an earlier step does
        // not linger. Without an IK record that is all four limbs.
        for (int32_t limb = 0; limb < 4; ++limb)
            if (!targeted[limb])
                visual->clearIkTarget(kActorIkLimbs[limb].limb);

        // A copy for each actor, so that the changes for one do not reach the next in the list.
        // The focus wins over a full head turn: with focusId 7, id 7 gets neck and head weights of
        // 0.9 and keeps the configured eye weight even when fullHeadTurn is set. A focusId of 128
        // or more matches no actor, even if that id is listed.
        CCricketHeadLookAtConfig used = config;
        if (focusId < 128 && focusId == id) {
            used.neckWeight = 0.9f;
            used.headWeight = 0.9f;
            used.lookToLerp = 0.15f;
        } else if (look && look->fullHeadTurn) {
            used.headWeight = 1.0f;
            used.eyeWeight = 1.0f;
        }
        visual->updateBodyShapeWorld(&used);
    }
}

// ---------------------------------------------------------------- Lua: CActorModel's rendering

PA_LUA_REGISTRATION(luaRegisterActorModelVisual, g_ActorModelVisualRegistration);

namespace {

using ActorVisual = CBrenvaskCharacterVisual;

// A pool of actor models (room checked), else the argument error.
CIdPool* actorPoolArgument(lua_State* L, int index)
{
    const paLuaClassInfo* info = luaUserdataClass(L, index);
    // The element class is compared before the cast, because a pool of other records is a userdata
    // too and its bytes would be read as actor models.
    if (!info || info->elementClass != &g_CActorModelClassInfo)
        luaL_argerror(L, index, "a pool of CActorModel expected");
    CIdPool* pool = static_cast<CIdPool*>(luaCheckClassArgument(L, info, index));
    luaCheckIdPoolRoom(L, index, pool, int32_t(sizeof(CActorModel)));
    return pool;
}

// A pool of Element records or nil (null), else the argument error.
template <const paLuaClassInfo* Element>
CIdPool* optionalRecordPool(lua_State* L, int index)
{
    if (lua_isnoneornil(L, index))
        return nullptr;
    const paLuaClassInfo* info = luaUserdataClass(L, index);
    if (!info || info->elementClass != Element)
        luaL_argerror(L, index, lua_pushfstring(L, "a pool of %s or nil expected", Element->name));
    CIdPool* pool = static_cast<CIdPool*>(luaCheckClassArgument(L, info, index));
    luaCheckIdPoolRoom(L, index, pool, Element->valueSize);
    return pool;
}

using ActorPool = paLuaChecked<actorPoolArgument>;

// The finaliser of an actor's visual closer: a userdata made by initialise,
// after what the visual borrows, and kept by the actor, so that it is
// collected only at the state's close, where finalisers run newest first:
// the visual ends before the manager and the others it uses.
// Hand-written: a __gc of a plain userdata that is no bound class.
int closeActorVisual(lua_State* L)
{
    const CActorModel* actor = static_cast<const CActorModel*>(lua_touserdata(L, 1));
    CActorModel::Body* body = actor ? actor->body() : nullptr;
    if (body && body->cricketVisual) {
        IActorVisual* visual = body->cricketVisual;
        // The pointer is cleared before destroy, so code that runs during it finds no visual on
        // the actor. If the body or the visual has gone already, there is nothing to do.
        body->cricketVisual = nullptr;
        visual->destroy();
    }
    return 0;
}

// The userdata holds a copy of the actor value, through which closeActorVisual later finds the
// body again.
void makeActorVisualCloser(lua_State* L, const CActorModel& actor)
{
    *static_cast<CActorModel*>(lua_newuserdata(L, sizeof(CActorModel))) = actor;
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, closeActorVisual);
    lua_setfield(L, -2, "__gc");
    // Lua may decide at this call whether the userdata gets a finaliser, so __gc has to be in the
    // metatable already.
    lua_setmetatable(L, -2);
    keepWithActorVisual(L, actor, kActorKeptCloser, lua_gettop(L));
    lua_settop(L, -2);
}

// The visual of the id's actor, found again at every use (script code may
// have run since); an id without an actor or visual is a Lua error.
ActorVisual& listedVisual(lua_State* L, CIdPool* pool, uint8_t id, const char* what)
{
    // luaL_error does not return, so the dereferences after each test see no null. The reference
    // is good only until script code runs, which may dispose the actor, so callers should not hold
    // it across such a call.
    const CActorModel* actor = findActorModel(pool, id);
    if (!actor)
        luaL_error(L, "CActorModel.%s: id %d has no actor model in the pool", what, int(id));
    luaCheckActorModel(L, *actor, what);
    ActorVisual* visual = actorModelVisual(*actor);
    if (!visual)
        luaL_error(L, "CActorModel.%s: the actor of id %d has no visual (initialise it first)", what, int(id));
    return *visual;
}

void actorInitialise(const CActorModel& self, lua_State* L, CModel& model, paCharacterManager& manager,
                     CCricketCharacterAssetMap& assetMap, CCharacterSkeleton& skeleton, CLighting& lighting)
{
    CActorModel::Body* body = luaCheckActorModel(L, self, "initialise");
    // One visual for each actor: a second would overwrite the pointer to the first. An actor being
    // disposed is refused as well.
    if (body->cricketVisual || body->disposing)
        luaL_error(L, "CActorModel.initialise: the actor is initialised already");
    // Arguments 3 to 6 are what the visual borrows: kept while it lives.
    for (int slot = kActorKeptManager; slot <= kActorKeptLighting; ++slot)
        keepWithActorVisual(L, self, ActorVisualKept(slot), 3 + slot);
    ActorVisual* visual = ::new (paAlloc(int32_t(sizeof(ActorVisual)))) ActorVisual(&manager, &assetMap, &skeleton, &lighting);
    body->cricketVisual = visual;
    makeActorVisualCloser(L, self);
    // This reference belongs to the entry in subModels; rootModel and body point to the same model
    // without taking one of their own.
    model.addReference();
    *body->subModels.pushBack() = &model;
    model.setVisible(visual->isVisible());
    body->rootModel = body->body = &model;
    // A further reference for the length of the loop: a closure may dispose the actor, and with it
    // the reference held for subModels.
    model.addReference();
    for (int32_t i = 0;; ++i) {
        // The body is fetched and the count read again in each round, since a closure may dispose
        // the actor or add to the list. If closure 0 appends one to a list of 1, the count becomes
        // 2 and the new one is called too.
        body = self.body();
        if (!body || i >= body->attachClosures.getCount())
            break;
        body->attachClosures[i].push(L);
        lua_pushvalue(L, 2);
        lua_call(L, 1, 0);
    }
    model.release();
}

// The visual's userdata is kept with the actor once a script has seen it,
// so what the script's calls keep with it lives as long as the visual.
paLuaPushed actorCricketVisual(const CActorModel& self, lua_State* L)
{
    CActorModel::Body* body = luaCheckActorModel(L, self, "cricketVisual");
    luaPushObjectPointer(L, &g_CBrenvaskCharacterVisualClassInfo, actorModelVisual(self));
    if (body->cricketVisual && body->visualKept[kActorKeptVisual].isNone())
        body->visualKept[kActorKeptVisual].assignFromStack(L, lua_gettop(L));
    return {1};
}

// In pool order; those after the first actor still loading are not asked.
bool actorsUpdateLoading(lua_State* L, ActorPool pool)
{
    for (int32_t position = 0; position < pool.value->count; ++position) {
        const uint8_t id = pool.value->positionToId()[position];
        ActorVisual& visual = listedVisual(L, pool.value, id, "updateLoading");
        // listedVisual has raised an error for an id without an actor, so this lookup finds one.
        CCharacterSkeleton* skeleton = findActorModel(pool.value, id)->skeleton();
        // An actor without a skeleton counts as still loading. An empty pool never gets here and
        // counts as loaded.
        if (!skeleton || !skeleton->isLoaded() || visual.isBeingStreamed())
            return false;
    }
    return true;
}

void actorsUpdateBodyShapeLocal(lua_State* L, ActorPool pool, const CIdList& ids)
{
    for (int32_t i = 0; i < ids.usedCount(); ++i)
        listedVisual(L, pool.value, ids.at(i), "updateBodyShapeLocal").updateBodyShapeLocal();
}

void actorsUpdateBodyShapeWorld(lua_State* L, ActorPool pool,
                                paLuaChecked<optionalRecordPool<&g_CLookAtTargetClassInfo>> lookAts,
                                paLuaChecked<optionalRecordPool<&g_CIKTargetInfoClassInfo>> iks, const CIdList& ids,
                                const CCricketHeadLookAtConfig& config, paLuaId focus)
{
    // Checks the whole list before anything changes, since updateActorBodyShapeWorld passes over
    // ids without a visual silently. The visuals found are not used; only the error matters.
    for (int32_t i = 0; i < ids.usedCount(); ++i)
        listedVisual(L, pool.value, ids.at(i), "updateBodyShapeWorld");
    updateActorBodyShapeWorld(pool.value, lookAts.value, iks.value, ids, config, focus.value);
}

void actorsKickJobs(lua_State* L, ActorPool pool, const CIdList& ids, CJobManager& jobs, float dt, bool lookA,
                    bool lookB, bool debugDraw, paLuaOptional<const char*> name)
{
    for (int32_t i = 0; i < ids.usedCount(); ++i)
        listedVisual(L, pool.value, ids.at(i), "kickJobs")
            .kickJob(&jobs, dt, lookA, lookB, debugDraw, name.present ? name.value : nullptr);
}

void actorsWaitJobs(lua_State* L, ActorPool pool, const CIdList& ids, CJobManager& jobs)
{
    // Waits for the jobs that kickJobs started, looking each visual up anew, so the list should
    // hold the ids that were given there.
    for (int32_t i = 0; i < ids.usedCount(); ++i)
        listedVisual(L, pool.value, ids.at(i), "waitJobs").waitJob(&jobs);
}

// Three passes, so that every skinning job starts before any is waited for.
void actorsUpdateSkinning(lua_State* L, ActorPool pool, const CIdList& ids, CJobManager& jobs, paLuaTable bodyRules,
                          paLuaTable settings, paLuaTable locators, paLuaTable springs)
{
    const int32_t count = ids.usedCount();
    for (int32_t i = 0; i < count; ++i) {
        listedVisual(L, pool.value, ids.at(i), "updateSkinning")
            .update(L, bodyRules.index(), settings.index(), locators.index(), springs.index());
        // The visual is looked up a second time because update gets the Lua state and may run
        // script that disposes the actor.
        ActorVisual& visual = listedVisual(L, pool.value, ids.at(i), "updateSkinning");
        // An actor still loading gets update but starts no skinning job; the two later passes make
        // the same test before they touch a visual.
        if (visual.isLoaded())
            visual.beginUpdateSkinning(&jobs);
    }
    for (int32_t i = 0; i < count; ++i) {
        ActorVisual& visual = listedVisual(L, pool.value, ids.at(i), "updateSkinning");
        if (visual.isLoaded())
            visual.updateSkinning();
    }
    for (int32_t i = 0; i < count; ++i) {
        ActorVisual& visual = listedVisual(L, pool.value, ids.at(i), "updateSkinning");
        if (visual.isLoaded())
            visual.endUpdateSkinning();
    }
}

// With the flag absent or true only the skeletons of actors still loading.
void actorsDrawSkeletons(lua_State* L, ActorPool pool, const CIdList& ids, CRenderInterface&, const CCamera&,
                         paLuaOptional<bool> onlyLoading)
{
    // An absent flag means true: a call without it draws the loading actors only, and an explicit
    // false draws every listed skeleton.
    const bool loadingOnly = !onlyLoading.present || onlyLoading.value;
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        ActorVisual& visual = listedVisual(L, pool.value, ids.at(i), "drawSkeletons");
        const CCharacterSkeleton* skeleton = findActorModel(pool.value, ids.at(i))->skeleton();
        if (skeleton && (!loadingOnly || !visual.isLoaded()))
            skeleton->debugRender();
    }
}

void actorsScriptsReloaded(lua_State* L, ActorPool pool, const CIdList& ids)
{
    for (int32_t i = 0; i < ids.usedCount(); ++i)
        listedVisual(L, pool.value, ids.at(i), "scriptsReloaded").scriptsReloaded();
}

} // namespace

void luaRegisterActorModelVisual(paLuaTableScope& scope)
{
    // CActorModel must be registered before luaContinueClass adds to it; the others are classes
    // that the arguments and results below use. The entries made with function take the pool as
    // their first argument, not an actor.
    luaRunClassRegistration(scope, g_CActorModelRegistration);
    luaRunClassRegistration(scope, g_CBrenvaskCharacterVisualRegistration);
    luaRunClassRegistration(scope, g_CCharacterManagerRegistration);
    luaRunClassRegistration(scope, g_CCricketCharacterAssetMapRegistration);
    luaRunClassRegistration(scope, g_CLightingRegistration);
    luaRunClassRegistration(scope, g_CLookAtTargetRegistration);
    luaRunClassRegistration(scope, g_CIKTargetInfoRegistration);
    luaRunClassRegistration(scope, g_CCricketHeadLookAtConfigRegistration);
    luaRunClassRegistration(scope, g_CRenderInterfaceRegistration);
    luaRunClassRegistration(scope, g_CCameraRegistration);
    luaContinueClass<CActorModel>(scope)
        .method("initialise", &actorInitialise)
        .property("cricketVisual", &actorCricketVisual)
        .function("updateLoading", &actorsUpdateLoading)
        .function("updateBodyShapeLocal", &actorsUpdateBodyShapeLocal)
        .function("updateBodyShapeWorld", &actorsUpdateBodyShapeWorld)
        .function("kickJobs", &actorsKickJobs)
        .function("waitJobs", &actorsWaitJobs)
        .function("updateSkinning", &actorsUpdateSkinning)
        .function("drawSkeletons", &actorsDrawSkeletons)
        .function("scriptsReloaded", &actorsScriptsReloaded);
}
