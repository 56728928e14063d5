/*
 * Keeps a clock that follows a master's time by adding an offset to the raw time elapsed since
 * reset. Replies from the master go through adjustTimeFromReply, which keeps a set of samples and
 * lets them vote on a window of likely offsets; the centre of that window becomes desiredOffset.
 * update then moves currentOffset toward desiredOffset and recomputes now, so neither a reply nor
 * setCurrentTime changes now until the next update.
 */
#include "engine/panet/lockstep/clock/CSynchronisedClock.h"

#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"

#include <cstdio>

// The window starts centred on an offset of zero, matching the zero desiredOffset.
void CSynchronisedClock::reset(Time raw)
{
    now = Time{};
    base = raw;
    elapsed = previousElapsed = desiredOffset = currentOffset = Time{};
    windowLow = Time{-kInitialHalfWindow};
    windowHigh = Time{kInitialHalfWindow};
    adjusting = false;
    sampleCount = 0;
}

void CSynchronisedClock::update(Time raw)
{
    const int64_t e = raw.microseconds - base.microseconds;
    int64_t delta = e - previousElapsed.microseconds;
    // The cap limits only how much offset one update can work off. elapsed still takes the full
    // raw time, and the excess is not carried to the next update.
    if (delta > kMaxStep)
        delta = kMaxStep;
    previousElapsed = Time{e};
    // A clock that is behind jumps forward at once. One that is ahead is drawn back gradually, by
    // kSlewRate microseconds for each second of raw time, instead of jumping backwards.
    if (currentOffset < desiredOffset) {
        currentOffset = desiredOffset;
    } else if (desiredOffset < currentOffset) {
        // A negative step (raw time that went back) is applied as it is.
        int64_t step = delta * kSlewRate / 1'000'000;
        const int64_t gap = Time::subtract(currentOffset, desiredOffset).microseconds;
        // Stopping at the gap lands exactly on desiredOffset; going past it would make the next
        // update jump forward.
        if (step > gap)
            step = gap;
        currentOffset = Time::subtract(currentOffset, Time{step});
    }
    elapsed = Time{e};
    now = Time::add(elapsed, currentOffset);
}

void CSynchronisedClock::setCurrentTime(Time time)
{
    // Setting both offsets leaves nothing to slew. With 10 s elapsed and a time of 25 s, both
    // become 15 s, and the window is centred there again.
    currentOffset = desiredOffset = Time::subtract(time, elapsed);
    windowLow = Time::subtract(desiredOffset, Time{kInitialHalfWindow});
    windowHigh = Time::add(desiredOffset, Time{kInitialHalfWindow});
}

