#pragma once
// The idle requests: the only changes to the game state's replicated idle
// contexts ("idleContextPool"). One player's choice or cancellation, or a
// batch of up to 32 players' sharing one base guid (entry i's guid is the
// base's derived by i + 1, predictor 63) and, for choices, one base start
// time and seed. CIdleRequestProcess turns the selection's parameter pools
// into requests; CUpdateLocalIdleContextProcess brings each local idle
// context into line with the replicated one.
//
// Bytes from peers fail their message when a batch claims more than 32
// entries, a player id decodes as 128 or a group name passes 47 bytes;
// start times saturate.
#include "engine/core/math/paRandom.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/panet/lockstep/CRequest.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "engine/panet/marshal/paSerialisable.h"
#include "game/movement/idles/CIdleContext.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CIdList;
class CIdManager;
class CRequestList;

constexpr int32_t kIdleBatchCapacity = 32;
// The batch start offset range: 0 to 20 s by 0.01 s (2,000 steps, 2,001 values).
constexpr uint64_t kIdleOffsetValues = 2001;
uint64_t quantiseIdleOffset(double seconds);
double dequantiseIdleOffset(uint64_t step);

class CIdleContextRequest final : public paSerialisable<CIdleContextRequest, CRequest> {
public:
    static constexpr const char* kRegisteredName = "paIdleContextRequest";

    CIdleContextRequest() = default;
    CIdleContextRequest(uint8_t id, const CIdleContextRequestParams& params) : m_id(id), m_params(params) {}

    paString typeName() const override { return registeredName(); }
    const paLuaClassInfo* getClassInfo() const override;
    bool accepts(Time time, StateRef state) override;
    void apply(Time time, StateRef state, bool& writeRequested) override;
    bool serialiseFields(paSerialiser& s);

    uint8_t id() const { return m_id; }
    const CIdleContextRequestParams& params() const { return m_params; }

private:
    uint8_t m_id = 128;
    CIdleContextRequestParams m_params;
};

class CIdleContextBatchRequest final : public paSerialisable<CIdleContextBatchRequest, CRequest> {
public:
    static constexpr const char* kRegisteredName = "paIdleContextBatchRequest";

    paString typeName() const override { return registeredName(); }
    const paLuaClassInfo* getClassInfo() const override;
    bool accepts(Time, StateRef) override { return true; }
    void apply(Time time, StateRef state, bool& writeRequested) override;
    bool serialiseFields(paSerialiser& s);

    // Appends an entry, rebasing the held offsets when it starts earlier;
    // false when full.
    bool add(uint8_t id, const CIdleContextRequestParams& params);
    // Entry i as apply builds it.
    CIdleContextRequestParams entryParams(int32_t i, Random& random) const;

    int32_t count() const { return m_count; }
    uint8_t idAt(int32_t i) const { return m_ids[i]; }
    uint64_t offsetAt(int32_t i) const { return m_offsets[i]; }
    Time baseStartTime() const { return m_baseStartTime; }

    CGuid baseGuid;
    int32_t baseRandomSeed = 0;

private:
    Time m_baseStartTime{Time::kMaxTime};
    int32_t m_count = 0;
    uint8_t m_ids[kIdleBatchCapacity] = {};
    CIdleGroupName m_names[kIdleBatchCapacity];
    uint64_t m_offsets[kIdleBatchCapacity] = {};
    uint64_t m_durations[kIdleBatchCapacity] = {};
    uint8_t m_idleIds[kIdleBatchCapacity] = {};
    bool m_flavours[kIdleBatchCapacity] = {};
};

class CCancelIdleContextRequest final : public paSerialisable<CCancelIdleContextRequest, CRequest> {
public:
    static constexpr const char* kRegisteredName = "paCancelIdleContextRequest";

    CCancelIdleContextRequest() = default;
    CCancelIdleContextRequest(uint8_t id, const CCancelIdleContextRequestParams& params) : m_id(id), m_params(params) {}

    paString typeName() const override { return registeredName(); }
    const paLuaClassInfo* getClassInfo() const override;
    // No context for the player, or one whose guid is the cancelled one.
    bool accepts(Time time, StateRef state) override;
    void apply(Time time, StateRef state, bool& writeRequested) override;
    bool serialiseFields(paSerialiser& s);

private:
    uint8_t m_id = 128;
    CCancelIdleContextRequestParams m_params;
};

class CCancelIdleContextBatchRequest final : public paSerialisable<CCancelIdleContextBatchRequest, CRequest> {
public:
    static constexpr const char* kRegisteredName = "paCancelIdleContextBatchRequest";

    paString typeName() const override { return registeredName(); }
    const paLuaClassInfo* getClassInfo() const override;
    bool accepts(Time, StateRef) override { return true; }
    void apply(Time time, StateRef state, bool& writeRequested) override;
    bool serialiseFields(paSerialiser& s);

    bool add(uint8_t id, const CGuid& cancelled);
    int32_t count() const { return m_count; }

    CGuid baseGuid;

private:
    int32_t m_count = 0;
    uint8_t m_ids[kIdleBatchCapacity] = {};
    CGuid m_cancelled[kIdleBatchCapacity];
};

// Sends the selection's parameters: one entry gives a single request, two or
// more batches of up to 32 (each with its own first guid). It empties
// nothing: the selection does at its next update.
class CIdleRequestProcess {
public:
    enum Slot : int32_t { kCancelParamsPool, kParamsPool, kSlotCount };

    CIdleRequestProcess();
    static void update(CIdPool* cancels, CIdPool* params, CRequestList& out);

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }
    void luaUpdate(lua_State* L, CRequestList& out);

private:
    paProcessSlotValues<kSlotCount> m_values;
};

// Local idle contexts follow the replicated ones: a context is stale when,
// not predicted, its guid differs from the replicated one, or, predicted,
// the guid it was predicted from does; a stale one takes the replicated
// context whole. confirmedGuid stays.
class CUpdateLocalIdleContextProcess {
public:
    enum Slot : int32_t { kLocalPool, kSlotCount };

    CUpdateLocalIdleContextProcess();
    static void update(CIdPool* locals, const CIdPool* replicated, const CIdList& ids, const CIdManager& manager);

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }
    void luaUpdate(lua_State* L, const CIdList& ids, const CIdManager& manager, CGameEntityManager& state);

private:
    paProcessSlotValues<kSlotCount> m_values;
};

constexpr const char* kIdleContextPoolName = "idleContextPool";

PA_LUA_CLASS(CIdleContextRequest, g_CIdleContextRequestClassInfo);
PA_LUA_CLASS(CIdleContextBatchRequest, g_CIdleContextBatchRequestClassInfo);
PA_LUA_CLASS(CCancelIdleContextRequest, g_CCancelIdleContextRequestClassInfo);
PA_LUA_CLASS(CCancelIdleContextBatchRequest, g_CCancelIdleContextBatchRequestClassInfo);
PA_LUA_CLASS(CIdleRequestProcess, g_CIdleRequestProcessClassInfo);
PA_LUA_CLASS(CUpdateLocalIdleContextProcess, g_CUpdateLocalIdleContextProcessClassInfo);
extern int32_t g_CIdleContextRequestsRegistration;
// The four request classes and the two processes.
void luaRegisterCIdleContextRequests(paLuaTableScope& scope);
