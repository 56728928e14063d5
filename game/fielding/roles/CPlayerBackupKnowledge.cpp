/*
 * Exposes the fielder role records to Lua, where scripts can read the two per-fielder records but
 * not write their fields, while the interception types nested inside them are ordinary writable
 * values.
 */
#include "game/fielding/roles/CPlayerBackupKnowledge.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaValueTypes.h"

paLuaClassInfo g_CPlayerWillGetHitKnowledgeClassInfo;
paLuaClassInfo g_CSegmentInterceptClassInfo;
paLuaClassInfo g_CBackupInterceptionClassInfo;
paLuaClassInfo g_CPlayerBackupKnowledgeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerBackupKnowledge, g_CPlayerBackupKnowledgeRegistration);

namespace {

using WillGetHit = CPlayerWillGetHitKnowledge;
using SegmentIntercept = CSegmentIntercept;
using BackupInterception = CBackupInterception;
using PlayerBackup = CPlayerBackupKnowledge;

// The member pointer is a template argument, so each end's backup gets its own plain function that
// property() can take by address, and both share one conversion from the record's optional to
// Lua's.
template <CRecordOptional<CBackupInterception> PlayerBackup::*M>
paLuaOptional<CBackupInterception> backupAt(const PlayerBackup& k)
{
    paLuaOptional<CBackupInterception> result;
    result.present = (k.*M).present != 0;
    // The value is copied even when the backup is absent, so only the present flag says whether it
    // means anything.
    result.value = (k.*M).value;
    return result;
}

} // namespace

void luaRegisterCPlayerBackupKnowledge(paLuaTableScope& scope)
{
    // canBowlerCatch is not bound here, so scripts see only the hit time and the flag; hitTime is
    // -1 when willGetHit is false.
    luaBeginValueClass<WillGetHit>(scope, "CPlayerWillGetHitKnowledge", 0, luaConstructValue<WillGetHit>)
        .readOnlyField("hitTime", &WillGetHit::hitTime)
        .readOnlyField("willGetHit", &WillGetHit::willGetHit)
        .fetchSize();
    luaBeginValueClass<SegmentIntercept>(scope, "CSegmentIntercept", 0, luaConstructValue<SegmentIntercept>)
        .field("position", &SegmentIntercept::position)
        .field("distance", &SegmentIntercept::distance)
        .field("time", &SegmentIntercept::time);
    luaBeginValueClass<BackupInterception>(scope, "CBackupInterception", 0, luaConstructValue<BackupInterception>)
        .field("inner", &BackupInterception::inner)
        .field("closest", &BackupInterception::closest);
    // The guards are plain fields because they exist in each record, whereas the backups may be
    // absent and so go through backupAt.
    luaBeginValueClass<PlayerBackup>(scope, "CPlayerBackupKnowledge", 0, luaConstructValue<PlayerBackup>)
        .readOnlyField("strikerEndGuard", &PlayerBackup::strikerEndGuard)
        .readOnlyField("nonStrikerEndGuard", &PlayerBackup::nonStrikerEndGuard)
        .property("strikerEndBackup", &backupAt<&PlayerBackup::strikerEndBackup>)
        .property("nonStrikerEndBackup", &backupAt<&PlayerBackup::nonStrikerEndBackup>)
        .fetchSize();
}
