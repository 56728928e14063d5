/*
 * Carries idle choices and cancellations from parameter pools into the replicated idle contexts,
 * and from there into the local ones. CIdleRequestProcess packs pool entries into single or batch
 * requests, serialiseFields reads or writes a request with one field order for both directions,
 * and apply changes the records of the players named. Batches send base values instead of a new
 * guid per entry, so entry order, and for choices the order of random draws, must be the same
 * wherever a batch is applied. CUpdateLocalIdleContextProcess then compares guids and replaces
 * local contexts that no longer match. The rest binds these classes to Lua.
 */
#include "game/movement/idles/CIdleContextRequests.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "engine/panet/codec/paQuantise.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/state/paProcessSlotBinding.h"

#include <cstdint>
#include <limits>

namespace {

// Must agree with kIdleOffsetValues: 20 s in steps of 0.01 s gives steps 0 to 2000, which is 2001
// values.
constexpr range1D kIdleOffsetRange{0.0f, 20.0f, 0.01f, false};
constexpr uint64_t kGuidValues = UINT64_MAX; // 2^64 - 1
constexpr uint32_t kPlayerIdValues = 129;

const paString& groupNameCategory()
{
    static const paString category = paString::makePermanent("IdleGroupName");
    return category;
}

// Looks the pool up by name and record size together, so the caller can treat its elements as
// CIdleContext. Gives null when the state holds no game state, and callers pass that on to the
// record lookups.
CIdPool* idlePool(StateRef state)
{
    return state.gameState ? state.gameState->findPool(kIdleContextPoolName, int32_t(sizeof(CIdleContext))) : nullptr;
}

// A player id: range 129 on the wire; 128 (no player) fails a read.
void serialisePlayerId(paSerialiser& s, uint8_t* id)
{
    serialiseRangedUInt8(s, id, kPlayerIdValues);
    if (s.isReading() && *id >= kIdCount)
        s.setFailed();
}

// A group name through the string table; over 47 bytes fails a read.
void serialiseGroupName(paSerialiser& s, CIdleGroupName* name)
{
    // When writing, the text comes from the fixed buffer; when reading, it starts empty and
    // serialiseString fills it.
    paString text = s.isReading() ? paString() : readFixedText(name->text);
    serialiseString(s, paSerialisedString{&text, &groupNameCategory()});
    // A null string is stored as an empty name. set is tried only while the stream is still good,
    // and its refusal fails the whole message.
    if (s.isReading() && s.isOk() && !name->set(text.isNull() ? "" : text.c_str(), text.isNull() ? 0 : size_t(text.length())))
        s.setFailed();
}

void serialiseGuid(paSerialiser& s, CGuid* guid) { serialiseRangedUInt64(s, &guid->value, kGuidValues); }

// A step of a duration range: only values in the range are written.
void serialiseDuration(paSerialiser& s, uint64_t* step)
{
    // The clamp writes back through the pointer, so after sending, the sender's own request holds
    // the same step the receivers get.
    if (!s.isReading() && *step >= kIdleDurationValues)
        *step = kIdleDurationValues - 1;
    serialiseRangedUInt64(s, step, kIdleDurationValues);
}

// Sends the count as one byte. A read of 33 or more fails the stream and leaves the old count in
// place, so the fixed arrays of 32 are not indexed with a number taken unchecked from the wire.
void serialiseCount(paSerialiser& s, int32_t* count)
{
    uint8_t n = uint8_t(*count);
    serialiseUInt8(s, &n);
    if (s.isReading()) {
        if (n > kIdleBatchCapacity)
            s.setFailed();
        else
            *count = n;
    }
}

// Keeps the base's machine and sequence and varies just the derived number. Callers pass i + 1, so
// the 32 entries of a full batch use 1 to 32, and any machine holding the base guid computes the
// same guids.
CGuid batchGuid(const CGuid& base, int32_t derived)
{
    return CGuid::make(base.machine(), CGuid::kDerivedPredictor, uint32_t(derived), base.sequence());
}

} // namespace

// Converts seconds after a batch's base start into 0.01 s steps, for example 1.5 s into step 150.
// Converting back gives the step's time, so anything finer than a step is lost.
uint64_t quantiseIdleOffset(double seconds) { return quantizeToRange(float(seconds), kIdleOffsetRange); }
double dequantiseIdleOffset(uint64_t step) { return double(dequantizeFromRange(step, kIdleOffsetRange)); }

// ---- CIdleContextRequest

bool CIdleContextRequest::accepts(Time, StateRef) { return true; }

