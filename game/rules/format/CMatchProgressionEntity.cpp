#include "game/rules/format/CMatchProgressionEntity.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "game/rules/format/CMatchType.h"
#include "engine/core/serial/paSaveSchema.h"

#include <cstring>

namespace {

using P = CMatchProgressionEntity;

// ORDER: the save schema. The restrictions list is read by hand, so that a
// stored list is checked before it replaces the record's.
constexpr paSchemaField kMatchProgressionEntityFields[] = {
    PA_SAVED_FIELD(P, firstBattingSide, Raw),
    PA_SAVED_FIELD(P, secondsSinceStartOfDay, Raw),
    PA_SAVED_FIELD(P, day, Raw),
    PA_SAVED_FIELD(P, oversCompleted, Raw),
    PA_SAVED_FIELD(P, oversCompletedToday, Raw),
    PA_SAVED_FIELD(P, totalBallsThisOver, Raw),
    PA_SAVED_FIELD(P, ballsCompletedThisOver, Raw),
    PA_SAVED_FIELD(P, ballsStartedThisOver, Raw),
    PA_SAVED_FIELD(P, noBallsThisOver, Raw),
    PA_SAVED_FIELD(P, widesThisOver, Raw),
    PA_SAVED_FIELD(P, droppedCatchesThisOver, Raw),
    PA_SAVED_FIELD(P, bouncersThisOver, Raw),
    PA_SAVED_FIELD(P, currentInnings, Raw),
    PA_SAVED_FIELD(P, currentSession, Raw),
    PA_SAVED_FIELD(P, sessionStaminaLastRefreshed, Raw),
    PA_SAVED_FIELD(P, wicketsTaken, Raw),
    PA_SAVED_FIELD(P, oversSinceLastWicket, Raw),
    PA_SAVED_FIELD(P, eastEndNewBallAvailableAfterOver, Raw),
    PA_SAVED_FIELD(P, westEndNewBallAvailableAfterOver, Raw),
    PA_SAVED_FIELD(P, flagNewBallAccept, Raw),
    PA_SAVED_FIELD(P, followOnHasBeenEnforced, Raw),
    PA_SAVED_FIELD(P, declaration, Raw),
    PA_SAVED_FIELD(P, matchCompleted, Raw),
    PA_SAVED_FIELD(P, superOverActive, Raw),
    PA_SAVED_FIELD(P, retiredBatsman, Raw),
    PA_SAVED_FIELD(P, eastEndSpellLength, Raw),
    PA_SAVED_FIELD(P, westEndSpellLength, Raw),
    PA_SAVED_FIELD(P, powerplayActivatedAtOver, Raw),
    paCustomField("bowlerRestrictions", int32_t(sizeof(CBowlerRestrictions))),
    PA_SAVED_FIELD(P, bowlerSwitchedThisOver, Raw),
    PA_SAVED_FIELD(P, minutesLostToWeatherToday, Raw),
};
static_assert(sizeof kMatchProgressionEntityFields / sizeof kMatchProgressionEntityFields[0] == 31 && paSchemaDataSize(kMatchProgressionEntityFields) == 210,
              "31 fields and 210 data bytes");

// Counters a script drives wrap rather than overflow.
int32_t plus(int32_t a, int32_t b)
{
    return int32_t(uint32_t(a) + uint32_t(b));
}
int32_t saturated(int64_t v)
{
    return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : int32_t(v));
}

// Over counts are kept in the restrictions' 16-bit words.
uint16_t overWord(int32_t overs)
{
    return uint16_t(overs < 0 ? 0 : (overs > 0xFFFF ? 0xFFFF : overs));
}

} // namespace

CBowlerRestriction* CBowlerRestrictions::find(int32_t fielder)
{
    for (int32_t i = 0; i < used(); ++i)
        if (entries[i].fielder == fielder)
            return &entries[i];
    return nullptr;
}

const CBowlerRestriction* CBowlerRestrictions::find(int32_t fielder) const
{
    return const_cast<CBowlerRestrictions*>(this)->find(fielder);
}

