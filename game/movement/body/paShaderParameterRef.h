#pragma once
// How a pool record names a shader parameter collection: an entry of a table
// of watched collections, by index and generation. A collection that ended
// (its Lua value was collected or disposed) resolves to null, so a record
// copied byte for byte never reaches freed memory. Main thread only.
#include <cstdint>

class CShaderParameterCollection;

struct paShaderParameterRef {
    uint32_t index = 0;
    uint32_t generation = 0; // 0: none

    // The live collection, or null.
    CShaderParameterCollection* resolve() const;
    // The collection's entry (one per live collection); none for null.
    static paShaderParameterRef of(CShaderParameterCollection* collection);
};
