#include "game/metagame/competitions/CCompetitionContainer.h"

#include "engine/luabind/paLuaBind.h"
#include "game/metagame/competitions/CCompetition.h"

CCompetitionContainer::~CCompetitionContainer() { luaForgetObjectPointer(&g_CCompetitionContainerClassInfo, this); }

int32_t CCompetitionContainer::getFirstIncompleteCompetition() const
{
    const int32_t count = getCompetitionCount();
    for (int32_t i = 0; i < count; ++i)
        if (!getCompetition(i).isComplete())
            return i;
    return count > 0 ? count - 1 : 0;
}

namespace {

// The stage each stage's clubs go on to; -1 for the last stage, -2 for none.
int32_t competitionFedStage(uint8_t compType, int32_t index)
{
    if (compType == CompTournamentT20) {
        constexpr int32_t feeds[] = {3, 2, 4, 4, -1};
        return index >= 0 && index < 5 ? feeds[index] : -2;
    }
    if (compType == CompTournamentODI) {
        constexpr int32_t feeds[] = {2, 2, -1};
        return index >= 0 && index < 3 ? feeds[index] : -2;
    }
    return -2;
}

} // namespace

bool CCompetitionContainer::isClubEliminated(int32_t index, uint8_t clubId) const
{
    const int32_t fed = competitionFedStage(getCompType(), index);
    if (fed == -2 || index >= getCompetitionCount())
        return false;
    if (fed == -1)
        return getCompetition(index).hasClubLostMatch(clubId);
    return fed < getCompetitionCount() && getCompetition(index).isComplete() &&
           getCompetition(fed).findClubIndex(clubId) < 0;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CCompetitionContainerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCompetitionContainer, g_CCompetitionContainerRegistration);

void luaRegisterCCompetitionContainer(paLuaTableScope& scope)
{
    luaBeginClass<CCompetitionContainer>(scope, "CCompetitionContainer");
}