void CMatchProgressionEntity::reset()
{
    memset(static_cast<void*>(this), 0, sizeof *this);
    bowlerRestrictions = CBowlerRestrictions();
    day = 1;
    totalBallsThisOver = -1;
    currentSession = 1;
    sessionStaminaLastRefreshed = 1;
    oversSinceLastWicket = -1;
    eastEndSpellLength = -1;
    westEndSpellLength = -1;
}

void CMatchProgressionEntity::resetForTraining()
{
    oversCompleted = 1;
    oversCompletedToday = 1;
    currentInnings = 1;
    currentSession = 1;
    noBallsThisOver = 0;
    widesThisOver = 0;
    droppedCatchesThisOver = 0;
    wicketsTaken = 0;
    ballsStartedThisOver = 0;
    ballsCompletedThisOver = 0;
    totalBallsThisOver = -1;
    oversSinceLastWicket = -1;
}

void CMatchProgressionEntity::beginNewOver()
{
    totalBallsThisOver = 0;
    ballsCompletedThisOver = 0;
    ballsStartedThisOver = 0;
    failedBowlsThisOver = 0;
    bouncersThisOver = 0;
    injuriesEvaluatedThisOver = 0;
    bowlingLinesShownThisOver = 0;
    pitchMapShownThisOver = 0;
    bowlerSwitchedThisOver = 0;
}

void CMatchProgressionEntity::endOver()
{
    oversCompleted = plus(oversCompleted, 1);
    oversCompletedToday = plus(oversCompletedToday, 1);
    if (oversSinceLastWicket != -1)
        oversSinceLastWicket = plus(oversSinceLastWicket, 1);
    noBallsThisOver = 0;
    widesThisOver = 0;
    droppedCatchesThisOver = 0;
    totalBallsThisOver = -1;
}

int32_t CMatchProgressionEntity::getLegalBallsThisOver() const
{
    const int64_t legal = int64_t(totalBallsThisOver) - widesThisOver - noBallsThisOver;
    return legal < 0 ? 0 : saturated(legal);
}

void CMatchProgressionEntity::beginNewDay()
{
    day = plus(day, 1);
    currentSession = 1;
    sessionStaminaLastRefreshed = 1;
    secondsSinceStartOfDay = 0;
    oversCompletedToday = 0;
    minutesLostToWeatherToday = 0;
}

void CMatchProgressionEntity::beginNewInnings(int32_t newBallAfterOvers, int32_t inningsPerSide)
{
    currentInnings = plus(currentInnings, 1);
    totalBallsThisOver = -1;
    ballsStartedThisOver = -1;
    ballsCompletedThisOver = -1;
    oversSinceLastWicket = -1;
    eastEndSpellLength = -1;
    westEndSpellLength = -1;
    eastEndNewBallAvailableAfterOver = newBallAfterOvers;
    westEndNewBallAvailableAfterOver = newBallAfterOvers;
    oversCompleted = 0;
    noBallsThisOver = 0;
    widesThisOver = 0;
    droppedCatchesThisOver = 0;
    bouncersThisOver = 0;
    wicketsTaken = 0;
    retiredBatsman = 0;
    flagNewBallAccept = 0;
    declaration = 0;
    bowlerRestrictions.count = 0;
    for (uint16_t& over : powerplayActivatedAtOver)
        over = 0;
    if (int64_t(currentInnings) > 2 * int64_t(inningsPerSide))
        superOverActive = 1;
}

int32_t CMatchProgressionEntity::determineCurrentBattingSide() const
{
    const auto other = [](int32_t side) { return side == 1 ? 2 : 1; };
    int32_t side = firstBattingSide;
    if (currentInnings % 2 == 0)
        side = other(side);
    if ((currentInnings > 2 && followOnHasBeenEnforced) || superOverActive)
        side = other(side);
    return side;
}

