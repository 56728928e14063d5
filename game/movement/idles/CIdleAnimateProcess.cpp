/*
 * Turns idle requests into body commands on the players' animations.
 * CUpdateIdleSelectionContextProcess collects what a player's sequence functions ask for into his
 * selection context and animate channels. CIdleAnimateProcess then starts the idle named by his
 * local idle context, or keeps the one he has, and exchanges a pair of floats with the command
 * while it plays. The entity manager holds the started command under one fixed key per player, and
 * the animate context remembers that key and the guid of the idle. For a request to count in the
 * same round, the selection update has to run before the animate update.
 */
#include "game/movement/idles/CIdleAnimateProcess.h"

#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/network/CAnimationNetworkInstance.h"
#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/animation/player/CPlayerAnimationRecord.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "game/fielding/roles/CFieldingEventRecords.h"
#include "game/movement/sequences/CActionSequence.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/state/paProcessSlotBinding.h"

#include <cstring>

namespace {

// Four pose floats come first, then the controller data in steps of four bytes.
constexpr int32_t kChannelFloats = 4 + CBodyCommandChannels::kControllerDataSize / 4;

// Maps a flat index to its float: 0 and 1 are the pose position, 2 and 3 the pose direction, and
// from 4 on the controller data, so index 7 lies at byte 12. Controller data is raw bytes, so its
// value is copied into scratch and null is returned, which tells the caller that there is no float
// to point at. The index is not checked here; both callers do that first.
float* channelSlot(CBodyCommandChannels& channels, int32_t index, float* scratch)
{
    if (index < 2)
        return index == 0 ? &channels.posePosition.x : &channels.posePosition.y;
    if (index < 4)
        return index == 2 ? &channels.poseDirection.x : &channels.poseDirection.y;
    std::memcpy(scratch, channels.controllerData + (index - 4) * 4, sizeof(float));
    return nullptr;
}

// ORDER: CIdleAnimateProcess::Slot.
const paProcessSlot kIdleAnimateSlots[] = {
    {"config", nullptr, &g_CIdleSelectionConfigClassInfo},
    {"playerIdleCommands", &g_CIdleAnimationCommandClassInfo, nullptr},
    {"playerAnimationPool", &g_CPlayerAnimationRecordClassInfo, nullptr},
    {"animateChannelsPool", &g_CIdleAnimateChannelsClassInfo, nullptr},
    {"animateContextPool", &g_CIdleAnimateContextClassInfo, nullptr},
    {"selectionContextPool", &g_CIdleSelectionContextClassInfo, nullptr},
    {"localIdleContextPool", &g_CLocalIdleContextClassInfo, nullptr},
    {"idleService", nullptr, &g_CIdleServiceClassInfo},
};

// ORDER: CUpdateIdleSelectionContextProcess::Slot.
const paProcessSlot kUpdateSelectionSlots[] = {
    {"sequenceFunctionPool", &g_CSequenceFunctionHandleClassInfo, nullptr},
    {"selectionContextPool", &g_CIdleSelectionContextClassInfo, nullptr},
    {"animateChannelsPool", &g_CIdleAnimateChannelsClassInfo, nullptr},
};

// The command is looked up by its key on each update, so an entry that has left the state gives
// null and not a stale pointer. The cast relies on nothing but body commands being stored under
// commandKey.
CBodyCommand* heldCommand(const CGameEntityManager& state, const CIdleAnimateContext& animate)
{
    if (animate.commandRef == 0)
        return nullptr;
    const CGameEntityReference* reference = state.findReference(CGuid(animate.commandRef));
    return reference ? static_cast<CBodyCommand*>(reference->object) : nullptr;
}

void dropCommand(CGameEntityManager& state, CIdleAnimateContext& animate)
{
    if (animate.commandRef != 0)
        state.releaseReference(CGuid(animate.commandRef));
    animate.commandRef = 0;
}

// The id of a permanent name is looked up on the first call and kept, so the test in startIdle is
// a comparison of two numbers.
uint32_t rightHandName()
{
    static const uint32_t id = paPermanentNames::idOf("right");
    return id;
}
uint32_t leftHandName()
{
    static const uint32_t id = paPermanentNames::idOf("left");
    return id;
}

// Builds and plays the idle's command; false when nothing could be started.
bool startIdle(lua_State* L, CPlayerAnimation& animation, const char* anim, const CLocalIdleContext& local,
               const CIdleAnimateChannels& channels, Time now, CGameEntityManager& state, uint8_t id,
               CIdleAnimateContext& animate)
{
    CPlayerAnimationInstance* instance = animation.getInstance();
    if (!instance)
        return false;
    // The check stands before the command is created, because its Lua error would skip the drop at
    // the end.
    if (L)
        luaCheckNotInFlight(L, instance->getNetworkInstance());
    CBodyCommand* command = animation.createBodyCommand(anim);
    CBodyCommandParams& params = command->params;
    // An idle that starts now or later keeps its own start time and plays at normal speed. One
    // whose start has passed begins now, and faster, to make up for the delay.
    if (!(local.startTime < now)) {
        params.startTime = local.startTime;
        params.playrate = 1.0f;
    } else {
        params.startTime = now;
        // At or past the end no time is left to catch up in, and the division below would have a
        // zero or negative divisor.
        if (!(now < local.endTime)) {
            params.playrate = 1.0f;
        } else {
            // The rate is the idle's whole length over the time left. With a start at 10 s and an
            // end at 14 s, starting at 11 s gives 4 / 3, about 1.33, which still ends on time;
            // starting at 12 s gives 2, which is cut to 1.5, so the idle ends late.
            const double rate = Time::toSeconds(Time::subtract(local.endTime, local.startTime)) /
                                Time::toSeconds(Time::subtract(local.endTime, now));
            params.playrate = rate > 1.5 ? 1.5f : float(rate);
        }
    }
    // A new command that comes with any loop count other than zero is made a looping one with a
    // count of 1.
    if (params.loopCount != 0) {
        params.loopCount = 1;
        params.looping = 1;
    } else {
        params.looping = 0;
    }
    if (channels.hasIdleTargetPosition)
        params.poseOffset = channels.idleTargetPosition;
    // Vector A fills channels 7 to 9, vector B 10 to 12 and the hand 13, which are bytes 12 to 39
    // of the controller data. A vector that was not requested leaves its channels as the new
    // command had them.
    if (channels.hasChannelVectorA)
        for (int32_t i = 0; i < 3; ++i)
            setBodyCommandChannelFloat(*command, 7 + i, (&channels.channelVectorA.x)[i]);
    if (channels.hasChannelVectorB)
        for (int32_t i = 0; i < 3; ++i)
            setBodyCommandChannelFloat(*command, 10 + i, (&channels.channelVectorB.x)[i]);
    // Right is written as 0 and left as 1. Any other name leaves the channel untouched.
    if (channels.hasHandedness) {
        if (channels.handedness == rightHandName())
            setBodyCommandChannelFloat(*command, 13, 0.0f);
        else if (channels.handedness == leftHandName())
            setBodyCommandChannelFloat(*command, 13, 1.0f);
    }
    // The channel's lists hold 32: a full list takes nothing.
    const bool played = instance->getBody().getPendingCount() < CBodyAnimationChannel::kListCapacity &&
                        animation.playOrQueueBodyCommand(command, false);
    if (played) {
        // commandRef is set only for a command that was really taken, so after a refused start it
        // stays 0 and heldCommand answers null.
        const CGuid key = CIdleAnimateProcess::commandKey(id);
        // Replacing the entry drops the state's reference on the old command.
        state.addReference(key, command, command, nullptr);
        animate.commandRef = key.value;
    }
    // The drop is reached on both paths. It comes after addReference, so a played command is
    // already held by the state when this function lets go.
    command->drop();
    return played;
}

} // namespace

