#include "game/physics/flight/CBallTrajectory.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"

#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Slot fields are shared with reading jobs: every access is atomic, so a
// reader that races a rewrite (which its retry then discards) is no data race.
template <class T>
T loadRelaxed(const T* p)
{
    return __atomic_load_n(p, __ATOMIC_RELAXED);
}
template <class T>
void storeRelaxed(T* p, T v)
{
    __atomic_store_n(p, v, __ATOMIC_RELAXED);
}

// The pending (unpublished) sample's mark in its flags byte; never a flag.
constexpr uint8_t kPendingMark = 0x80;
constexpr uint8_t kFlagBits = 0x7F;
// A reader whose ring keeps wrapping under it gives up with no answer.
constexpr int32_t kMaxReadAttempts = 64;
constexpr float kRollHeight = 0.1f;

float bitsToFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
uint32_t floatToBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

float seconds(int64_t microseconds) { return float(double(microseconds) * 1e-6); }

// ta + fraction of the way to tb.
Time timeBetween(int64_t ta, int64_t tb, float fraction) { return Time{ta + int64_t(double(fraction) * double(tb - ta))}; }

} // namespace

// The published samples as one reader sees them: tail and head taken once
// (acquire), slot fields read atomically. stillValid tells whether the writer
// may have rewritten any slot of [tail, head) since.
struct paTrajectoryView {
    const CBallTrajectory* r;
    int32_t tail;
    int32_t head;
    // The arrays follow from the capacity (initialise sets the offsets so),
    // found from the base on each access: cheaper than holding six
    // pointers, which atomic loads keep the compiler from caching.
    int32_t mask;
    const unsigned char* arrays;

    explicit paTrajectoryView(const CBallTrajectory* ring) : r(ring)
    {
        const int32_t n = ring->m_capacity;
        tail = __atomic_load_n(&ring->m_tail, __ATOMIC_ACQUIRE);
        head = __atomic_load_n(&ring->m_head, __ATOMIC_ACQUIRE);
        // The writer may have moved both on between the two loads.
        if (head - tail > n)
            tail = head - n;
        if (head < tail)
            head = tail;
        mask = n - 1;
        arrays = ring->bytes() + CBallTrajectory::kHeaderSize;
    }
    size_t capacity() const { return size_t(mask) + 1; }
    const int64_t* times() const { return reinterpret_cast<const int64_t*>(arrays); }
    const uint64_t* ids() const { return reinterpret_cast<const uint64_t*>(arrays + 8 * capacity()); }
    const uint64_t* grounds() const { return reinterpret_cast<const uint64_t*>(arrays + 16 * capacity()); }
    const uint32_t* heights() const { return reinterpret_cast<const uint32_t*>(arrays + 24 * capacity()); }
    const uint32_t* orientations() const { return reinterpret_cast<const uint32_t*>(arrays + 28 * capacity()); }
    const uint8_t* flagBytes() const { return arrays + 32 * capacity(); }
    bool stillValid() const
    {
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        return __atomic_load_n(&r->m_tail, __ATOMIC_RELAXED) <= tail;
    }
    bool empty() const { return head == tail; }
    int32_t count() const { return head - tail; }
    bool held(int32_t i) const { return i >= tail && i < head; }
    int32_t slot(int32_t i) const { return i & mask; }
    int64_t time(int32_t i) const { return loadRelaxed(times() + slot(i)); }
    uint64_t id(int32_t i) const { return loadRelaxed(ids() + slot(i)); }
    vec2 ground(int32_t i) const
    {
        const uint64_t w = loadRelaxed(grounds() + slot(i));
        return vec2(bitsToFloat(uint32_t(w)), bitsToFloat(uint32_t(w >> 32)));
    }
    float height(int32_t i) const { return bitsToFloat(loadRelaxed(heights() + slot(i))); }
    vec3 pos(int32_t i) const
    {
        const vec2 g = ground(i);
        return vec3(g.x, height(i), g.y);
    }
    uint32_t orientation(int32_t i) const { return loadRelaxed(orientations() + slot(i)); }
    uint32_t flags(int32_t i) const { return loadRelaxed(flagBytes() + slot(i)) & kFlagBits; }

