/*
 * Advances the listed players one at a time and spreads the outcome over records that share the
 * player's id. luaUpdate validates the slots and walks its own copy of the id list; updatePlayer
 * looks up one player's records, steps the animation, stores the root motion and lets the
 * animation's Lua listeners run. The clip scan comes after the listeners, so the joint names, hand
 * targets and foot flags reflect what scripts left playing. Commands started in the step stay on
 * the Lua stack meanwhile and are announced last. Pointers into pools or to game objects don't
 * outlive a call into script code, which dictates the repeated lookups.
 */
#include "game/movement/animation/CPlayerAnimationProcess.h"

#include "engine/animation/channels/CBlendAnimationChannel.h"
#include "engine/animation/channels/CBodyAnimationChannel.h"
#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/clips/CAnimationMetadata.h"
#include "engine/animation/commands/CBlendCommand.h"
#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/network/CAnimationNetworkInstance.h"
#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/animation/player/CPlayerAnimationRecord.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/strings/CStringTableU16.h"
#include "engine/luabind/paLuaBind.h"
#include "game/characters/records/CAttachmentInfo.h"
#include "game/characters/records/CIKTargetInfo.h"
#include "game/characters/records/paRecordNames.h"
#include "game/sim/objects/CGameObject.h"
#include "game/sim/objects/CGameObjectManager.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "game/sim/state/paProcessSlotBinding.h"

#include <cfloat>
#include <cstring>

namespace {

// ORDER: CPlayerAnimationProcess::Slot.
const paProcessSlot kPlayerAnimationProcessSlots[] = {
    {"playerAnimationPool", &g_CPlayerAnimationRecordClassInfo, nullptr},
    {"positionInfoPool", &g_CPositionInfoClassInfo, nullptr},
    {"velocityInfoPool", &g_CVelocityInfoClassInfo, nullptr},
    {"ikTargetInfoPool", &g_CIKTargetInfoClassInfo, nullptr},
    {"attachmentInfoPool", &g_CAttachmentInfoClassInfo, nullptr},
};

// The foot events, matched exactly through the clip's name table.
enum FootEvent : int32_t { kStickLeft, kUnstickLeft, kStickRight, kUnstickRight, kFootEventCount };
// Indexed by FootEvent, so the strings must stay in the enum's order.
const char* const kFootEventNames[kFootEventCount] = {"stickleftfoot", "unstickleftfoot", "stickrightfoot",
                                                      "unstickrightfoot"};

// Takes the joint event when none is held, or when the clip has reached it
// and it is not earlier than the held one.
void takeAttachmentJoint(const char* name, float eventTime, float clipTime, const char** held, float* heldTime)
{
    // With nothing held the event is taken even if it lies ahead of the clip, so a clip names a
    // joint before its first joint event is reached. With events at 0.2, 0.5 and 0.9 s and the
    // clip at 0.6 s, 0.2 is taken as the first, 0.5 replaces it and 0.9 is refused. At equal times
    // the one scanned later wins.
    if (*held && !(eventTime <= clipTime && eventTime >= *heldTime))
        return;
    *held = name;
    *heldTime = eventTime;
}

void copyIKHand(lua_State* L, uint8_t id, const paString& joint, const vec3& position, const paString& referenceA,
              const paString& referenceB, CIKTargetHand& out)
{
    out.targetId = id;
    out.targetJointName = recordNameId(L, joint); // empty: absent
    // FLT_MAX in x alone marks an absent position; y and z are not looked at. The record then gets
    // zeros, so readers have to go by the flag and not by the position.
    out.targetPositionPresent = position.x != FLT_MAX ? 1 : 0;
    out.targetPosition = out.targetPositionPresent ? position : vec3{0.0f, 0.0f, 0.0f};
    out.referenceAJointName = recordNameId(L, referenceA);
    out.referenceBJointName = recordNameId(L, referenceB);
}

// Carries one foot's state from step to step. Stuck with present 0 gives started 1; stuck with
// present 1 gives started 0 and keeps the position; a free foot clears all three. Present is not
// set here, so started is 1 again in each step until the code that picks the position sets it.
void updateStuckFoot(bool stuck, vec3& position, uint8_t& present, uint8_t& started)
{
    started = stuck && !present ? 1 : 0;
    if (!stuck) {
        present = 0;
        position = vec3{0.0f, 0.0f, 0.0f};
    }
}

} // namespace

// The id manager is part of the Lua constructor's signature; nothing is kept from it.
CPlayerAnimationProcess::CPlayerAnimationProcess(const CIdManager&)
    : m_values("CPlayerAnimationProcess", kPlayerAnimationProcessSlots)
{
}

