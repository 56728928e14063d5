/*
 * Builds user ids from a 64-bit platform number, from raw bytes or from a local user, and turns
 * them into text, hashes, saved records and coded bytes. The number lies in the first eight bytes,
 * lowest byte first, and the text and the hash are made from those eight alone, while equality,
 * records and the coder take all 36. The Lua class at the end wraps the same methods for scripts.
 */
#include "engine/panet/transport/UserId.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/text/CHashDigest.h"
#include "engine/core/text/paHasher.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paSerialiser.h"
#include "platform/steam/services.h"

#include <cstdio>
#include <cstring>

namespace {

// Mixed into every id hash, so that a hash does not reveal the id to someone
// who hashes candidate ids alone.
constexpr char kHashSalt[] = "TERVALON_USERS";
static_assert(sizeof kHashSalt - 1 == 14);

constexpr char kInvalidText[] = "<INVALID ID>";

// Writes bytes 0-7 only, so callers start from a fresh UserId whose other 28 bytes are zero. For
// example 0x0110 gives id[0] = 0x10 and id[1] = 0x01, whatever the machine's byte order.
void storePlatformId(UserId* userId, uint64_t platformId)
{
    for (int32_t i = 0; i < 8; ++i)
        userId->id[i] = uint8_t(platformId >> (8 * i));
}

} // namespace

UserId UserId::fromPlatformId(uint64_t platformId)
{
    UserId userId;
    storePlatformId(&userId, platformId);
    userId.valid = true;
    return userId;
}

UserId UserId::fromRawBytes(const uint8_t (&bytes)[kIdBytes])
{
    UserId userId;
    memcpy(userId.id, bytes, kIdBytes);
    userId.valid = true;
    return userId;
}

UserId UserId::forLocalUser(int32_t index, bool local)
{
    UserId userId;
    // Widening through int64_t keeps the sign: index -1 becomes 0xFFFFFFFFFFFFFFFF, not
    // 0x00000000FFFFFFFF.
    uint64_t platformId = uint64_t(int64_t(index));
    if (local) {
        plat::steam::User* user = plat::steam::user();
        // Without the service the id goes back as constructed: zero bytes, with both flags false.
        if (!user)
            return userId;
        platformId = user->steamId();
    }
    storePlatformId(&userId, platformId);
    userId.valid = true;
    userId.platform = true;
    return userId;
}

// Unlike plain assignment, this leaves the target's `platform` flag as it was.
void UserId::assign(const UserId& other)
{
    memcpy(id, other.id, kIdBytes);
    valid = other.valid;
}

void UserId::clear()
{
    memset(id, 0, kIdBytes);
    valid = false;
}

uint64_t UserId::platformId() const
{
    uint64_t value = 0;
    for (int32_t i = 0; i < 8; ++i)
        value |= uint64_t(id[i]) << (8 * i);
    return value;
}

// Neither flag takes part, so a cleared id equals a valid one made from platform id 0.
bool UserId::operator==(const UserId& other) const { return memcmp(id, other.id, kIdBytes) == 0; }

// The longest result is 16 hex digits plus the terminator, which is exactly kTextCapacity. With a
// smaller capacity snprintf would cut the text yet still return the full length, and the callers
// here use that length as the text's size.
int32_t UserId::writeText(char* out, int32_t capacity) const
{
    if (!valid)
        return int32_t(snprintf(out, size_t(capacity), "%s", kInvalidText));
    return int32_t(snprintf(out, size_t(capacity), "%llX", static_cast<unsigned long long>(platformId())));
}

paString UserId::text() const
{
    char text[kTextCapacity];
    return paString::fromChars(text, writeText(text, sizeof text));
}

// Feeds the text and then the salt, with no separator or terminator between them. An invalid id
// hashes its "<INVALID ID>" text, so all invalid ids share one hash. Changing the salt, the order
// or the text form changes every hash.
paString UserId::hash() const
{
    char text[kTextCapacity];
    const int32_t length = writeText(text, sizeof text);
    paHasher* hasher = createSha256Hasher();
    if (!hasher)
        paFatal("UserId::hash: out of memory for the hasher");
    hasher->update(text, length);
    hasher->update(kHashSalt, int32_t(sizeof kHashSalt - 1));
    CHashDigest digest;
    hasher->finish(&digest);
    delete hasher;
    return CHashDigest::toString(digest);
}

void UserId::addKeyedFields(paKeyedBlob* blob)
{
    blob->addField("userId", kIdBytes);
    blob->addField("valid", 1);
}

void UserId::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    const uint8_t validByte = valid ? 1 : 0;
    blob.writeField(buffer, base, "userId", id, kIdBytes);
    blob.writeField(buffer, base, "valid", &validByte, 1);
}

// Both fields go into locals first, so an error on the second cannot leave the new bytes beside
// the old `valid`. `platform` is not part of the record and keeps its value.
bool UserId::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    uint8_t bytes[kIdBytes] = {};
    bool readValid = false;
    if (blob.readField(buffer, base, "userId", bytes, kIdBytes) == paKeyedBlob::kError)
        return false;
    if (blob.readFieldBool(buffer, base, "valid", &readValid, false) == paKeyedBlob::kError)
        return false;
    memcpy(id, bytes, kIdBytes);
    valid = readValid;
    return true;
}

void serialiseUserId(paSerialiser& s, UserId* value)
{
    uint8_t bytes[UserId::kIdBytes];
    // The coder works on a copy, which serves both directions: the bytes it leaves there become
    // the new id. The rebuilt value also loses its `platform` flag.
    memcpy(bytes, value->id, sizeof bytes);
    s.coder()->codeBytes(bytes, UserId::kIdBytes);
    *value = UserId::fromRawBytes(bytes);
}

// ---------------------------------------------------------------- Lua class "UserId"

paLuaClassInfo g_UserIdClassInfo;
PA_LUA_REGISTRATION(luaRegisterUserId, g_UserIdRegistration);

namespace {

// Scripts see the id bytes and `valid`; the platform flag stays native.
void copyForScripts(UserId* out, const UserId& in)
{
    *out = in;
    out->platform = false;
}

void clearUserId(UserId* userId) { userId->clear(); }

paString watchText(const UserId& userId)
{
    char text[UserId::kTextCapacity + 8];
    // Copies eight characters without a terminator; writeText continues at text + 8 and ends the
    // string, which is why the buffer holds 8 + 17 bytes.
    memcpy(text, "UserId: ", 8);
    const int32_t length = userId.writeText(text + 8, UserId::kTextCapacity);
    return paString::fromChars(text, 8 + length);
}

// index is 1-based for scripts.
UserId getUserId(lua_State* L, paLuaInteger index, bool local)
{
    // The lower bound is exclusive because 1 is subtracted below: INT32_MIN itself would leave the
    // 32-bit range, while INT32_MIN + 1 becomes INT32_MIN.
    if (index.value <= INT32_MIN || index.value > INT32_MAX)
        luaL_argerror(L, 1, lua_pushfstring(L, "index %f is outside the 32-bit range", double(index.value)));
    return UserId::forLocalUser(int32_t(index.value - 1), local);
}

} // namespace

void luaRegisterUserId(paLuaTableScope& scope)
{
    luaBeginValueClass<UserId>(scope, "UserId")
        .copiedBy<&copyForScripts>()
        .method("isValid", &UserId::isValid)
        .method("clear", &clearUserId)
        .method("hash", &UserId::hash)
        .equality()
        .toString(&UserId::text)
        .toWatch(&watchText);
    luaAddFunction(scope, "getUserId", &getUserId);
}
