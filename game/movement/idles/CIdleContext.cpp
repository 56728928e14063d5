/*
 * Turns idle requests into the state of a player's idle choice and exposes the idle records to
 * Lua. Applying a request to a context derives the end time from the quantised duration, marks the
 * animation active and logs the idle id in a short history; cancelling or clearing makes it
 * inactive. The local copy goes through the same steps but first records whether the change was
 * predicted, and its shared fields can be overwritten from the replicated record. The rest is
 * small adapters between the records' bytes, fixed texts and guids and the Lua values bound in the
 * registration function.
 */
#include "game/movement/idles/CIdleContext.h"

#include "engine/core/text/paFixedText.h"
#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "engine/panet/codec/paQuantise.h"
#include "game/sim/state/CGameEntityManager.h"

#include <limits>

namespace {

// Both conversions below use this one range, so a step decodes to the duration it was made from,
// within the step size. Changing it also means changing kIdleDurationValues in the header and
// every peer that exchanges steps.
constexpr range1D kIdleDurationRange{0.0f, 60.0f, 0.001f, false};

} // namespace

bool CIdleGroupName::set(const char* name, size_t length)
{
    return writeFixedIdentifier(text, kWidth, name, length);
}

size_t CIdleGroupName::length() const { return fixedTextLength(text, kWidth); }

Time saturatingIdleTime(Time base, int64_t microseconds)
{
    int64_t sum;
    // The sum can only overflow in the direction of the added span, so its sign picks the end: a
    // base 10 below the maximum plus 100 gives the maximum, not a negative time.
    if (__builtin_add_overflow(base.microseconds, microseconds, &sum))
        sum = microseconds > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return Time{sum};
}

uint64_t quantiseIdleDuration(float seconds) { return quantizeToRange(seconds, kIdleDurationRange); }
float dequantiseIdleDuration(uint64_t step) { return dequantizeFromRange(step, kIdleDurationRange); }

// Keeps the start time, seed, idle id and recent history, so an idle played before the wipe still
// counts as recent.
void CIdleContext::clear()
{
    idleGroupName.clear();
    endTime = Time{0};
    guid = CGuid();
    isAnimationActive = 0;
}

void CIdleContext::apply(const CIdleContextRequestParams& params)
{
    idleGroupName = params.idleGroupName;
    startTime = params.startTime;
    // Widened before scaling to microseconds: 60 s is 60,000,000, beyond the 24 bits a float holds
    // exactly. A decoded 2.5 s ends 2,500,000 after the start, and step 0 ends at the start
    // itself.
    const double seconds = double(dequantiseIdleDuration(params.quantizedDuration));
    endTime = saturatingIdleTime(startTime, int64_t(seconds * 1000000.0));
    idleId = params.idleId;
    guid = params.guid;
    randomSeed = params.randomSeed;
    isFlavour = params.isFlavour ? 1 : 0;
    isAnimationActive = 1;
    // A peer's bytes may claim any count: the history never reads past its room.
    if (recentCount > kHistoryCapacity)
        recentCount = kHistoryCapacity;
    // When full, the oldest id falls out: 15 bytes move down, the count drops to 15, and the new
    // id lands in slot 15, making it 16 again. A claimed count of 200 is first cut to 16 and then
    // takes this same path.
    if (recentCount == kHistoryCapacity) {
        std::memmove(recentIdleIds, recentIdleIds + 1, kHistoryCapacity - 1);
        --recentCount;
    }
    recentIdleIds[recentCount++] = idleId;
}

// Unlike clear, this leaves the end time as it was and takes a new guid, so the cancelled state
// differs by guid from the idle it replaces.
void CIdleContext::cancel(const CGuid& newGuid)
{
    idleGroupName.clear();
    guid = newGuid;
    isAnimationActive = 0;
}

void CLocalIdleContext::setPredicted(bool predicted)
{
    isPredicted = predicted ? 1 : 0;
    // Reads the guid as it stands, so this has to run before the base apply or cancel overwrites
    // it. An unpredicted change leaves confirmedGuid alone.
    if (predicted)
        confirmedGuid = guid;
}

void CLocalIdleContext::apply(const CIdleContextRequestParams& params, bool predicted)
{
    setPredicted(predicted);
    CIdleContext::apply(params);
}

void CLocalIdleContext::cancel(const CGuid& newGuid, bool predicted)
{
    setPredicted(predicted);
    CIdleContext::cancel(newGuid);
}

