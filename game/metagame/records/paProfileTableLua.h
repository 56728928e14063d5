#pragma once
// The bindings every profile record table shares (paProfileRecordTable):
// count, capacity, isValid and clear. Included only by binding source files.
#include "engine/luabind/paLuaBind.h"

template <class Table>
void luaProfileRecordTableEntries(paLuaClass<Table>& table)
{
    table.property("count", &Table::getCount)
        .property("capacity", &Table::getCapacity)
        .method("isValid", &Table::isValid)
        .method("clear", &Table::clear);
}