// Writes to out are not bounds-checked: it needs room for kContextCount entries plus one for the
// blend clip, so compare with kMaxPlayingClips before changing either constant.
int32_t CPlayerAnimationProcess::gatherPlayingClips(const CPlayerAnimation& animation, PlayingClip* out)
{
    const CPlayerAnimationInstance* instance = animation.getInstance();
    const CAnimationProvider* provider = animation.getProvider();
    if (!instance || !provider)
        return 0;
    int32_t count = 0;
    if (const CBodyCommand* body = instance->getBody().getCurrentCommand()) {
        const CBodyCommandPlayState& play = body->channels.play;
        // The contexts share one time fraction, so clips of different length stand at different
        // seconds: at fraction 0.5 a 2 s clip is at 1 s and a 3 s clip at 1.5 s.
        for (int32_t i = 0; i < CBodyCommandPlayState::kContextCount; ++i) {
            const int32_t handle = play.contextHandles[i];
            // A negative handle is an empty context and is not looked up. Handles that yield no
            // clip are passed over too, so out is filled without gaps.
            const CAnimation* clip = handle >= 0 ? provider->getAnimationByHandle(handle) : nullptr;
            if (clip)
                out[count++] = {clip, play.fraction * clip->getDuration()};
        }
    }
    // The blend clip goes last, so that in scanEvents the foot events it has reached override
    // those of the body clips.
    if (const CBlendCommand* blend = instance->getBlend().getActivePrimary()) {
        const CAnimation* clip = blend->handle >= 0 ? provider->getAnimationByHandle(blend->handle) : nullptr;
        if (clip)
            out[count++] = {clip, blend->time};
    }
    return count;
}

// One result is carried through all the clips: what an earlier clip leaves is the starting state
// for the next. Joint times are compared across clips although each counts from its own clip's
// start.
CPlayerAnimationProcess::EventScan CPlayerAnimationProcess::scanEvents(const PlayingClip* clips, int32_t count)
{
    EventScan scan;
    for (int32_t c = 0; c < count; ++c) {
        const CAnimationMetadata* metadata = clips[c].clip->getMetadata();
        if (!metadata)
            continue;
        const float clipTime = clips[c].time;
        // A name the clip's table lacks is -1, which no event's index equals.
        int32_t footIndex[kFootEventCount];
        const CStringTableU16* names = metadata->getNames();
        // Looked up once per clip, so the event loop compares integers instead of strings. The
        // indices belong to this clip's name table and can't be reused for the next clip.
        for (int32_t f = 0; f < kFootEventCount; ++f)
            footIndex[f] = names ? names->find(kFootEventNames[f]) : -1;
        const int32_t events = metadata->getEventCount();
        for (int32_t e = 0; e < events; ++e) {
            const char* name = metadata->getEventName(e);
            const float eventTime = float(metadata->getEventFrame(e)) * kAnimFrameSeconds;
            // Both joint tests stand before the time filter below, because a first joint event
            // counts even when it lies ahead. They are independent, so a name containing both
            // substrings is offered as both joints.
            if (name && std::strstr(name, "balljoint"))
                takeAttachmentJoint(name, eventTime, clipTime, &scan.ballJoint, &scan.ballTime);
            if (name && std::strstr(name, "batjoint"))
                takeAttachmentJoint(name, eventTime, clipTime, &scan.batJoint, &scan.batTime);
            // The negated form also skips the event when either time is NaN.
            if (!(eventTime <= clipTime))
                continue;
            // The last reached event in stored order decides: with stick at 0.1 s and unstick at
            // 0.4 s the foot is stuck at 0.3 s and free at 0.5 s.
            const int32_t index = metadata->getEventNameIndex(e);
            if (index == footIndex[kStickLeft])
                scan.leftFootStuck = true;
            else if (index == footIndex[kUnstickLeft])
                scan.leftFootStuck = false;
            else if (index == footIndex[kStickRight])
                scan.rightFootStuck = true;
            else if (index == footIndex[kUnstickRight])
                scan.rightFootStuck = false;
        }
    }
    return scan;
}

void CPlayerAnimationProcess::copyHandTargets(lua_State* L, const CBodyCommand* primary, CIKTargetInfo& out)
{
    // Without a command both hands return to default-built targets, so those of an ended command
    // don't linger in the record.
    if (!primary) {
        out.leftHand = CIKTargetHand();
        out.rightHand = CIKTargetHand();
        return;
    }
    const CBodyCommandParams& p = primary->params;
    copyIKHand(L, p.leftHandIKTargetId, p.leftHandIKTargetJointName, p.leftHandIKTargetPosition,
             p.leftHandIKReferenceAJointName, p.leftHandIKReferenceBJointName, out.leftHand);
    copyIKHand(L, p.rightHandIKTargetId, p.rightHandIKTargetJointName, p.rightHandIKTargetPosition,
             p.rightHandIKReferenceAJointName, p.rightHandIKReferenceBJointName, out.rightHand);
}

