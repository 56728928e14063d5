#include "game/app/shell/detail/CFrontendReturnParams.h"

#include "engine/luabind/paLuaBind.h"
#include "game/app/party/CPartyMember.h"

paLuaClassInfo g_CFrontendReturnParamsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFrontendReturnParams, g_CFrontendReturnParamsRegistration);

namespace {

using Params = CFrontendReturnParams;

CPartyMember* getPartyMember(const Params& p) { return p.partyMember; }
void setPartyMember(Params* p, paLuaOptional<CPartyMember*> member) { p->partyMember = member.value; }

paLuaOptional<paString> getSaveFilename(const Params& p)
{
    paLuaOptional<paString> name;
    name.present = p.saveFilenamePresent && p.saveFilename;
    if (name.present)
        name.value = paString::fromRecord(p.saveFilename);
    return name;
}
// A string or nil.
void setSaveFilename(Params* p, paLuaOptional<paString> name)
{
    p->saveFilenamePresent = name.present;
    p->saveFilename = name.present ? paString::makePermanent(name.value.c_str()).record() : nullptr;
}

// The indices: 1-based in Lua (-1, none, reads as 0).
template <int32_t Params::*Member>
paLuaIndex getIndex(const Params& p)
{
    return paLuaIndex{p.*Member};
}
template <int32_t Params::*Member>
void setIndex(Params* p, paLuaIndex index)
{
    p->*Member = index.value;
}

int32_t getDays(const Params& p) { return p.daysFromStartOfTour; }
// Truncated to 8 bits, as the field holds.
void setDays(Params* p, paLuaInteger days) { p->daysFromStartOfTour = uint8_t(days.value & 0xFF); }

void constructDefault(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const paLuaCurrentState current(L);
    ::new (storage) Params();
}

} // namespace

void luaRegisterCFrontendReturnParams(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CPartyMemberRegistration);
    luaBeginValueClass<Params>(scope, "CFrontendReturnParams", 0, constructDefault)
        .property("partyMember", &getPartyMember, &setPartyMember)
        .property("saveFilename", &getSaveFilename, &setSaveFilename)
        .field("saveGiveOverwriteWarning", &Params::saveGiveOverwriteWarning)
        .field("forcedMatchLoss", &Params::forcedMatchLoss)
        .property("competitionIndex", &getIndex<&Params::competitionIndex>, &setIndex<&Params::competitionIndex>)
        .property("roundIndex", &getIndex<&Params::roundIndex>, &setIndex<&Params::roundIndex>)
        .property("matchIndex", &getIndex<&Params::matchIndex>, &setIndex<&Params::matchIndex>)
        .property("activeItemIndex", &getIndex<&Params::activeItemIndex>, &setIndex<&Params::activeItemIndex>)
        .property("daysFromStartOfTour", &getDays, &setDays);
}
