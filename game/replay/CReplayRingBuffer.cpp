/*
 * Stores time-stamped byte records in two fixed blocks, an entry table and a data area, with live
 * records numbered from m_tail to m_head - 1. Indices run on past the table size and are reduced
 * modulo m_maxCount on access. append evicts whatever is in the way, copies the record and
 * advances m_head, and the searches rely on the strictly rising times this leaves. The Lua binding
 * offers sizing, trimming and queries, but not append.
 */
#include "game/replay/CReplayRingBuffer.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>
#include <tuple>

void CReplayRingBuffer::initialise(int32_t count, int32_t bytes)
{
    dispose();
    // A non-positive size leaves the ring without storage, a state in which append returns null.
    if (count <= 0 || bytes <= 0)
        return;
    m_entries = static_cast<Entry*>(paAllocAligned(int32_t(sizeof(Entry)) * count, 16));
    m_data = static_cast<uint8_t*>(paAllocAligned(bytes, 16));
    m_maxCount = count;
    m_sizeBytes = bytes;
}

void CReplayRingBuffer::dispose()
{
    if (m_data)
        paFree(m_data);
    if (m_entries)
        paFree(m_entries);
    m_data = nullptr;
    m_entries = nullptr;
    m_maxCount = 0;
    m_sizeBytes = 0;
    m_head = m_tail = 0;
}

Time CReplayRingBuffer::timeAt(int32_t index) const
{
    Time t;
    // Records start at multiples of 4, so the 8-byte time may be misaligned for a direct read.
    std::memcpy(&t.microseconds, entry(index).record, sizeof t.microseconds);
    return t;
}

void CReplayRingBuffer::expire(Time time)
{
    // A record stamped exactly at time stays. Its dropped predecessors keep their bytes until
    // append reuses them.
    while (!isEmpty() && oldestTime() < time)
        ++m_tail;
}

bool CReplayRingBuffer::contains(Time time) const
{
    return !isEmpty() && oldestTime() <= time && time <= newestTime();
}

void CReplayRingBuffer::makeStartEndTimesClean(Time* start, Time* end) const
{
    if (isEmpty()) {
        *start = *end;
        return;
    }
    *start = Time::max(*start, oldestTime());
    *end = Time::min(*end, newestTime());
    // With records at 0, 10, 20 and 30, the range 5 to 25 gives i = 0, raised to 1, and j = 2, so
    // the result is 10 to 20.
    int32_t i = findIndex(*start);
    const int32_t j = findIndex(*end);
    if (timeAt(i) < *start)
        ++i;
    if (i < j) {
        *start = timeAt(i);
        *end = timeAt(j);
    } else {
        *start = *end;
    }
}

void CReplayRingBuffer::dropFrom(Time time)
{
    // Lowering m_head hands the same indices out again, so an index kept from before can later
    // name another record.
    while (!isEmpty() && time <= newestTime())
        --m_head;
}

void CReplayRingBuffer::dropOverlapping(const uint8_t* from, const uint8_t* to)
{
    while (!isEmpty()) {
        const Entry& oldest = entry(m_tail);
        // Stops at the first record clear of the range, so ranges must be passed in the order the
        // oldest records lie.
        if (oldest.record >= to || oldest.record + oldest.length <= from)
            return;
        ++m_tail;
    }
}

const CReplayRingBuffer::Entry* CReplayRingBuffer::append(const void* record, int32_t length)
{
    if (!m_data || length < kTimeBytes || length > m_sizeBytes)
        return nullptr;
    Time time;
    std::memcpy(&time.microseconds, record, sizeof time.microseconds);
    // Keeps times strictly increasing, which findIndex and the division in findBracket depend on.
    dropFrom(time);
    if (count() == m_maxCount)
        ++m_tail;
    uint8_t* const end = m_data + m_sizeBytes;
    uint8_t* at = m_data;
    if (!isEmpty()) {
        const Entry& newest = entry(m_head - 1);
        uint8_t* const newestEnd = newest.record + newest.length;
        // Offsets rather than addresses, so a candidate past the end is never formed.
        const int64_t candidate = (newest.record - m_data) + ((int64_t(newest.length) + 3) & ~int64_t(3));
        // A newest record at offset 100 with length 42 is padded to 44, giving candidate 144. When
        // the new record would overrun the area it goes to the start; the stretch behind the
        // newest is cleared first because the oldest records lie there.
        if (candidate + length > m_sizeBytes) {
            dropOverlapping(newestEnd, end);
            dropOverlapping(m_data, m_data + length);
        } else {
            at = m_data + candidate;
            dropOverlapping(newestEnd, at + length);
        }
    }
    std::memcpy(at, record, size_t(length));
    Entry& e = m_entries[m_head % m_maxCount];
    e = Entry{at, length};
    ++m_head;
    return &e;
}

