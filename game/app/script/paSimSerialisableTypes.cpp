#include "game/app/script/paSimSerialisableTypes.h"

#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/panet/lockstep/requests/CDeferredRequest.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/transport/CMessage.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "engine/panet/transport/UserId.h"
#include "engine/panet/lockstep/requests/kuSetWriteStateRequest.h"
#include "engine/panet/marshal/paMarshalMembers.h"
#include "engine/panet/transport/paNetworkStringTable.h"
#include "engine/panet/lockstep/packages/paPackage.h"
#include "engine/panet/exchange/paMessageFragments.h"
#include "engine/panet/transport/paBarrierMessages.h"
#include "engine/panet/transport/paPacketFragment.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/lockstep/state/paSessionState.h"
#include "engine/panet/lockstep/state/paSolidSessionState.h"
#include "engine/panet/lockstep/state/paSyncStringTable.h"
#include "engine/panet/lockstep/state/paSyncStringTableEntry.h"
#include "engine/panet/lockstep/clock/paTimeMessage.h"
#include "engine/panet/codec/paValueCoders.h"
#include "engine/panet/lockstep/paWelcomeMessage.h"
#include "engine/panet/service/paMemberConnectedMessage.h"
#include "game/physics/scene/CPhysicsEnum.h"
#include "game/physics/scene/CPhysicsObjectStateSerialisable.h"
#include "game/players/delivery/CBattingEntity.h"
#include "game/fielding/behaviour/CGamerChangeRequest.h"
#include "game/metagame/clubs/paFieldingManagerWire.h"
#include "game/metagame/clubs/CMatchClubSerialisable.h"
#include "game/metagame/players/CPlayerSerialisable.h"
#include "game/players/stamina/CConfidenceRequest.h"
#include "game/players/delivery/CPlayerStartInfoData.h"
#include "game/players/stamina/CStaminaRequest.h"
#include "game/players/modifiers/CWeatherModifier.h"
#include "game/rules/match/CMatchStateSerialisable.h"
#include "game/rules/format/CMatchTypeSerialisable.h"
#include "game/rules/pitch/CPitchCracks.h"
#include "game/sim/state/CGameStateHashResult.h"
#include "game/sim/ids/CGuid.h"
#include "game/sim/ids/GamerId.h"
#include "game/sim/state/CSimulationRequest.h"
#include "game/sim/prediction/kuMovementPredictionMessage.h"
#include "game/sim/locomotion/CStrikerMovementInfo.h"
#include "game/movement/idles/CIdleContextRequests.h"
#include "game/movement/requests/CMovementRequest.h"
#include "game/movement/requests/paMovementCommandTypes.h"

