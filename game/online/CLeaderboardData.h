#pragma once
// One row of a leaderboard: a value per column of its definition, each
// column a name and a property type whose byte size the value takes. Rows
// are filled from a party member's statistics before an upload; reads and
// uploads arrive with the online services.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CLeaderboardData {
public:
    static constexpr int32_t kMaxColumns = 16;
    static constexpr int32_t kNameBytes = 16;

    // Property types of columns.
    enum PropertyType : int32_t { kInt8, kInt16, kInt32, kInt64, kText };

    struct Column {
        char name[kNameBytes] = {};
        int32_t propertyType = kInt32;
    };
    static_assert(sizeof(Column) == 20, "a column is 20 bytes of its definition");

    CLeaderboardData() = default;

    // 1, 2, 4 or 8 for the integer types; 0 for others.
    static int32_t getPropertyTypeSize(int32_t propertyType);

    // False when the row has room for no more columns or the name does not
    // fit.
    bool addColumn(const char* name, int32_t propertyType);
    int32_t getColumnCount() const { return m_columnCount; }
    const Column& getColumn(int32_t index) const { return m_columns[index]; }
    // Sets a column's value from size bytes, when size is its type's size.
    bool setValue(int32_t column, const void* bytes, int32_t size);
    bool hasValue(int32_t column) const { return m_set[column]; }
    // The value as a signed integer of the column's width (0 when unset).
    int64_t getValue(int32_t column) const;

private:
    Column m_columns[kMaxColumns];
    uint8_t m_values[kMaxColumns][8] = {};
    bool m_set[kMaxColumns] = {};
    int32_t m_columnCount = 0;
};

PA_LUA_CLASS(CLeaderboardData, g_CLeaderboardDataClassInfo);
extern int32_t g_CLeaderboardDataRegistration;
// "CLeaderboardData" (constructible): addColumn, getValue, hasValue, and the
// property types as constants.
void luaRegisterCLeaderboardData(paLuaTableScope& scope);
