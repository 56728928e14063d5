#include "game/online/CLeaderboardData.h"

#include "engine/luabind/paLuaBind.h"

#include <cstring>

int32_t CLeaderboardData::getPropertyTypeSize(int32_t propertyType)
{
    switch (propertyType) {
    case kInt8:
        return 1;
    case kInt16:
        return 2;
    case kInt32:
        return 4;
    case kInt64:
        return 8;
    default:
        return 0;
    }
}

bool CLeaderboardData::addColumn(const char* name, int32_t propertyType)
{
    if (m_columnCount >= kMaxColumns || strlen(name) >= size_t(kNameBytes))
        return false;
    Column& column = m_columns[m_columnCount++];
    memset(column.name, 0, sizeof column.name);
    memcpy(column.name, name, strlen(name));
    column.propertyType = propertyType;
    return true;
}

bool CLeaderboardData::setValue(int32_t column, const void* bytes, int32_t size)
{
    if (column < 0 || column >= m_columnCount)
        return false;
    const int32_t width = getPropertyTypeSize(m_columns[column].propertyType);
    if (width == 0 || size != width)
        return false;
    memset(m_values[column], 0, sizeof m_values[column]);
    memcpy(m_values[column], bytes, size_t(size));
    m_set[column] = true;
    return true;
}

int64_t CLeaderboardData::getValue(int32_t column) const
{
    if (column < 0 || column >= m_columnCount || !m_set[column])
        return 0;
    const uint8_t* v = m_values[column];
    switch (getPropertyTypeSize(m_columns[column].propertyType)) {
    case 1:
        return int8_t(v[0]);
    case 2: {
        int16_t x;
        memcpy(&x, v, 2);
        return x;
    }
    case 4: {
        int32_t x;
        memcpy(&x, v, 4);
        return x;
    }
    default: {
        int64_t x;
        memcpy(&x, v, 8);
        return x;
    }
    }
}

namespace {
bool luaHasValue(const CLeaderboardData& row, paLuaIndex column)
{
    return column.value >= 0 && column.value < row.getColumnCount() && row.hasValue(column.value);
}
int64_t luaGetValue(const CLeaderboardData& row, paLuaIndex column) { return row.getValue(column.value); }
} // namespace

paLuaClassInfo g_CLeaderboardDataClassInfo;
PA_LUA_REGISTRATION(luaRegisterCLeaderboardData, g_CLeaderboardDataRegistration);

void luaRegisterCLeaderboardData(paLuaTableScope& scope)
{
    luaBeginClass<CLeaderboardData>(scope, "CLeaderboardData")
        .ownedConstructor<>()
        .method("addColumn", &CLeaderboardData::addColumn)
        .property("columnCount", &CLeaderboardData::getColumnCount)
        .method("hasValue", luaHasValue)
        .method("getValue", luaGetValue)
        .constant("INT8", int32_t(CLeaderboardData::kInt8))
        .constant("INT16", int32_t(CLeaderboardData::kInt16))
        .constant("INT32", int32_t(CLeaderboardData::kInt32))
        .constant("INT64", int32_t(CLeaderboardData::kInt64))
        .constant("TEXT", int32_t(CLeaderboardData::kText));
}
