#pragma once
// Who a player is: names, commentary name ids, voice, bowling type, age,
// nationality, mentality, shirt number and handedness flags. A plain
// 56-byte record inside the player record.
#include "engine/animation/props/CHandEnum.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/players/delivery/BowlerTypes.h"
#include "game/players/delivery/PlayerMentality.h"

#include <cstdint>

class paString;
struct Random;
struct paFixedString;

struct CPlayerIdentity {
    static constexpr int32_t MIN_AGE = 1;
    static constexpr int32_t MAX_AGE = 99;
    static constexpr int32_t MAX_LENGTH_FIRST_NAME = 15;
    static constexpr int32_t MAX_LENGTH_SURNAME = 15;
    static constexpr int32_t MAX_LENGTH_SHIRT_NAME = 12;
    static constexpr int32_t COMMENTARY_NICKNAME_COUNT = 158;
    static constexpr int32_t COMMENTARY_NAME_COUNT = 2691;
    static constexpr int32_t VOICE_COUNT = 15;
    // The builders the names are made in: the full name in 32 characters,
    // the short and scorecard names in 64.
    static constexpr int32_t kFullNameCapacity = 32;
    static constexpr int32_t kShortNameCapacity = 64;
    static constexpr uint8_t kBatRightHanded = 1 << 0;
    static constexpr uint8_t kBowlRightHanded = 1 << 1;
    static constexpr uint8_t kBowlExertion = 1 << 2;

    uint16_t commentaryNickname = 0;
    uint16_t commentaryName = 0;
    char firstname[MAX_LENGTH_FIRST_NAME + 1] = {};
    char surname[MAX_LENGTH_SURNAME + 1] = {};
    char shirtName[MAX_LENGTH_SHIRT_NAME + 1] = {};
    uint8_t voice = 1;
    uint8_t bowlType = 0;
    uint8_t age = 24;
    uint8_t nationality = 0;
    uint8_t mentality = 0;
    uint8_t shirtNumber = 1;
    uint8_t flags = 0;

    // Fast, fast-medium and slow (types 0-2) are pace; wrist and finger spin
    // (3 and 4) are not.
    bool bowlsPace() const { return bowlType < 3; }
    bool bowlsSpin() const { return bowlType > 2; }
    bool bowlsWristSpin() const { return bowlType == BowlerTypeWristSpin; }
    bool bowlsRightHanded() const { return (flags & kBowlRightHanded) != 0; }
    BowlerTypes getBowlerType() const { return BowlerTypes(bowlType); }
    void setBowlerType(BowlerTypes type) { bowlType = uint8_t(type); }
    void setMentality(PlayerMentality value) { mentality = uint8_t(value); }
    // The right-handed flag is set for Right and cleared for anything else.
    void setBowlingHandedness(CHandEnum hand) { setFlag(kBowlRightHanded, hand == kHand_Right); }
    void setBattingHandedness(CHandEnum hand) { setFlag(kBatRightHanded, hand == kHand_Right); }
    void setFlag(uint8_t mask, bool on) { flags = uint8_t(on ? flags | mask : flags & ~mask); }

    // "first surname".
    void getFullName(paFixedString* text) const;
    // The first initial of the first name (words are split by blanks and
    // tabs) as "%c. ", then the surname; the surname alone when the first
    // name has no word.
    void getShortName(paFixedString* text) const;
    // The same with the initial of every word of the first name.
    void getScorecardName(paFixedString* text) const;
    // The same as interned strings (the scripts' forms).
    paString getFullNameString() const;
    paString getShortNameString() const;
    paString getScorecardNameString() const;

    // A random identity: the three flags, then the commentary ids, voice,
    // bowling type, age, nationality, mentality and shirt number, drawn in
    // that order. The names are left as they are.
    void randomise(Random& random);

    // The key text of a bowling style ("Fast", "LegSpin", ...); empty for a
    // type outside BowlerTypes.
    static const char* getBowlerTypeString(int32_t type, bool rightArm);
    static bool getBowlerTypeIsPace(int32_t type) { return type >= 0 && type < 3; }
};
static_assert(sizeof(CPlayerIdentity) == 56, "an identity is 56 bytes of the player record");

PA_LUA_CLASS(CPlayerIdentity, g_CPlayerIdentityClassInfo);
extern int32_t g_CPlayerIdentityRegistration;
// "CPlayerIdentity" (constructible): the names as texts cut to their fields,
// the identity numbers, the three handedness flags, set, randomise, the
// names, the bowling tests and setters, the class functions on bowling
// types and the limits; with the enums "BowlerTypes" and "PlayerMentality".
void luaRegisterCPlayerIdentity(paLuaTableScope& scope);
