#pragma once
// Who a player is: names, commentary name ids, voice, bowling type, age,
// nationality, mentality, shirt number and handedness flags. A plain
// 56-byte record inside the player record.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class paString;

struct paFixedString;

struct CPlayerIdentity {
    static constexpr int32_t MAX_LENGTH_FIRST_NAME = 15;
    static constexpr int32_t MAX_LENGTH_SURNAME = 15;
    static constexpr int32_t MAX_LENGTH_SHIRT_NAME = 12;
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
    bool bowlsRightHanded() const { return (flags & kBowlRightHanded) != 0; }

    // The first initial of the first name (its first character after any
    // blanks or tabs) as "%c. ", then the surname; the surname alone when
    // the first name is empty.
    void getShortName(paFixedString* text) const;
    // The same as a string of at most 64 characters (the scripts' form).
    paString getShortNameString() const;
};
static_assert(sizeof(CPlayerIdentity) == 56, "an identity is 56 bytes of the player record");

PA_LUA_CLASS(CPlayerIdentity, g_CPlayerIdentityClassInfo);
extern int32_t g_CPlayerIdentityRegistration;
// "CPlayerIdentity" (constructible): the names as texts cut to their fields,
// the identity numbers, the three handedness flags, set and getShortName.
void luaRegisterCPlayerIdentity(paLuaTableScope& scope);