// An index out of range reads as 0. The const_cast is there only to share channelSlot with the
// setter; nothing is written through it. For controller data channelSlot returns null and has
// already put the float into value.
float bodyCommandChannelFloat(const CBodyCommand& command, int32_t index)
{
    float value = 0;
    if (index < 0 || index >= kChannelFloats)
        return value;
    auto& channels = const_cast<CBodyCommandChannels&>(command.channels);
    if (const float* slot = channelSlot(channels, index, &value))
        return *slot;
    return value;
}

// An index out of range is ignored. scratch only satisfies channelSlot: its content is not used,
// and a null answer means that the bytes have to be written with memcpy.
void setBodyCommandChannelFloat(CBodyCommand& command, int32_t index, float value)
{
    if (index < 0 || index >= kChannelFloats)
        return;
    float scratch;
    if (float* slot = channelSlot(command.channels, index, &scratch))
        *slot = value;
    else
        std::memcpy(command.channels.controllerData + (index - 4) * 4, &value, sizeof(float));
}

// The same id gives the same key every time, which is what makes a new command replace the
// player's old entry. Id 0 gives sequence 1 and id 5 gives 6.
CGuid CIdleAnimateProcess::commandKey(uint8_t id)
{
    // Predictor 62 with derived 254 is never handed out or derived by
    // requests; the sequence names the player.
    return CGuid::make(0, 62, 254, uint64_t(id) + 1);
}

