#pragma once
// A trajectory ring owned by a test, released through CBallTrajectory::destroy.
#include "game/physics/flight/CBallTrajectory.h"

#include <memory>

struct RingDeleter {
    void operator()(CBallTrajectory* r) const { CBallTrajectory::destroy(r); }
};
using Ring = std::unique_ptr<CBallTrajectory, RingDeleter>;
