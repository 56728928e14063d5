#pragma once
// The bases of the replay: a replay system writes one kind of recorded state
// into a frame's payload, a playback instance reads it back. A system and its
// playback instance carry the same name; the upper 16 bits of the name's
// interned hash label the payload (the system id).
//
// Everything here is made and kept by scripts. Whatever refers to a script's
// object (a system's ring buffer, a manager's systems, a crowd's props) holds
// its Lua value, so the object lives while it is referenced, and finds it
// again through that value at each use: an object a script finalised by hand
// is then skipped, never touched.
#include "engine/core/ids/CIdList.h"
#include "engine/core/serial/paReplayRecord.h"
#include "engine/core/text/paString.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "game/characters/records/CReplaySystemPlaybackLocation.h"

#include <cstdint>
#include <new>

class CReplayRingBuffer;

// The joints a payload names by their index in a system's table of count
// names: an index's name (null past the table), and the index whose name's
// lower-case FNV-1a hash is nameHash (none when no name's is).
const char* replayJointName(const char* const* names, int32_t count, int32_t index);
uint8_t replayJointIndex(const char* const* names, int32_t count, uint32_t nameHash, uint8_t none);

// A script object held through its Lua value.
class CReplayHeld {
public:
    CReplayHeld() = default;
    ~CReplayHeld() { m_value.release(); }
    CReplayHeld(const CReplayHeld&) = delete;
    CReplayHeld& operator=(const CReplayHeld&) = delete;

    // The value at index (nil lets go).
    void assign(lua_State* L, int index) { m_value.assignFromStack(L, index); }
    void release() { m_value.release(); }
    // Takes the other's reference, leaving it unset.
    void moveFrom(CReplayHeld& other)
    {
        m_value.release();
        m_value = other.m_value;
        other.m_value = paLuaRef();
    }
    bool isSet() const { return m_value.isValid(); }
    void push(lua_State* L) const { m_value.push(L); }
    // The value as the script gave it (a typed getter pushes it, nil when unset).
    const paLuaRef& value() const { return m_value; }
    // The live object as the class, or null when unset or finalised.
    void* resolve(lua_State* L, const paLuaClassInfo* info) const;
    template <class T>
    T* get(lua_State* L) const
    {
        return static_cast<T*>(resolve(L, paLuaClassOf<T>::info()));
    }

private:
    paLuaRef m_value;
};

// The frame record every replay record follows (little-endian): time, entry
// count, five entries {system id, payload offset, payload length}, payloads.
namespace paReplayFrame {
constexpr int32_t kMaxEntries = 5;
constexpr int32_t kEntryTable = 12;
constexpr int32_t kEntryBytes = 6;
constexpr int32_t kHeaderBytes = 42;
constexpr int32_t kMaxRecordBytes = 16384;

uint16_t systemId(const paString& name);
void writeTime(uint8_t* record, Time time);
void writeU16(uint8_t* at, uint16_t v);
void writeU32(uint8_t* at, uint32_t v);
uint16_t readU16(const uint8_t* at);
uint32_t readU32(const uint8_t* at);
Time readTime(const uint8_t* record);
// The payload of the first valid entry with the id: entries past the record's
// length, beyond five, or whose payload lies outside the record are absent.
bool findPayload(const uint8_t* record, int32_t length, uint16_t id, CReplayRecordReader* out);
} // namespace paReplayFrame

// What a replay system and its playback instance both hold: the system's
// name, its id in the frame records, and the ring buffer's Lua value.
class paReplaySystemCommon {
public:
    explicit paReplaySystemCommon(paString name) : m_systemName(name), m_systemId(paReplayFrame::systemId(name)) {}

    const paString& systemName() const { return m_systemName; }
    uint16_t systemId() const { return m_systemId; }
    CReplayHeld& ringBufferValue() { return m_ringBuffer; }
    CReplayRingBuffer* ringBuffer(lua_State* L) const;
    const paLuaRef& ringBufferLuaValue() const { return m_ringBuffer.value(); }

private:
    CReplayHeld m_ringBuffer;
    paString m_systemName;
    uint16_t m_systemId;
};

class CReplaySystem : public paReplaySystemCommon {
public:
    static constexpr float kDefaultInterval = 1.0f / 30.0f;

    explicit CReplaySystem(paString name) : paReplaySystemCommon(name) {}
    virtual ~CReplaySystem() = default;
    CReplaySystem(const CReplaySystem&) = delete;
    CReplaySystem& operator=(const CReplaySystem&) = delete;

    virtual int32_t beginRecording(const CIdList* idList, uint8_t id);
    virtual void endRecording(int32_t value);
    virtual void record(CReplayRecordWriter& writer, int32_t value);
    virtual float getRecordInterval() const { return kDefaultInterval; }

    // One log line per system for its dropped payloads.
    void logDrop(const char* why);

private:
    bool m_dropLogged = false;
};

class CReplaySystemPlaybackInstance : public paReplaySystemCommon {
public:
    explicit CReplaySystemPlaybackInstance(paString name) : paReplaySystemCommon(name) {}
    virtual ~CReplaySystemPlaybackInstance() = default;
    CReplaySystemPlaybackInstance(const CReplaySystemPlaybackInstance&) = delete;
    CReplaySystemPlaybackInstance& operator=(const CReplaySystemPlaybackInstance&) = delete;

    virtual int32_t beginPlayback(const CIdList* idList);
    virtual void endPlayback(int32_t value);
    // record0 and record1 are the whole frame records (time first).
    virtual void playbackFrame(CReplayRecordReader& reader0, const uint8_t* record0, CReplayRecordReader& reader1,
                               const uint8_t* record1, float t, int32_t value);
    virtual CReplaySystemPlaybackLocation getPlaybackLocation() const { return kReplayBeforeAnimation; }
};

PA_LUA_CLASS(CReplaySystem, g_CReplaySystemClassInfo);
PA_LUA_CLASS(CReplaySystemPlaybackInstance, g_CReplaySystemPlaybackInstanceClassInfo);

// The construct slot of a system or instance class C(name) over the ring
// buffer of argument 2 and the name of argument 3.
void luaConstructReplayObject(lua_State* L, void* storage, void* (*build)(void* storage, paString name),
                              CReplayHeld& (*ring)(void* object));
template <class C>
void luaConstructReplay(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    luaConstructReplayObject(
        L, storage, [](void* at, paString name) -> void* { return new (at) C(name); },
        [](void* object) -> CReplayHeld& { return static_cast<C*>(object)->ringBufferValue(); });
}

extern int32_t g_CReplaySystemRegistration;
void luaRegisterCReplaySystem(paLuaTableScope& scope);
