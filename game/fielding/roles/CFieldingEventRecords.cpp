/*
 * Binds the records of catches, drops, appeals, committed misses, encouragement, overthrows and
 * idle animation commands to Lua, along with the behaviour start info and the catch result enum.
 * One registration function does it all, first running the GUID registration, then the enum, then
 * one builder chain per record. The records differ in what scripts may do with them, so check a
 * record's chain before relying on copy, reset or the fetch size.
 */
#include "game/fielding/roles/CFieldingEventRecords.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "game/players/records/paRecordProperties.h"

paLuaClassInfo g_ECatchResultClassInfo;
paLuaClassInfo g_CCatchBallEntityClassInfo;
paLuaClassInfo g_CDropBallEntityClassInfo;
paLuaClassInfo g_CPlayerAppealClassInfo;
paLuaClassInfo g_CPlayerCommittedMissClassInfo;
paLuaClassInfo g_CBehaviourStartInfoClassInfo;
paLuaClassInfo g_CEncourageEntityClassInfo;
paLuaClassInfo g_COverthrowEntityClassInfo;
paLuaClassInfo g_CIdleAnimationCommandClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFieldingEventRecords, g_CFieldingEventRecordsRegistration);

namespace {

using Catch = CCatchBallEntity;
using Drop = CDropBallEntity;
using Appeal = CPlayerAppeal;
using Miss = CPlayerCommittedMiss;
using StartInfo = CBehaviourStartInfo;
using Encourage = CEncourageEntity;
using Overthrow = COverthrowEntity;
using IdleCommand = CIdleAnimationCommand;

} // namespace

// The TV_ macros stand inside the builder chains without a leading dot because they expand to the
// chained call themselves.
void luaRegisterCFieldingEventRecords(paLuaTableScope& scope)
{
    // Runs first because the drop and overthrow records below have GUID fields, which need that
    // class to be known to Lua.
    luaRunClassRegistration(scope, g_CGuidRegistration);
    paLuaEnumBuilder e;
    // Registered ahead of CCatchBallEntity, whose result field is of this enum type.
    luaBeginEnum(scope.state(), e, &g_ECatchResultClassInfo, "ECatchResult");
    e.addValue(kCatchResult_None, "None").addValue(kCatchResult_Collected, "Collected");
    e.addValue(kCatchResult_Caught, "Caught").addValue(kCatchResult_CaughtAndDisposed, "CaughtAndDisposed");
    e.addValue(kCatchResult_Dropped, "Dropped").setCount(kCatchResultCount);
    e.close();

    // In Lua, plain assignment only makes a second name for the same object; "copy" is what
    // transfers the contents into another record.
    luaBeginValueClass<Catch>(scope, "CCatchBallEntity", 0, luaConstructValue<Catch>)
        TV_ID_FIELD(Catch, playerId)
        .field("timeInPossession", &Catch::timeInPossession)
        .field("catchBallTime", &Catch::catchBallTime)
        TV_ENUM_FIELD(Catch, ECatchResult, result)
        .assignment("copy")
        .method("reset", &Catch::reset)
        .fetchSize();
    // Carries three separate GUIDs, so a script must pick the right one: dropDisposalId and
    // disposalId are distinct fields.
    luaBeginValueClass<Drop>(scope, "CDropBallEntity", 0, luaConstructValue<Drop>)
        TV_GUID_FIELD(Drop, dropDisposalId)
        TV_GUID_FIELD(Drop, reactionGuid)
        TV_GUID_FIELD(Drop, disposalId)
        TV_ID_FIELD(Drop, playerId)
        .field("dropTime", &Drop::dropTime)
        .field("randomSeed", &Drop::randomSeed)
        TV_BOOL_FIELD(Drop, droppedOnFull)
        .assignment("copy")
        .method("reset", &Drop::reset)
        .fetchSize();
    // Has neither reset nor copy; appealTime is all that scripts can work with.
    luaBeginValueClass<Appeal>(scope, "CPlayerAppeal", 0, luaConstructValue<Appeal>)
        .field("appealTime", &Appeal::appealTime);
    // Can be reset, but offers no copy and no fetch size.
    luaBeginValueClass<Miss>(scope, "CPlayerCommittedMiss", 0, luaConstructValue<Miss>)
        .field("startTime", &Miss::startTime)
        .field("missTime", &Miss::missTime)
        .field("endTime", &Miss::endTime)
        .method("reset", &Miss::reset);
    // The only record here whose constructor takes arguments: scripts build it from two vec2
    // values. The m_ prefixes are part of the names scripts use.
    luaBeginValueClass<StartInfo>(scope, "CBehaviourStartInfo", 0, luaConstructValue<StartInfo, vec2, vec2>)
        .field("m_position", &StartInfo::m_position)
        .field("m_facing", &StartInfo::m_facing)
        .fetchSize();
    luaBeginValueClass<Encourage>(scope, "CEncourageEntity", 0, luaConstructValue<Encourage>)
        TV_ID_FIELD(Encourage, dotBallId)
        TV_ID_FIELD(Encourage, goodReturnId)
        .assignment("copy")
        .method("reset", &Encourage::reset)
        .fetchSize();
    // Emptied with "clear", not "reset" as the catch, drop, miss and encourage records are.
    // chosenOne is bound as an id.
    luaBeginValueClass<Overthrow>(scope, "COverthrowEntity", 0, luaConstructValue<Overthrow>)
        TV_ID_FIELD(Overthrow, chosenOne)
        TV_GUID_FIELD(Overthrow, disposalId)
        .assignment("copy")
        .method("clear", &Overthrow::clear)
        .fetchSize();
    // No fields are bound, so scripts can create and clear a command but cannot read what it
    // holds.
    luaBeginValueClass<IdleCommand>(scope, "CIdleAnimationCommand", 0, luaConstructValue<IdleCommand>)
        .method("clear", &IdleCommand::clear);
}
