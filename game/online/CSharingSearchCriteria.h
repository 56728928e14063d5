#pragma once
// A search of the sharing service: the filters and the sort order of a team
// or player search, saved under a name with the member settings of a
// profile. A field at its "any" value sends no filter.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

enum SharingSortBy : int32_t {
    SHARING_DATE = 0,
    SHARING_NAME = 1,
    SHARING_RATING = 2,
    SHARING_SORT_BY_COUNT = 3,
};
// "date", "name", "rating"; null outside the enum.
const char* sharingSortKey(int32_t sortBy);

class CSharingSearchCriteria {
public:
    static constexpr int32_t SEARCH_NAME_MAX_LENGTH = 24;
    static constexpr int32_t NO_ERA = -1;

    CSharingSearchCriteria();

    // The fields in this order, each stored as it lies in memory.
    static void addKeyedLayout(paKeyedBlob* schema);
    void writeKeyed(const paKeyedBlob& schema, CDataBuffer* buffer, int32_t base) const;
    // Copies each stored field (at most its size) and leaves absent ones as
    // they are. False when a stored field lies outside the blob or the buffer.
    bool readKeyed(const paKeyedBlob& schema, const CDataBuffer* buffer, int32_t base);

    char searchName[25];
    char userNameContains[16];
    int32_t userId;
    char playerNameContains[19];
    uint8_t playerCountry;
    uint8_t playerAge;
    uint8_t playerCanBeUsedAsUmpire;
    uint16_t playerOnDiscId;
    char teamNameContains[24];
    int32_t teamEra;
    uint16_t teamOnDiscId;
    uint8_t hoursPriorToNow;
    uint8_t sortBy;
    uint8_t censorRan;
    uint8_t censorSuccessful;
};
static_assert(sizeof(CSharingSearchCriteria) == 108, "106 bytes of fields, kept as one record in the settings");

PA_LUA_CLASS(CSharingSearchCriteria, g_CSharingSearchCriteriaClassInfo);
PA_LUA_VALUE_CLASS(SharingSortBy, g_SharingSortByClassInfo);
extern int32_t g_CSharingSearchCriteriaRegistration;
extern int32_t g_SharingSortByRegistration;
// "CSharingSearchCriteria": constructible, every field a property.
void luaRegisterCSharingSearchCriteria(paLuaTableScope& scope);
// "SharingSortBy": the enum.
void luaRegisterSharingSortBy(paLuaTableScope& scope);
