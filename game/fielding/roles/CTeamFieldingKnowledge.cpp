/*
 * Keeps one side's list of ball collects together with an index from player id to list place, and
 * binds it, its entries and the fielding weights to Lua. add writes the list first and then the
 * index, find goes through the index back to the list, and clear empties both. The two must change
 * together, because an index entry is only a position and means nothing without the list it was
 * made for. Scripts receive the list through a property, and the text form of a collect comes from
 * toText.
 */
#include "game/fielding/roles/CTeamFieldingKnowledge.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "game/fielding/knowledge/paKnowledgeListLua.h"

#include <cstdio>

// List and index are emptied together; an index left behind would map ids to places that later
// collects of other players fill.
void CTeamFieldingKnowledge::clear()
{
    withinBoundsCollects.clear();
    index.clear();
}

// Both rejections come before any change, so a refused collect leaves list and index as they were.
// Ids from 128 up are refused because 128 means no player.
void CTeamFieldingKnowledge::add(const CPlayerCollect& collect)
{
    // Taken before the push, the size is the place the new entry will get: with two collects
    // stored, the third goes to place 2.
    const int32_t place = withinBoundsCollects.size();
    if (place >= withinBoundsCollects.kCapacity || collect.id >= 128)
        return;
    withinBoundsCollects.push(collect);
    bool found;
    // found is not consulted, so the slot is written whether or not the id was there already. A
    // second collect for one player therefore redirects his slot to the newer entry, while the
    // older one stays in the list.
    const int32_t slot = index.insert(collect.id, &found);
    // The list holds at most 17 entries, so a place runs from 0 to 16 and fits the byte.
    index.slotAt(slot).entry = uint8_t(place);
}

const CPlayerCollect* CTeamFieldingKnowledge::find(uint8_t id) const
{
    const IndexSlot* slot = index.find(id);
    // The place is checked against the current size before it is used, so an entry beyond the
    // list's end gives null instead of an unused element. The pointer refers into the list itself
    // and is good only until the list changes.
    return slot && slot->entry < withinBoundsCollects.size() ? &withinBoundsCollects.entries[slot->entry] : nullptr;
}

int32_t toText(char* out, int32_t capacity, const CPlayerCollect& c)
{
    // With no room there is not even space for the terminator, so nothing is written.
    if (capacity <= 0)
        return 0;
    const int written = snprintf(out, size_t(capacity), "%d(%s): %.2f (%d->%d)", int(c.id), c.set ? "true" : "false",
                                 double(c.value), int(c.index), int(c.endIndex));
    // snprintf returns the length the whole text would need, not what it stored. "12(true): 3.50
    // (4->9)" needs 21 characters, so a capacity of 16 stores 15 and a terminator, and 15 is
    // returned. An encoding failure counts as 0.
    return written < 0 ? 0 : written >= capacity ? capacity - 1 : written;
}

paLuaClassInfo g_CPlayerCollectClassInfo;
paLuaClassInfo g_CTeamFieldingKnowledgeClassInfo;
paLuaClassInfo g_CFieldBallKnowledgeConfigClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTeamFieldingKnowledge, g_CTeamFieldingKnowledgeRegistration);

namespace {

using Collect = CPlayerCollect;
using TeamFielding = CTeamFieldingKnowledge;
using FieldBallConfig = CFieldBallKnowledgeConfig;

// These adapters give the bindings the signatures they need: the id leaves as a paLuaId instead of
// a bare number, and the list is pushed by the shared knowledge list helper.
paLuaId playerCollectId(const Collect& c) { return paLuaId{c.id}; }
int32_t playerCollectText(char* out, int32_t capacity, const Collect& c) { return toText(out, capacity, c); }
paLuaPushed withinBoundsCollects(const TeamFielding& k, lua_State* L)
{
    return luaPushKnowledgeList(L, k.withinBoundsCollects);
}

} // namespace

void luaRegisterCTeamFieldingKnowledge(paLuaTableScope& scope)
{
    luaBeginValueClass<Collect>(scope, "CPlayerCollect", 0, luaConstructValue<Collect>)
        .property("id", &playerCollectId)
        .readOnlyField("set", &Collect::set)
        .readOnlyField("index", &Collect::index)
        .readOnlyField("endIndex", &Collect::endIndex)
        .text<64>(&playerCollectText);
    // Unlike its neighbours this is bound as a class with an owned constructor, not as a value
    // class, and add, find and clear are not offered to scripts.
    luaBeginClass<TeamFielding>(scope, "CTeamFieldingKnowledge")
        .ownedConstructor<>()
        .property("withinBoundsCollects", &withinBoundsCollects)
        .fetchSize();
    luaBeginValueClass<FieldBallConfig>(scope, "CFieldBallKnowledgeConfig", 0, luaConstructValue<FieldBallConfig>)
        .field("updateFrequency", &FieldBallConfig::updateFrequency)
        .field("ballMovementUpdateDistance", &FieldBallConfig::ballMovementUpdateDistance)
        .field("updateOnBallCrossInfieldToOutfield", &FieldBallConfig::updateOnBallCrossInfieldToOutfield)
        .field("updateOnBallCrossOutfieldToInfield", &FieldBallConfig::updateOnBallCrossOutfieldToInfield)
        .field("noInterceptTime", &FieldBallConfig::noInterceptTime)
        .field("futureReflexBonus", &FieldBallConfig::futureReflexBonus)
        .field("keeperInfieldBowlBonus", &FieldBallConfig::keeperInfieldBowlBonus)
        .field("keeperInfieldDistanceThreshold", &FieldBallConfig::keeperInfieldDistanceThreshold)
        .field("stumpGuardDistanceThreshold", &FieldBallConfig::stumpGuardDistanceThreshold)
        .field("stumpGuardDistancePenalty", &FieldBallConfig::stumpGuardDistancePenalty)
        .field("backupMaxDistanceFromBall", &FieldBallConfig::backupMaxDistanceFromBall)
        .field("forceBackup", &FieldBallConfig::forceBackup)
        .field("ownInfieldAngle", &FieldBallConfig::ownInfieldAngle)
        .field("ownOutfieldAngle", &FieldBallConfig::ownOutfieldAngle)
        .field("playerCloseInfieldBallCloseInfield", &FieldBallConfig::playerCloseInfieldBallCloseInfield)
        .field("playerCloseInfieldBallInfield", &FieldBallConfig::playerCloseInfieldBallInfield)
        .field("playerCloseInfieldBallOutfield", &FieldBallConfig::playerCloseInfieldBallOutfield)
        .field("playerInfieldBallCloseInfield", &FieldBallConfig::playerInfieldBallCloseInfield)
        .field("playerInfieldBallInfield", &FieldBallConfig::playerInfieldBallInfield)
        .field("playerInfieldBallFarInfield", &FieldBallConfig::playerInfieldBallFarInfield)
        .field("playerInfieldBallOutfield", &FieldBallConfig::playerInfieldBallOutfield)
        .field("playerInfieldBallFarOutfield", &FieldBallConfig::playerInfieldBallFarOutfield)
        .field("playerOutfieldBallCloseInfield", &FieldBallConfig::playerOutfieldBallCloseInfield)
        .field("playerOutfieldBallInfield", &FieldBallConfig::playerOutfieldBallInfield)
        .field("playerOutfieldBallFarInfield", &FieldBallConfig::playerOutfieldBallFarInfield)
        .field("playerOutfieldBallOutfield", &FieldBallConfig::playerOutfieldBallOutfield)
        .field("playerOutfieldBallFarOutfield", &FieldBallConfig::playerOutfieldBallFarOutfield)
        .fetchSize();
}