    // The last sample at or before t; the tail when t is before it or the
    // ring is empty.
    int32_t indexFor(int64_t t) const
    {
        if (empty() || t < time(tail))
            return tail;
        // Halving with a select rather than a branch: the probes of a query
        // are unpredictable, and the times are one small array.
        int32_t base = tail;
        int32_t n = head - tail;
        while (n > 1) {
            const int32_t half = n / 2;
            base = time(base + half) <= t ? base + half : base;
            n -= half;
        }
        return base;
    }
    // The first sample at or after t (the head when none).
    int32_t firstAtOrAfter(int64_t t) const
    {
        int32_t lo = tail;
        int32_t hi = head;
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            if (time(mid) < t)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
    bool bracket(int64_t t, int32_t* a, int32_t* b, float* f) const
    {
        if (empty())
            return false;
        int32_t i = indexFor(t);
        if (i > head - 1)
            i = head - 1;
        *a = i;
        *b = i;
        *f = 0.0f;
        if (count() == 1)
            return true;
        const int64_t ti = time(i);
        if (i == head - 1)
            return t == ti;
        if (i == tail && t < ti)
            return false;
        *b = i + 1;
        *f = seconds(t - ti) / seconds(time(i + 1) - ti);
        return true;
    }
    vec3 lerpPos(int32_t a, int32_t b, float f) const
    {
        const vec3 pa = pos(a);
        const vec3 pb = pos(b);
        return pa + (pb - pa) * f;
    }
    // The bounce after t scanning samples below the limit index L.
    bool bounceIndex(int64_t t, int32_t limit, int32_t* out) const
    {
        if (empty())
            return false;
        int32_t i = indexFor(t) + 2;
        for (;; ++i) {
            if (i >= limit)
                return false;
            if (height(i) < height(i - 1))
                break;
        }
        for (int32_t j = i;; ++j) {
            if (j + 1 >= limit)
                return false;
            if (height(j + 1) > height(j)) {
                *out = j;
                return true;
            }
        }
    }
    // The range of the closest-time walks: strictly after the sample at or
    // before t0 and strictly before min(index for t1 + 1, head - 1).
    void walkRange(int64_t t0, int64_t t1, int32_t* start, int32_t* end) const
    {
        *start = indexFor(t0);
        const int32_t e = indexFor(t1) + 1;
        *end = e < head - 1 ? e : head - 1;
    }
};

namespace {

// Runs a query on a consistent view: again when the writer may have rewritten
// what it read. False when the query has no answer or no view held.
template <class F>
bool readConsistently(const CBallTrajectory* ring, F&& query)
{
    for (int32_t attempt = 0; attempt < kMaxReadAttempts; ++attempt) {
        const paTrajectoryView view(ring);
        const bool answered = query(view);
        if (view.stillValid())
            return answered;
    }
    return false;
}

// A query that answers a value through out: the ring read consistently,
// answered only when it holds samples and the query finds one; *out is
// written only then.
template <class T, class F>
bool readAnswer(const CBallTrajectory* ring, T* out, F&& query)
{
    T answer;
    const bool ok =
        readConsistently(ring, [&](const paTrajectoryView& v) { return !v.empty() && query(v, &answer); });
    if (ok)
        *out = answer;
    return ok;
}

// Where a cursor lies and the samples around it, as one read found them
// (written to the cursor field by field once the read holds: copying whole
// cursors stalls on their small stores).
struct paCursorPlace {
    int32_t lower;
    int32_t upper;
    float fraction;
    int64_t lowerTime;
    int64_t upperTime;
    vec3 lowerPosition;
    vec3 upperPosition;

