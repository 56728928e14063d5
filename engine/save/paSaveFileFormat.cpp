/*
 * Converts save headers to and from their bytes, computes the payload's checksum and tests save
 * names. Numbers are put together byte by byte, so the layout does not depend on the machine's
 * byte order. The functions share no state and touch no file; the caller supplies the bytes and
 * compares the checksum.
 */
#include "engine/save/paSaveFileFormat.h"

#include <zlib.h>

#include <cstring>

namespace {

void putU32(uint8_t* at, uint32_t value)
{
    // Lowest byte first: 212 (hex D4) becomes D4 00 00 00.
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

uint32_t getU32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// The text cut to the field less one, zero-filled.
void putText(uint8_t* at, const char* text, int32_t field)
{
    memset(at, 0, size_t(field));
    // A field of 64 takes at most 63 characters; the zero fill above leaves the terminator.
    const size_t length = strnlen(text, size_t(field - 1));
    memcpy(at, text, length);
}

// Up to the first zero, never beyond the field; out has field + 1 bytes.
void getText(const uint8_t* at, int32_t field, char* out)
{
    // A full field of 64 has no zero, so the length stops at 64 and the terminator goes into the
    // 65th byte of out.
    const size_t length = strnlen(reinterpret_cast<const char*>(at), size_t(field));
    memcpy(out, at, length);
    out[length] = 0;
}

bool isNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

} // namespace

void paEncodeSaveHeader(const paSaveHeader& header, uint8_t out[kSaveHeaderSize])
{
    putU32(out, header.version);
    putU32(out + 4, header.crc);
    putText(out + 8, header.subTitle, kSaveSubTitleSize);
    putText(out + 72, header.description, kSaveDescriptionSize);
    putText(out + 200, header.privateData, kSavePrivateDataSize);
    // Goes through unsigned so that a time before 1970 splits cleanly: -1 is written as eight FF
    // bytes.
    const uint64_t time = uint64_t(header.saveTime);
    putU32(out + 204, uint32_t(time));
    putU32(out + 208, uint32_t(time >> 32));
}

paSaveHeaderResult paDecodeSaveHeader(const uint8_t* bytes, int32_t size, paSaveHeader* header, int32_t* headerSize)
{
    *headerSize = kSaveHeaderSize;
    // The version and CRC need 8 bytes; the version then decides how long the rest must be.
    if (size < 8)
        return paSaveHeaderResult::kTooShort;
    header->version = getU32(bytes);
    header->crc = getU32(bytes + 4);
    if (header->version < kSaveVersionNoCrc)
        return paSaveHeaderResult::kOldVersion;
    // For version 24 the texts start at 12 instead of 8 and the payload at 216 instead of 212.
    const int32_t skip = header->version == kSaveVersionNoCrc ? 4 : 0;
    *headerSize = kSaveHeaderSize + skip;
    if (size < *headerSize)
        return paSaveHeaderResult::kTooShort;
    const uint8_t* at = bytes + 8 + skip;
    getText(at, kSaveSubTitleSize, header->subTitle);
    getText(at + 64, kSaveDescriptionSize, header->description);
    getText(at + 192, kSavePrivateDataSize, header->privateData);
    header->saveTime = int64_t(uint64_t(getU32(at + 196)) | uint64_t(getU32(at + 200)) << 32);
    return paSaveHeaderResult::kRead;
}

uint32_t paSaveCrc32(const void* data, int64_t size)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    const Bytef* at = static_cast<const Bytef*>(data);
    // zlib takes the length as a uInt, so the data goes in pieces of at most 1 GiB, each
    // continuing from the CRC so far: 2.5 GiB takes three calls.
    while (size > 0) {
        const uInt chunk = size > (int64_t(1) << 30) ? uInt(1) << 30 : uInt(size);
        crc = crc32(crc, at, chunk);
        at += chunk;
        size -= chunk;
    }
    return uint32_t(crc);
}

bool paIsValidSaveName(const char* name, bool emptyAllowed)
{
    if (!name)
        return false;
    if (!*name)
        return emptyAllowed;
    if (name[0] == '.')
        return false;
    int32_t length = 0;
    for (const char* c = name; *c; ++c, ++length) {
        // The length counts characters already accepted, so the 247th passes and the 248th fails.
        // Reading c[1] stays in the string, as it is the terminator at worst.
        if (length >= kMaxSaveNameLength || !isNameCharacter(*c) || (c[0] == '.' && c[1] == '.'))
            return false;
    }
    return true;
}