// Writes the choice over whatever the player's context holds; unlike a single cancellation, it
// compares no guid first.
void CIdleContextRequest::apply(Time, StateRef state, bool&)
{
    if (CIdleContext* context = acquireIdleRecord<CIdleContext>(idlePool(state), m_id, state.idManager))
        context->apply(m_params);
}

// The order of these calls is the wire layout. Adding, removing or moving a field changes the
// format for both reading and writing, so all peers need the same order.
bool CIdleContextRequest::serialiseFields(paSerialiser& s)
{
    serialisePlayerId(s, &m_id);
    serialiseGroupName(s, &m_params.idleGroupName);
    serialiseInt64Delta(s, &m_params.startTime.microseconds);
    serialiseDuration(s, &m_params.quantizedDuration);
    serialiseUInt8(s, &m_params.idleId);
    serialiseGuid(s, &m_params.guid);
    serialiseInt32(s, &m_params.randomSeed);
    // The flag travels as a bool, and the write back leaves isFlavour as exactly 0 or 1 on the
    // sending side too.
    bool flavour = m_params.isFlavour != 0;
    serialiseBool(s, &flavour);
    m_params.isFlavour = flavour ? 1 : 0;
    return s.isOk();
}

// ---- CIdleContextBatchRequest

bool CIdleContextBatchRequest::add(uint8_t id, const CIdleContextRequestParams& params)
{
    if (m_count >= kIdleBatchCapacity)
        return false;
    // Keeps the base at the earliest start so that no offset is negative. It begins at kMaxTime,
    // so the first entry normally sets it, with no offsets to move yet. With starts of 10 s and 11
    // s held as steps 0 and 100, adding 9.5 s gives a shift of 0.5 s: the steps become 50 and 150,
    // and the new entry gets 0.
    if (params.startTime < m_baseStartTime) {
        const double shift = Time::toSeconds(Time::subtract(m_baseStartTime, params.startTime));
        // Must run before m_baseStartTime changes, because the held offsets still count from the
        // old base.
        for (int32_t i = 0; i < m_count; ++i)
            m_offsets[i] = quantiseIdleOffset(dequantiseIdleOffset(m_offsets[i]) + shift);
        m_baseStartTime = params.startTime;
    }
    // The entry's own guid and random seed are not kept; entryParams makes both from the batch's
    // base values.
    m_ids[m_count] = id;
    m_names[m_count] = params.idleGroupName;
    m_offsets[m_count] = quantiseIdleOffset(Time::toSeconds(Time::subtract(params.startTime, m_baseStartTime)));
    m_durations[m_count] = params.quantizedDuration;
    m_idleIds[m_count] = params.idleId;
    m_flavours[m_count] = params.isFlavour != 0;
    ++m_count;
    return true;
}

// Advances the caller's generator by one draw, so the seed of entry i depends on the calls made
// before it. To get the values apply uses, seed the generator with baseRandomSeed and call this
// for entries 0, 1, 2 and so on without gaps.
CIdleContextRequestParams CIdleContextBatchRequest::entryParams(int32_t i, Random& random) const
{
    CIdleContextRequestParams params;
    params.idleGroupName = m_names[i];
    // Step 150 becomes about 1,500,000 microseconds after the base. The addition saturates because
    // a base start read from the wire may lie close to the limit of the time type.
    params.startTime = saturatingIdleTime(m_baseStartTime, int64_t(dequantiseIdleOffset(m_offsets[i]) * 1000000.0));
    params.quantizedDuration = m_durations[i];
    params.guid = batchGuid(baseGuid, i + 1);
    params.randomSeed = random.nextInt31();
    params.idleId = m_idleIds[i];
    params.isFlavour = m_flavours[i] ? 1 : 0;
    return params;
}

void CIdleContextBatchRequest::apply(Time, StateRef state, bool&)
{
    CIdPool* pool = idlePool(state);
    // One generator serves the whole batch. Creating it inside the loop would give all entries the
    // same seed.
    Random random(baseRandomSeed);
    for (int32_t i = 0; i < m_count; ++i) {
        // Built before the record is acquired, so an entry that gets no record still uses up its
        // draw and the entries after it keep their seeds.
        const CIdleContextRequestParams params = entryParams(i, random);
        if (CIdleContext* context = acquireIdleRecord<CIdleContext>(pool, m_ids[i], state.idManager))
            context->apply(params);
    }
}