    void keepSamples(const paTrajectoryView& v)
    {
        lowerTime = v.time(lower);
        upperTime = v.time(upper);
        lowerPosition = v.pos(lower);
        upperPosition = v.pos(upper);
    }
    void store(CBallTrajectoryCursor* c) const
    {
        c->lower = lower;
        c->upper = upper;
        c->fraction = fraction;
        c->lowerTime = lowerTime;
        c->upperTime = upperTime;
        c->lowerGround = vec2(lowerPosition.x, lowerPosition.z);
        c->upperGround = vec2(upperPosition.x, upperPosition.z);
        c->position = lowerPosition + (upperPosition - lowerPosition) * fraction;
        c->cached = true;
    }
};

// The interval holding t; false when no held sample brackets t.
// Inlined: its answer then stays in registers, not in stores the cursor
// would read back in other widths.
__attribute__((always_inline)) inline bool placeCursor(const paTrajectoryView& v, int64_t t, paCursorPlace* c)
{
    int32_t a, b;
    float f;
    if (!v.bracket(t, &a, &b, &f))
        return false;
    if (a == b) {
        // At the newest sample (or the only one): the interval ending there.
        c->upper = a;
        c->lower = a > v.tail ? a - 1 : a;
        c->fraction = c->lower == c->upper ? 0.0f : 1.0f;
    } else {
        c->lower = a;
        c->upper = b;
        c->fraction = f;
    }
    c->keepSamples(v);
    return true;
}

} // namespace

// ---------------------------------------------------------------- construction

CBallTrajectory* CBallTrajectory::initialise(void* storage, int32_t capacity)
{
    if (!isValidCapacity(capacity))
        paFatal("CBallTrajectory: a capacity that is a power of two from 1 to %d", kMaxScriptCapacity);
    std::memset(storage, 0, size_t(sizeFor(capacity)));
    CBallTrajectory* r = ::new (storage) CBallTrajectory();
    r->m_capacity = capacity;
    r->m_mask = capacity - 1;
    r->m_timesOffset = kHeaderSize;
    r->m_idsOffset = kHeaderSize + 8 * capacity;
    r->m_groundOffset = kHeaderSize + 16 * capacity;
    r->m_heightsOffset = kHeaderSize + 24 * capacity;
    r->m_orientationsOffset = kHeaderSize + 28 * capacity;
    r->m_flagsOffset = kHeaderSize + 32 * capacity;
    r->m_size = sizeFor(capacity);
    return r;
}

CBallTrajectory* CBallTrajectory::create(int32_t capacity)
{
    if (!isValidCapacity(capacity))
        paFatal("CBallTrajectory: a capacity that is a power of two from 1 to %d", kMaxScriptCapacity);
    return initialise(paAllocAligned(sizeFor(capacity), 16), capacity);
}

void CBallTrajectory::destroy(CBallTrajectory* ring)
{
    if (ring)
        paFree(ring);
}

// ---------------------------------------------------------------- the writer

void CBallTrajectory::writeSlot(int32_t index, Time t, const vec3& position, uint32_t orientation, CGuid id,
                                uint8_t flagByte)
{
    // A reader that sees any of these stores also sees the tail moves made
    // before them, and so discards what it read of a slot it thought held.
    __atomic_thread_fence(__ATOMIC_RELEASE);
    const int32_t s = index & m_mask;
    storeRelaxed(times() + s, t.microseconds);
    storeRelaxed(ids() + s, id.value);
    storeRelaxed(ground() + s, uint64_t(floatToBits(position.x)) | (uint64_t(floatToBits(position.z)) << 32));
    storeRelaxed(heights() + s, floatToBits(position.y));
    storeRelaxed(orientations() + s, orientation);
    storeRelaxed(flags() + s, flagByte);
}

bool CBallTrajectory::hasPendingSample() const
{
    const int32_t head = loadRelaxed(&m_head);
    if (head - loadRelaxed(&m_tail) >= m_capacity)
        return false;
    return (loadRelaxed(bytes() + m_flagsOffset + (head & m_mask)) & kPendingMark) != 0;
}

Time CBallTrajectory::pendingTime() const
{
    return Time{loadRelaxed(reinterpret_cast<const int64_t*>(bytes() + m_timesOffset) + (loadRelaxed(&m_head) & m_mask))};
}

bool CBallTrajectory::isFullForWriter() const
{
    return loadRelaxed(&m_head) - loadRelaxed(&m_tail) + (hasPendingSample() ? 1 : 0) >= m_capacity;
}

void CBallTrajectory::publishPendingSample()
{
    if (!hasPendingSample())
        return;
    const int32_t s = loadRelaxed(&m_head) & m_mask;
    storeRelaxed(flags() + s, uint8_t(loadRelaxed(flags() + s) & kFlagBits));
    // Release: the slot is complete before readers can see it.
    __atomic_add_fetch(&m_head, 1, __ATOMIC_SEQ_CST);
}

bool CBallTrajectory::appendSample(Time t, const vec3& position, const quat& orientation, CGuid disposalId,
                                   uint32_t flagWord)
{
    const uint8_t flagByte = uint8_t(flagWord & kFlagBits) | kPendingMark;
    const uint32_t packed = packQuaternion(orientation);
    if (hasPendingSample()) {
        if (t.microseconds - pendingTime().microseconds < kMinSpacing) {
            // Replacing the pending sample must not put it at or before a
            // published one: those never change.
            const paTrajectoryView view(this);
            if (!view.empty() && t.microseconds <= view.time(view.head - 1))
                return false;
            writeSlot(loadRelaxed(&m_head), t, position, packed, disposalId, flagByte);
            return true;
        }
        publishPendingSample();
    }
    const paTrajectoryView view(this);
    if (!view.empty() && t.microseconds <= view.time(view.head - 1))
        return false;
    if (view.count() >= m_capacity)
        return false;
    writeSlot(view.head, t, position, packed, disposalId, flagByte);
    return true;
}

void CBallTrajectory::dropSamplesBefore(Time t)
{
    const paTrajectoryView view(this);
    if (view.empty())
        return;
    const int32_t first = view.firstAtOrAfter(t.microseconds);
    if (first > view.tail)
        __atomic_exchange_n(&m_tail, first, __ATOMIC_SEQ_CST);
}

void CBallTrajectory::dropSamplesFrom(Time t)
{
    if (hasPendingSample() && pendingTime().microseconds >= t.microseconds) {
        const int32_t s = loadRelaxed(&m_head) & m_mask;
        storeRelaxed(flags() + s, uint8_t(loadRelaxed(flags() + s) & kFlagBits));
    }
    const paTrajectoryView view(this);
    if (view.empty())
        return;
    const int32_t first = view.firstAtOrAfter(t.microseconds);
    if (first < view.head) {
        // Samples at or after t go, and with them any pending sample.
        const int32_t s = view.head & m_mask;
        if (view.count() < m_capacity)
            storeRelaxed(flags() + s, uint8_t(loadRelaxed(flags() + s) & kFlagBits));
        __atomic_store_n(&m_head, first, __ATOMIC_SEQ_CST);
    }
}

void CBallTrajectory::reset(float ddy)
{
    if (hasPendingSample()) {
        const int32_t s = loadRelaxed(&m_head) & m_mask;
        storeRelaxed(flags() + s, uint8_t(loadRelaxed(flags() + s) & kFlagBits));
    }
    __atomic_store_n(&m_tail, 0, __ATOMIC_SEQ_CST);
    __atomic_store_n(&m_head, 0, __ATOMIC_SEQ_CST);
    m_ddy = ddy;
}

bool CBallTrajectory::fits(int64_t room) const
{
    const int32_t n = m_capacity;
    return isValidCapacity(n) && m_mask == n - 1 && m_timesOffset == kHeaderSize &&
           m_idsOffset == kHeaderSize + 8 * n && m_groundOffset == kHeaderSize + 16 * n &&
           m_heightsOffset == kHeaderSize + 24 * n && m_orientationsOffset == kHeaderSize + 28 * n &&
           m_flagsOffset == kHeaderSize + 32 * n && m_size == sizeFor(n) && m_size <= room;
}

bool CBallTrajectory::copy(const CBallTrajectory& other)
{
    if (other.m_capacity != m_capacity)
        return false;
    if (&other != this)
        std::memcpy(static_cast<void*>(this), &other, size_t(m_size));
    return true;
}

// ---------------------------------------------------------------- queries

int32_t CBallTrajectory::tailIndex() const { return __atomic_load_n(&m_tail, __ATOMIC_ACQUIRE); }
int32_t CBallTrajectory::headIndex() const { return __atomic_load_n(&m_head, __ATOMIC_ACQUIRE); }

int32_t CBallTrajectory::sampleCount() const { return paTrajectoryView(this).count(); }

Time CBallTrajectory::timeForIndex(int32_t index) const { return Time{paTrajectoryView(this).time(index)}; }

Time CBallTrajectory::tailTime() const
{
    const paTrajectoryView view(this);
    return Time{view.time(view.tail)};
}

Time CBallTrajectory::headTime() const
{
    const paTrajectoryView view(this);
    return Time{view.time(view.head - 1)};
}

int32_t CBallTrajectory::indexForTime(Time t) const
{
    int32_t index = 0;
    readConsistently(this, [&](const paTrajectoryView& v) {
        index = v.indexFor(t.microseconds);
        return true;
    });
    return index;
}

bool CBallTrajectory::disposalIdAt(Time t, CGuid* out) const
{
    return readAnswer(this, out, [&](const paTrajectoryView& v, CGuid* answer) {
        int32_t a, b;
        float f;
        if (!v.bracket(t.microseconds, &a, &b, &f))
            return false;
        *answer = CGuid(v.id(a));
        return true;
    });
}

bool CBallTrajectory::pos3At(Time t, vec3* out) const
{
    return readAnswer(this, out, [&](const paTrajectoryView& v, vec3* answer) {
        int32_t a, b;
        float f;
        if (!v.bracket(t.microseconds, &a, &b, &f))
            return false;
        *answer = v.lerpPos(a, b, f);
        return true;
    });
}

bool CBallTrajectory::pos2At(Time t, vec2* out) const
{
    vec3 p;
    if (!pos3At(t, &p))
        return false;
    *out = vec2(p.x, p.z);
    return true;
}

bool CBallTrajectory::heightAt(Time t, float* out) const
{
    vec3 p;
    if (!pos3At(t, &p))
        return false;
    *out = p.y;
    return true;
}

bool CBallTrajectory::orientationAt(Time t, quat* out) const
{
    return readAnswer(this, out, [&](const paTrajectoryView& v, quat* answer) {
        int32_t a, b;
        float f;
        if (!v.bracket(t.microseconds, &a, &b, &f))
            return false;
        *answer = slerpQ(f, unpackQuaternion(v.orientation(a)), unpackQuaternion(v.orientation(b)));
        return true;
    });
}

bool CBallTrajectory::flagsAt(Time t, uint32_t* out) const
{
    return readAnswer(this, out, [&](const paTrajectoryView& v, uint32_t* answer) {
        const int32_t i = v.indexFor(t.microseconds);
        if (t.microseconds < v.time(i))
            return false;
        *answer = v.flags(i);
        return true;
    });
}

bool CBallTrajectory::groundVelocityAt(Time t, vec2* out) const
{
    return readAnswer(this, out, [&](const paTrajectoryView& v, vec2* answer) {
        int32_t a, b;
        float f;
        if (!v.bracket(t.microseconds, &a, &b, &f))
            return false;
        if (a == b && a == v.tail)
            return false;
        const int32_t e = a == v.tail ? a : a - 1;
        const float dt = seconds(v.time(b) - v.time(e));
        const vec2 gb = v.ground(b);
        const vec2 ge = v.ground(e);
        *answer = vec2((gb.x - ge.x) / dt, (gb.y - ge.y) / dt);
        return true;
    });
}

bool CBallTrajectory::sampleAt(int32_t index, vec3* out) const
{
    return readAnswer(this, out, [&](const paTrajectoryView& v, vec3* answer) {
        if (!v.held(index))
            return false;
        *answer = v.pos(index);
        return true;
    });
}

bool CBallTrajectory::readSample(int32_t index, CBallTrajectorySample* out) const
{
    return readAnswer(this, out, [&](const paTrajectoryView& v, CBallTrajectorySample* answer) {
        if (!v.held(index))
            return false;
        answer->time = Time{v.time(index)};
        answer->position = v.pos(index);
        answer->disposalId = CGuid(v.id(index));
        answer->orientation = v.orientation(index);
        answer->flags = v.flags(index);
        return true;
    });
}

bool CBallTrajectory::nextBounceTime(Time t, Time* out) const
{
    return readAnswer(this, out, [&](const paTrajectoryView& v, Time* answer) {
        int32_t bounce;
        if (!v.bounceIndex(t.microseconds, v.head, &bounce))
            return false;
        *answer = Time{v.time(bounce)};
        return true;
    });
}

bool CBallTrajectory::nextBouncePos(Time t, vec2* out) const
{
    Time bounce;
    return nextBounceTime(t, &bounce) && pos2At(bounce, out);
}

bool CBallTrajectory::findNextBounceAfter(Time t, Time limit, Time* out) const
{
    return readAnswer(this, out, [&](const paTrajectoryView& v, Time* answer) {
        int32_t bounce;
        if (!v.bounceIndex(t.microseconds, v.indexFor(limit.microseconds) + 1, &bounce))
            return false;
        *answer = Time{v.time(bounce)};
        return answer->microseconds < limit.microseconds;
    });
}

bool CBallTrajectory::nextBouncePositionBefore(Time t, Time limit, vec2* out) const
{
    Time bounce;
    return findNextBounceAfter(t, limit, &bounce) && pos2At(bounce, out);
}

bool CBallTrajectory::rollTime(Time t, Time* out) const
{
    return readAnswer(this, out, [&](const paTrajectoryView& v, Time* answer) {
        const int32_t b = v.indexFor(t.microseconds);
        for (int32_t k = (b + 1 > v.tail ? b + 1 : v.tail) + 1; k + 1 < v.head; ++k) {
            const float h = v.height(k);
            if (h == v.height(k + 1) && h < kRollHeight) {
                *answer = Time{v.time(k)};
                return true;
            }
        }
        return false;
    });
}

bool CBallTrajectory::nextDescent(Time t, Time* out) const
{
    return readAnswer(this, out, [&](const paTrajectoryView& v, Time* answer) {
        int32_t i = v.indexFor(t.microseconds) + 2;
        while (i < v.head && v.height(i - 1) <= v.height(i))
            ++i;
        if (i >= v.head)
            return false;
        *answer = Time{v.time(i - 1) > t.microseconds ? v.time(i - 1) : t.microseconds};
        return true;
    });
}

bool CBallTrajectory::closestTimeToPoint(Time t0, Time t1, const vec3& point, Time* out) const
{
    return readAnswer(this, out, [&](const paTrajectoryView& v, Time* answer) {
        int32_t start, end;
        v.walkRange(t0.microseconds, t1.microseconds, &start, &end);
        int32_t best = -1;
        float bestDistance = 0.0f;
        for (int32_t k = start + 1; k < end; ++k) {
            const float d = lengthSqr3(v.pos(k) - point);
            if (best < 0 || d < bestDistance) {
                best = k;
                bestDistance = d;
            }
        }
        if (best < 0)
            return false;
        *answer = Time{v.time(best)};
        return true;
    });
}

bool CBallTrajectory::closestTimeToLine(Time t0, Time t1, const vec2& point, const vec2& normal, Time* out) const
{
    return readAnswer(this, out, [&](const paTrajectoryView& v, Time* answer) {
        int32_t start, end;
        v.walkRange(t0.microseconds, t1.microseconds, &start, &end);
        const float d = normal.x * point.x + normal.y * point.y;
        auto distance = [&](int32_t i) {
            const vec2 g = v.ground(i);
            return normal.x * g.x + normal.y * g.y - d;
        };
        int32_t prev = start;
        float sp = distance(prev);
        int32_t best = -1;
        float bestAbs = 0.0f;
        for (int32_t k = start + 1; k < end; ++k) {
            const float sc = distance(k);
            if (sp * sc < 0.0f) {
                *answer = timeBetween(v.time(prev), v.time(k), std::fabs(sp / (sc - sp)));
                return true;
            }
            if (best < 0 || std::fabs(sc) < bestAbs) {
                best = k;
                bestAbs = std::fabs(sc);
            }
            prev = k;
            sp = sc;
        }
        if (best < 0)
            return false;
        *answer = Time{v.time(best)};
        return true;
    });
}

bool CBallTrajectory::timeCrossedPlane(Time t0, Time t1, const vec3& point, const vec3& normal, Time* out) const
{
    return readAnswer(this, out, [&](const paTrajectoryView& v, Time* answer) {
        int32_t start, end;
        v.walkRange(t0.microseconds, t1.microseconds, &start, &end);
        const float d = dot3(normal, point);
        int32_t prev = start;
        float sp = dot3(normal, v.pos(prev)) - d;
        for (int32_t k = start + 1; k < end; ++k) {
            const float sc = dot3(normal, v.pos(k)) - d;
            if (sp * sc < 0.0f) {
                *answer = timeBetween(v.time(prev), v.time(k), std::fabs(sp / (sc - sp)));
                return true;
            }
            prev = k;
            sp = sc;
        }
        return false;
    });
}

bool CBallTrajectory::findTimeFlagsFirstSet(Time t0, Time t1, uint32_t flagWord, Time* out) const
{
    return readAnswer(this, out, [&](const paTrajectoryView& v, Time* answer) {
        const int32_t s = v.indexFor(t1.microseconds);
        const int32_t low = v.indexFor(t0.microseconds);
        if (!(v.flags(s) & flagWord))
            return false;
        for (int32_t k = s - 1; k >= low; --k) {
            if (!(v.flags(k) & flagWord)) {
                *answer = Time{v.time(k + 1)};
                return true;
            }
        }
        return false;
    });
}

int32_t CBallTrajectory::findHeightWindows(Time t0, Time t1, float lo, float hi, CHeightWindow* out, int32_t capacity,
                                           int32_t* count) const
{
    int32_t last = kNoClass;
    int32_t written = 0;
    const bool ok = readConsistently(this, [&](const paTrajectoryView& v) {
        last = kNoClass;
        written = 0;
        if (v.empty())
            return true;
        const int32_t start = v.indexFor(t0.microseconds);
        int32_t end = v.indexFor(t1.microseconds) + 1;
        if (end > v.head - 1)
            end = v.head - 1;
        if (end < start)
            end = start;
        auto classOf = [&](float h) { return h < lo ? kBelow : (h > hi ? kAbove : kInside); };
        auto crossing = [&](int32_t a, int32_t b, float bound) {
            const float ha = v.height(a);
            return timeBetween(v.time(a), v.time(b), (bound - ha) / (v.height(b) - ha));
        };
        auto append = [&](Time enter, Time leave) {
            if (written < capacity)
                out[written++] = CHeightWindow{enter, leave};
        };
        Time enter{v.time(start)};
        int32_t prev = classOf(v.height(start));
        for (int32_t k = start + 1; k <= end; ++k) {
            const int32_t cls = classOf(v.height(k));
            if (cls == prev)
                continue;
            if (prev != kInside && cls == kInside) {
                enter = crossing(k - 1, k, prev == kBelow ? lo : hi);
            } else if (prev == kInside) {
                append(enter, crossing(k - 1, k, cls == kBelow ? lo : hi));
            } else {
                // Straight through the band.
                const bool up = prev == kBelow;
                append(crossing(k - 1, k, up ? lo : hi), crossing(k - 1, k, up ? hi : lo));
            }
            prev = cls;
        }
        if (prev == kInside)
            append(enter, Time{v.time(end)});
        last = prev;
        return true;
    });
    if (!ok) {
        last = kNoClass;
        written = 0;
    }
    if (count)
        *count = written;
    return last;
}

// ---------------------------------------------------------------- cursors

void CBallTrajectory::initCursor(CBallTrajectoryCursor* cursor, Time t) const
{
    cursor->ring = this;
    cursor->time = t;
    cursor->valid = false;
    paCursorPlace place;
    if (readConsistently(this, [&](const paTrajectoryView& v) { return placeCursor(v, t.microseconds, &place); })) {
        place.store(cursor);
        cursor->valid = true;
    }
}

void CBallTrajectory::advanceCursor(CBallTrajectoryCursor* cursor, Time at)
{
    if (!cursor->valid || !cursor->ring) {
        cursor->time = at;
        return;
    }
    if (at.microseconds <= cursor->time.microseconds) {
        cursor->valid = false;
        return;
    }
    // One read finds the new interval and keeps its samples, which the
    // position and velocity then use without reading the ring again.
    const int64_t t = at.microseconds;
    const int32_t from = cursor->upper;
    int32_t u = 0;
    int64_t tl = 0;
    int64_t tu = 0;
    vec3 pl;
    vec3 pu;
    bool afresh = false;
    bool ok = readConsistently(cursor->ring, [&](const paTrajectoryView& v) {
        u = from > v.tail ? from : v.tail;
        while (u < v.head && (tu = v.time(u)) < t)
            ++u;
        if (u >= v.head)
            return false;
        // The sample before was dropped (its slot may already hold a newer
        // one): the cursor is placed afresh below.
        afresh = u == v.tail;
        if (afresh)
            return true;
        tl = v.time(u - 1);
        pl = v.pos(u - 1);
        pu = v.pos(u);
        return true;
    });
    cursor->time = at;
    if (ok && afresh) {
        paCursorPlace place;
        ok = readConsistently(cursor->ring, [&](const paTrajectoryView& v) { return placeCursor(v, t, &place); });
        if (ok) {
            place.store(cursor);
            return;
        }
    }
    if (!ok) {
        cursor->valid = false;
        return;
    }
    cursor->upper = u;
    cursor->lower = u - 1;
    cursor->fraction = seconds(t - tl) / seconds(tu - tl);
    cursor->lowerTime = tl;
    cursor->upperTime = tu;
    cursor->lowerGround = vec2(pl.x, pl.z);
    cursor->upperGround = vec2(pu.x, pu.z);
    cursor->position = pl + (pu - pl) * cursor->fraction;
    cursor->cached = true;
}

bool CBallTrajectory::cursorTime(const CBallTrajectoryCursor& cursor, Time* out)
{
    if (!cursor.valid)
        return false;
    *out = cursor.time;
    return true;
}

vec2 CBallTrajectory::cursorGroundVelocity(const CBallTrajectoryCursor& cursor)
{
    if (!cursor.ring)
        return vec2(0.0f, 0.0f);
    if (!cursor.cached)
        return readCursorGroundVelocity(cursor);
    const float dt = seconds(cursor.upperTime - cursor.lowerTime);
    if (!(dt > 0.0f))
        return vec2(0.0f, 0.0f);
    return vec2((cursor.upperGround.x - cursor.lowerGround.x) / dt, (cursor.upperGround.y - cursor.lowerGround.y) / dt);
}

vec2 CBallTrajectory::readCursorGroundVelocity(const CBallTrajectoryCursor& cursor)
{
    vec2 velocity(0.0f, 0.0f);
    readConsistently(cursor.ring, [&](const paTrajectoryView& v) {
        const vec2 gl = v.held(cursor.lower) ? v.ground(cursor.lower) : vec2(0.0f, 0.0f);
        const vec2 gu = v.held(cursor.upper) ? v.ground(cursor.upper) : vec2(0.0f, 0.0f);
        const float dt = seconds(v.time(cursor.upper) - v.time(cursor.lower));
        velocity = dt > 0.0f ? vec2((gu.x - gl.x) / dt, (gu.y - gl.y) / dt) : vec2(0.0f, 0.0f);
        return true;
    });
    return velocity;
}

vec3 CBallTrajectory::readCursorPosition(const CBallTrajectoryCursor& cursor)
{
    vec3 position = vec3::Zero();
    readConsistently(cursor.ring, [&](const paTrajectoryView& v) {
        const vec3 pl = v.held(cursor.lower) ? v.pos(cursor.lower) : vec3::Zero();
        const vec3 pu = v.held(cursor.upper) ? v.pos(cursor.upper) : vec3::Zero();
        position = pl + (pu - pl) * cursor.fraction;
        return true;
    });
    return position;
}

// ---------------------------------------------------------------- Lua class "CBallTrajectory"

paLuaClassInfo g_CBallTrajectoryClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBallTrajectory, g_CBallTrajectoryRegistration);

