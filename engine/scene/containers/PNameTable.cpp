/*
 * Linear searches in both directions over arrays that a null-named entry ends; the first match
 * wins, so with duplicate names or values the earlier entry answers.
 */
#include "engine/scene/containers/PNameTable.h"

#include <cstring>

int32_t nameTableValue(const PNameTableEntry* table, const char* name)
{
    const PNameTableEntry* entry = table;
    for (; entry->name; ++entry)
        if (name && std::strcmp(entry->name, name) == 0)
            return entry->value;
    return entry->value;
}

const char* nameTableName(const PNameTableEntry* table, int32_t value)
{
    for (const PNameTableEntry* entry = table; entry->name; ++entry)
        if (entry->value == value)
            return entry->name;
    return "UNKNOWN";
}