// The count goes first because a reader needs it to know how many entries follow; the shared base
// values come next, then the entries one by one.
bool CIdleContextBatchRequest::serialiseFields(paSerialiser& s)
{
    serialiseCount(s, &m_count);
    serialiseInt64Delta(s, &m_baseStartTime.microseconds);
    serialiseInt32(s, &baseRandomSeed);
    serialiseGuid(s, &baseGuid);
    // Marks all slots as holding no player before the entries arrive. Slots past the count, or not
    // reached after a failure, then hold 128 rather than 0, which is a real player id.
    if (s.isReading())
        for (int32_t i = 0; i < kIdleBatchCapacity; ++i)
            m_ids[i] = 128;
    // Stops at the first entry that fails, since what follows in the stream can no longer be read
    // in step.
    for (int32_t i = 0; i < m_count && s.isOk(); ++i) {
        serialisePlayerId(s, &m_ids[i]);
        serialiseGroupName(s, &m_names[i]);
        // As with durations, an offset past the last step is sent as 2000 and stored back here.
        if (!s.isReading() && m_offsets[i] >= kIdleOffsetValues)
            m_offsets[i] = kIdleOffsetValues - 1;
        serialiseRangedUInt64(s, &m_offsets[i], kIdleOffsetValues);
        serialiseDuration(s, &m_durations[i]);
        serialiseUInt8(s, &m_idleIds[i]);
        serialiseBool(s, &m_flavours[i]);
    }
    return s.isOk();
}

// ---- CCancelIdleContextRequest

bool CCancelIdleContextRequest::accepts(Time, StateRef state)
{
    // Refuses a cancellation that arrives after its idle was replaced: the context then carries a
    // newer guid, and cancelling would stop the wrong idle. A player with no context passes, and
    // apply then does nothing.
    const CIdleContext* context = findPoolRecord<CIdleContext>(idlePool(state), m_id);
    return !context || context->guid == m_params.cancelledGuid;
}

// Looks the record up without acquiring one, so a cancellation does not create a context for a
// player who has none.
void CCancelIdleContextRequest::apply(Time, StateRef state, bool&)
{
    if (CIdleContext* context = findPoolRecord<CIdleContext>(idlePool(state), m_id))
        context->cancel(m_params.newGuid);
}

bool CCancelIdleContextRequest::serialiseFields(paSerialiser& s)
{
    serialiseGuid(s, &m_params.cancelledGuid);
    serialiseGuid(s, &m_params.newGuid);
    serialisePlayerId(s, &m_id);
    return s.isOk();
}

// ---- CCancelIdleContextBatchRequest

bool CCancelIdleContextBatchRequest::add(uint8_t id, const CGuid& cancelled)
{
    // Reports a full batch to the caller and leaves it unchanged.
    if (m_count >= kIdleBatchCapacity)
        return false;
    m_ids[m_count] = id;
    m_cancelled[m_count] = cancelled;
    ++m_count;
    return true;
}

void CCancelIdleContextBatchRequest::apply(Time, StateRef state, bool&)
{
    CIdPool* pool = idlePool(state);
    // The derived number follows the entry's position and not the number cancelled. If entry 1 is
    // skipped, entry 2 still gets derived number 3, so machines agree on its guid whichever
    // entries they skip.
    for (int32_t i = 0; i < m_count; ++i) {
        CIdleContext* context = findPoolRecord<CIdleContext>(pool, m_ids[i]);
        if (context && !context->guid.isZero() && !m_cancelled[i].isZero())
            context->cancel(batchGuid(baseGuid, i + 1));
    }
}

// Sends the base of the new guids once and the cancelled guid per entry; apply derives the new
// ones, so they take no room on the wire.
bool CCancelIdleContextBatchRequest::serialiseFields(paSerialiser& s)
{
    serialiseCount(s, &m_count);
    serialiseGuid(s, &baseGuid);
    for (int32_t i = 0; i < m_count && s.isOk(); ++i) {
        serialisePlayerId(s, &m_ids[i]);
        serialiseGuid(s, &m_cancelled[i]);
    }
    return s.isOk();
}

// ---- CIdleRequestProcess

namespace {

// ORDER: CIdleRequestProcess::Slot.
const paProcessSlot kIdleRequestSlots[] = {
    {"cancelIdleContextRequestParamsPool", &g_CCancelIdleContextRequestParamsClassInfo, nullptr},
    {"idleContextRequestParamsPool", &g_CIdleContextRequestParamsClassInfo, nullptr},
};

// Slot kLocalPool is index 0 here, and the same name is bound in luaRegisterCIdleContextRequests.
const paProcessSlot kUpdateLocalSlots[] = {
    {"localIdleContextPool", &g_CLocalIdleContextClassInfo, nullptr},
};

// Counts the entries that may be read as T. A missing pool or one with another element size counts
// as empty, which keeps the casts in update from reading foreign records, and the count is capped
// at the capacity.
template <class T>
int32_t usedCount(const CIdPool* pool)
{
    if (!pool || pool->elementSize != int32_t(sizeof(T)))
        return 0;
    return pool->count < pool->capacity ? pool->count : pool->capacity;
}

} // namespace

