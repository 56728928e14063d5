#include "game/players/delivery/CMilestoneEntity.h"

#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/luabind/paLuaBind.h"

#include <cstddef>

namespace {

// Runs a script adds wrap rather than overflow: the count is the script's.
int32_t wrappingAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

void replaceStriker(CMilestoneStriker* slot, uint16_t id)
{
    slot->id = id;
    slot->flag = 0;
}

} // namespace

void CMilestoneEntity::startNewPartnership()
{
    partnershipRuns = 0;
    partnershipBalls = 0;
    lastPartnershipMilestone = 0;
}

void CMilestoneEntity::setStrikers(uint16_t a, uint16_t b)
{
    const bool aIsNew = a != strikerA.id && a != strikerB.id;
    const bool bIsNew = b != strikerA.id && b != strikerB.id;
    if (!aIsNew && !bIsNew)
        return;
    // A new partnership; the milestones it has acknowledged stay counted
    // until the scripts start one afresh.
    partnershipRuns = 0;
    partnershipBalls = 0;
    if (aIsNew)
        replaceStriker(strikerA.id == b ? &strikerB : &strikerA, a);
    if (bIsNew)
        replaceStriker(strikerA.id == a ? &strikerB : &strikerA, b);
}

void CMilestoneEntity::setStrikerPreBallRuns(int32_t runs)
{
    strikerPreBallRuns = runs;
    strikerRuns = runs;
}

void CMilestoneEntity::addRuns(int32_t runs, bool toStriker)
{
    partnershipRuns = wrappingAdd(partnershipRuns, runs);
    if (toStriker)
        strikerRuns = wrappingAdd(strikerRuns, runs);
}

void CMilestoneEntity::addBall() { partnershipBalls = wrappingAdd(partnershipBalls, 1); }

void CMilestoneEntity::setMilestoneStriker(uint16_t id)
{
    milestoneStrikerThisBall.id = id;
    milestoneStrikerThisBall.flag = 1;
    (id == strikerA.id ? strikerA : strikerB).flag = 1;
}

void CMilestoneEntity::clearMilestoneStrikerThisBall()
{
    milestoneStrikerThisBall.flag = 0;
    partnershipMilestoneThisBall = 0;
}

bool CMilestoneEntity::getMilestoneStrikerThisOver(uint16_t* id) const
{
    if (strikerA.flag)
        *id = strikerA.id;
    else if (strikerB.flag)
        *id = strikerB.id;
    else
        return false;
    return true;
}

void CMilestoneEntity::clearMilestoneStrikerThisOver(uint16_t id)
{
    if (strikerA.id == id)
        strikerA.flag = 0;
    if (strikerB.id == id)
        strikerB.flag = 0;
}

void CMilestoneEntity::acknowledgePartnershipMilestone()
{
    if (!partnershipMilestoneThisBall)
        return;
    lastPartnershipMilestone = wrappingAdd(lastPartnershipMilestone, 1);
    partnershipMilestoneThisBall = 0;
}

// ---- Keyed save -------------------------------------------------------------

namespace {

#define TV_SAVED(member, saved) PA_SAVED_FIELD_AS(CMilestoneEntity, member, saved, Raw)
// ORDER: the save schema.
constexpr paSchemaField kFields[] = {
    paSavedField<paFieldCoding::Raw, 8>("strikerData", offsetof(CMilestoneEntity, strikerA)),
    TV_SAVED(strikerPreBallRuns, "strikerPreBowlRuns"),
    TV_SAVED(strikerRuns, "strikerRuns"),
    TV_SAVED(milestoneStrikerThisBall, "milestoneStrikerThisBall"),
    TV_SAVED(partnershipRuns, "partnershipRuns"),
    TV_SAVED(partnershipBalls, "partnershipBalls"),
    TV_SAVED(lastPartnershipMilestone, "lastPartnershipMilestone"),
    TV_SAVED(partnershipMilestoneThisBall, "partnershipMilestoneThisBall"),
};
#undef TV_SAVED
static_assert(offsetof(CMilestoneEntity, strikerB) == offsetof(CMilestoneEntity, strikerA) + 4,
              "\"strikerData\" holds both slots");

// A stored slot's unused byte is not ours to keep, and a flag is one bit.
void tidy(CMilestoneStriker* slot)
{
    slot->flag = slot->flag != 0;
    slot->unused = 0;
}

} // namespace

void CMilestoneEntity::addKeyedFields(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kFields);
}

