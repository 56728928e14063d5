#pragma once
// The data types of raw arrays in scene files and of vertex streams: a
// built-in table of ids 0 to 36, and a list of types registered at run time
// (the system registers none) for the ids above 37. 37 is "no type".
#include <cstdint>

struct PDataType {
    static constexpr uint32_t kBuiltInCount = 37;
    static constexpr uint32_t kUnknown = 37;

    const char* name;
    uint16_t componentSize; // bytes
    uint16_t componentCount;
    uint32_t elementSize; // componentSize * componentCount
    uint32_t scalarTypeId; // the one-component type whose components it has
    uint32_t id;

    // The built-in entry, the run-time entry, or null (37 and anything
    // unregistered).
    static const PDataType* get(uint32_t id);
    // Built-in names first, then the run-time list; 37 for an unknown name.
    static uint32_t findByName(const char* name);
};

// A run-time data type: a list node the caller keeps alive while it is
// registered.
struct PDataTypeNode {
    PDataTypeNode* next;
    uint32_t id;
    const PDataType* type;
};
void registerDataType(PDataTypeNode* node);
void unregisterDataType(PDataTypeNode* node);