CIdleRequestProcess::CIdleRequestProcess() : m_values("CIdleRequestProcess", kIdleRequestSlots) {}

// Cancellations are added to the list before choices. The requests are allocated here and handed
// to the list as raw pointers; nothing in this method frees them.
void CIdleRequestProcess::update(CIdPool* cancels, CIdPool* params, CRequestList& out)
{
    const int32_t cancelCount = usedCount<CCancelIdleContextRequestParams>(cancels);
    if (cancelCount == 1) {
        out.add(new CCancelIdleContextRequest(cancels->positionToId()[0],
                                              *static_cast<const CCancelIdleContextRequestParams*>(cancels->elementAt(0))));
    } else {
        // Batches of 32, each under its own first entry's new guid.
        for (int32_t first = 0; first < cancelCount && cancelCount > 1; first += kIdleBatchCapacity) {
            // With 40 cancellations, the first batch takes positions 0 to 31 and the second 32 to
            // 39. With 33, the last batch holds a single entry and is still a batch.
            auto* batch = new CCancelIdleContextBatchRequest();
            batch->baseGuid = static_cast<const CCancelIdleContextRequestParams*>(cancels->elementAt(first))->newGuid;
            for (int32_t p = first; p < cancelCount && p < first + kIdleBatchCapacity; ++p)
                batch->add(cancels->positionToId()[p],
                           static_cast<const CCancelIdleContextRequestParams*>(cancels->elementAt(p))->cancelledGuid);
            out.add(batch);
        }
    }
    const int32_t paramCount = usedCount<CIdleContextRequestParams>(params);
    if (paramCount == 1) {
        out.add(new CIdleContextRequest(params->positionToId()[0],
                                        *static_cast<const CIdleContextRequestParams*>(params->elementAt(0))));
    } else {
        for (int32_t first = 0; first < paramCount && paramCount > 1; first += kIdleBatchCapacity) {
            // The inner loop stops at 32 entries, so add has room and its result needs no check.
            auto* batch = new CIdleContextBatchRequest();
            batch->baseGuid = static_cast<const CIdleContextRequestParams*>(params->elementAt(first))->guid;
            for (int32_t p = first; p < paramCount && p < first + kIdleBatchCapacity; ++p)
                batch->add(params->positionToId()[p], *static_cast<const CIdleContextRequestParams*>(params->elementAt(p)));
            out.add(batch);
        }
    }
}

// Either pool may be left unset by the script; it is then passed as null, which usedCount treats
// as empty, so the other pool is still sent.
void CIdleRequestProcess::luaUpdate(lua_State* L, CRequestList& out)
{
    CIdPool* cancels = m_values[kCancelParamsPool].isValid()
                           ? m_values.fetchPool(L, kCancelParamsPool, int32_t(sizeof(CCancelIdleContextRequestParams)))
                           : nullptr;
    CIdPool* params = m_values[kParamsPool].isValid()
                          ? m_values.fetchPool(L, kParamsPool, int32_t(sizeof(CIdleContextRequestParams)))
                          : nullptr;
    update(cancels, params, out);
}

// ---- CUpdateLocalIdleContextProcess

CUpdateLocalIdleContextProcess::CUpdateLocalIdleContextProcess()
    : m_values("CUpdateLocalIdleContextProcess", kUpdateLocalSlots)
{
}

// Walks the given ids, so local contexts of players not in the list are left as they are. The same
// holds for a listed player with no replicated context: the local one is neither cleared nor
// cancelled.
void CUpdateLocalIdleContextProcess::update(CIdPool* locals, const CIdPool* replicated, const CIdList& ids,
                                            const CIdManager& manager)
{
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        const uint8_t id = ids.ids[i];
        const CIdleContext* source = findPoolRecord<CIdleContext>(replicated, id);
        if (!source)
            continue;
        CLocalIdleContext* local = acquireIdleRecord<CLocalIdleContext>(locals, id, &manager);
        if (!local)
            continue;
        // A choice predicted over guid A stays while the replicated context still holds A, which
        // means the game state has not moved on yet. Once it holds another guid, the prediction
        // gives way, whether it was right or not.
        const bool stale = local->isPredicted ? local->confirmedGuid != source->guid : local->guid != source->guid;
        if (stale)
            local->takeReplicated(*source);
    }
}

