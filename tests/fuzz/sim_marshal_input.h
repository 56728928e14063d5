#pragma once
// Decodes arbitrary bytes as a peer's block of the simulation's objects: the
// marshaller built over the game's registrations (registerSimSerialisableTypes)
// and script types bound on the request and message bases, whose members are
// the game's value types (CGuid, CMatchType, vectors, Time, UserId) and its
// objects (CMatchTypeSerialisable, the hash result, deferred requests and
// request lists, any type at all). Decoded stamina, confidence and gamer
// change requests, and the four idle requests, are also applied to a small
// state of player records. Lua and native objects are read in turn
// until the block fails; every object that decodes is written, read back and
// written again, and both writings must give the same bytes. Shared by the
// fuzz target and the replay of its corpus; false when a round trip is not
// stable (a crash, a Lua panic or a sanitizer report is the other failure).
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/lockstep/requests/CDeferredRequest.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/transport/CMessage.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "engine/panet/transport/UserId.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "game/app/script/paSimSerialisableTypes.h"
#include "game/fielding/behaviour/CGamerChangeRequest.h"
#include "game/movement/idles/CIdleContextRequests.h"
#include "game/sim/objects/CGamerControlState.h"
#include "game/sim/state/CAuthorityInfo.h"
#include "game/players/stamina/CConfidenceInfo.h"
#include "game/players/stamina/CConfidenceRequest.h"
#include "game/players/stamina/CStaminaFunction.h"
#include "game/players/stamina/CStaminaRequest.h"
#include "game/players/modifiers/CWeatherModifier.h"
#include "game/rules/format/CMatchTypeSerialisable.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/state/CGameStateHashResult.h"
#include "game/sim/ids/CGuid.h"
#include "game/sim/state/CSimulationRequest.h"
#include "tests/support/marshal_blocks.h"

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace simmarshalfuzz {

// Script types as the game's scripts bind them: a request, a message and a
// plain struct, leading back to their descriptions through _CLASSES.
inline const char* const kDescriptions = R"(
    local function m(name, code, extra)
        local d = extra or {}
        d.name, d.__marshalling_type = name, code
        return d
    end
    local function value(name, type) return m(name, 6, {instance_type = type}) end
    local function object(name, type) return m(name, 5, {instance_type = type}) end
    Bowl = {__type = "Bowl", __ctype = "CSimulationRequest", Members = {ByIndex = {
        m("pace", 0), m("line", 1), m("flag", 7), m("text", 2), m("name", 3, {string_category = "names"}),
        value("bowler", "CGuid"), value("rules", "CMatchType"), value("aim", "vec2"), value("at", "vec3"),
        value("colour", "vec4"), value("spin", "quat"), value("when", "Time"), value("who", "UserId"),
        m("weather", 4, {encapsulated_type = value("weather", "WeatherModifierType")}),
        object("image", "CMatchTypeSerialisable"), m("hash", 4, {encapsulated_type = object("hash", "CGameStateHashResult")}),
        m("deferred", 4, {encapsulated_type = object("deferred", "CDeferredRequest")}),
        m("next", 4, {encapsulated_type = object("next", "Anything")}),
        m("move", 4, {encapsulated_type = object("move", "CMovementCommand")}),
        m("maybe", 4, {encapsulated_type = value("guid", "CGuid")}),
        m("fielders", 8, {encapsulated_type = value("fielder", "CGuid")}),
        m("notes", 9, {encapsulated_type = m("note", 2)}),
        m("skipped", 10),
    }}}
    Bowl.__index = Bowl
    Shout = {__type = "Shout", __ctype = "CMessage", Members = {ByIndex = {
        m("loud", 1), value("from", "CGuid"), value("rules", "CMatchType"),
        m("request", 4, {encapsulated_type = object("request", "Anything")}),
    }}}
    Shout.__index = Shout
    Plain = {__type = "Plain", Members = {ByIndex = {
        m("n", 1), value("guid", "CGuid"), m("inner", 4, {encapsulated_type = object("inner", "Anything")}),
        m("types", 8, {encapsulated_type = value("type", "CMatchType")}),
    }}}
    Plain.__index = Plain
    _CLASSES = {Bowl = Bowl, Shout = Shout, Plain = Plain}
    registrar:bind("Bowl", Bowl)
    registrar:bind("Shout", Shout)
    registrar:bind("Plain", Plain)
)";

