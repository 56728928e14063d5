// Fuzzes the keyed-blob reader with arbitrary stored bytes, the way save files
// and downloaded shared content reach it.
//
// Input: one control byte, then the buffer. Control bits 0-1 give the offset
// of the header in the buffer; bit 2 makes the reader declare fields before
// reading (the merge path); bit 3 reads the fields that hold nested blobs or
// record arrays as such.
//
// The buffer's bytes live in an allocation of exactly their size, so any read
// past them meets AddressSanitizer's red zone.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "tests/support/exact_buffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

const char* const kNames[] = {"", "a", "b", "x", "y", "id", "name", "score", "rating", "flags", "items", "\x80"};

using tvtest::ExactBuffer;

void check(bool condition)
{
    if (!condition)
        abort();
}

// Reads every known name through every reader; results must obey the
// reader's contract whatever the bytes are.
void readAll(const paKeyedBlob& blob, const CDataBuffer& buffer, int32_t base)
{
    for (const char* name : kNames) {
        uint8_t out[32];
        memset(out, 0xCC, sizeof(out));
        const int32_t requested = int32_t(sizeof(out) - 8);
        const int32_t got = blob.readField(&buffer, base, name, out, requested);
        check(got == paKeyedBlob::kError || (got >= 0 && got <= requested));
        for (size_t i = size_t(got > 0 ? got : 0); i < sizeof(out); ++i)
            check(out[i] == 0xCC); // nothing beyond the copied count is written
        const paKeyedBlobField* field = blob.findField(name);
        check(field || got == 0);

        bool b = false;
        uint8_t i8 = 0;
        uint16_t i16 = 0;
        uint32_t i32 = 0;
        uint64_t i64 = 0;
        const int32_t rb = blob.readFieldBool(&buffer, base, name, &b, true);
        check(rb == 1 || rb == paKeyedBlob::kError);
        const int32_t r8 = blob.readFieldInt8(&buffer, base, name, &i8, 1);
        check(r8 == 1 || r8 == paKeyedBlob::kError);
        const int32_t r16 = readKeyedFieldInt16(&blob, &buffer, base, name, &i16, 2);
        check(r16 == 2 || r16 == paKeyedBlob::kError);
        const int32_t r32 = blob.readFieldInt32(&buffer, base, name, &i32, 3);
        check(r32 == 4 || r32 == paKeyedBlob::kError);
        const int32_t r64 = blob.readFieldInt64(&buffer, base, name, &i64, 4);
        check(r64 == 8 || r64 == paKeyedBlob::kError);
    }
}

// A header that was read must write back to the same table.
void roundTrip(const paKeyedBlob& blob)
{
    const int64_t total = int64_t(blob.headerSize()) + blob.getDataSize();
    if (total > (1 << 20))
        return;
    CDataBuffer copy{int32_t(total)};
    check(blob.writeHeader(&copy, 0) == blob.headerSize());
    paKeyedBlob again;
    check(again.readHeader(&copy, 0) == blob.headerSize());
    check(again.getDataSize() == blob.getDataSize());
    check(again.getFieldCount() == blob.getFieldCount());
    for (const char* name : kNames) {
        const paKeyedBlobField* a = blob.findField(name);
        const paKeyedBlobField* b = again.findField(name);
        check(!a == !b);
        if (a)
            check(a->offset == b->offset && a->size == b->size);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 16))
        return 0;
    const uint8_t control = data[0];
    ExactBuffer exact(size - 1, data + 1);
    const CDataBuffer& buffer = exact.buffer;

    paKeyedBlob blob;
    if (control & 4) {
        blob.addField("id", 4);
        blob.addField("late", 2);
    }
    const int32_t offset = control & 3;
    const int32_t fieldsBefore = blob.getFieldCount();
    const uint32_t dataBefore = blob.getDataSize();
    const int32_t header = blob.readHeader(&buffer, offset);
    if (header == paKeyedBlob::kError) {
        check(blob.getFieldCount() == fieldsBefore && blob.getDataSize() == dataBefore);
        return 0;
    }
    check(header >= 6 && offset + int64_t(header) + blob.getDataSize() <= buffer.size);
    const int32_t base = offset + header;
    readAll(blob, buffer, base);
    if (!(control & 4))
        roundTrip(blob);

    if (control & 8) {
        // Every known field read as a nested blob, and as an array of up to
        // four records sharing that nested header.
        for (const char* name : kNames) {
            const paKeyedBlobField* field = blob.findField(name);
            if (!field)
                continue;
            const int64_t at = int64_t(base) + field->offset;
            if (at > INT32_MAX)
                continue;
            paKeyedBlob nested;
            const int32_t nestedHeader = nested.readHeader(&buffer, int32_t(at));
            if (nestedHeader == paKeyedBlob::kError)
                continue;
            for (int64_t i = 0; i < 4; ++i) {
                const int64_t recordBase = at + nestedHeader + i * nested.getDataSize();
                if (recordBase > INT32_MAX)
                    break;
                readAll(nested, buffer, int32_t(recordBase));
            }
        }
    }
    return 0;
}