bool CMatchProgressionEntity::getIsCurrentInningsTheFinalInnings(int32_t inningsPerSide) const
{
    return int64_t(currentInnings) >= 2 * int64_t(inningsPerSide) && currentInnings % 2 == 0;
}

void CMatchProgressionEntity::skipToInningsEnd(const CMatchType& matchType)
{
    oversCompleted = matchType.getMaxOversForInnings(currentInnings - 1, 0);
    totalBallsThisOver = saturated(int64_t(matchType.ballsPerOver) + widesThisOver + noBallsThisOver - 1);
}

void CMatchProgressionEntity::incrementWicketsTaken()
{
    wicketsTaken = plus(wicketsTaken, 1);
    oversSinceLastWicket = 0;
}

void CMatchProgressionEntity::acceptNewBall(int32_t end, int32_t oversUntilNextNewBall)
{
    newBallOver(end) =
        oversUntilNextNewBall > 0 ? saturated(int64_t(oversCompleted) + oversUntilNextNewBall) : kNeverAgain;
    flagNewBallAccept = 0;
}

int32_t CMatchProgressionEntity::newBallAvailableAfterOver(int32_t end) const
{
    return end == 1 ? eastEndNewBallAvailableAfterOver : westEndNewBallAvailableAfterOver;
}

bool CMatchProgressionEntity::newBallAvailableToAccept(int32_t end) const
{
    const int32_t after = newBallAvailableAfterOver(end);
    return after > 0 && totalBallsThisOver == 0 && oversCompleted >= after;
}

bool CMatchProgressionEntity::setRetiredFielder(int32_t fielder)
{
    CBowlerRestriction* entry = bowlerRestrictions.find(fielder);
    if (!entry && bowlerRestrictions.used() >= CBowlerRestrictions::kCapacity)
        return false;
    // One fielder at a time may be off the field.
    for (int32_t i = 0; i < bowlerRestrictions.used(); ++i)
        if (bowlerRestrictions.entries[i].fielder != fielder && bowlerRestrictions.entries[i].isOff())
            clearRetiredFielder(bowlerRestrictions.entries[i].fielder);
    if (!entry) {
        entry = &bowlerRestrictions.entries[bowlerRestrictions.used()];
        *entry = CBowlerRestriction{fielder, 0, 0};
        bowlerRestrictions.count = bowlerRestrictions.used() + 1;
    }
    if (!entry->isOff())
        entry->leftFieldAtOver = uint16_t(CBowlerRestriction::kOffField | (overWord(oversCompleted) & CBowlerRestriction::kOverMask));
    return true;
}

void CMatchProgressionEntity::clearRetiredFielder(int32_t fielder)
{
    CBowlerRestriction* entry = bowlerRestrictions.find(fielder);
    if (!entry || !entry->isOff())
        return;
    const int32_t now = overWord(oversCompleted) & CBowlerRestriction::kOverMask;
    const int32_t off = now - (entry->leftFieldAtOver & CBowlerRestriction::kOverMask);
    // Law 24.2 holds back a fielder absent 15 minutes or more for as long as
    // he was absent; more than 5 overs is the game's measure of that.
    const int32_t from = off > kRestrictionThresholdOvers ? now + off : now;
    if (from > entry->mayBowlFromOver)
        entry->mayBowlFromOver = overWord(from);
    entry->leftFieldAtOver = uint16_t(entry->leftFieldAtOver & CBowlerRestriction::kOverMask);
}

bool CMatchProgressionEntity::isFielderRetired(int32_t fielder) const
{
    const CBowlerRestriction* entry = bowlerRestrictions.find(fielder);
    return entry && entry->isOff();
}

bool CMatchProgressionEntity::isAnyFielderRetired() const
{
    for (int32_t i = 0; i < bowlerRestrictions.used(); ++i)
        if (bowlerRestrictions.entries[i].isOff())
            return true;
    return false;
}

bool CMatchProgressionEntity::isFielderBowlerRestricted(int32_t fielder) const
{
    const CBowlerRestriction* entry = bowlerRestrictions.find(fielder);
    return entry && oversCompleted < entry->mayBowlFromOver;
}

