#pragma once
// The fixed grids that hold every number steering a movement command, from
// the moment it is set: the machine that made a command and every machine
// that received it compute the same motion from the same steps. A grid's
// step count is the single-precision quotient taken in extended precision
// (paQuantise), so the speed grid has 2399 steps, not 2400.
//
// Beside them the wire forms the command kinds share: a grid step, a ground
// point, optional values behind a present flag, and floats that must be
// finite (a block holding another fails).
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/core/time/paTime.h"
#include "engine/panet/codec/paQuantise.h"

#include <cstdint>

class paSerialiser;

inline constexpr range1D SPEED_GRID{0.0f, 15.0f, 0.00625f, false};
inline constexpr range1D DISTANCE_GRID{0.0f, 25.0f, 0.25f, false};
inline constexpr range1D UNIT_GRID{0.0f, 1.0f, 0.02f, false};
inline constexpr range1D DAMPENING_GRID{0.0f, 10.0f, 0.5f, false};
inline constexpr range1D ANGLE_GRID{-180.0f, 180.0f, 0.25f, false};
inline constexpr range1D POSITION_GRID{-250.0f, 250.0f, 0.01f, false};
inline constexpr range1D SIGN_GRID{-1.0f, 1.0f, 1.0f, false};

// A step on a grid, and the value it stands for.
struct paGridStep {
    uint64_t step = 0;

    static paGridStep of(float value, const range1D& grid) { return {quantizeToRange(value, grid)}; }
    float value(const range1D& grid) const { return dequantizeFromRange(step, grid); }
};

// A grid step that may be absent.
struct paOptionalGridStep {
    uint64_t step = 0;
    bool present = false;

    void set(float value, const range1D& grid)
    {
        step = quantizeToRange(value, grid);
        present = true;
    }
    void clear() { *this = paOptionalGridStep(); }
    float value(const range1D& grid) const { return dequantizeFromRange(step, grid); }
};

// A ground point (x, z) on POSITION_GRID, each axis on its own.
struct paGroundPoint {
    uint64_t x = 0;
    uint64_t z = 0;

    static paGroundPoint of(vec2 point);
    vec2 value() const;
};

struct paOptionalGroundPoint {
    paGroundPoint point;
    bool present = false;
};

struct paOptionalTime {
    Time time{};
    bool present = false;
};

struct paOptionalInt32 {
    int32_t value = -1;
    bool present = false;
};

struct paOptionalString {
    paString value;
    bool present = false;

    // A non-empty name sets it; an empty or null one clears it.
    void setName(const paString& name);
};

// The animation policies a command may carry: the idle policy by name, the
// move and strafe policies as unit indices.
struct paMovementPolicies {
    paOptionalString idlePolicy;
    paOptionalInt32 movePolicy;
    paOptionalInt32 strafePolicy;
};

// The heading angle (degrees) of a unit ground direction (x, z): paAcos(z),
// negated when x >= 0, so (1, 0) is -90 and (-1, 0) is +90.
float headingAngleOf(vec2 direction);
// The ground direction (-sin a, cos a) of a heading angle in degrees.
vec2 headingDirection(float degrees);
// The angle of a direction, on ANGLE_GRID.
inline paGridStep headingStepOf(vec2 direction) { return paGridStep::of(headingAngleOf(direction), ANGLE_GRID); }
inline vec2 headingDirectionOf(paGridStep step) { return headingDirection(step.value(ANGLE_GRID)); }

// ---- Wire forms; each reads or writes by the serialiser's mode.

// One of the grid's step count + 1 values.
void serialiseGridStep(paSerialiser& s, uint64_t* step, const range1D& grid);
void serialiseGroundPoint(paSerialiser& s, paGroundPoint* point);
void serialiseOptionalGridStep(paSerialiser& s, paOptionalGridStep* value, const range1D& grid);
void serialiseOptionalGroundPoint(paSerialiser& s, paOptionalGroundPoint* value);
void serialiseTime(paSerialiser& s, Time* time);
void serialiseOptionalTime(paSerialiser& s, paOptionalTime* value);
void serialiseOptionalInt32(paSerialiser& s, paOptionalInt32* value);
// The string through the serialiser's string table, category "idlePolicy".
void serialiseIdlePolicy(paSerialiser& s, paOptionalString* value);
// Idle, move and strafe policy, in that order.
void serialisePolicies(paSerialiser& s, paMovementPolicies* policies);
// The float's bit pattern; a value read that is not finite fails the block.
void serialiseFiniteFloat(paSerialiser& s, float* value);
void serialiseFiniteVec2(paSerialiser& s, vec2* value);
void serialiseOptionalFiniteFloat(paSerialiser& s, float* value, bool* present);

bool isFinite(float value);
bool isFinite(vec2 value);