CIdleAnimateProcess::CIdleAnimateProcess() : m_values("CIdleAnimateProcess", kIdleAnimateSlots) {}

// Each listed player takes one of three ways: without a wish to idle his command is let go, with a
// new idle a command is started, and otherwise the running command is kept and its float pair
// exchanged.
void CIdleAnimateProcess::update(lua_State* L, const Inputs& in, const CIdList& ids, const CIdManager& manager,
                                 CGameEntityManager& state, Time now)
{
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        const uint8_t id = ids.ids[i];
        const CIdleSelectionContext* selection = findPoolRecord<CIdleSelectionContext>(in.selections, id);
        CLocalIdleContext* local = findPoolRecord<CLocalIdleContext>(in.locals, id);
        CIdleAnimateContext* animate = findPoolRecord<CIdleAnimateContext>(in.animates, id);
        CIdleAnimateChannels* channels = findPoolRecord<CIdleAnimateChannels>(in.channels, id);
        // A missing selection record counts the same as shouldIdle being 0.
        if (!selection || !selection->shouldIdle) {
            // Let go at once; the command is not stopped.
            if (animate)
                dropCommand(state, *animate);
            // Clearing matters because the selection update sets the vector and hand flags but
            // never takes them back. Without it the next idle would start with the values of this
            // one.
            if (channels)
                channels->clear();
            continue;
        }
        const CPlayerAnimationRecord* record = findPoolRecord<CPlayerAnimationRecord>(in.animations, id);
        CPlayerAnimation* animation = record ? record->resolve() : nullptr;
        // Nothing has been changed for this player yet, so the start is simply tried again on the
        // next update.
        if (!local || !animate || !channels || !animation)
            continue;

        CBodyCommand* command = heldCommand(state, *animate);
        // A command that has finished still counts as long as the state holds it, so an idle does
        // not start over under the same guid.
        bool keep = command && animate->guid == local->guid;
        CIdleAnimationCommand* started = findPoolRecord<CIdleAnimationCommand>(in.idleCommands, id);
        // The same idle under a new guid is not restarted within the hold time. With a hold time
        // of 2 s and a start at 10 s, it is kept at 11.5 s and at 12 s, but started again at 12.1
        // s. The context's guid is left alone meanwhile, so this test repeats on each update until
        // the time is over.
        if (!keep && started && started->command == local->idleId) {
            const double since = Time::toSeconds(Time::subtract(now, started->time));
            keep = since > 0 && since <= double(in.config->idleSelectionHoldTime);
        }
        if (!keep) {
            // The mark is set before the start and whether or not it succeeds. An idle that could
            // not be started is therefore held back by the test above as well, and tried again
            // once the hold time is over.
            if (CIdleAnimationCommand* mark = acquireIdleRecord<CIdleAnimationCommand>(in.idleCommands, id, &manager)) {
                mark->command = local->idleId;
                mark->time = now;
            }
            // The old command is let go first, so that commandRef does not still name it when the
            // service lacks the idle or the start fails.
            dropCommand(state, *animate);
            if (in.service->hasIdle(local->idleId))
                startIdle(L, *animation, in.service->getIdleAnimName(local->idleId), *local, *channels, now, state, id,
                          *animate);
            animate->guid = local->guid;
            // With the flag at 0, the pair is read from the new command once it plays, and the
            // pair of the previous idle is not written into it.
            channels->isControllerPairSynced = 0;
            channels->controllerPair = vec2{0, 0};
            continue;
        }
        if (command && command->isPlaying()) {
            // The first pass with a playing command reads channels 2 and 3 into controllerPair.
            // Later passes write the pair back, so whoever changes it in between steers the pose
            // direction of the command.
            if (channels->isControllerPairSynced) {
                setBodyCommandChannelFloat(*command, 2, channels->controllerPair.x);
                setBodyCommandChannelFloat(*command, 3, channels->controllerPair.y);
            } else {
                channels->controllerPair = vec2{bodyCommandChannelFloat(*command, 2), bodyCommandChannelFloat(*command, 3)};
                channels->isControllerPairSynced = 1;
            }
        }
    }
}