namespace {

// ---- Entries whose subsystem is not built: every coding fails, by name.

bool refuse(paMarshalContext& context, const char* name)
{
    context.serialiser->setFailed();
    return paMarshalFail(context, "%s cannot be coded yet (its subsystem is not built)", name);
}

// Value types and the movement command family carry no entry, so each
// placeholder names itself.
#define TV_REFUSING_VALUE(name) [](paMarshalContext& context) { return refuse(context, name); }

// ---- Value types of bound value classes

// Writing codes the T on top of the Lua stack; reading pushes a new one.
template <class T, class Wire, void (*Code)(paSerialiser&, Wire*)>
bool codeValueClass(paMarshalContext& context)
{
    lua_State* L = context.L;
    const paLuaClassInfo* info = paLuaClassOf<T>::info();
    T value{};
    if (context.serialiser->isWriting()) {
        const void* instance = luaToClassInstance(L, info, -1);
        if (!instance)
            return paMarshalFail(context, "a %s expected, got %s", info->name, luaL_typename(L, -1));
        value = *static_cast<const T*>(instance);
    }
    Wire wire = Wire(value);
    Code(*context.serialiser, &wire);
    if (!context.serialiser->isOk())
        return paMarshalFail(context, "%s: the block ends inside it", info->name);
    if (context.serialiser->isReading())
        luaPushValue(L, T(wire));
    return true;
}

// A quaternion travels as a vec4 of its x, y, z and w.
struct QuatWire : vec4 {
    QuatWire() = default;
    explicit QuatWire(const quat& q) : vec4(q.x, q.y, q.z, q.w) {}
    explicit operator quat() const { return quat(x, y, z, w); }
};
void codeQuatWire(paSerialiser& s, QuatWire* value) { serialiseVec4(s, value); }

struct TimeWire {
    int64_t microseconds = 0;
    TimeWire() = default;
    explicit TimeWire(const Time& t) : microseconds(t.microseconds) {}
    explicit operator Time() const { return Time{microseconds}; }
};
void codeTimeWire(paSerialiser& s, TimeWire* value) { serialiseInt64Delta(s, &value->microseconds); }

// The zero id is nil in Lua both ways.
bool codeGuid(paMarshalContext& context)
{
    lua_State* L = context.L;
    uint64_t value = 0;
    if (context.serialiser->isWriting() && !lua_isnil(L, -1)) {
        const void* guid = luaToClassInstance(L, &g_CGuidClassInfo, -1);
        if (!guid)
            return paMarshalFail(context, "a CGuid or nil expected, got %s", luaL_typename(L, -1));
        value = static_cast<const CGuid*>(guid)->value;
    }
    serialiseRangedUInt64(*context.serialiser, &value, ~uint64_t(0));
    if (!context.serialiser->isOk())
        return paMarshalFail(context, "CGuid: the block ends inside it");
    if (context.serialiser->isReading())
        luaPushValue(L, CGuid(value));
    return true;
}

// ---- "CMessage" and "CSimulationRequest": script tables with a native part,
// coded member by member as their type's description says.

void bindMessage(lua_State* L, int index) { CMessage::init(paLuaTable(L, index)); }
void bindSimulationRequest(lua_State* L, int index) { CSimulationRequest::init(L, index); }

template <class T, const paLuaClassInfo* Info, void (*Bind)(lua_State*, int)>
bool codeScriptObjectLua(paMarshalContext& context, const CMarshallerEntry& entry)
{
    lua_State* L = context.L;
    if (context.serialiser->isWriting()) {
        if (!luaToClassInstance(L, Info, -1))
            return paMarshalFail(context, "%s: a %s table expected, got %s", entry.name.c_str(), Info->name,
                                 luaL_typename(L, -1));
        return paCodeStruct(context, entry);
    }
    // Running out of handle slots would raise a Lua error in the middle of
    // decoding; a peer's block fails instead.
    if (luaSharedSlotsInUse() >= paLuaObjectHandle::kSlotCount) {
        context.serialiser->setFailed();
        return paMarshalFail(context, "no Lua handle slot is free for a %s", entry.name.c_str());
    }
    if (!paCodeStruct(context, entry))
        return false;
    // Binding needs the table to name its type, as every table made from a
    // bound description does unless the script's classes hide it.
    if (CMarshaller::typeIndexOfTable(L, -1) != entry.index) {
        lua_settop(L, -2);
        context.serialiser->setFailed();
        return paMarshalFail(context, "%s: the decoded table does not lead back to its type", entry.name.c_str());
    }
    Bind(L, lua_gettop(L));
    return true;
}

template <class T, const paLuaClassInfo* Info, void (*Bind)(lua_State*, int)>
bool codeScriptObjectNative(paMarshalContext& context, const CMarshallerEntry& entry, paMarshalObject** object)
{
    lua_State* L = context.L;
    if (!L || !lua_checkstack(L, 8)) {
        context.serialiser->setFailed();
        return paMarshalFail(context, "%s: no Lua state to code a script's object", entry.name.c_str());
    }
    if (context.serialiser->isWriting()) {
        // A script type of another base (a message named as a request, say).
        T* typed = dynamic_cast<T*>(*object);
        if (!typed) {
            context.serialiser->setFailed();
            return paMarshalFail(context, "%s: the object is not a %s", entry.name.c_str(), Info->name);
        }
        typed->push(L);
        // The type was read when the object was made; a table that names
        // another type since then would be read as that one.
        if (CMarshaller::typeIndexOfTable(L, -1) != entry.index) {
            lua_settop(L, -2);
            context.serialiser->setFailed();
            return paMarshalFail(context, "%s: the table no longer leads back to its type", entry.name.c_str());
        }
        const bool ok = paCodeStruct(context, entry);
        lua_settop(L, -2);
        return ok;
    }
    if (!codeScriptObjectLua<T, Info, Bind>(context, entry))
        return false;
    T* native = static_cast<T*>(luaToClassInstance(L, Info, -1));
    // Its table is about to leave the stack: held strongly until its first
    // holder lets go, the collector cannot take it while the caller owns it.
    native->setTable(paLuaObjectHandle::kStrongTable);
    lua_settop(L, -2);
    *object = native;
    return true;
}

} // namespace