// A Lua state with the classes the simulation's types push, and the
// marshaller built over the game's registrations and the script types above.
class SimMarshalWorld {
public:
    SimMarshalWorld()
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        luaCreateBridgeRegistries(L);
        luaCreateBoundTypeRegistry(L);
        const paLuaCurrentState current(L);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setglobal(L, "native");
        {
            paLuaTableScope scope(L);
            luaRegisterVec2(scope);
            luaRunClassRegistration(scope, g_vec3Registration);
            luaRegisterVec4(scope);
            luaRegisterQuat(scope);
            luaRegisterTime(scope);
            luaRegisterUserId(scope);
            luaRegisterCGuid(scope);
            luaRegisterCMatchTypeSerialisable(scope);
            luaRegisterCGameStateHashResult(scope);
            luaRegisterCMessage(scope);
            luaRegisterCSimulationRequest(scope);
            luaRegisterCRequestList(scope);
            luaRegisterCDeferredRequest(scope);
            luaRegisterCMarshallingRegistrar(scope);
            luaRunClassRegistration(scope, g_CWeatherModifierRegistration);
            luaRunClassRegistration(scope, g_CConfidenceRequestRegistration);
            luaRunClassRegistration(scope, g_CStaminaRequestRegistration);
            luaRunClassRegistration(scope, g_CGamerChangeRequestRegistration);
        }
        registerSimSerialisableTypes(registrar);
        luaPushValue<CMarshallingRegistrar*>(L, &registrar);
        lua_setglobal(L, "registrar");
        if (luaL_dostring(L, kDescriptions) != 0 || !marshaller.build(L, &registrar))
            __builtin_trap();
        for (int32_t i = 0; i < 4; ++i)
            m_ids.allocateId(0);
        m_players = new CGameEntityManager();
        const uint32_t stamina = m_players->allocate(
            uint32_t(CIdPool::totalSize(4, int32_t(sizeof(CStaminaFunction)))), "staminaFunctionPool");
        const uint32_t confidence = m_players->allocate(
            uint32_t(CIdPool::totalSize(4, int32_t(sizeof(CConfidenceInfo)))), "confidenceInfoPool");
        CIdPool* records = ::new (m_players->data() + stamina) CIdPool(4, int32_t(sizeof(CStaminaFunction)));
        CIdPool* infos = ::new (m_players->data() + confidence) CIdPool(4, int32_t(sizeof(CConfidenceInfo)));
        for (uint8_t id = 0; id < 2; ++id) {
            ::new (records->insert(id, &m_ids)) CStaminaFunction();
            ::new (infos->insert(id, &m_ids)) CConfidenceInfo{0.5f, 0.5f, 0.5f};
        }
        // Control states for players 0 to 2 (0 held by gamer 0), authority for 0 to 3.
        const uint32_t controls = m_players->allocate(
            uint32_t(CIdPool::totalSize(4, int32_t(sizeof(CGamerControlState)))), "gamerControlStatePool");
        const uint32_t authority = m_players->allocate(
            uint32_t(CIdPool::totalSize(4, int32_t(sizeof(CAuthorityInfo)))), "authorityInfoPool");
        CIdPool* states = ::new (m_players->data() + controls) CIdPool(4, int32_t(sizeof(CGamerControlState)));
        CIdPool* masks = ::new (m_players->data() + authority) CIdPool(4, int32_t(sizeof(CAuthorityInfo)));
        for (uint8_t id = 0; id < 4; ++id) {
            if (id < 3) {
                CGamerControlState* state = ::new (states->insert(id, &m_ids)) CGamerControlState();
                state->localGamerIndex = id == 0 ? 0 : -1;
                state->hasLocalGamerIndex = id == 0;
            }
            ::new (masks->insert(id, &m_ids)) CAuthorityInfo(CAuthorityInfo::forParticipant(0));
        }
        // Idle contexts: room for three, players 0 and 1 start with one.
        const uint32_t idles = m_players->allocate(
            uint32_t(CIdPool::totalSize(3, int32_t(sizeof(CIdleContext)))), kIdleContextPoolName);
        CIdPool* contexts = ::new (m_players->data() + idles) CIdPool(3, int32_t(sizeof(CIdleContext)));
        for (uint8_t id = 0; id < 2; ++id)
            (::new (contexts->insert(id, &m_ids)) CIdleContext())->guid = CGuid(uint64_t(id) + 1);
    }
    ~SimMarshalWorld()
    {
        delete m_players;
        marshaller.clear();
        luaCloseBridgedState(L);
        currentLuaState = nullptr;
    }
    SimMarshalWorld(const SimMarshalWorld&) = delete;
    SimMarshalWorld& operator=(const SimMarshalWorld&) = delete;

    bool feed(const uint8_t* data, size_t size);

    lua_State* L = nullptr;
    CMarshallingRegistrar registrar;
    CMarshaller marshaller;

private:
    void applyPlayerRequest(paMarshalObject* object);
    void checkIdleContexts() const;
    bool stableNativeRoundTrip(paMarshalObject* object);
    bool stableLuaRoundTrip();
    int32_t m_inputs = 0;
    // Players 0 to 3 in a state of four stamina records at most and four
    // confidence records (ids 0 and 1 start with a record of each).
    CIdManager m_ids;
    CGameEntityManager* m_players = nullptr;
};