// Gathers pointers for a single update. They are fetched anew each time, so a slot that a script
// has set again takes effect on the next call.
CIdleAnimateProcess::Inputs CIdleAnimateProcess::luaFetch(lua_State* L) const
{
    Inputs in;
    in.config = static_cast<const CIdleSelectionConfig*>(m_values.fetch(L, kConfig));
    in.idleCommands = m_values.fetchPool(L, kPlayerIdleCommands, int32_t(sizeof(CIdleAnimationCommand)));
    in.animations = m_values.fetchPool(L, kPlayerAnimationPool, int32_t(sizeof(CPlayerAnimationRecord)));
    in.channels = m_values.fetchPool(L, kAnimateChannelsPool, int32_t(sizeof(CIdleAnimateChannels)));
    in.animates = m_values.fetchPool(L, kAnimateContextPool, int32_t(sizeof(CIdleAnimateContext)));
    in.selections = m_values.fetchPool(L, kSelectionContextPool, int32_t(sizeof(CIdleSelectionContext)));
    in.locals = m_values.fetchPool(L, kLocalIdleContextPool, int32_t(sizeof(CLocalIdleContext)));
    in.service = static_cast<const CIdleService*>(m_values.fetch(L, kIdleService));
    return in;
}

CUpdateIdleSelectionContextProcess::CUpdateIdleSelectionContextProcess()
    : m_values("CUpdateIdleSelectionContextProcess", kUpdateSelectionSlots)
{
}

// Copies what the sequence functions request into the records that CIdleAnimateProcess reads.
// shouldIdle is set but never cleared here, so a player whose functions stop asking keeps his last
// request until something else resets it.
void CUpdateIdleSelectionContextProcess::update(CIdPool* functions, CIdPool* selections, CIdPool* channels,
                                                const CIdList& ids, const CIdManager& manager,
                                                const CGameEntityManager& state)
{
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        const uint8_t id = ids.ids[i];
        CIdleSelectionContext* selection = acquireIdleRecord<CIdleSelectionContext>(selections, id, &manager);
        const CSequenceFunctionHandle* handle = findPoolRecord<CSequenceFunctionHandle>(functions, id);
        if (!selection || !handle)
            continue;
        CIdleAnimateChannels* out = findPoolRecord<CIdleAnimateChannels>(channels, id);
        // The functions are taken in order and later ones overwrite earlier ones: if the first
        // asks for group A and the second for group B, B remains. Optional values mix, so a vector
        // from the first survives when the second brings none.
        for (int32_t f = 0; f < handle->count && f < CSequenceFunctionHandle::kCapacity; ++f) {
            const CSequenceFunction* function = handle->functionAt(state, f);
            if (!function)
                continue;
            CSequenceIdleRequest request;
            function->writeIdleRequest(&request);
            if (!request.shouldIdle)
                continue;
            selection->shouldIdle = 1;
            // The function refused a name over 47 bytes when it was made.
            selection->idleGroupName.set(request.idleGroupName.isNull() ? "" : request.idleGroupName.c_str());
            if (!out)
                continue;
            // The target position and its flag are copied even when the request has none, which
            // switches off an earlier target. The values below are copied only when present.
            out->idleTargetPosition = request.firstPair;
            out->hasIdleTargetPosition = request.hasFirstPair;
            if (request.hasSecondPair) {
                out->controllerPair = request.secondPair;
                // Marked as synced, the requested pair is written to the playing command and not
                // replaced by the command's own.
                out->isControllerPairSynced = 1;
            }
            if (request.hasFirstVector) {
                out->channelVectorA = request.firstVector;
                out->hasChannelVectorA = true;
            }
            if (request.hasSecondVector) {
                out->channelVectorB = request.secondVector;
                out->hasChannelVectorB = true;
            }
            if (request.hasExtraName) {
                // The name is turned into its permanent id here, the form startIdle compares. A
                // null name is stored as 0 and still sets the flag.
                out->handedness = request.extraName.isNull() ? 0 : paPermanentNames::idOf(request.extraName.c_str());
                out->hasHandedness = 1;
            }
        }
    }
}