void CMilestoneEntity::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kFields);
}

bool CMilestoneEntity::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    const bool sound = readSchemaFields(blob, buffer, base, this, kFields);
    tidy(&strikerA);
    tidy(&strikerB);
    tidy(&milestoneStrikerThisBall);
    partnershipMilestoneThisBall = partnershipMilestoneThisBall != 0;
    return sound;
}

// ---------------------------------------------------------------- Lua class "CMilestoneEntity"

paLuaClassInfo g_CMilestoneEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMilestoneEntity, g_CMilestoneEntityRegistration);

namespace {

using M = CMilestoneEntity;
using Id = paLuaRange<0, 65535, "a batter id is 0 to 65535">;

paLuaOptional<int32_t> optionalId(bool present, uint16_t id)
{
    paLuaOptional<int32_t> result;
    result.present = present;
    result.value = id;
    return result;
}

void startNewPartnership(M& m) { m.startNewPartnership(); }
void setStrikers(M& m, Id a, Id b) { m.setStrikers(uint16_t(a.value), uint16_t(b.value)); }
void setStrikerPreBallRuns(M& m, int32_t runs) { m.setStrikerPreBallRuns(runs); }
int32_t getStrikerPreBallRuns(const M& m) { return m.strikerPreBallRuns; }
int32_t getStrikerRuns(const M& m) { return m.strikerRuns; }
void addRuns(M& m, int32_t runs, bool toStriker) { m.addRuns(runs, toStriker); }
void addBall(M& m) { m.addBall(); }
int32_t getPartnershipRuns(const M& m) { return m.partnershipRuns; }
int32_t getPartnershipBalls(const M& m) { return m.partnershipBalls; }
int32_t getLastPartnershipMilestone(const M& m) { return m.lastPartnershipMilestone; }
void setMilestoneStriker(M& m, Id id) { m.setMilestoneStriker(uint16_t(id.value)); }
paLuaOptional<int32_t> getMilestoneStrikerThisBall(const M& m)
{
    return optionalId(m.milestoneStrikerThisBall.flag != 0, m.milestoneStrikerThisBall.id);
}
void clearMilestoneStrikerThisBall(M& m) { m.clearMilestoneStrikerThisBall(); }
paLuaOptional<int32_t> getMilestoneStrikerThisOver(const M& m)
{
    uint16_t id = 0;
    const bool present = m.getMilestoneStrikerThisOver(&id);
    return optionalId(present, id);
}
void clearMilestoneStrikerThisOver(M& m, Id id) { m.clearMilestoneStrikerThisOver(uint16_t(id.value)); }
void setPartnershipMilestone(M& m) { m.partnershipMilestoneThisBall = 1; }
bool getPartnershipMilestone(const M& m) { return m.partnershipMilestoneThisBall != 0; }
void acknowledgePartnershipMilestone(M& m) { m.acknowledgePartnershipMilestone(); }

} // namespace

void luaRegisterCMilestoneEntity(paLuaTableScope& scope)
{
    luaBeginClass<M>(scope, "CMilestoneEntity")
        .ownedConstructor<>()
        .assignment("set")
        .method("reset", &M::reset)
        .method("startNewPartnership", &startNewPartnership)
        .method("setStrikers", &setStrikers)
        .method("setStrikerPreBallRuns", &setStrikerPreBallRuns)
        .method("getStrikerPreBallRuns", &getStrikerPreBallRuns)
        .method("getStrikerRuns", &getStrikerRuns)
        .method("addRuns", &addRuns)
        .method("addBall", &addBall)
        .method("getPartnershipRuns", &getPartnershipRuns)
        .method("getPartnershipBalls", &getPartnershipBalls)
        .method("getLastPartnershipMilestone", &getLastPartnershipMilestone)
        .method("setMilestoneStriker", &setMilestoneStriker)
        .method("getMilestoneStrikerThisBall", &getMilestoneStrikerThisBall)
        .method("clearMilestoneStrikerThisBall", &clearMilestoneStrikerThisBall)
        .method("getMilestoneStrikerThisOver", &getMilestoneStrikerThisOver)
        .method("clearMilestoneStrikerThisOver", &clearMilestoneStrikerThisOver)
        .method("setPartnershipMilestone", &setPartnershipMilestone)
        .method("getPartnershipMilestone", &getPartnershipMilestone)
        .method("acknowledgePartnershipMilestone", &acknowledgePartnershipMilestone);
}
