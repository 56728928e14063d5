#pragma once
// What the pitch crack renderer reads of a crack shape. The shape belongs
// to the match rules (CPitchCracksShape), which the render stages cannot
// name and which name no presentation; a view over it answers through this. Points are numbered across all
// cracks, crack after crack; a crack owns firstPoint .. firstPoint +
// pointCount - 1.
#include "engine/core/math/paVector.h"

#include <cstdint>

class IPitchCracksGeometry {
public:
    virtual ~IPitchCracksGeometry() = default;
    // Moves whenever the shape changes.
    virtual int32_t geometryChangeIndex() const = 0;
    virtual float geometryHalfWidth() const = 0;
    virtual int32_t geometryCrackCount() const = 0;
    virtual int32_t geometryFirstPoint(int32_t crack) const = 0;
    virtual int32_t geometryPointCount(int32_t crack) const = 0;
    // Points in all cracks together.
    virtual int32_t geometryTotalPoints() const = 0;
    // Ground position (x, z).
    virtual vec2 geometryPoint(int32_t point) const = 0;
    virtual float geometryAlpha(int32_t point) const = 0;
};