// The local pool comes from the script's slot and the replicated one from the game state by name.
// The slot is fetched with no validity test, so it should be set before update is called.
void CUpdateLocalIdleContextProcess::luaUpdate(lua_State* L, const CIdList& given, const CIdManager& manager,
                                               CGameEntityManager& state)
{
    const CIdList ids = given;
    CIdPool* locals = m_values.fetchPool(L, kLocalPool, int32_t(sizeof(CLocalIdleContext)));
    update(locals, state.findPool(kIdleContextPoolName, int32_t(sizeof(CIdleContext))), ids, manager);
}

// ---------------------------------------------------------------- Lua classes of the idle requests and their processes

paLuaClassInfo g_CIdleContextRequestClassInfo;
paLuaClassInfo g_CIdleContextBatchRequestClassInfo;
paLuaClassInfo g_CCancelIdleContextRequestClassInfo;
paLuaClassInfo g_CCancelIdleContextBatchRequestClassInfo;
paLuaClassInfo g_CIdleRequestProcessClassInfo;
paLuaClassInfo g_CUpdateLocalIdleContextProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCIdleContextRequests, g_CIdleContextRequestsRegistration);

// Each override names its own class, so a request held as a CRequest still reports its concrete
// Lua class.
const paLuaClassInfo* CIdleContextRequest::getClassInfo() const { return &g_CIdleContextRequestClassInfo; }
const paLuaClassInfo* CIdleContextBatchRequest::getClassInfo() const { return &g_CIdleContextBatchRequestClassInfo; }
const paLuaClassInfo* CCancelIdleContextRequest::getClassInfo() const { return &g_CCancelIdleContextRequestClassInfo; }
const paLuaClassInfo* CCancelIdleContextBatchRequest::getClassInfo() const
{
    return &g_CCancelIdleContextBatchRequestClassInfo;
}

namespace {

// A default-built request holds 128, for which the flag is false, so a script can tell it from a
// real player id.
paLuaOptional<int32_t> requestId(const CIdleContextRequest& request)
{
    return {int32_t(request.id()), request.id() < kIdCount};
}
// Returns by value, so changes a script makes to the result do not reach the request.
CIdleContextRequestParams requestParams(const CIdleContextRequest& request) { return request.params(); }
// The list must not be null, as it is dereferenced at once.
void idleRequestUpdate(CIdleRequestProcess& process, lua_State* L, CRequestList* out) { process.luaUpdate(L, *out); }
void updateLocalUpdate(CUpdateLocalIdleContextProcess& process, lua_State* L, CIdList* ids, CIdManager* manager,
                       CGameEntityManager* state)
{
    process.luaUpdate(L, *ids, *manager, *state);
}

} // namespace

void luaRegisterCIdleContextRequests(paLuaTableScope& scope)
{
    // The base class and the idle parameter classes are registered first, because the classes
    // below derive from or return them.
    luaRunClassRegistration(scope, g_CRequestRegistration);
    luaRunClassRegistration(scope, g_CIdleContextRegistration);
    luaBeginClass<CIdleContextRequest, CRequest>(scope, "CIdleContextRequest")
        .property("id", &requestId)
        .property("params", &requestParams);
    // This and the two cancellation classes bind no members of their own; scripts handle them
    // through what CRequest offers.
    luaBeginClass<CIdleContextBatchRequest, CRequest>(scope, "CIdleContextBatchRequest");
    luaBeginClass<CCancelIdleContextRequest, CRequest>(scope, "CCancelIdleContextRequest");
    luaBeginClass<CCancelIdleContextBatchRequest, CRequest>(scope, "CCancelIdleContextBatchRequest");
    {
        using P = CIdleRequestProcess; // the class TV_PROCESS_SLOT binds
        // The inner block limits the alias P, which is declared again below for the other process.
        // The slot macro relies on that name, so both uses need it.
        luaBeginClass<P>(scope, "CIdleRequestProcess")
            .ownedConstructor<>()
            TV_PROCESS_SLOT("cancelIdleContextRequestParamsPool", P::kCancelParamsPool)
            TV_PROCESS_SLOT("idleContextRequestParamsPool", P::kParamsPool)
            .method("update", &idleRequestUpdate);
    }
    using P = CUpdateLocalIdleContextProcess; // the class TV_PROCESS_SLOT binds
    luaBeginClass<P>(scope, "CUpdateLocalIdleContextProcess")
        .ownedConstructor<>()
        TV_PROCESS_SLOT("localIdleContextPool", P::kLocalPool)
        .method("update", &updateLocalUpdate);
}
