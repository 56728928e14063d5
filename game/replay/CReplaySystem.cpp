/*
 * Supplies what the replay systems and their playback instances share: looking up script objects
 * through held Lua values, reading and writing the byte layout of frame records, and constructing
 * both kinds of object from Lua. A payload is found by matching a 16-bit id, derived from the
 * system's name, against the record's entry table. The base classes do nothing during recording or
 * playback; derived classes override those methods.
 */
#include "game/replay/CReplaySystem.h"

#include "engine/core/base/paLog.h"
#include "engine/core/text/paHash.h"
#include "engine/luabind/paLuaBind.h"
#include "game/replay/CReplayRingBuffer.h"

#include <cstring>

const char* replayJointName(const char* const* names, int32_t count, int32_t index)
{
    return index >= 0 && index < count ? names[index] : nullptr;
}

uint8_t replayJointIndex(const char* const* names, int32_t count, uint32_t nameHash, uint8_t none)
{
    // The first name with a matching hash wins, and its index is narrowed to a byte.
    for (int32_t i = 0; i < count; ++i)
        if (fnv1aHashLower(names[i]) == nameHash)
            return uint8_t(i);
    return none;
}

void* CReplayHeld::resolve(lua_State* L, const paLuaClassInfo* info) const
{
    if (!m_value.isValid() || !L)
        return nullptr;
    m_value.push(L);
    void* object = luaToClassInstance(L, info, -1);
    // Pops the pushed value. m_value still references the object, so the pointer outlives the
    // stack slot.
    lua_settop(L, -2);
    return object;
}

// ---------------------------------------------------------------- frame records

namespace paReplayFrame {

uint16_t systemId(const paString& name) { return uint16_t(name.hash() >> 16); }

void writeU16(uint8_t* at, uint16_t v)
{
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}

void writeU32(uint8_t* at, uint32_t v)
{
    // Shifting out single bytes gives the same little-endian record on a host of either byte
    // order.
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(v >> (8 * i));
}

void writeTime(uint8_t* record, Time time)
{
    const uint64_t v = uint64_t(time.microseconds);
    for (int i = 0; i < 8; ++i)
        record[i] = uint8_t(v >> (8 * i));
}

uint16_t readU16(const uint8_t* at) { return uint16_t(at[0] | (at[1] << 8)); }

uint32_t readU32(const uint8_t* at)
{
    // Each byte is widened before its shift, since a promoted int could not hold a set top bit at
    // position 31.
    return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}

Time readTime(const uint8_t* record)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= uint64_t(record[i]) << (8 * i);
    return Time{int64_t(v)};
}

bool findPayload(const uint8_t* record, int32_t length, uint16_t id, CReplayRecordReader* out)
{
    if (length < kEntryTable)
        return false;
    const uint32_t count = readU32(record + 8);
    // Bounding the count first keeps the offset arithmetic in the loop small.
    if (count > uint32_t(kMaxEntries))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // Entries are 6 bytes from offset 12 on, so the third starts at 24.
        const int32_t at = kEntryTable + int32_t(i) * kEntryBytes;
        if (at + kEntryBytes > length)
            return false;
        if (readU16(record + at) != id)
            continue;
        const int32_t offset = readU16(record + at + 2);
        const int32_t size = readU16(record + at + 4);
        // Offsets count from the start of the record. The first entry with the id decides: if its
        // payload runs past the end, no later entry is tried and out stays untouched.
        if (offset + size > length)
            return false;
        *out = CReplayRecordReader(record + offset, size);
        return true;
    }
    return false;
}

} // namespace paReplayFrame

// ---------------------------------------------------------------- bases

int32_t CReplaySystem::beginRecording(const CIdList*, uint8_t) { return 0; }
void CReplaySystem::endRecording(int32_t) {}
void CReplaySystem::record(CReplayRecordWriter&, int32_t) {}

CReplayRingBuffer* paReplaySystemCommon::ringBuffer(lua_State* L) const
{
    return m_ringBuffer.get<CReplayRingBuffer>(L);
}

void CReplaySystem::logDrop(const char* why)
{
    if (m_dropLogged)
        return;
    // Nothing clears the flag, so later drops stay silent for the object's lifetime, whatever
    // their reason.
    m_dropLogged = true;
    paLogLine("replay system %s: payload dropped (%s)", systemName().c_str(), why);
}

// Scripts can construct both base classes directly, so the defaults are empty bodies rather than
// pure virtuals.
int32_t CReplaySystemPlaybackInstance::beginPlayback(const CIdList*) { return 0; }
void CReplaySystemPlaybackInstance::endPlayback(int32_t) {}
void CReplaySystemPlaybackInstance::playbackFrame(CReplayRecordReader&, const uint8_t*, CReplayRecordReader&,
                                                  const uint8_t*, float, int32_t)
{
}

void luaConstructReplayObject(lua_State* L, void* storage, void* (*build)(void* storage, paString name),
                              CReplayHeld& (*ring)(void* object))
{
    // The new instance is on top of the stack at entry, so its index is taken before other calls
    // can push.
    const int instance = lua_gettop(L);
    const paLuaCurrentState current(L);
    // Both arguments are checked before build runs, so a missing name raises its Lua error while
    // storage holds no object yet.
    luaCheckClassArgument(L, &g_CReplayRingBufferClassInfo, 2);
    const char* name = luaL_checkstring(L, 3);
    void* object = build(storage, paString::fromCString(name));
    ring(object).assign(L, 2);
    luaMarkInstanceOwned(L, instance);
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CReplaySystemClassInfo;
paLuaClassInfo g_CReplaySystemPlaybackInstanceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCReplaySystem, g_CReplaySystemRegistration);

void luaRegisterCReplaySystem(paLuaTableScope& scope)
{
    // The constructors below check argument 2 against the ring buffer class, so that class is
    // registered first.
    luaRunClassRegistration(scope, g_CReplayRingBufferRegistration);
    luaRunClassRegistration(scope, g_CReplaySystemPlaybackLocationRegistration);
    luaBeginClass<CReplaySystem>(scope, "CReplaySystem")
        .ownedConstructor(luaConstructReplay<CReplaySystem>, 2)
        .property("ringBuffer", &CReplaySystem::ringBufferLuaValue)
        .property("systemName", &CReplaySystem::systemName);
    luaBeginClass<CReplaySystemPlaybackInstance>(scope, "CReplaySystemPlaybackInstance")
        .ownedConstructor(luaConstructReplay<CReplaySystemPlaybackInstance>, 2)
        .property("ringBuffer", &CReplaySystemPlaybackInstance::ringBufferLuaValue)
        .property("systemName", &CReplaySystemPlaybackInstance::systemName);
}
