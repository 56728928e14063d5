/*
 * Saves and loads three float ratings as a count and one block of big-endian bytes, and gives Lua
 * read and write access to them. The order 0, 1, 2 used by at() is also the order in the block, so
 * writer, reader and at() must agree. The reader changes the ratings only after both stored fields
 * have been fetched without error.
 */
#include "game/metagame/career/CCareerSkillValueRating.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>

namespace {
constexpr const char* kSvrCountField = "svrCount";
constexpr const char* kSvrField = "svr";
} // namespace

void CCareerSkillValueRating::addKeyedLayout(paKeyedBlob* blob)
{
    blob->addField(kSvrCountField, 2);
    blob->addField(kSvrField, 4 * kCount);
}

void CCareerSkillValueRating::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFieldBe16(blob, buffer, base, kSvrCountField, uint16_t(kCount));
    // at() is not const and cannot be called here, so the ratings are listed by hand in its
    // category order.
    const float values[kCount] = {T20, ListA, FirstClass};
    uint8_t bytes[4 * kCount];
    for (int32_t i = 0; i < kCount; ++i) {
        uint32_t bits;
        memcpy(&bits, &values[i], 4);
        // Highest byte first: 1.0f has the bits 0x3F800000 and is stored as 3F 80 00 00.
        for (int32_t b = 0; b < 4; ++b)
            bytes[4 * i + b] = uint8_t(bits >> (24 - 8 * b));
    }
    blob.writeField(buffer, base, kSvrField, bytes, int32_t(sizeof bytes));
}

bool CCareerSkillValueRating::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    uint16_t count = 0;
    if (readKeyedFieldInt16(&blob, buffer, base, kSvrCountField, &count, 0) == paKeyedBlob::kError)
        return false;
    // Caps what is copied into the 12-byte array: a stored count of 5 reads three ratings, a count
    // of 0 leaves all three as they were.
    const int32_t n = count < kCount ? count : kCount;
    uint8_t bytes[4 * kCount] = {};
    const int32_t got = blob.readField(buffer, base, kSvrField, bytes, 4 * n);
    if (got == paKeyedBlob::kError)
        return false;
    // A stored "svr" shorter than its count gives only the ratings it holds.
    for (int32_t i = 0; i < n && 4 * (i + 1) <= got; ++i) {
        const uint32_t bits = uint32_t(bytes[4 * i]) << 24 | uint32_t(bytes[4 * i + 1]) << 16 |
                              uint32_t(bytes[4 * i + 2]) << 8 | uint32_t(bytes[4 * i + 3]);
        memcpy(&at(i), &bits, 4);
    }
    return true;
}

paLuaClassInfo g_CCareerSkillValueRatingClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCareerSkillValueRating, g_CCareerSkillValueRatingRegistration);

void luaRegisterCCareerSkillValueRating(paLuaTableScope& scope)
{
    using R = CCareerSkillValueRating;
    luaBeginClass<R>(scope, "CCareerSkillValueRating")
        .field("T20", &R::T20)
        .field("ListA", &R::ListA)
        .field("FirstClass", &R::FirstClass);
}
