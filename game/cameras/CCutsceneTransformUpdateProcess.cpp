/*
 * Copies the ground position and facing of each listed actor's head joint into its cutscene
 * transform. The Lua entry point fetches both pools from the process slots and passes them to the
 * static update, which pairs the records by id. The joint index is cached in the transform itself,
 * together with the serial of the skeleton it belongs to, so the search by name is not repeated
 * while both stay valid.
 */
#include "game/cameras/CCutsceneTransformUpdateProcess.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "game/cameras/CCutsceneTransform.h"
#include "game/cameras/paObstructingView.h"
#include "game/characters/CActorModel.h"
#include "game/characters/CCharacterSkeleton.h"
#include "game/sim/state/paProcessSlotBinding.h"

namespace {

// ORDER: CCutsceneTransformUpdateProcess::Slot.
const paProcessSlot kCutsceneSlots[] = {
    {"cutsceneTransformPool", &g_CCutsceneTransformClassInfo, nullptr},
    {"actorModelPool", &g_CActorModelClassInfo, nullptr},
};

} // namespace

CCutsceneTransformUpdateProcess::CCutsceneTransformUpdateProcess(CIdManager*)
    : m_values("CCutsceneTransformUpdateProcess", kCutsceneSlots)
{
}

void CCutsceneTransformUpdateProcess::update(CIdPool* transforms, const CIdPool* actorModels, const CIdList& ids)
{
    const int32_t count = ids.usedCount();
    for (int32_t i = 0; i < count; ++i) {
        // The same id keys both pools, so a transform and an actor model belong together when they
        // share it.
        const uint8_t id = ids.at(i);
        CCutsceneTransform* transform = findPoolRecord<CCutsceneTransform>(transforms, id);
        const CActorModel* model = findPoolRecord<CActorModel>(actorModels, id);
        const CCharacterSkeleton* skeleton = model ? model->skeleton() : nullptr;
        if (!transform || !skeleton)
            continue;
        // An index means something only for the skeleton it was found in, so a changed serial
        // discards it. The range test guards the worldMatrix call below. A stored -1 also enters
        // here, so a skeleton without the joint is searched again on every update.
        if (transform->headSkeleton != skeleton->serial() || transform->headJoint < 0 ||
            transform->headJoint >= skeleton->jointCount()) {
            transform->headSkeleton = skeleton->serial();
            transform->headJoint = skeleton->getJoint("Head");
        }
        // The transform keeps its earlier position and direction when the joint is absent.
        if (transform->headJoint < 0)
            continue;
        // Elements 12 to 14 hold the translation and 8 to 10 the z axis; skipping 13 and 9 drops
        // the height. A joint at (3, 1.7, 5) gives pos (3, 5).
        const float* m = skeleton->worldMatrix(transform->headJoint);
        transform->pos = vec2(m[12], m[14]);
        transform->dir = vec2(m[8], m[10]);
    }
}

void CCutsceneTransformUpdateProcess::luaUpdate(lua_State* L, const CIdList& ids)
{
    // The record size passed with each slot must match the type that update reads from that pool.
    CIdPool* transforms = m_values.fetchPool(L, kCutsceneTransformPool, int32_t(sizeof(CCutsceneTransform)));
    const CIdPool* models = m_values.fetchPool(L, kActorModelPool, int32_t(sizeof(CActorModel)));
    update(transforms, models, ids);
}

// ---------------------------------------------------------------- Lua class "CCutsceneTransformUpdateProcess"

paLuaClassInfo g_CCutsceneTransformUpdateProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCutsceneTransformUpdateProcess, g_CCutsceneTransformUpdateProcessRegistration);

namespace {

void cutsceneUpdate(CCutsceneTransformUpdateProcess& process, lua_State* L, CIdList* ids)
{
    // The loop works on a copy, so the ids stay as they were at the call even if fetching the
    // pools changes the script's list.
    const CIdList copy = *ids;
    process.luaUpdate(L, copy);
}

} // namespace

void luaRegisterCCutsceneTransformUpdateProcess(paLuaTableScope& scope)
{
    using P = CCutsceneTransformUpdateProcess; // the class TV_PROCESS_SLOT binds
    // The slot table refers to the class infos of these two record types, so their registrations
    // run before the class that uses them.
    luaRunClassRegistration(scope, g_CCutsceneTransformRegistration);
    luaRunClassRegistration(scope, g_CActorModelRegistration);
    luaBeginClass<P>(scope, "CCutsceneTransformUpdateProcess")
        .ownedConstructor<CIdManager*>()
        TV_PROCESS_SLOT("cutsceneTransformPool", P::kCutsceneTransformPool)
        TV_PROCESS_SLOT("actorModelPool", P::kActorModelPool)
        .method("update", &cutsceneUpdate);
    luaAddObstructingView(scope);
}
