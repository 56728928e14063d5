#pragma once
// One user's values for one leaderboard: a zero-filled byte block laid out
// by the board's definition, each value at its property's offset in the
// machine's byte order. Scripts make it empty, initialise it for a board and
// set or read values by property name; the Steam tasks turn it into a score
// with details and back.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"
#include "game/online/leaderboards/paLeaderboardDefinition.h"

#include <cstdint>
#include <vector>

class CLeaderboardData {
public:
    CLeaderboardData() = default;
    CLeaderboardData(const CLeaderboardData& other) { copyFrom(other); }
    CLeaderboardData& operator=(const CLeaderboardData& other)
    {
        if (this != &other)
            copyFrom(other);
        return *this;
    }

    // Frees any previous block; a zero-filled block of the definition's
    // largest offset + 8 bytes.
    void init(const paLeaderboardDefinition* definition);
    void deinit();
    void copyFrom(const CLeaderboardData& other);

    // Copy at the property's offset when the property is one of this data's
    // definition (found by name); length is cut to the property's width.
    bool writeValue(const paLeaderboardProperty* property, const void* bytes, int32_t length);
    bool readValue(const paLeaderboardProperty* property, void* out, int32_t length) const;
    // Width-many bytes of every property from the same offsets of rowData,
    // which holds at least the definition's byte size.
    void copyValuesFrom(const uint8_t* rowData);

    // The property's value cut to its width (nothing for an unknown name).
    void set(const paString& name, int64_t value);
    // Widened to 64 bits: 8-bit values zero-extend, 16- and 32-bit ones
    // sign-extend. False without a definition or such a property.
    bool get(const paString& name, int64_t* value) const;
    // The same by property, which must be one of this data's definition.
    void setProperty(const paLeaderboardProperty& property, int64_t value);
    int64_t getProperty(const paLeaderboardProperty& property) const;

    // Null when empty or when the definition has ended.
    const paLeaderboardDefinition* definition() const { return m_definition.get(); }
    int32_t size() const { return int32_t(m_bytes.size()); }
    const uint8_t* bytes() const { return m_bytes.data(); }
    uint8_t* bytes() { return m_bytes.data(); }

private:
    paLuaWatched<const paLeaderboardDefinition> m_definition;
    std::vector<uint8_t> m_bytes;
};

PA_LUA_CLASS(CLeaderboardData, g_CLeaderboardDataClassInfo);
extern int32_t g_CLeaderboardDataRegistration;
// "CLeaderboardData" (constructible, empty): init (definition), deinit,
// copyFrom (data), set (name, LargeInt), get (name) -> LargeInt or nil;
// properties bytesize and leaderboard.
void luaRegisterCLeaderboardData(paLuaTableScope& scope);