// The cast limits the assignment to the base part, so confirmedGuid keeps its last value. The
// history count is copied as received; apply clamps it before using it.
void CLocalIdleContext::takeReplicated(const CIdleContext& replicated)
{
    static_cast<CIdleContext&>(*this) = replicated;
    isPredicted = 0;
}

void CIdleAnimateContext::clear(CGameEntityManager& state)
{
    // The record's only handle on the command is commandRef, so the release must come before the
    // reset wipes it. The reset also makes a second clear harmless: it finds 0 and releases
    // nothing.
    if (commandRef != 0)
        state.releaseReference(CGuid(commandRef));
    *this = CIdleAnimateContext();
}

// The name must not be null, since its length is measured with strlen. A name that is too long
// leaves the field unchanged, and luaL_error does not return to the caller.
void luaSetIdleGroupName(lua_State* L, CIdleGroupName& field, const char* name, const char* what)
{
    if (!field.set(name))
        luaL_error(L, "%s \"%s\" is longer than %d bytes", what, name, int(CIdleGroupName::kMaxLength));
}

// ---------------------------------------------------------------- Lua classes of the idle records

paLuaClassInfo g_CIdleSelectionConfigClassInfo;
paLuaClassInfo g_CIdleSelectionContextClassInfo;
paLuaClassInfo g_CIdleContextClassInfo;
paLuaClassInfo g_CLocalIdleContextClassInfo;
paLuaClassInfo g_CIdleContextRequestParamsClassInfo;
paLuaClassInfo g_CCancelIdleContextRequestParamsClassInfo;
paLuaClassInfo g_CIdleAnimateContextClassInfo;
paLuaClassInfo g_CIdleAnimateChannelsClassInfo;
paLuaClassInfo g_CEmotionContextClassInfo;
PA_LUA_REGISTRATION(luaRegisterCIdleContext, g_CIdleContextRegistration);

namespace {

template <class C>
paString groupNameOf(const C& record)
{
    return readFixedText(record.idleGroupName.text);
}
template <class C>
paLuaOptional<CGuid> guidOf(const C& record)
{
    return luaOptionalGuid(record.guid);
}
// An absent guid is stored as the zero guid, because the record has no separate presence flag for
// it.
template <class C>
void setGuid(C& record, paLuaOptional<CGuid> guid)
{
    record.guid = guidOrZero(guid);
}
template <class C>
int32_t idleIdOf(const C& record)
{
    return record.idleId;
}
template <class C>
void setIdleId(C& record, int32_t id)
{
    // Only the low byte is kept: 256 becomes 0, and -1 becomes 255, which is kNoIdle.
    record.idleId = uint8_t(uint32_t(id) & 0xffu);
}
// For CLocalIdleContext this resolves to the inherited clear, so confirmedGuid and isPredicted
// survive a wipe from Lua.
template <class C>
void clearContext(C& record)
{
    record.clear();
}

// The members CIdleContext and CLocalIdleContext share (value classes bind
// no base, so each lists them).
template <class C>
void bindContext(paLuaClass<C>&& c)
{
    // The group name is bound with a getter only, so scripts can change it on a context only by
    // clearing. The local copy's prediction fields are not bound at all.
    c.defaultConstructed()
        .method({"onWipe", "clear"}, &clearContext<C>)
        .field("startTime", &C::startTime)
        .field("endTime", &C::endTime)
        .property("idleId", &idleIdOf<C>, &setIdleId<C>)
        .property("guid", &guidOf<C>, &setGuid<C>)
        .field("randomSeed", &C::randomSeed)
        .template byteFlag<&C::isFlavour>("isFlavour")
        .template byteFlag<&C::isAnimationActive>("isAnimationActive")
        .property("idleGroupName", &groupNameOf<C>);
}

bool selectionShouldIdle(const CIdleSelectionContext& context) { return context.shouldIdle != 0; }

int32_t paramsIdleId(const CIdleContextRequestParams& params) { return params.idleId; }
bool paramsIsFlavour(const CIdleContextRequestParams& params) { return params.isFlavour != 0; }

paLuaOptional<CGuid> animateGuid(const CIdleAnimateContext& context) { return luaOptionalGuid(context.guid); }
bool animateHasCommand(const CIdleAnimateContext& context) { return context.commandRef != 0; }
// The command is held by the game state, so clearing drops the state's reference.
void animateClear(CIdleAnimateContext& context, CGameEntityManager& state) { context.clear(state); }

paLuaOptional<const char*> channelsHandedness(const CIdleAnimateChannels& channels)
{
    return {paPermanentNames::textOf(channels.handedness), channels.hasHandedness != 0};
}
// Handedness is stored as a permanent name id rather than a pointer, which keeps the record plain
// bytes. An absent name resets both the id and the flag, and the getter relies on the flag to tell
// whether a value is present.
void setChannelsHandedness(CIdleAnimateChannels& channels, lua_State* L, paLuaOptional<const char*> name)
{
    channels.handedness = name.present ? paPermanentNames::luaIdOf(L, name.value) : 0;
    channels.hasHandedness = name.present ? 1 : 0;
}

paString emotionOf(const CEmotionContext& context) { return readFixedText(context.emotion.text); }
// Emotions share the group name type, so the same 47-byte limit and error apply.
void setEmotion(CEmotionContext& context, lua_State* L, const char* name)
{
    luaSetIdleGroupName(L, context.emotion, name, "emotion");
}

} // namespace