bool CMatchProgressionEntity::isPowerplayQueued() const
{
    for (uint16_t over : powerplayActivatedAtOver)
        if (int64_t(over) > int64_t(oversCompleted) + 1)
            return true;
    return false;
}

void CMatchProgressionEntity::addKeyedFields(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kMatchProgressionEntityFields);
}

void CMatchProgressionEntity::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kMatchProgressionEntityFields);
    blob.writeField(buffer, base, "bowlerRestrictions", &bowlerRestrictions, int32_t(sizeof bowlerRestrictions));
}

bool CMatchProgressionEntity::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = readSchemaFields(blob, buffer, base, this, kMatchProgressionEntityFields);
    CBowlerRestrictions stored = bowlerRestrictions;
    const int32_t read = blob.readField(buffer, base, "bowlerRestrictions", &stored, int32_t(sizeof stored));
    if (read == paKeyedBlob::kError || !stored.isSound()) {
        sound = false;
    } else {
        bowlerRestrictions = stored;
    }
    return sound;
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_EQueuedStateClassInfo;
paLuaClassInfo g_CMatchProgressionEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMatchProgressionEntity, g_CMatchProgressionEntityRegistration);

namespace {

using Powerplay = paLuaRange<1, CMatchProgressionEntity::kPowerplays, "a powerplay is 1 to 4">;

template <auto F>
void addOne(CMatchProgressionEntity& p)
{
    p.*F = plus(p.*F, 1);
}
template <auto F, int32_t V>
void setTo(CMatchProgressionEntity& p)
{
    p.*F = V;
}

void luaSetOversCompleted(CMatchProgressionEntity& p, int32_t n)
{
    p.oversCompleted = n;
}
void luaSetFirstBattingSide(CMatchProgressionEntity& p, int32_t side)
{
    p.firstBattingSide = side;
}
void luaEnforceFollowOn(CMatchProgressionEntity& p, bool on)
{
    p.followOnHasBeenEnforced = on ? 1 : 0;
}
void luaIncrementRetiredBatsman(CMatchProgressionEntity& p, paLuaId)
{
    p.retiredBatsman = plus(p.retiredBatsman, 1);
}
void luaAddSeconds(CMatchProgressionEntity& p, int32_t n)
{
    p.secondsSinceStartOfDay = plus(p.secondsSinceStartOfDay, n);
}
void luaSetSeconds(CMatchProgressionEntity& p, int32_t n)
{
    p.secondsSinceStartOfDay = n;
}
void luaSetSessionStaminaLastRefreshed(CMatchProgressionEntity& p)
{
    p.sessionStaminaLastRefreshed = p.currentSession;
}
void luaSetRetiredFielder(CMatchProgressionEntity& p, lua_State* L, int32_t fielder)
{
    if (!p.setRetiredFielder(fielder))
        luaL_error(L, "setRetiredFielder: fielder %d would be the 12th; the list holds %d fielders", fielder,
                   CBowlerRestrictions::kCapacity);
}
int32_t luaPowerplayOver(const CMatchProgressionEntity& p, Powerplay index)
{
    return p.getPowerPlayActivatedOver(int32_t(index.value) - 1);
}
void luaActivatePowerplay(CMatchProgressionEntity& p, Powerplay index, int32_t over)
{
    p.activatePowerPlay(int32_t(index.value) - 1, over);
}

using MatchProgressionEntity = CMatchProgressionEntity;
#define TV_READ(member) .readOnlyField(#member, &MatchProgressionEntity::member)
#define TV_FLAG(member) .readOnlyByteFlag<&MatchProgressionEntity::member>(#member)
#define TV_FLAG_RW(member) .byteFlag<&MatchProgressionEntity::member>(#member)

} // namespace

