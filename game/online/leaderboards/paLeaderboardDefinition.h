#pragma once
// A leaderboard's layout: its name, the platform's id for it and its typed
// properties, packed without gaps in the order they were added. One user's
// values for the board travel as a CLeaderboardData laid out by it.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <vector>

struct paLeaderboardProperty {
    // Type codes; the score is what the board sorts by.
    enum Type : int32_t { kInt8 = 0, kInt16 = 1, kInt32 = 2, kInt64 = 3, kScore = 4, kTypeCount = 5 };

    paString name;
    int32_t detailIndex = -1; // 1-based among the platform's extra values; -1 for the score
    uint32_t platformId = 0;
    int32_t type = kInt32;
    int32_t offset = 0;

    // Byte width of a type code; a code outside 0-4 is a fatal stop.
    static int32_t widthOf(int32_t type);
    int32_t width() const { return widthOf(type); }
};

// Stores value at its type's width (truncated, native byte order) into a
// row's or a data's bytes.
void leaderboardStoreValue(uint8_t* at, int32_t type, int64_t value);

class paLeaderboardDefinition {
public:
    paLeaderboardDefinition(const char* name, int32_t platformId, int32_t propertyCapacity);
    paLeaderboardDefinition(const paLeaderboardDefinition&) = delete;
    paLeaderboardDefinition& operator=(const paLeaderboardDefinition&) = delete;
    // Scripts' views of the definition and its properties end with it.
    ~paLeaderboardDefinition();

    // Stores the running byte size as the property's offset, then adds its width.
    void addProperty(const char* name, int32_t type, int32_t detailIndex, uint32_t platformPropertyId);
    int32_t propertyCount() const { return int32_t(m_properties.size()); }
    // Null outside 0..count-1.
    const paLeaderboardProperty* propertyAt(int32_t index) const;
    const paLeaderboardProperty* findProperty(const paString& name) const;
    const paLeaderboardProperty* findProperty(const char* name) const;
    // Whether the property is one of this definition's.
    bool owns(const paLeaderboardProperty* property) const;

    const paString& name() const { return m_name; }
    int32_t platformId() const { return m_platformId; }
    int32_t byteSize() const { return m_byteSize; }
    // Largest offset + 8: the block a CLeaderboardData keeps.
    int32_t dataSize() const;

private:
    paString m_name;
    int32_t m_platformId;
    int32_t m_byteSize = 0;
    std::vector<paLeaderboardProperty> m_properties;
};

PA_LUA_CLASS(paLeaderboardProperty, g_paLeaderboardPropertyClassInfo);
PA_LUA_CLASS(paLeaderboardDefinition, g_paLeaderboardDefinitionClassInfo);
extern int32_t g_paLeaderboardDefinitionRegistration;
// "paLeaderboardProperty": name. "paLeaderboardDefinition": name,
// propertyCount, getPropertyByIndex (1-based), getPropertyByName (or nil).
void luaRegisterPaLeaderboardDefinition(paLuaTableScope& scope);
