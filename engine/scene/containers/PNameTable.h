#pragma once
// Name tables: arrays of {name, value} ending with an entry whose name is
// null; that entry's value answers a name the table does not have.
#include <cstdint>

struct PNameTableEntry {
    const char* name;
    int32_t value;
};

// The value of the name, or the end entry's value.
int32_t nameTableValue(const PNameTableEntry* table, const char* name);
// The name of the value, or "UNKNOWN".
const char* nameTableName(const PNameTableEntry* table, int32_t value);
