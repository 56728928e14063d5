/*
 * Resolves data types by id or by name from a constant table and from a linked list of nodes that
 * callers own. Both lookups try the table first, so a run-time node with an id below 37 or a
 * built-in name is hidden by the built-in entry. Nodes are linked in without copying.
 */
#include "engine/scene/types/PDataType.h"

#include <cstring>

namespace {

// An entry's index must equal its id, because get indexes by id without comparing. Index 29,
// float3x4, has 12 components of 4 bytes, so 48 bytes, and scalar type 0, float.
constexpr PDataType kBuiltInDataTypes[PDataType::kBuiltInCount] = {
    {"float", 4, 1, 4, 0, 0},        {"float2", 4, 2, 8, 0, 1},       {"float3", 4, 3, 12, 0, 2},
    {"float4", 4, 4, 16, 0, 3},      {"uint", 4, 1, 4, 4, 4},         {"uint2", 4, 2, 8, 4, 5},
    {"uint3", 4, 3, 12, 4, 6},       {"uint4", 4, 4, 16, 4, 7},       {"short", 2, 1, 2, 8, 8},
    {"short2", 2, 2, 4, 8, 9},       {"short3", 2, 3, 6, 8, 10},      {"short4", 2, 4, 8, 8, 11},
    {"ushort", 2, 1, 2, 12, 12},     {"ushort2", 2, 2, 4, 12, 13},    {"ushort3", 2, 3, 6, 12, 14},
    {"ushort4", 2, 4, 8, 12, 15},    {"uchar", 1, 1, 1, 16, 16},      {"uchar2", 1, 2, 2, 16, 17},
    {"uchar3", 1, 3, 3, 16, 18},     {"uchar4", 1, 4, 4, 16, 19},     {"int", 4, 1, 4, 20, 20},
    {"int2", 4, 2, 8, 20, 21},       {"int3", 4, 3, 12, 20, 22},      {"int4", 4, 4, 16, 20, 23},
    {"half", 2, 1, 2, 24, 24},       {"half2", 2, 2, 4, 24, 25},      {"half3", 2, 3, 6, 24, 26},
    {"half4", 2, 4, 8, 24, 27},      {"char", 1, 1, 1, 28, 28},       {"float3x4", 4, 12, 48, 0, 29},
    {"float4x4", 4, 16, 64, 0, 30},  {"11_11_10", 4, 1, 4, 4, 31},    {"shortun", 2, 1, 2, 32, 32},
    {"shortun2", 2, 2, 4, 32, 33},   {"shortun3", 2, 3, 6, 32, 34},   {"shortun4", 2, 4, 8, 32, 35},
    {"NULL", 0, 1, 0, 36, 36},
};

// Registered at start-up on the main thread only; read-only afterwards.
PDataTypeNode* s_runtimeDataTypes = nullptr;

} // namespace

const PDataType* PDataType::get(uint32_t id)
{
    if (id < kBuiltInCount)
        return &kBuiltInDataTypes[id];
    for (const PDataTypeNode* node = s_runtimeDataTypes; node; node = node->next)
        if (node->id == id)
            return node->type;
    return nullptr;
}

uint32_t PDataType::findByName(const char* name)
{
    if (!name)
        return kUnknown;
    for (const PDataType& type : kBuiltInDataTypes)
        if (std::strcmp(type.name, name) == 0)
            return type.id;
    // A node with a null type is skipped here, while get returns that null for its id.
    for (const PDataTypeNode* node = s_runtimeDataTypes; node; node = node->next)
        if (node->type && std::strcmp(node->type->name, name) == 0)
            return node->id;
    return kUnknown;
}

void registerDataType(PDataTypeNode* node)
{
    // Newest first: of two nodes with the same id, get finds the later one.
    node->next = s_runtimeDataTypes;
    s_runtimeDataTypes = node;
}

void unregisterDataType(PDataTypeNode* node)
{
    // Walking the links rather than the nodes lets the head be removed like any other node; an
    // unlisted node changes nothing.
    for (PDataTypeNode** at = &s_runtimeDataTypes; *at; at = &(*at)->next) {
        if (*at == node) {
            *at = node->next;
            return;
        }
    }
}