// A peer's stamina or confidence request applied as the simulation applies
// it, to a state with both pools: whatever its id, name and values, it
// changes only the records it names and leaves the pools sound.
inline void SimMarshalWorld::applyPlayerRequest(paMarshalObject* object)
{
    CRequest* request = dynamic_cast<CStaminaRequest*>(object);
    if (!request)
        request = dynamic_cast<CConfidenceRequest*>(object);
    if (!request)
        request = dynamic_cast<CGamerChangeRequest*>(object);
    if (!request)
        request = dynamic_cast<CIdleContextRequest*>(object);
    if (!request)
        request = dynamic_cast<CIdleContextBatchRequest*>(object);
    if (!request)
        request = dynamic_cast<CCancelIdleContextRequest*>(object);
    if (!request)
        request = dynamic_cast<CCancelIdleContextBatchRequest*>(object);
    if (!request)
        return;
    const StateRef ref{m_players, &m_ids, nullptr, nullptr, 0};
    bool write = false;
    if (request->accepts(Time{1000}, ref))
        request->apply(Time{1000}, ref, write);
    const CIdPool* records = static_cast<const CIdPool*>(m_players->findNamed("staminaFunctionPool"));
    const CIdPool* infos = static_cast<const CIdPool*>(m_players->findNamed("confidenceInfoPool"));
    for (int32_t p = 0; p < records->count; ++p) {
        const CStaminaFunction* record = static_cast<const CStaminaFunction*>(records->elementAt(p));
        if (record->fn[kStaminaFunctionNameBytes - 1] != 0 || !(record->base >= 0.0f && record->base <= 1.0f))
            __builtin_trap();
    }
    for (int32_t p = 0; p < infos->count; ++p) {
        const float confidence = static_cast<const CConfidenceInfo*>(infos->elementAt(p))->confidence;
        if (!(confidence >= 0.0f && confidence <= 1.0f))
            __builtin_trap();
    }
    // Gamer indices stay 0 to 6 (or absent at -1); authority names machine 0 or 1.
    const CIdPool* states = static_cast<const CIdPool*>(m_players->findNamed("gamerControlStatePool"));
    for (int32_t p = 0; p < states->count; ++p) {
        const auto* state = static_cast<const CGamerControlState*>(states->elementAt(p));
        if (state->hasLocalGamerIndex ? !(state->localGamerIndex >= 0 && state->localGamerIndex < 7)
                                      : state->localGamerIndex != -1)
            __builtin_trap();
    }
    const CIdPool* masks = static_cast<const CIdPool*>(m_players->findNamed("authorityInfoPool"));
    for (int32_t p = 0; p < masks->count; ++p) {
        const uint8_t mask = static_cast<const CAuthorityInfo*>(masks->elementAt(p))->mask;
        if (mask != 1 && mask != 2)
            __builtin_trap();
    }
    checkIdleContexts();
}

// Idle contexts stay within their pool, names within 47 bytes, histories
// within 16 entries, and an idle never ends before it starts nor lasts past
// the 60 s a duration can say.
inline void SimMarshalWorld::checkIdleContexts() const
{
    const CIdPool* contexts = static_cast<const CIdPool*>(m_players->findNamed(kIdleContextPoolName));
    if (contexts->count > contexts->capacity)
        __builtin_trap();
    for (int32_t p = 0; p < contexts->count; ++p) {
        const auto* context = static_cast<const CIdleContext*>(contexts->elementAt(p));
        if (contexts->positionToId()[p] >= 128 || context->idleGroupName.text[CIdleGroupName::kMaxLength] != 0 ||
            context->recentCount > CIdleContext::kHistoryCapacity)
            __builtin_trap();
        if (context->isAnimationActive) {
            const int64_t length = Time::subtract(context->endTime, context->startTime).microseconds;
            if (length < 0 || length > 60 * 1000000)
                __builtin_trap();
        }
    }
}

// A decoded native object written, read back and written again gives one
// block (it is destroyed).
inline bool SimMarshalWorld::stableNativeRoundTrip(paMarshalObject* object)
{
    applyPlayerRequest(object);
    const std::vector<uint8_t> first = tvtest::writeObject(marshaller, object);
    object->destroy();
    if (first.empty())
        return false;
    paMarshalObject* again = tvtest::readObject(marshaller, first);
    if (!again)
        return false;
    const std::vector<uint8_t> second = tvtest::writeObject(marshaller, again);
    again->destroy();
    return first == second;
}

// The decoded value on top written, read back and written again gives one
// block. Only scripts' types travel as Lua objects, and each decodes to a
// table leading back to its type (the bases refuse one that does not, and
// _CLASSES holds every plain type here), so every one must write back.
inline bool SimMarshalWorld::stableLuaRoundTrip()
{
    if (!lua_istable(L, -1) || CMarshaller::typeIndexOfTable(L, -1) < 0)
        return false;
    const std::vector<uint8_t> first = tvtest::writeLuaObject(marshaller);
    if (first.empty() || !tvtest::readLuaObject(marshaller, first))
        return false;
    const std::vector<uint8_t> second = tvtest::writeLuaObject(marshaller);
    lua_settop(L, -2);
    return first == second;
}

inline bool SimMarshalWorld::feed(const uint8_t* data, size_t size)
{
    const paLuaCurrentState current(L);
    const bool sound = tvtest::decodePeerBlock(
        marshaller, L, data, size, [&](paMarshalObject* object) { return stableNativeRoundTrip(object); },
        [&] { return stableLuaRoundTrip(); });
    if (++m_inputs % 256 == 0)
        lua_gc(L, LUA_GCCOLLECT, 0);
    return sound;
}

} // namespace simmarshalfuzz
