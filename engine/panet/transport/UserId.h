#pragma once
// The platform identity of one user: a sign-in's owner, a session member, a
// friend, a leaderboard entry. On Steam bytes 0-7 hold the 64-bit Steam id
// (little-endian) and the rest are zero; the 36 bytes leave room for other
// platforms' identities. Copied by value everywhere.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;
class paSerialiser;
class paString;

struct UserId {
    static constexpr int32_t kIdBytes = 36;
    // "%llX" of 64 bits, or "<INVALID ID>", with the terminator.
    static constexpr int32_t kTextCapacity = 17;

    uint8_t id[kIdBytes] = {};
    bool valid = false;
    // Set with `valid` by forLocalUser when it produced an id; nothing else
    // sets or clears it.
    bool platform = false;

    static UserId fromPlatformId(uint64_t platformId);
    static UserId fromRawBytes(const uint8_t (&bytes)[kIdBytes]);
    // local: the signed-in platform user (the invalid id without a platform
    // user service); otherwise index sign-extended to 64 bits.
    static UserId forLocalUser(int32_t index, bool local);

    // Copies the id bytes and `valid`; `platform` stays.
    void assign(const UserId& other);
    void clear();
    bool isValid() const { return valid; }
    // Bytes 0-7 as a little-endian number.
    uint64_t platformId() const;

    // Equality is the 36 id bytes alone: two invalid ids are equal.
    bool operator==(const UserId& other) const;

    // The text form into out (kTextCapacity bytes); returns its length.
    int32_t writeText(char* out, int32_t capacity) const;
    paString text() const;
    // SHA-256 of the text form and our salt: 64 upper-case hex digits.
    paString hash() const;

    // The saved record: "userId" (36 bytes) and "valid" (1 byte).
    static void addKeyedFields(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // A record without "valid" reads as not valid. False (the id unchanged)
    // when a field lies outside the buffer.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
};

// Codes the 36 id bytes as raw bytes; the value becomes a valid id made from
// them (when writing too).
void serialiseUserId(paSerialiser& s, UserId* value);

PA_LUA_VALUE_CLASS(UserId, g_UserIdClassInfo);
extern int32_t g_UserIdRegistration;
void luaRegisterUserId(paLuaTableScope& scope);