void CPlayerAnimationProcess::updateFeet(const EventScan& scan, CIKTargetInfo& out)
{
    updateStuckFoot(scan.leftFootStuck, out.leftFootTargetPosition, out.leftFootTargetPositionPresent,
               out.leftFootStickStarted);
    updateStuckFoot(scan.rightFootStuck, out.rightFootTargetPosition, out.rightFootTargetPositionPresent,
               out.rightFootStickStarted);
}

void CPlayerAnimationProcess::luaUpdate(lua_State* L, const CIdList& given, int objectsIndex, float dt, Time time)
{
    // Checked here as well, so a wrong argument is an error even for an empty list and before any
    // player has moved.
    luaCheckClassArgument(L, &g_CGameObjectManagerClassInfo, objectsIndex);
    // The required pools must be set (an unset one is the Lua error naming it).
    for (int32_t slot = kPlayerAnimationPool; slot <= kIKTargetInfoPool; ++slot)
        m_values.fetch(L, slot);
    // A copy: listeners may change the script's list.
    const CIdList ids = given;
    // An id listed twice is stepped twice, and its animation advances by dt each time.
    for (int32_t i = 0; i < ids.usedCount(); ++i)
        updatePlayer(L, ids.ids[i], objectsIndex, dt, time);
}

void CPlayerAnimationProcess::updatePlayer(lua_State* L, uint8_t id, int objectsIndex, float dt, Time time)
{
    // The stack's height on entry, restored at the end. Without that each player would leave his
    // two commands, the animation and the owner behind, and a long list could overflow the stack.
    const int top = lua_gettop(L);
    const CPlayerAnimationRecord* record = findPoolRecord<CPlayerAnimationRecord>(pool(L, kPlayerAnimationPool), id);
    CPlayerAnimation* animation = record ? record->resolve() : nullptr;
    CPositionInfo* position = findPoolRecord<CPositionInfo>(pool(L, kPositionInfoPool), id);
    CVelocityInfo* velocity = findPoolRecord<CVelocityInfo>(pool(L, kVelocityInfoPool), id);
    const auto* objects = static_cast<const CGameObjectManager*>(
        luaCheckClassArgument(L, &g_CGameObjectManagerClassInfo, objectsIndex));
    CGameObject* object = objects->getGameObject(id);
    // All tests stand before updateInstance, so a skipped player is left unchanged rather than
    // half stepped. The IK record is only tested for; its pointer is not kept, as it is fetched
    // again after the listeners.
    if (!animation || !animation->isInitialised() || !position || !velocity || !object ||
        !findPoolRecord<CIKTargetInfo>(pool(L, kIKTargetInfoPool), id))
        return;
    // Relies on the isInitialised test above, since the instance is used without a null check.
    luaCheckNotInFlight(L, animation->getInstance()->getNetworkInstance());

    // If updateInstance leaves the facing alone, it is still a unit vector along +y and not zero.
    vec2 rootPosition{0.0f, 0.0f}, facing{0.0f, 1.0f}, rootVelocity{0.0f, 0.0f};
    bool velocityValid = false;
    CBodyCommand* startedBody = nullptr;
    CBlendCommand* startedBlend = nullptr;
    animation->updateInstance(dt, time, &rootPosition, &facing, &rootVelocity, &velocityValid, &startedBody,
                              &startedBlend);
    position->set(rootPosition, facing);
    // When the step yields no valid velocity, the record keeps its last one.
    if (velocityValid)
        velocity->velocity = rootVelocity;
    // The stack holds the started commands from here on, so that a script
    // error below leaks nothing.
    luaPushObjectHandle(L, startedBody);
    // Absolute indices, because later pushes would shift negative ones. A null command leaves nil
    // at its index, which the loop at the end tests for.
    const int body = lua_gettop(L);
    luaPushObjectHandle(L, startedBlend);
    const int blend = lua_gettop(L);
    // Our own reference is given up only after the push; dropped earlier, it could have been the
    // last one and freed the command.
    if (startedBody)
        startedBody->drop();
    if (startedBlend)
        startedBlend->drop();

    // Listeners get the step's end as the base of their event times, so an
    // event passed in the step falls inside it.
    luaPushObjectPointer(L, &g_CPlayerAnimationClassInfo, animation);
    const int self = lua_gettop(L);
    object->push(L);
    const int owner = lua_gettop(L);
    animation->dispatchAnimationEvents(L, self, owner, animation->getInstance()->getPoseTime());

    // Script code ran: the animation (held at self) may have been disposed,
    // and the pools may have moved.
    CIKTargetInfo* ik = findPoolRecord<CIKTargetInfo>(pool(L, kIKTargetInfoPool), id);
    // If either test fails the records stay as they were, but the start events below are still
    // raised.
    if (animation->isInitialised() && ik) {
        PlayingClip clips[kMaxPlayingClips];
        const EventScan scan = scanEvents(clips, gatherPlayingClips(*animation, clips));
        // Tested before pool() is called, because fetching an unset slot raises a Lua error and
        // this slot is optional.
        if (m_values[kAttachmentInfoPool].isValid()) {
            if (CAttachmentInfo* attachment = findPoolRecord<CAttachmentInfo>(pool(L, kAttachmentInfoPool), id)) {
                // A null joint leaves the record alone, so the last named joint goes on holding
                // the ball while no playing clip names one.
                if (scan.ballJoint)
                    attachment->ballJointName = recordOptionalNameId(L, {paString::fromCString(scan.ballJoint), true});
                if (scan.batJoint)
                    attachment->batJointName = recordOptionalNameId(L, {paString::fromCString(scan.batJoint), true});
            }
        }
        copyHandTargets(L, animation->getInstance()->getBody().getCurrentCommand(), *ik);
        updateFeet(scan, *ik);
    }

    const char* const events[2] = {"onBodyCommandStart", "onBlendCommandStart"};
    const int commands[2] = {body, blend};
    for (int32_t e = 0; e < 2; ++e) {
        if (lua_isnil(L, commands[e]))
            continue;
        // Fetched anew on each pass: the handler of the body event may have ended the object, and
        // then the blend event is not raised.
        objects = static_cast<const CGameObjectManager*>(
            luaCheckClassArgument(L, &g_CGameObjectManagerClassInfo, objectsIndex));
        object = objects->getGameObject(id);
        if (!object)
            break;
        object->pushRaiseEvent(L, events[e]);
        lua_pushvalue(L, commands[e]);
        luaPushValue(L, time);
        // The 2 counts the command and the time pushed here, not what pushRaiseEvent put below
        // them.
        CGameObject::callRaiseEvent(L, 2);
    }
    lua_settop(L, top);
}

