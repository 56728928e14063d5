#pragma once
// One record saved inside a field of an outer keyed blob: the record's own
// header at the field's start, then its data. The field is declared for the
// record's layout, so a stored record whose header or data run past the
// field is damaged and not read.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"

#include <cstdint>

// The field size for the layout add(inner) declares.
template <class Add>
uint32_t nestedRecordSize(Add add)
{
    paKeyedBlob inner;
    add(&inner);
    return uint32_t(inner.headerSize()) + inner.getDataSize();
}

// Writes the inner header at the field, then write(inner, dataStart).
template <class Add, class Write>
void writeNestedRecord(const paKeyedBlob& outer, CDataBuffer* buffer, int32_t base, const char* name, Add add,
                       Write write)
{
    const paKeyedBlobField* field = outer.findField(name);
    if (!field)
        return;
    paKeyedBlob inner;
    add(&inner);
    const int32_t at = base + int32_t(field->offset);
    write(static_cast<const paKeyedBlob&>(inner), at + inner.writeHeader(buffer, at));
}

// An absent field reads nothing and is sound; otherwise read(stored,
// dataStart) runs when the stored header and data lie inside the field.
// False when they do not, or read answered false.
template <class Read>
bool readNestedRecord(const paKeyedBlob& outer, const CDataBuffer* buffer, int32_t base, const char* name,
                      Read read)
{
    const paKeyedBlobField* field = outer.findField(name);
    if (!field)
        return true;
    const int32_t at = base + int32_t(field->offset);
    paKeyedBlob stored;
    const int32_t header = stored.readHeader(buffer, at);
    if (header == paKeyedBlob::kError || int64_t(header) + stored.getDataSize() > int64_t(field->size))
        return false;
    return read(static_cast<const paKeyedBlob&>(stored), at + header);
}
