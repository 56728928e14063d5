#include "game/replay/CReplayManager.h"

#include "engine/luabind/paLuaBind.h"
#include "game/replay/CReplayRingBuffer.h"

#include <cstring>

namespace {

// Whether the ring holds a payload of the system less than an interval
// before time. Each system keeps its own rhythm: another system's newer
// record on a shared ring does not make it wait. Records are in time order,
// so the walk back stops at the first one an interval old.
bool replaySystemRecordedWithin(const CReplayRingBuffer& ring, uint16_t id, Time time, int64_t interval)
{
    for (int32_t i = ring.headIndex() - 1; i >= ring.tailIndex(); --i) {
        if (!(time < Time::add(ring.timeAt(i), Time{interval})))
            return false;
        const CReplayRingBuffer::Entry& e = ring.entry(i);
        CReplayRecordReader payload;
        if (paReplayFrame::findPayload(e.record, e.length, id, &payload))
            return true;
    }
    return false;
}

} // namespace

bool CReplayRecordingContext::addPayload(CReplaySystem* system, CReplayRingBuffer* ring, const uint8_t* data,
                                         int32_t length)
{
    if (length <= 0)
        return true;
    Slot* slot = nullptr;
    for (int32_t i = 0; i < slotCount; ++i)
        if (slots[i].ringBuffer == ring)
            slot = &slots[i];
    if (!slot) {
        if (slotCount == kMaxSlots) {
            system->logDrop("a fourth ring buffer in one frame");
            return false;
        }
        slot = &slots[slotCount++];
        slot->ringBuffer = ring;
        slot->writeOffset = paReplayFrame::kHeaderBytes;
        slot->capacity = paReplayFrame::kMaxRecordBytes;
        std::memset(slot->frame, 0, paReplayFrame::kHeaderBytes);
    }
    const uint32_t entries = paReplayFrame::readU32(slot->frame + 8);
    if (entries >= uint32_t(paReplayFrame::kMaxEntries)) {
        system->logDrop("a sixth payload in one frame record");
        return false;
    }
    if (length > slot->capacity - slot->writeOffset) {
        system->logDrop("the frame record would pass 16384 bytes");
        return false;
    }
    uint8_t* entry = slot->frame + paReplayFrame::kEntryTable + int32_t(entries) * paReplayFrame::kEntryBytes;
    paReplayFrame::writeU16(entry, system->systemId());
    paReplayFrame::writeU16(entry + 2, uint16_t(slot->writeOffset));
    paReplayFrame::writeU16(entry + 4, uint16_t(length));
    paReplayFrame::writeU32(slot->frame + 8, entries + 1);
    std::memcpy(slot->frame + slot->writeOffset, data, size_t(length));
    slot->writeOffset += length;
    return true;
}

void CReplayManager::beginRecording(lua_State* L, CReplayRecordingContext& context, const CIdList* idList, uint8_t id)
{
    for (int32_t i = 0; i < m_count; ++i) {
        CReplaySystem* s = system(L, i);
        context.recordingValues[i] = s ? s->beginRecording(idList, id) : 0;
    }
}

void CReplayManager::endRecording(lua_State* L, CReplayRecordingContext& context)
{
    for (int32_t i = 0; i < m_count; ++i)
        if (CReplaySystem* s = system(L, i))
            s->endRecording(context.recordingValues[i]);
}

void CReplayManager::recordIfDue(lua_State* L, CReplayRecordingContext& context, int32_t i, Time time)
{
    CReplaySystem* s = system(L, i);
    CReplayRingBuffer* ring = s ? s->ringBuffer(L) : nullptr;
    if (!ring)
        return;
    const int64_t interval = int64_t(double(s->getRecordInterval()) * 1000000.0);
    if (replaySystemRecordedWithin(*ring, s->systemId(), time, interval))
        return;
    CReplayRecordWriter writer(context.scratch, paReplayFrame::kMaxRecordBytes);
    s->record(writer, context.recordingValues[i]);
    if (writer.failed) {
        s->logDrop("more than the writer's 16384 bytes");
        return;
    }
    context.addPayload(s, ring, context.scratch, writer.used);
}

void CReplayManager::frameStartRecord(lua_State* L, CReplayRecordingContext& context, Time time)
{
    context.slotCount = 0;
    context.recordingFrame = true;
    for (int32_t i = 0; i < m_frameStartCount; ++i)
        recordIfDue(L, context, i, time);
}