void luaRegisterCIdleContext(paLuaTableScope& scope)
{
    // CGuid is registered ahead of the classes below because their guid properties hand CGuid
    // values to scripts.
    luaRunClassRegistration(scope, g_CGuidRegistration);
    using Config = CIdleSelectionConfig;
    luaBeginValueClass<Config>(scope, "CIdleSelectionConfig")
        .defaultConstructed()
        .field("minimumScore", &Config::minimumScore)
        .field("idleSelectionLeadTime", &Config::idleSelectionLeadTime)
        .field("idleSelectionHoldTime", &Config::idleSelectionHoldTime)
        .field("idleWaneTime", &Config::idleWaneTime)
        .field("nearbyIdleWeight", &Config::nearbyIdleWeight)
        .field("recentHistoryWeight", &Config::recentHistoryWeight)
        .field("baseWeight", &Config::baseWeight)
        .field("maxLoopCount", &Config::maxLoopCount);
    // Scripts can read this record and clear it, but have no setter for either value.
    luaBeginValueClass<CIdleSelectionContext>(scope, "CIdleSelectionContext")
        .defaultConstructed()
        .method("clear", &CIdleSelectionContext::clear)
        .property("shouldIdle", &selectionShouldIdle)
        .property("idleGroupName", &groupNameOf<CIdleSelectionContext>);
    bindContext(luaBeginValueClass<CIdleContext>(scope, "CIdleContext"));
    bindContext(luaBeginValueClass<CLocalIdleContext>(scope, "CLocalIdleContext"));
    using Params = CIdleContextRequestParams;
    // Fields are read-only here, and neither the quantised duration nor the guid is bound.
    luaBeginValueClass<Params>(scope, "CIdleContextRequestParams")
        .defaultConstructed()
        .property("idleGroupName", &groupNameOf<Params>)
        .readOnlyField("startTime", &Params::startTime)
        .readOnlyField("randomSeed", &Params::randomSeed)
        .property("idleId", &paramsIdleId)
        .property("isFlavour", &paramsIsFlavour);
    luaBeginValueClass<CCancelIdleContextRequestParams>(scope, "CCancelIdleContextRequestParams").defaultConstructed();
    // Scripts learn only whether a command is held, never its reference, so they cannot replace it
    // without the release that clear performs.
    luaBeginValueClass<CIdleAnimateContext>(scope, "CIdleAnimateContext")
        .defaultConstructed()
        .method("clear", &animateClear)
        .property("guid", &animateGuid)
        .property("hasCommand", &animateHasCommand);
    using Channels = CIdleAnimateChannels;
    // Each flagged member pairs a value with its own presence flag, so a vector of zeros can be
    // told from one that was never set.
    luaBeginValueClass<Channels>(scope, "CIdleAnimateChannels")
        .defaultConstructed()
        .method("clear", &Channels::clear)
        .flagged<&Channels::idleTargetPosition, &Channels::hasIdleTargetPosition>("idleTargetPosition")
        .field("controllerPair", &Channels::controllerPair)
        .byteFlag<&Channels::isControllerPairSynced>("isControllerPairSynced")
        .flagged<&Channels::channelVectorA, &Channels::hasChannelVectorA>("channelVectorA")
        .flagged<&Channels::channelVectorB, &Channels::hasChannelVectorB>("channelVectorB")
        .property("handedness", &channelsHandedness, &setChannelsHandedness);
    luaBeginValueClass<CEmotionContext>(scope, "CEmotionContext")
        .defaultConstructed()
        .property("emotion", &emotionOf, &setEmotion);
}
