#pragma once
// A tournament's competitions (its group and final stages) and the clubs
// they draw from, as the views read them. Its least form: an interface
// over the stages and the club records the views need (names and icon
// keys by id), until the competition records and their club manager are
// built; tests implement it. Which stage feeds which, and so who is out,
// is the container's own rule.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/competitions/CCompetitionTemplate.h"

#include <cstdint>

class CCompetition;
class CCompetitionContainer;
PA_LUA_CLASS(CCompetitionContainer, g_CCompetitionContainerClassInfo);

class CCompetitionContainer {
public:
    // Scripts' views of the container end with it.
    virtual ~CCompetitionContainer();

    // The template's compType.
    virtual uint8_t getCompType() const = 0;
    virtual int32_t getCompetitionCount() const = 0;
    // 0-based, within the count.
    virtual const CCompetition& getCompetition(int32_t index) const = 0;

    // The club manager's records: ids are used from 0 upwards.
    virtual int32_t getValidClubCount() const = 0;
    virtual bool getIsValidClubId(uint8_t clubId) const = 0;
    // A valid club's name and icon key (its icon's file stem).
    virtual paString getClubName(uint8_t clubId) const = 0;
    virtual paString getClubIcon(uint8_t clubId) const = 0;

    // The first competition not complete; the last when all are (0 with none).
    int32_t getFirstIncompleteCompetition() const;
    // The club is out at that stage: for a stage feeding another, once it is
    // complete and the next does not list the club; at the last stage, once
    // it lost a match there. False for other indices and kinds.
    bool isClubEliminated(int32_t index, uint8_t clubId) const;
};

extern int32_t g_CCompetitionContainerRegistration;
// "CCompetitionContainer" (no constructor; what the career hands the views).
void luaRegisterCCompetitionContainer(paLuaTableScope& scope);