// ---------------------------------------------------------------- Lua class "CPlayerAnimationProcess"

paLuaClassInfo g_CPlayerAnimationProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerAnimationProcess, g_CPlayerAnimationProcessRegistration);

namespace {

// update(ids, objects, dt seconds, time); the stack: self 1, ids 2, objects 3.
void playerAnimationProcessUpdate(CPlayerAnimationProcess& process, lua_State* L, CIdList* ids, paLuaAny objects,
                                  float dt, Time time)
{
    // The manager is passed on as a stack index and not as a pointer, so it can be checked again
    // after script code has run.
    process.luaUpdate(L, *ids, objects.index, dt, time);
}

} // namespace

void luaRegisterCPlayerAnimationProcess(paLuaTableScope& scope)
{
    using P = CPlayerAnimationProcess; // the class TV_PROCESS_SLOT binds
    luaRunClassRegistration(scope, g_CPlayerAnimationRegistration);
    luaRunClassRegistration(scope, g_CPlayerAnimationRecordRegistration);
    luaRunClassRegistration(scope, g_CPositionInfoRegistration);
    luaRunClassRegistration(scope, g_CIKTargetInfoRegistration);
    luaRunClassRegistration(scope, g_CAttachmentInfoRegistration);
    luaRunClassRegistration(scope, g_CGameObjectManagerRegistration);
    // The slot names appear here, in kPlayerAnimationProcessSlots and, in the same order, as
    // P::Slot values; a new slot needs an entry in all three.
    luaBeginClass<P>(scope, "CPlayerAnimationProcess")
        .ownedConstructor<const CIdManager&>()
        TV_PROCESS_SLOT("playerAnimationPool", P::kPlayerAnimationPool)
        TV_PROCESS_SLOT("positionInfoPool", P::kPositionInfoPool)
        TV_PROCESS_SLOT("velocityInfoPool", P::kVelocityInfoPool)
        TV_PROCESS_SLOT("ikTargetInfoPool", P::kIKTargetInfoPool)
        TV_PROCESS_SLOT("attachmentInfoPool", P::kAttachmentInfoPool)
        .method("update", &playerAnimationProcessUpdate);
}
