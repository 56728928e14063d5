#pragma once
// Helpers of the match records' keyed save schemas: a schema declared from a
// table of {name, size}, big-endian 16-bit fields, and nested arrays (one
// field holding an inner header followed by the elements' data areas).
#include "engine/core/serial/paKeyedBlob.h"

#include <cstddef>
#include <cstdint>

class CDataBuffer;

struct paSchemaField {
    const char* name;
    int32_t size;
};

// Adds the fields in order: their data offsets follow one another.
void addSchemaFields(paKeyedBlob& blob, const paSchemaField* fields, size_t count);
template <size_t N>
void addSchemaFields(paKeyedBlob& blob, const paSchemaField (&fields)[N])
{
    addSchemaFields(blob, fields, N);
}

// Writes v big-endian into the field.
void writeSchemaFieldBe16(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base, const char* name, uint16_t v);

// A nested array as stored: its inner header (read from the stored bytes)
// and where element i's data area starts (first + i * stride).
struct paStoredArray {
    paKeyedBlob inner;
    int32_t first = 0;
    int32_t stride = 0;
};

enum class paArrayRead {
    Absent,  // the outer blob has no such field
    Read,    // header read; count elements fit inside the field
    Corrupt, // the inner header or the elements do not fit the field
};

// Reads the inner header of the array field `name` of the outer blob (whose
// data area starts at base) and checks that `count` elements of the stored
// stride lie inside the field.
paArrayRead readStoredArray(const paKeyedBlob& outer, const CDataBuffer* buffer, int32_t base, const char* name,
                            int32_t count, paStoredArray* out);