void CUpdateIdleSelectionContextProcess::luaUpdate(lua_State* L, const CIdList& given, const CIdManager& manager,
                                                   CGameEntityManager& state)
{
    // The update works on its own copy of the list, taken before the pools are fetched from Lua.
    const CIdList ids = given;
    CIdPool* functions = m_values.fetchPool(L, kSequenceFunctionPool, int32_t(sizeof(CSequenceFunctionHandle)));
    CIdPool* selections = m_values.fetchPool(L, kSelectionContextPool, int32_t(sizeof(CIdleSelectionContext)));
    CIdPool* channels = m_values.fetchPool(L, kAnimateChannelsPool, int32_t(sizeof(CIdleAnimateChannels)));
    update(functions, selections, channels, ids, manager, state);
}

// ---------------------------------------------------------------- Lua classes "CIdleAnimateProcess", "CUpdateIdleSelectionContextProcess"

paLuaClassInfo g_CIdleAnimateProcessClassInfo;
paLuaClassInfo g_CUpdateIdleSelectionContextProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCIdleAnimateProcess, g_CIdleAnimateProcessRegistration);

namespace {

// update(ids, idManager, state, now): the state holds the idle commands.
void animateUpdate(CIdleAnimateProcess& process, lua_State* L, CIdList* given, CIdManager* manager,
                   CGameEntityManager* state, Time now)
{
    // The list is copied before luaFetch works on the Lua state, so the update does not depend on
    // the caller's list staying unchanged.
    const CIdList ids = *given;
    CIdleAnimateProcess::update(L, process.luaFetch(L), ids, *manager, *state, now);
}

void selectionContextUpdate(CUpdateIdleSelectionContextProcess& process, lua_State* L, CIdList* ids, CIdManager* manager,
                     CGameEntityManager* state)
{
    // The state serves only to find the sequence functions here; update takes it as const.
    process.luaUpdate(L, *ids, *manager, *state);
}

} // namespace

void luaRegisterCIdleAnimateProcess(paLuaTableScope& scope)
{
    // The record and service classes come first, because the slot tables refer to their class
    // infos.
    luaRunClassRegistration(scope, g_CIdleContextRegistration);
    luaRunClassRegistration(scope, g_CIdleServiceRegistration);
    luaRunClassRegistration(scope, g_CFieldingEventRecordsRegistration);
    luaRunClassRegistration(scope, g_CPlayerAnimationRecordRegistration);
    luaRunClassRegistration(scope, g_CActionSequenceRegistration);
    {
        using P = CIdleAnimateProcess; // the class TV_PROCESS_SLOT binds
        // All the inputs are slots, while ids, manager, state and time are passed with each update
        // call.
        luaBeginClass<P>(scope, "CIdleAnimateProcess")
            .ownedConstructor<>()
            TV_PROCESS_SLOT("config", P::kConfig)
            TV_PROCESS_SLOT("playerIdleCommands", P::kPlayerIdleCommands)
            TV_PROCESS_SLOT("playerAnimationPool", P::kPlayerAnimationPool)
            TV_PROCESS_SLOT("animateChannelsPool", P::kAnimateChannelsPool)
            TV_PROCESS_SLOT("animateContextPool", P::kAnimateContextPool)
            TV_PROCESS_SLOT("selectionContextPool", P::kSelectionContextPool)
            TV_PROCESS_SLOT("localIdleContextPool", P::kLocalIdleContextPool)
            TV_PROCESS_SLOT("idleService", P::kIdleService)
            .method("update", &animateUpdate);
    }
    using P = CUpdateIdleSelectionContextProcess; // the class TV_PROCESS_SLOT binds
    // selectionContextPool and animateChannelsPool are written here and read by
    // CIdleAnimateProcess, so a script has to give both processes the same two pools.
    luaBeginClass<P>(scope, "CUpdateIdleSelectionContextProcess")
        .ownedConstructor<>()
        TV_PROCESS_SLOT("sequenceFunctionPool", P::kSequenceFunctionPool)
        TV_PROCESS_SLOT("selectionContextPool", P::kSelectionContextPool)
        TV_PROCESS_SLOT("animateChannelsPool", P::kAnimateChannelsPool)
        .method("update", &selectionContextUpdate);
}