void registerSimSerialisableTypes(CMarshallingRegistrar& r)
{
    // Values (1-18).
    r.registerValueType("vec2", codeValueClass<vec2, vec2, serialiseVec2>);
    r.registerValueType("vec3", codeValueClass<vec3, vec3, serialiseVec3>);
    r.registerValueType("vec4", codeValueClass<vec4, vec4, serialiseVec4>);
    r.registerValueType("quat", codeValueClass<quat, QuatWire, codeQuatWire>);
    r.registerValueType("Time", codeValueClass<Time, TimeWire, codeTimeWire>);
    r.registerValueType("CMatchType", serialiseMatchTypeValue);
    r.registerValueType("WeatherModifierType", serialiseWeatherModifierTypeValue);
    r.registerValueType("CGuid", codeGuid);
    // The wire keeps this name; the record calls itself "paPlayerStartInfoData".
    r.registerValueType("CPlayerStartInfoData", serialisePlayerStartInfoDataValue);
    r.registerValueType("CPhysicsEnum", serialisePhysicsEnumValue);
    r.registerValueType("CContactType", serialiseContactTypeValue);
    r.registerValueType("CConnectionType", serialiseConnectionTypeValue);
    r.registerValueType("UserId", codeValueClass<UserId, UserId, serialiseUserId>);
    r.registerValueType("GamerId", codeGamerIdValue);
    r.registerValueType(CMatchClubSerialisable::kRegisteredName, serialiseMatchClubSerialisableValue);
    r.registerValueType(CPlayerSerialisable::kRegisteredName, serialisePlayerSerialisableValue);
    r.registerValueType("CFieldingManager", serialiseFieldingManagerValue);
    r.registerValueType("COnlineTournament", TV_REFUSING_VALUE("COnlineTournament"));

    // Lua classes (19-20).
    r.registerBaseClass("CMessage", codeScriptObjectLua<CMessage, &g_CMessageClassInfo, bindMessage>,
                        codeScriptObjectNative<CMessage, &g_CMessageClassInfo, bindMessage>);
    r.registerBaseClass(
        "CSimulationRequest",
        codeScriptObjectLua<CSimulationRequest, &g_CSimulationRequestClassInfo, bindSimulationRequest>,
        codeScriptObjectNative<CSimulationRequest, &g_CSimulationRequestClassInfo, bindSimulationRequest>);

    // Objects and messages (21-47).
    CDeferredRequest::registerType(r);
    CMovementRequest::registerType(r);
    CGamerChangeRequest::registerType(r);
    CGameStateHashResult::registerType(r);
    kuMovementPredictionMessage::registerType(r);
    paTimeMessage::registerType(r);
    paPackage::registerTypes(r); // "paSessionPackage", then "paSimulationPackage"
    paSyncStringTable::registerType(r);
    paSyncStringTableEntry::registerType(r);
    paSessionState::registerType(r);
    paSolidSessionState::registerType(r);
    paWelcomeMessage::registerType(r);
    paNetworkStringTable::StringTableMessageStringAck::registerType(r);
    paPacketFragment::registerType(r);
    paMessageFragmentsHeader::registerType(r);
    paMessageFragmentAck::registerType(r);
    paMessageFragment::registerType(r);
    paBarrierArrivalMessage::registerType(r);
    paBarrierReleaseTimeMessage::registerType(r);
    paMemberConnectedMessage::registerType(r);
    kuSetWriteStateRequest::registerType(r);
    CIdleContextRequest::registerType(r);
    CIdleContextBatchRequest::registerType(r);
    CCancelIdleContextRequest::registerType(r);
    CCancelIdleContextBatchRequest::registerType(r);
    CRequestList::registerType(r);

    // Movement commands (48-62).
    // The base is abstract: a command travels as its kind.
    r.registerObjectType("CMovementCommand", [](paMarshalContext& context) {
        context.serialiser->setFailed();
        return paMarshalFail(context, "CMovementCommand is coded as its kind, never as the base");
    });
    registerMovementCommandTypes(r);
    // Registered under the registry's names (the wire indices); each
    // object's type name is its own ("paConfidenceRequest", "paStaminaRequest").
    CConfidenceRequest::registerType(r);
    CStaminaRequest::registerType(r);

    // Records (63-67).
    CMatchStateSerialisable::registerType(r);
    CMatchTypeSerialisable::registerType(r);
    // Registered under the registry's name (its wire index); the object's
    // type name is "paPhysicsObjectStateSerialisable".
    CPhysicsObjectStateSerialisable::registerType(r);
    paPitchCrackImpactData::registerType(r);
    CStrikerMovementInfo::registerType(r);
}

// Unity builds compile this file with others: its macros end here.
#undef TV_REFUSING_VALUE