namespace {

using R = CBallTrajectory;

// CBallTrajectory(ignored, capacity): the capacity decides the instance's size.
int32_t checkCapacity(lua_State* L)
{
    const lua_Number n = luaL_checknumber(L, 3);
    // Range first: converting a huge number to an integer is undefined.
    if (!(n >= 1.0 && n <= double(R::kMaxScriptCapacity) && n == std::floor(n) && R::isValidCapacity(int64_t(n))))
        luaL_error(L, "CBallTrajectory: the capacity must be a power of two from 1 to %d (got %f)",
                   R::kMaxScriptCapacity, double(n));
    return int32_t(n);
}
int instanceSize(lua_State* L, const paLuaClassInfo*, int) { return R::sizeFor(checkCapacity(L)); }
void ballTrajectoryConstruct(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    R::initialise(storage, checkCapacity(L));
    luaMarkInstanceOwned(L, instance);
}
void release(const paLuaClassInfo*, void*) {}

// copy(other): rings of other capacities would be read or written past their end.
void copyLua(R& ring, const R* other, lua_State* L)
{
    luaCheckTrajectoryRoom(L, 1, ring);
    luaCheckTrajectoryRoom(L, 2, *other);
    if (!ring.copy(*other))
        luaL_error(L, "CBallTrajectory:copy: the capacities differ (%d and %d)", ring.capacity(), other->capacity());
}
void resetLua(R& ring, lua_State* L, float ddy)
{
    luaCheckTrajectoryRoom(L, 1, ring);
    ring.reset(ddy);
}
int32_t ballTrajectoryFetchSize(const R& self, lua_State* L)
{
    const R& ring = luaCheckTrajectoryRoom(L, 1, self);
    return ring.getFetchSize();
}
Time tailTimeLua(const R& self, lua_State* L)
{
    const R& ring = luaCheckTrajectoryRoom(L, 1, self);
    return ring.tailTime();
}
Time headTimeLua(const R& self, lua_State* L)
{
    const R& ring = luaCheckTrajectoryRoom(L, 1, self);
    return ring.headTime();
}
int32_t tailIndexLua(const R& ring) { return ring.tailIndex(); }
int32_t headIndexLua(const R& ring) { return ring.headIndex() - 1; }
int32_t countLua(const R& ring) { return ring.sampleCount(); }
Time timeForIndexLua(const R& self, lua_State* L, int32_t index)
{
    const R& ring = luaCheckTrajectoryRoom(L, 1, self);
    return ring.timeForIndex(index);
}
int32_t indexForTimeLua(const R& self, lua_State* L, Time t)
{
    const R& ring = luaCheckTrajectoryRoom(L, 1, self);
    return ring.indexForTime(t);
}
bool isFullLua(const R& ring) { return ring.isFull(); }
bool isEmptyLua(const R& ring) { return ring.isEmpty(); }

template <class T, bool (R::*Query)(Time, T*) const>
paLuaOptional<T> at(const R& self, lua_State* L, Time t)
{
    const R& ring = luaCheckTrajectoryRoom(L, 1, self);
    paLuaOptional<T> r;
    r.present = (ring.*Query)(t, &r.value);
    return r;
}
paLuaOptional<vec3> velocity3At(const R& self, lua_State* L, Time t)
{
    const R& ring = luaCheckTrajectoryRoom(L, 1, self);
    vec2 v;
    if (!ring.groundVelocityAt(t, &v))
        return {};
    return {vec3(v.x, 0.0f, v.y), true};
}
paLuaOptional<CGuid> disposalIdAtLua(const R& self, lua_State* L, Time t)
{
    const R& ring = luaCheckTrajectoryRoom(L, 1, self);
    paLuaOptional<CGuid> r;
    r.present = ring.disposalIdAt(t, &r.value);
    return r;
}
paLuaOptional<int32_t> flagsAtLua(const R& self, lua_State* L, Time t)
{
    const R& ring = luaCheckTrajectoryRoom(L, 1, self);
    uint32_t f = 0;
    if (!ring.flagsAt(t, &f))
        return {};
    return {int32_t(f), true};
}
paLuaOptional<Time> closestTimeToPlane(const R& self, lua_State* L, Time t0, Time t1, const vec2& point, const vec2& normal)
{
    const R& ring = luaCheckTrajectoryRoom(L, 1, self);
    paLuaOptional<Time> r;
    r.present = ring.closestTimeToLine(t0, t1, point, normal, &r.value);
    return r;
}
paLuaOptional<Time> timeCrossedPlane(const R& self, lua_State* L, Time t0, Time t1, const vec3& point, const vec3& normal)
{
    const R& ring = luaCheckTrajectoryRoom(L, 1, self);
    paLuaOptional<Time> r;
    r.present = ring.timeCrossedPlane(t0, t1, point, normal, &r.value);
    return r;
}
paLuaOptional<Time> closestTimeToPoint(const R& self, lua_State* L, Time t0, Time t1, const vec3& point)
{
    const R& ring = luaCheckTrajectoryRoom(L, 1, self);
    paLuaOptional<Time> r;
    r.present = ring.closestTimeToPoint(t0, t1, point, &r.value);
    return r;
}
paLuaOptional<Time> flagsFirstSet(const R& self, lua_State* L, Time t0, Time t1, int32_t flagWord)
{
    const R& ring = luaCheckTrajectoryRoom(L, 1, self);
    paLuaOptional<Time> r;
    r.present = ring.findTimeFlagsFirstSet(t0, t1, uint32_t(flagWord), &r.value);
    return r;
}

} // namespace

