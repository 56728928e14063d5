#pragma once
// A record nested in one field of an outer keyed blob: its own keyed header
// at the field's start and its data after it.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"

#include <cstdint>

// Lays the record out with declare(layout), writes the header at the field
// and hands write(layout, at) the data area.
template <class Declare, class Write>
void writeNestedRecord(const paKeyedBlob& outer, CDataBuffer* buffer, int32_t base, const char* name, Declare declare,
                       Write write)
{
    paKeyedBlob layout;
    declare(&layout);
    const int32_t at = base + int32_t(outer.findField(name)->offset);
    write(static_cast<const paKeyedBlob&>(layout), at + layout.writeHeader(buffer, at));
}

// Reads the stored header at the field and hands read(stored, at) the data
// area, answering what read answers; true when the field is absent (nothing
// read), false when the header or its data do not fit inside the field.
template <class Read>
bool readNestedRecord(const paKeyedBlob& outer, const CDataBuffer* buffer, int32_t base, const char* name, Read read)
{
    const paKeyedBlobField* field = outer.findField(name);
    if (!field)
        return true;
    const int32_t at = base + int32_t(field->offset);
    paKeyedBlob stored;
    const int32_t header = stored.readHeader(buffer, at);
    if (header == paKeyedBlob::kError || int64_t(header) + stored.getDataSize() > field->size)
        return false;
    return read(static_cast<const paKeyedBlob&>(stored), at + header);
}
