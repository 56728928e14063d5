/*
 * Vets a ring argument in two steps that must run in this order, because the second copies the
 * whole header out of the buffer and only the first establishes that there is room for it.
 */
#include "game/fielding/ball/paBallRingArgument.h"

#include "engine/core/jobs/paKernelArgs.h"
#include "game/physics/flight/CBallTrajectory.h"

#include <cstring>

bool ballRingRoom(const paKernelArgs& args, const CJobBuffer& b, const char* what)
{
    return args.headerRoom(b, CBallTrajectory::kHeaderSize, what);
}

bool ballRingArg(const paKernelArgs& args, const CJobBuffer& b, const char* what)
{
    // Read as words: the buffer may hold any record a script bound there.
    int32_t words[CBallTrajectory::kHeaderSize / 4];
    std::memcpy(words, b.data, sizeof words);
    const int32_t capacity = words[0];
    const int32_t stated = words[11];
    // The capacity is tested first, so sizeFor runs only on one that passed.
    if (!CBallTrajectory::isValidCapacity(capacity) || CBallTrajectory::sizeFor(capacity) != stated)
        return args.fault()->set("%s: %s is no trajectory ring (capacity %d, size %d)", args.jobName(), what,
                                 capacity, stated);
    return args.statedSize(b, stated, what);
}