void luaCheckTrajectoryFits(lua_State* L, const CBallTrajectory& ring, int64_t room)
{
    if (!ring.fits(room))
        luaL_error(L, "CBallTrajectory: its header (capacity %d, size %d) does not fit its %d bytes", ring.capacity(),
                   ring.getFetchSize(), int(room));
}

const CBallTrajectory& luaCheckTrajectoryRoom(lua_State* L, int index, const CBallTrajectory& ring)
{
    luaCheckTrajectoryFits(L, ring, luaInstanceRoom(L, index));
    return ring;
}

void luaRegisterCBallTrajectory(paLuaTableScope& scope)
{
    auto c = luaBeginClass<R>(scope, "CBallTrajectory");
    c.ownedConstructor(ballTrajectoryConstruct, 2, instanceSize, release)
        .property("tailIndex", &tailIndexLua)
        .property("headIndex", &headIndexLua)
        .property("sampleCount", &countLua)
        .method("getFetchSize", &ballTrajectoryFetchSize)
        .method("copy", &copyLua)
        .method("getTailTime", &tailTimeLua)
        .method("getHeadTime", &headTimeLua)
        .method("reset", &resetLua)
        .method("getTailIndex", &tailIndexLua)
        .method("getHeadIndex", &headIndexLua)
        .method("getSampleCount", &countLua)
        .method("getTimeForIndex", &timeForIndexLua)
        .method("getIndexForTime", &indexForTimeLua)
        .method("isFull", &isFullLua)
        .method("isEmpty", &isEmptyLua)
        .method("getDisposalIdAt", &disposalIdAtLua)
        .method("getPos2At", &at<vec2, &R::pos2At>)
        .method("getHeightAt", &at<float, &R::heightAt>)
        .method("getPos3At", &at<vec3, &R::pos3At>)
        .method("getOrientationAt", &at<quat, &R::orientationAt>)
        .method("getFlagsAt", &flagsAtLua)
        .method("getVelocity3At", &velocity3At)
        .method("getGroundVelocityAt", &at<vec2, &R::groundVelocityAt>)
        .method("getNextBounceTime", &at<Time, &R::nextBounceTime>)
        .method("getNextBouncePos", &at<vec2, &R::nextBouncePos>)
        .method("getRollTime", &at<Time, &R::rollTime>)
        .method("getNextDescent", &at<Time, &R::nextDescent>)
        .method("getClosestTimeToPlane", &closestTimeToPlane)
        .method("getTimeCrossedPlane", &timeCrossedPlane)
        .method("getClosestTimeToPoint", &closestTimeToPoint)
        .method("findTimeFlagsFirstSet", &flagsFirstSet);
    // A ring is its bytes alone.
    c.info()->plainRecord = true;
    // Scripts test the flags with bit operations.
    c.number("FLAG_HAS_HIT_CRACK", R::FLAG_HAS_HIT_CRACK)
        .number("FLAG_HAS_BOUNCED", R::FLAG_HAS_BOUNCED)
        .number("FLAG_HAS_SEAM_BOUNCED", R::FLAG_HAS_SEAM_BOUNCED)
        .number("FLAG_HIT_STUMP_OR_BAIL", R::FLAG_HIT_STUMP_OR_BAIL);
}