// sendTime is on this clock's scale, so now - sendTime is the round trip, and half of it stands
// for the reply's travel time. With elapsed and now at 1000, sendTime 900 and masterTime 5000, the
// offset is 4000, the half trip 50 and the estimated offset 4050.
void CSynchronisedClock::adjustTimeFromReply(Time sendTime, Time masterTime)
{
    // A peer's times may lie anywhere in the range: sums wrap (Time::add).
    const Sample sample{Time::subtract(masterTime, elapsed), Time{Time::subtract(now, sendTime).microseconds / 2}};
    // A full set must lose one sample first. Sorting by half round trip puts the fastest at index
    // 0 and the slowest last, and the average decides which end goes.
    if (sampleCount >= kSampleCapacity) {
        // Insertion sort: stable, so equal round trips keep their order.
        Time sum;
        for (int32_t i = 0; i < kSampleCapacity; ++i) {
            const Sample moving = samples[i];
            int32_t at = i;
            for (; at > 0 && moving.halfRoundTrip < samples[at - 1].halfRoundTrip; --at)
                samples[at] = samples[at - 1];
            samples[at] = moving;
            sum = Time::add(sum, moving.halfRoundTrip);
        }
        const int64_t average = sum.microseconds / kSampleCapacity;
        // A slow reply drops the fastest sample, a fast one the slowest.
        if (sample.halfRoundTrip.microseconds > average)
            for (int32_t i = 1; i < kSampleCapacity; ++i)
                samples[i - 1] = samples[i];
        // Lowering the count frees the last slot, which holds the slowest sample or, after the
        // shift, a spare copy of it.
        sampleCount = kSampleCapacity - 1;
    }
    samples[sampleCount++] = sample;

    const Time low = windowLow;
    const Time high = windowHigh;
    const Time h{Time::subtract(high, low).microseconds / 2};
    const Time mid = Time::add(low, h);
    // Each sample votes for one of four regions. An estimate equal to low counts as inside the
    // window, one equal to high as above it.
    int32_t below = 0, lowerHalf = 0, upperHalf = 0, above = 0;
    for (int32_t i = 0; i < sampleCount; ++i) {
        const Time estimate = Time::add(samples[i].offset, samples[i].halfRoundTrip);
        if (estimate < low)
            ++below;
        else if (estimate < mid)
            ++lowerHalf;
        else if (estimate < high)
            ++upperHalf;
        else
            ++above;
    }
    // Evidence outside the window widens it around its centre; evidence in
    // one half narrows the window to that half.
    const auto widen = [&] {
        // Widening doubles the width and keeps the centre: 0 to 100 has h = 50 and becomes -50 to
        // 150.
        windowLow = Time::subtract(low, h);
        windowHigh = Time::add(high, h);
    };
    // The side of mid with more votes wins, and a tie leaves the window alone. For a window of 0
    // to 100 with counts 1, 4, 2, 0, the lower side wins 5 to 2 and 4 beats 1, so the window
    // becomes 0 to 50 and desiredOffset 25.
    if (below + lowerHalf > upperHalf + above) {
        if (below > lowerHalf)
            widen();
        else if (below < lowerHalf)
            windowHigh = mid;
    } else if (below + lowerHalf < upperHalf + above) {
        if (above > upperHalf)
            widen();
        else if (above < upperHalf)
            windowLow = mid;
    }
    desiredOffset = Time::add(windowLow, Time{Time::subtract(windowHigh, windowLow).microseconds / 2});
}

paString CSynchronisedClock::watchText() const
{
    char times[4][48];
    formatTimeMicroseconds(now, times[0], int32_t(sizeof times[0]));
    formatTimeMicroseconds(desiredOffset, times[1], int32_t(sizeof times[1]));
    formatTimeMicroseconds(currentOffset, times[2], int32_t(sizeof times[2]));
    formatTimeMicroseconds(currentAccuracy(), times[3], int32_t(sizeof times[3]));
    // Four times of at most 47 characters and 36 characters of labels make 224, so the line fits.
    char text[256];
    snprintf(text, sizeof text, "now: %s, desired: %s, current: %s window: %s", times[0], times[1], times[2],
             times[3]);
    return paString::fromCString(text);
}

// ---------------------------------------------------------------- Lua class "CSynchronisedClock"

paLuaClassInfo g_CSynchronisedClockClassInfo;

void luaRegisterCSynchronisedClock(paLuaTableScope& scope)
{
    luaBeginValueClass<CSynchronisedClock>(scope, "CSynchronisedClock", 0, luaConstructValue<CSynchronisedClock>)
        .method("reset", &CSynchronisedClock::reset)
        .method("currentTime", &CSynchronisedClock::currentTime)
        .method("setCurrentTime", &CSynchronisedClock::setCurrentTime)
        .method("beginClockAdjustment", &CSynchronisedClock::beginClockAdjustment)
        .method("adjustTimeFromReply", &CSynchronisedClock::adjustTimeFromReply)
        .method("endClockAdjustment", &CSynchronisedClock::endClockAdjustment)
        .method("currentAccuracy", &CSynchronisedClock::currentAccuracy)
        .toWatch(&CSynchronisedClock::watchText)
        .equality();
}