int32_t CReplayRingBuffer::findIndex(Time time) const
{
    if (isEmpty())
        return -1;
    int32_t lo = m_tail;
    int32_t hi = m_head - 1;
    // Records below lo are earlier than time, those above hi later. For times 10, 20, 30, 40 and
    // time 25, lo ends on 30, so the record before it is returned.
    while (hi > lo) {
        const int32_t mid = lo + (hi - lo) / 2;
        const Time at = timeAt(mid);
        if (at < time)
            lo = mid + 1;
        else if (at == time)
            return mid;
        else
            hi = mid - 1;
    }
    if (timeAt(lo) <= time)
        return lo;
    return lo - 1 > m_tail ? lo - 1 : m_tail;
}

bool CReplayRingBuffer::findBracket(Time time, int32_t* i0, int32_t* i1, float* t) const
{
    if (isEmpty())
        return false;
    const int32_t i = findIndex(time);
    if (i == m_head - 1) {
        *i0 = *i1 = i;
        *t = 1.0f;
    } else if (i == m_tail && time < timeAt(i)) {
        *i0 = *i1 = i;
        *t = 0.0f;
    } else {
        *i0 = i;
        *i1 = i + 1;
        // Record i + 1 is live and later, so span is not zero. Times 1.0 s and 1.5 s with time
        // 1.125 s give 0.25.
        const Time t0 = timeAt(i);
        const float span = float(Time::toSeconds(Time::subtract(timeAt(i + 1), t0)));
        *t = float(Time::toSeconds(Time::subtract(time, t0))) / span;
    }
    return true;
}

int32_t CReplayRingBuffer::headOffset() const
{
    return isEmpty() ? 0 : int32_t(entry(m_head - 1).record - m_data);
}

int32_t CReplayRingBuffer::tailOffset() const { return isEmpty() ? 0 : int32_t(entry(m_tail).record - m_data); }

// ---------------------------------------------------------------- Lua class "CReplayRingBuffer"

paLuaClassInfo g_CReplayRingBufferClassInfo;
PA_LUA_REGISTRATION(luaRegisterCReplayRingBuffer, g_CReplayRingBufferRegistration);

namespace {

void initialiseRing(CReplayRingBuffer& ring, paLuaSize<sizeof(CReplayRingBuffer::Entry)> count, paLuaSize<1> bytes)
{
    ring.initialise(count, bytes);
}

std::tuple<Time, Time> makeClean(const CReplayRingBuffer& ring, Time start, Time end)
{
    ring.makeStartEndTimesClean(&start, &end);
    return {start, end};
}

paLuaOptional<Time> tailTime(const CReplayRingBuffer& ring)
{
    // Without storage, oldestTime would take an index modulo zero.
    if (ring.isEmpty())
        return {};
    return {ring.oldestTime(), true};
}

paLuaOptional<Time> headTime(const CReplayRingBuffer& ring)
{
    if (ring.isEmpty())
        return {};
    return {ring.newestTime(), true};
}

} // namespace

void luaRegisterCReplayRingBuffer(paLuaTableScope& scope)
{
    luaBeginClass<CReplayRingBuffer>(scope, "CReplayRingBuffer")
        .ownedConstructor<>()
        .method("initialise", &initialiseRing)
        .method("dispose", &CReplayRingBuffer::dispose)
        .method("reset", &CReplayRingBuffer::reset)
        .method("expire", &CReplayRingBuffer::expire)
        .method("contains", &CReplayRingBuffer::contains)
        .method("makeStartEndTimesClean", &makeClean)
        .property("tailTime", &tailTime)
        .property("headTime", &headTime)
        .property("headIndex", &CReplayRingBuffer::headIndex)
        .property("tailIndex", &CReplayRingBuffer::tailIndex)
        .property("count", &CReplayRingBuffer::count)
        .property("maxCount", &CReplayRingBuffer::maxCount)
        .property("sizeBytes", &CReplayRingBuffer::sizeBytes)
        .property("isEmpty", &CReplayRingBuffer::isEmpty)
        .property("headOffset", &CReplayRingBuffer::headOffset)
        .property("tailOffset", &CReplayRingBuffer::tailOffset);
}
