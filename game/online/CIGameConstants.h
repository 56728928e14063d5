#pragma once
// The constants under which the game is known to outside services (the
// online platform and the social network), the sizes of a session and the
// minimum age. The session layer sizes its tables from it and the online
// services read the identifiers; the game implements it (CGameConstants).
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CIGameConstants {
public:
    // ORDER: the operations in their order, the destructor first.
    virtual ~CIGameConstants() = default;
    virtual uint32_t getGameId() const = 0;
    virtual uint32_t getTitleId() const = 0;
    virtual int32_t getMachinesPerSession() const = 0;
    virtual int32_t maxLocalPlayers() const = 0;
    virtual uint64_t getFacebookApplicationId() const = 0;
    virtual int32_t getMinimumAge() const = 0;
    // A GUID in its 36-character text form (8-4-4-4-12 hexadecimal digits).
    virtual const char* getServiceConfigurationId() const = 0;
    virtual const char* getFurtherText() const = 0;
};

PA_LUA_CLASS(CIGameConstants, g_CIGameConstantsClassInfo);
extern int32_t g_CIGameConstantsRegistration;
// "CIGameConstants": maxLocalPlayers, getGameId, getTitleId,
// getFacebookApplicationId (a 64-bit integer) and getMinimumAge.
void luaRegisterCIGameConstants(paLuaTableScope& scope);