void luaRegisterCMatchProgressionEntity(paLuaTableScope& scope)
{
    static const char* const kStates[EQueuedState_Count] = {"None",     "Simulator",         "BigWheel",
                                                            "BigPitch", "BigLines",          "InteractiveReplay",
                                                            "QuillVision", "ThermalVision"};
    luaAddEnum(scope.state(), &g_EQueuedStateClassInfo, "EQueuedState", kStates, EQueuedState_Count);

    luaBeginClass<MatchProgressionEntity>(scope, "CMatchProgressionEntity")
        .ownedConstructor<>()
        TV_READ(day) TV_READ(noBallsThisOver) TV_READ(widesThisOver) TV_READ(totalBallsThisOver)
        TV_READ(bouncersThisOver) TV_READ(currentSession) TV_READ(sessionStaminaLastRefreshed) TV_READ(wicketsTaken)
        TV_READ(oversSinceLastWicket) TV_READ(oversCompleted) TV_READ(oversCompletedToday) TV_READ(failedBowlsThisOver)
        TV_READ(firstBattingSide) TV_READ(retiredBatsman) TV_READ(currentInnings) TV_READ(eastEndSpellLength)
        TV_READ(westEndSpellLength) TV_READ(eastEndNewBallAvailableAfterOver) TV_READ(westEndNewBallAvailableAfterOver)
        TV_READ(secondsSinceStartOfDay)
        TV_FLAG(flagNewBallAccept) TV_FLAG(followOnHasBeenEnforced) TV_FLAG(declaration) TV_FLAG(superOverActive)
        .property("legalBallsCompletedThisOver", &MatchProgressionEntity::getLegalBallsCompletedThisOver)
        .property("totalBallsCompletedThisOver", +[](const MatchProgressionEntity& p) { return p.ballsCompletedThisOver; })
        .property("totalBallsStartedThisOver", &MatchProgressionEntity::getTotalBallsStartedThisOver)
        .field("minutesLostToWeatherToday", &MatchProgressionEntity::minutesLostToWeatherToday)
        .field("droppedCatchesThisOver", &MatchProgressionEntity::droppedCatchesThisOver)
        .enumField<EQueuedState, &CMatchProgressionEntity::queuedState>("queuedState")
        TV_FLAG_RW(injuriesEvaluatedThisOver) TV_FLAG_RW(bowlingLinesShownThisOver) TV_FLAG_RW(pitchMapShownThisOver)
        .assignment("set")
        .method("getInnings", +[](const MatchProgressionEntity& p) { return p.currentInnings; })
        .method("getTotalBallsThisOver", +[](const MatchProgressionEntity& p) { return p.totalBallsThisOver; })
        .method("getLegalBallsThisOver", &MatchProgressionEntity::getLegalBallsThisOver)
        .method("getIsCurrentInningsTheFinalInnings", &MatchProgressionEntity::getIsCurrentInningsTheFinalInnings)
        .method("setOversCompleted", luaSetOversCompleted)
        .method("getMatchCompleted", &luaByteFlagOf<MatchProgressionEntity, &MatchProgressionEntity::matchCompleted>)
        .method("setMatchCompleted", &setTo<&MatchProgressionEntity::matchCompleted, 1>)
        .method("setFirstBattingSide", luaSetFirstBattingSide)
        .method("enforceFollowOn", luaEnforceFollowOn)
        .method("declare", &setTo<&MatchProgressionEntity::declaration, 1>)
        .method("setBowlerSwitchedThisOver", &setTo<&MatchProgressionEntity::bowlerSwitchedThisOver, 1>)
        .method("getBowlerSwitchedThisOver",
                &luaByteFlagOf<MatchProgressionEntity, &MatchProgressionEntity::bowlerSwitchedThisOver>)
        .method("incrementNoBallsThisOver", &addOne<&MatchProgressionEntity::noBallsThisOver>)
        .method("incrementWidesThisOver", &addOne<&MatchProgressionEntity::widesThisOver>)
        .method("incrementBallsThisOver", &addOne<&MatchProgressionEntity::totalBallsThisOver>)
        .method("incrementFailedBowlsThisOver", &addOne<&MatchProgressionEntity::failedBowlsThisOver>)
        .method("incrementBouncersThisOver", &addOne<&MatchProgressionEntity::bouncersThisOver>)
        .method("incrementSession", &addOne<&MatchProgressionEntity::currentSession>)
        .method("incrementCompletedBallsThisOver", &addOne<&MatchProgressionEntity::ballsCompletedThisOver>)
        .method("incrementStartedBallsThisOver", &addOne<&MatchProgressionEntity::ballsStartedThisOver>)
        .method("incrementRetiredBatsman", luaIncrementRetiredBatsman)
        .method("incrementWestEndSpell", &addOne<&MatchProgressionEntity::westEndSpellLength>)
        .method("incrementEastEndSpell", &addOne<&MatchProgressionEntity::eastEndSpellLength>)
        .method("incrementWicketsTaken", &MatchProgressionEntity::incrementWicketsTaken)
        .method("clearRetiredBatsman", &setTo<&MatchProgressionEntity::retiredBatsman, 0>)
        .method("beginWestEndSpell", &setTo<&MatchProgressionEntity::westEndSpellLength, 0>)
        .method("beginEastEndSpell", &setTo<&MatchProgressionEntity::eastEndSpellLength, 0>)
        .method("endWestEndSpell", &setTo<&MatchProgressionEntity::westEndSpellLength, -1>)
        .method("endEastEndSpell", &setTo<&MatchProgressionEntity::eastEndSpellLength, -1>)
        .method("beginNewOver", &MatchProgressionEntity::beginNewOver)
        .method("endOver", &MatchProgressionEntity::endOver)
        .method("overInProgress", &MatchProgressionEntity::overInProgress)
        .method("getOverHasEnded", &MatchProgressionEntity::getOverHasEnded)
        .method("startingNewOver", &MatchProgressionEntity::startingNewOver)
        .method("beginNewDay", &MatchProgressionEntity::beginNewDay)
        .method("addSeconds", luaAddSeconds)
        .method("getSecondsSinceStartOfDay", +[](const MatchProgressionEntity& p) { return p.secondsSinceStartOfDay; })
        .method("setSecondsSinceStartOfDay", luaSetSeconds)
        .method("setSessionStaminaLastRefreshed", luaSetSessionStaminaLastRefreshed)
        .method("beginNewInnings", &MatchProgressionEntity::beginNewInnings)
        .method("determineCurrentBattingSide", &MatchProgressionEntity::determineCurrentBattingSide)
        .method("resetInningsIndex", &setTo<&MatchProgressionEntity::currentInnings, 0>)
        .method("skipToInningsEnd", &MatchProgressionEntity::skipToInningsEnd)
        .method("acceptNewBall", &MatchProgressionEntity::acceptNewBall)
        .method("registerAcceptNewBall", &setTo<&MatchProgressionEntity::flagNewBallAccept, 1>)
        .method("newBallAvailableAfterOver", &MatchProgressionEntity::newBallAvailableAfterOver)
        .method("newBallAvailableToAccept", &MatchProgressionEntity::newBallAvailableToAccept)
        .method("setRetiredFielder", luaSetRetiredFielder)
        .method("clearRetiredFielder", &MatchProgressionEntity::clearRetiredFielder)
        .method("isFielderRetired", &MatchProgressionEntity::isFielderRetired)
        .method("isAnyFielderRetired", &MatchProgressionEntity::isAnyFielderRetired)
        .method("isFielderBowlerRestricted", &MatchProgressionEntity::isFielderBowlerRestricted)
        .method("getPowerPlayActivatedOver", luaPowerplayOver)
        .method("activatePowerPlay", luaActivatePowerplay)
        .method("isPowerplayQueued", &MatchProgressionEntity::isPowerplayQueued)
        .method("reset", &MatchProgressionEntity::reset)
        .method("resetForTraining", &MatchProgressionEntity::resetForTraining);
}

// Unity builds compile this file with others: its macros end here.
#undef TV_FLAG
#undef TV_FLAG_RW
#undef TV_READ