void CReplayManager::frameEndRecord(lua_State* L, CReplayRecordingContext& context, Time time)
{
    if (!context.recordingFrame)
        return;
    for (int32_t i = m_frameStartCount; i < m_count; ++i)
        recordIfDue(L, context, i, time);
    // A slot's ring buffer is appended to only while one of the systems
    // still holds it: a script may have finalised it since the frame began.
    CReplayRingBuffer* live[kMaxSystems];
    int32_t liveCount = 0;
    for (int32_t i = 0; i < m_count; ++i)
        if (CReplaySystem* s = system(L, i))
            if (CReplayRingBuffer* ring = s->ringBuffer(L))
                live[liveCount++] = ring;
    for (int32_t i = 0; i < context.slotCount; ++i) {
        CReplayRecordingContext::Slot& slot = context.slots[i];
        paReplayFrame::writeTime(slot.frame, time);
        bool held = false;
        for (int32_t j = 0; j < liveCount; ++j)
            held = held || live[j] == slot.ringBuffer;
        if (held && paReplayFrame::readU32(slot.frame + 8) != 0)
            slot.ringBuffer->append(slot.frame, slot.writeOffset);
    }
    context.recordingFrame = false;
}

void CReplayManager::luaAddSystem(lua_State* L, int index, bool frameStart)
{
    CReplaySystem* added = static_cast<CReplaySystem*>(luaCheckClassArgument(L, &g_CReplaySystemClassInfo, index));
    if (m_count == kMaxSystems)
        luaL_error(L, "CReplayManager: at most %d replay systems", kMaxSystems);
    CReplayRingBuffer* ring = added->ringBuffer(L);
    for (int32_t i = 0; i < m_count; ++i) {
        CReplaySystem* other = system(L, i);
        if (other && other->systemId() == added->systemId() && other->ringBuffer(L) == ring)
            luaL_error(L, "CReplayManager: replay systems \"%s\" and \"%s\" share a system id on one ring buffer",
                       other->systemName().c_str(), added->systemName().c_str());
    }
    const int32_t at = frameStart ? m_frameStartCount : m_count;
    for (int32_t i = m_count; i > at; --i) {
        m_systems[i].moveFrom(m_systems[i - 1]);
        m_names[i] = m_names[i - 1];
    }
    m_systems[at].assign(L, index);
    m_names[at] = added->systemName();
    ++m_count;
    if (frameStart)
        ++m_frameStartCount;
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CReplayRecordingContextClassInfo;
paLuaClassInfo g_CReplayManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCReplayManager, g_CReplayManagerRegistration);

namespace {

void addFrameStart(CReplayManager& manager, lua_State* L) { manager.luaAddSystem(L, 2, true); }
void addFrameEnd(CReplayManager& manager, lua_State* L) { manager.luaAddSystem(L, 2, false); }

// The time and number arguments that follow the id are accepted and unused.
void beginRecording(CReplayManager& manager, lua_State* L, CReplayRecordingContext& context, CIdList& idList,
                    paLuaId id)
{
    manager.beginRecording(L, context, &idList, id.value);
}
void frameStart(CReplayManager& manager, lua_State* L, CReplayRecordingContext& context, Time time)
{
    manager.frameStartRecord(L, context, time);
}
void frameEnd(CReplayManager& manager, lua_State* L, CReplayRecordingContext& context, Time time)
{
    manager.frameEndRecord(L, context, time);
}
void endRecording(CReplayManager& manager, lua_State* L, CReplayRecordingContext& context)
{
    manager.endRecording(L, context);
}

} // namespace

void luaRegisterCReplayManager(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CReplaySystemRegistration);
    luaBeginClass<CReplayRecordingContext>(scope, "CReplayRecordingContext").ownedConstructor<>();
    luaBeginClass<CReplayManager>(scope, "CReplayManager")
        .ownedConstructor<>()
        .method("addFrameStartReplaySystem", &addFrameStart)
        .method("addFrameEndReplaySystem", &addFrameEnd)
        .method("beginRecording", &beginRecording)
        .method("frameStartRecord", &frameStart)
        .method("frameEndRecord", &frameEnd)
        .method("endRecording", &endRecording);
}
